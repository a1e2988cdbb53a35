/*
 * Builds the tree of nested queries and runs preparation and execution over it by statement kind.
 * Sub-queries and merged queries are created as SELECTs owned by their parent. Preparation and
 * execution each visit every sub-query, then every merged query, before the query itself, and
 * dispatch to the SELECT, DML, DDL or transaction code. Execution also resets the row count,
 * frames the work with the plan header and footer, records the result cursor and times the run.
 */
#include "sql/statements/data_query.h"

#include <string>

#include "core/engine_error.h"
#include "core/error_codes.h"
#include "platform/clock.h"
#include "sql/ddl/ddl_binding.h"
#include "sql/ddl/ddl_execution.h"
#include "sql/dml/dml_binding.h"
#include "sql/dml/dml_execution.h"
#include "sql/execution/result_table.h"
#include "sql/execution/select_execution.h"
#include "sql/optimizer/joined_rows.h"
#include "sql/select/select_binding.h"
#include "sql/statements/query_statement.h"
#include "tables/sessions/data_directory.h"

namespace veltra {

TDataQuery::TDataQuery(TQueryStatement& statement, TDataQuery* parent)
    : statement_(statement), parent_(parent) {}

TDataQuery::~TDataQuery() = default;

TExpressionParser& TDataQuery::Parser() const { return statement_.Parser(); }
TExpressionVerifier& TDataQuery::Verifier() const { return statement_.Verifier(); }
TDataDirectory& TDataQuery::Database() const { return statement_.Database(); }

// Sub-queries and merged queries are SELECTs, parsed by the SELECT grammar directly.
TDataQuery& TDataQuery::AddSubQuery(TSubQueryRole role) {
  // The child shares the statement, so it uses the same parser, verifier and database, and it
  // keeps this query as its parent.
  auto query = std::make_unique<TDataQuery>(statement_, this);
  query->kind_ = TStatementKind::skSelect;
  query->SubQueryRole = role;
  sub_queries_.push_back(std::move(query));
  return *sub_queries_.back();
}

TDataQuery& TDataQuery::AddMergedQuery(TMergeKind kind) {
  auto query = std::make_unique<TDataQuery>(statement_, this);
  query->kind_ = TStatementKind::skSelect;
  query->MergeKind = kind;
  merged_.push_back(std::move(query));
  return *merged_.back();
}

void TDataQuery::PrepareStatement() {
  // Nested queries are prepared first, so their own preparation is done by the time this query is
  // prepared.
  for (const std::unique_ptr<TDataQuery>& query : sub_queries_) query->PrepareStatement();
  for (const std::unique_ptr<TDataQuery>& query : merged_) query->PrepareStatement();
  // The transaction statements need no preparation.
  switch (kind_) {
    case TStatementKind::skSelect:
      PrepareSelect(*this);
      return;
    case TStatementKind::skInsert:
      PrepareInsert(*this);
      return;
    case TStatementKind::skUpdate:
      PrepareUpdate(*this);
      return;
    case TStatementKind::skDelete:
      PrepareDelete(*this);
      return;
    case TStatementKind::skStartTransaction:
    case TStatementKind::skRollback:
    case TStatementKind::skCommit:
    case TStatementKind::skUnknown:
    case TStatementKind::skBackup:
    case TStatementKind::skRestore:
      return;
    // Every other kind is taken to be a DDL or maintenance statement.
    default:
      PrepareDdl(*this);
      return;
  }
}

TDataCursor* TDataQuery::ExecuteStatement() {
  const uint32_t started = platform::TickCount();
  StatementRows = 0;
  // The header goes in before the nested queries run, so their plan lines follow it.
  AddPlanHeader();
  for (const std::unique_ptr<TDataQuery>& query : sub_queries_) query->ExecuteStatement();
  for (const std::unique_ptr<TDataQuery>& query : merged_) query->ExecuteStatement();
  // Cleared first, so if the execution raises, the query holds no cursor from an earlier run.
  ResultCursor = nullptr;
  TDataCursor* cursor = ExecuteKind();
  ResultCursor = cursor;
  // A tick count that wrapped around during the execution counts as no time.
  const uint32_t ended = platform::TickCount();
  // The difference is divided by 1000: a start of 5000 and an end of 7500 give 2.5; an end count
  // not above the start gives 0.
  ElapsedTime = ended > started ? (ended - started) / 1000.0 : 0;
  AddPlanFooter();
  return cursor;
}

TDataCursor* TDataQuery::ExecuteKind() {
  switch (kind_) {
    case TStatementKind::skStartTransaction:
    case TStatementKind::skRollback:
    case TStatementKind::skCommit:
      ExecuteTransaction();
      return nullptr;
    case TStatementKind::skSelect:
      return ExecuteSelect(*this);
    case TStatementKind::skInsert:
      ExecuteInsert(*this);
      return nullptr;
    case TStatementKind::skUpdate:
      ExecuteUpdate(*this);
      return nullptr;
    case TStatementKind::skDelete:
      ExecuteDelete(*this);
      return nullptr;
    case TStatementKind::skCreateTable:
    case TStatementKind::skAlterTable:
    case TStatementKind::skEmptyTable:
    case TStatementKind::skOptimizeTable:
    case TStatementKind::skExportTable:
    case TStatementKind::skImportTable:
    case TStatementKind::skVerifyTable:
    case TStatementKind::skRepairTable:
    case TStatementKind::skUpgradeTable:
    case TStatementKind::skDropTable:
    case TStatementKind::skRenameTable:
    case TStatementKind::skCreateIndex:
    case TStatementKind::skDropIndex:
      ExecuteDdl(*this);
      return nullptr;
    // Only the kinds listed execute; any other kind raises 11950 naming the kind, and
    // RaiseExecutionError never returns, so no value is needed after it.
    default:
      RaiseExecutionError(std::string(StatementKindText(kind_)) +
                          " statements are not supported yet");
  }
}

void TDataQuery::RaiseExecutionError(std::string_view text) const {
  RaiseEngineError(kErrSqlExecution, {.database = Database().name(), .message = text});
}

void TDataQuery::ReportProgress(int32_t percent, bool& abort) {
  const auto& callback = statement_.Callbacks().QueryProgress;
  // An unset callback leaves abort untouched.
  if (callback) callback(percent, abort);
}

bool TDataQuery::CollectPlan() const { return statement_.CollectPlan(); }

}  // namespace veltra
