#include "sql/optimizer/joined_rows.h"

#include "expressions/evaluator.h"
#include "sql/statements/data_query.h"
#include "tables/cursor/data_cursor.h"

namespace veltra {

// For now one source table read in its cursor's order, the WHERE tree evaluated for every record.
struct TJoinedRows::TState {
  TEvaluationContext context{.Fetcher = FetchThroughSourceTable};
};

TJoinedRows::TJoinedRows(TDataQuery& query) : query_(query), state_(std::make_unique<TState>()) {}

TJoinedRows::~TJoinedRows() = default;

void TJoinedRows::Prepare() {}

void TJoinedRows::StartExecution() {}

void TJoinedRows::ApplyWhere(int, bool) {}

void TJoinedRows::OrderJoins() {}

TSourceTable& TJoinedRows::Driver() const { return *query_.Select.SourceTables.front(); }

bool TJoinedRows::Installed() const { return false; }

bool TJoinedRows::CursorsApplyEverything() const { return query_.Select.Where == nullptr; }

TEvaluationContext& TJoinedRows::Context() { return state_->context; }

void TJoinedRows::AddPlanSections() {}

bool TJoinedRows::FirstJoinedRow() {
  Driver().Cursor->FirstRecord();
  return NextJoinedRow();
}

bool TJoinedRows::NextJoinedRow() {
  TSourceTable& driver = Driver();
  return driver.Cursor->GetNextRecord(driver.RecordBuffer) == 0;
}

bool TJoinedRows::LastJoinedRow() {
  Driver().Cursor->LastRecord();
  return PriorJoinedRow();
}

bool TJoinedRows::PriorJoinedRow() {
  TSourceTable& driver = Driver();
  return driver.Cursor->GetPriorRecord(driver.RecordBuffer) == 0;
}

bool TJoinedRows::ScanAccepts() {
  TExpToken* where = query_.Select.Where.get();
  if (where == nullptr) return true;
  return EvaluateCondition(*where, state_->context);
}

}  // namespace veltra
