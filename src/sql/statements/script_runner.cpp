#include "sql/statements/script_runner.h"

#include <limits>
#include <utility>

#include "core/database_error.h"
#include "sql/statements/script_confinement.h"
#include "tables/sessions/data_directory.h"

namespace veltra {

namespace {

// The progress callbacks of `events` that a statement of `kind` reports through.
TStatementCallbacks ProgressFor(TStatementKind kind, const TStatementCallbacks& events) {
  TStatementCallbacks callbacks;
  switch (kind) {
    case TStatementKind::skSelect:
    case TStatementKind::skInsert:
    case TStatementKind::skUpdate:
    case TStatementKind::skDelete:
      callbacks.QueryProgress = events.QueryProgress;
      break;
    case TStatementKind::skAlterTable:
      callbacks.StepProgress = events.StepProgress;
      callbacks.DataLost = events.DataLost;
      break;
    case TStatementKind::skOptimizeTable:
    case TStatementKind::skExportTable:
    case TStatementKind::skImportTable:
    case TStatementKind::skCreateIndex:
      callbacks.StepProgress = events.StepProgress;
      break;
    case TStatementKind::skVerifyTable:
    case TStatementKind::skRepairTable:
    case TStatementKind::skUpgradeTable:
      callbacks.MaintenanceProgress = events.MaintenanceProgress;
      callbacks.LogMessage = events.LogMessage;
      break;
    default:
      break;
  }
  return callbacks;
}

// The kinds whose '?' take the caller's parameter values.
bool TakesParameters(TStatementKind kind) {
  return kind == TStatementKind::skSelect || kind == TStatementKind::skInsert ||
         kind == TStatementKind::skUpdate || kind == TStatementKind::skDelete;
}

// `total` + `rows`, held at the largest 32-bit count rather than wrapping.
int32_t AddRows(int32_t total, int32_t rows) {
  const int64_t sum = static_cast<int64_t>(total) + rows;
  return sum > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                   : static_cast<int32_t>(sum);
}

}  // namespace

TScriptRunner::TScriptRunner(TDataDirectory& database) : database_(database) {}

TScriptRunner::~TScriptRunner() = default;

void TScriptRunner::SetText(std::string text, bool collect_parameters,
                            const TScriptEvents& events) {
  Unprepare();
  text_ = std::move(text);
  cutter_ = TScriptCutter(text_);
  past_first_ = false;
  CutStatement(collect_parameters, events);
}

void TScriptRunner::Unprepare() {
  previous_.reset();
  statement_.reset();
}

bool TScriptRunner::CutStatement(bool collect_parameters, const TScriptEvents& events) {
  // Only the end of the script ends it: a piece between two ';' that holds no statement is
  // passed over.
  do {
    statement_start_ = cutter_.Position();
    current_ = cutter_.NextStatement(collect_parameters);
  } while (current_.Blank && !cutter_.AtEnd());
  if (current_.Blank) return false;
  if (collect_parameters && events.ParametersCollected) {
    events.ParametersCollected(current_.ParameterNames);
  }
  return true;
}

void TScriptRunner::Rewind(bool collect_parameters, const TScriptEvents& events) {
  if (!past_first_) return;
  cutter_ = TScriptCutter(text_);
  past_first_ = false;
  CutStatement(collect_parameters, events);
}

TScriptResult TScriptRunner::Run(const TScriptOptions& options, const TScriptEvents& events) {
  // A statement runs once: the one a previous run left (with its result) goes.
  Unprepare();
  script_transaction_ = false;
  if (options.Confined) CheckConfinedScript(database_, text_);
  TScriptResult result;
  try {
    int32_t retries = 0;
    for (;;) {
      TStep step = TStep::stNext;
      try {
        RunStatement(options, events, result);
      } catch (const std::exception& error) {
        step = HandleError(error, events, retries, result);
        if (step == TStep::stRaise) throw;
      }
      if (step == TStep::stEnd) break;
      if (statement_) statement_->Callbacks() = {};
      if (events.AfterExecute) events.AfterExecute();
      if (step == TStep::stRetry) {
        ++retries;
        cutter_.Restore(statement_start_);
        Unprepare();
        CutStatement(options.CollectParameters, events);
        continue;
      }
      retries = 0;
      if (cutter_.AtEnd()) break;
      past_first_ = true;
      if (!CutStatement(options.CollectParameters, events)) break;
      previous_ = std::move(statement_);
    }
  } catch (...) {
    Rewind(options.CollectParameters, events);
    throw;
  }
  Rewind(options.CollectParameters, events);
  return result;
}

void TScriptRunner::RunStatement(const TScriptOptions& options, const TScriptEvents& events,
                                 TScriptResult& result) {
  result.Cursor = nullptr;
  result.Plan.clear();
  if (!statement_) {
    if (current_.Blank) RaiseDatabaseError(component_errors::kNoSqlStatement);
    // A statement that fails to prepare is not kept. The statement before goes once this one is
    // prepared: a table both use stays open in between.
    auto statement = std::make_unique<TQueryStatement>(database_);
    statement->SetRequestLive(options.RequestLive);
    statement->SetMaxRowCount(options.MaxRowCount);
    try {
      statement->Prepare(current_.Text, current_.Line, current_.Column);
    } catch (...) {
      previous_.reset();
      throw;
    }
    previous_.reset();
    statement_ = std::move(statement);
  }
  TQueryStatement& statement = *statement_;
  const TStatementKind kind = statement.Kind();
  statement.Callbacks() = ProgressFor(kind, events.Progress);
  const bool with_parameters = TakesParameters(kind) && statement.ParameterCount() > 0;
  if (with_parameters && events.GetParams) events.GetParams();
  if (events.BeforeExecute) events.BeforeExecute();
  std::vector<TParameterValue> values;
  if (with_parameters && events.ParameterValues) values = events.ParameterValues();
  const TStatementResult executed = statement.Execute(values, options.CollectPlan);

  // The script's own transaction is marked only by transaction statements that succeeded, so a
  // START TRANSACTION refused beside the application's transaction never makes the script roll
  // that one back, and a COMMIT that failed leaves the script's transaction to be rolled back.
  if (kind == TStatementKind::skStartTransaction) {
    script_transaction_ = true;
  } else if (kind == TStatementKind::skCommit || kind == TStatementKind::skRollback) {
    script_transaction_ = false;
  }
  result.AffectedRows = AddRows(result.AffectedRows, executed.RowsAffected);
  result.ExecutionTime += executed.ExecutionTime;
  result.Plan = executed.Plan;
  result.Cursor = executed.Cursor;
}

TScriptRunner::TStep TScriptRunner::HandleError(const std::exception& error,
                                                const TScriptEvents& events, int32_t retries,
                                                TScriptResult& result) {
  result.Cursor = nullptr;
  // Rows the failed statement's own transaction committed before the failure stay changed.
  if (statement_) {
    result.AffectedRows = AddRows(result.AffectedRows, statement_->StatementRows());
  }
  if (!events.QueryError) {
    RollbackScriptTransaction();
    return TStep::stRaise;
  }
  // Every answer comes from this call of the handler, never from an earlier one.
  TAbortAction action = TAbortAction::aaContinue;
  events.QueryError(error, action);
  switch (action) {
    case TAbortAction::aaAbort:
      RollbackScriptTransaction();
      result.Aborted = true;
      return TStep::stEnd;
    case TAbortAction::aaRetry:
      if (retries < kMaxStatementRetries) return TStep::stRetry;
      RollbackScriptTransaction();
      return TStep::stRaise;
    case TAbortAction::aaContinue:
      break;
  }
  return TStep::stNext;
}

void TScriptRunner::RollbackScriptTransaction() {
  if (script_transaction_ && database_.InTransaction()) database_.Rollback();
  script_transaction_ = false;
}

}  // namespace veltra
