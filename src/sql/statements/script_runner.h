// TScriptRunner: runs an SQL script of any number of statements against one database, one
// statement at a time: cuts the next statement (script_cutter.h), prepares it with its line and
// column in the whole script, executes it with the caller's parameter values, and adds up its
// rows and time. The caller's events see each statement: before and after it, its parameters,
// its progress (by the statement's kind) and its failure, whose answer is to go on with the next
// statement, to run the failed one again or to end the script.
//
// Transactions: a script that fails rolls back the transaction it started itself with START
// TRANSACTION (and has not committed or rolled back), never one the application holds. A
// transaction the script leaves open stays open after the run.
//
// Each statement is freed when the next one has been prepared (a table the two share stays open
// in between, with its caches); the result cursor of the last statement (a SELECT's) belongs to
// it and stays valid until the next Run, SetText or Unprepare.
//
// Threads: one at a time (the database's session's); the events run on that thread.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sql/statements/query_statement.h"
#include "sql/statements/script_cutter.h"

namespace veltra {

class TDataCursor;
class TDataDirectory;

// The caller's answer to a failed statement.
enum class TAbortAction : uint8_t { aaContinue = 0, aaRetry = 1, aaAbort = 2 };

// How many times in a row one statement is run again on the error handler's answer; past it the
// statement's error ends the script as if no handler were assigned.
inline constexpr int32_t kMaxStatementRetries = 100;

struct TScriptOptions {
  bool RequestLive = false;  // a SELECT's result is to be live
  int32_t MaxRowCount = -1;  // the most rows a SELECT makes; -1 for no limit
  bool CollectPlan = false;
  bool CollectParameters = true;  // collect the ':name' parameters of each statement cut
  // The script comes from outside the application (the plug-in's download): before anything
  // runs, every statement is checked, and a refused one ends the run with its error
  // (script_confinement.h).
  bool Confined = false;
};

// The caller's events; each may be empty (the event is not assigned).
struct TScriptEvents {
  std::function<void()> BeforeExecute, AfterExecute;
  // Before a SELECT, INSERT, UPDATE or DELETE with parameters, before their values are asked.
  std::function<void()> GetParams;
  // The values of the statement's '?' in order, asked before each statement with parameters runs.
  std::function<std::vector<TParameterValue>()> ParameterValues;
  // The names of the parameters of the statement just cut, after each cut that collects them.
  std::function<void(const std::vector<std::string>& names)> ParametersCollected;
  // A statement failed (in its preparation or execution); `action` is aaContinue when called.
  std::function<void(const std::exception& error, TAbortAction& action)> QueryError;
  // Given to each statement whose kind reports through them: query progress to SELECT, INSERT,
  // UPDATE and DELETE; step progress to ALTER TABLE (with data lost), OPTIMIZE, EXPORT and
  // IMPORT TABLE and CREATE INDEX; maintenance progress and log messages to VERIFY, REPAIR and
  // UPGRADE TABLE.
  TStatementCallbacks Progress;
};

struct TScriptResult {
  TDataCursor* Cursor = nullptr;  // the last statement's result when it was a SELECT
  int32_t AffectedRows = 0;       // the statements' rows, those of failed ones included
  double ExecutionTime = 0;       // seconds, summed over the statements
  std::string Plan;               // the last statement's plan, when collected
  bool Aborted = false;           // the error handler answered aaAbort
};

class TScriptRunner {
 public:
  // REQUIRES: `database` outlives the runner.
  explicit TScriptRunner(TDataDirectory& database);
  ~TScriptRunner();
  TScriptRunner(const TScriptRunner&) = delete;
  TScriptRunner& operator=(const TScriptRunner&) = delete;

  // Takes the script and cuts its first statement (pieces holding only white space and comments
  // are passed over), reporting its parameters through `events` when `collect_parameters`. The
  // current statement and its result are freed.
  void SetText(std::string text, bool collect_parameters, const TScriptEvents& events = {});
  // Runs every statement of the script from the first. An error of a statement ends the run
  // with that error unless events.QueryError is assigned and answers otherwise: aaContinue goes
  // on with the next statement, aaRetry runs the statement again (at most kMaxStatementRetries
  // times in a row), aaAbort ends the run without an error (Aborted). Before an error ends the
  // run, and on aaAbort, the transaction the script started is rolled back. An empty script
  // raises "No SQL statement available" (as a statement's error). With options.Confined, a
  // script that holds a refused statement raises its refusal before any statement runs or any
  // event is called, whatever events.QueryError would answer (CheckConfinedScript). Afterwards,
  // also after an error, the script stands at its first statement again.
  TScriptResult Run(const TScriptOptions& options, const TScriptEvents& events);
  // Frees the current statement and its result.
  void Unprepare();
  // The current statement, or null.
  TQueryStatement* Statement() const { return statement_.get(); }
  // Whether the last transaction statement this run executed successfully was START
  // TRANSACTION.
  bool ScriptTransaction() const { return script_transaction_; }

 private:
  // What follows a statement: the next one, the same again, the end of the run, or the
  // statement's error raised.
  enum class TStep : uint8_t { stNext, stRetry, stEnd, stRaise };

  // Cuts statements from the cutter's position until one holds more than white space and
  // comments or the script ends; reports the parameters of the one kept. Whether one was found.
  bool CutStatement(bool collect_parameters, const TScriptEvents& events);
  // Prepares and executes the current statement, adding its figures to `result`.
  void RunStatement(const TScriptOptions& options, const TScriptEvents& events,
                    TScriptResult& result);
  // What follows the failure of the current statement, run again `retries` times in a row so
  // far; the script's transaction is rolled back when the error ends the run.
  TStep HandleError(const std::exception& error, const TScriptEvents& events, int32_t retries,
                    TScriptResult& result);
  // Rolls back the transaction this run started, when it is still running.
  void RollbackScriptTransaction();
  // The first statement cut again, when the run went past it.
  void Rewind(bool collect_parameters, const TScriptEvents& events);

  TDataDirectory& database_;
  std::string text_;
  TScriptCutter cutter_{text_};
  TScriptCutter::TPosition statement_start_;  // where the current statement was cut
  TCutStatement current_;
  bool past_first_ = false;  // the cutter went past the first statement
  std::unique_ptr<TQueryStatement> statement_;
  // The statement run before the current one, freed once the current one is prepared, so that
  // the tables both use are not closed and opened again between two statements.
  std::unique_ptr<TQueryStatement> previous_;
  bool script_transaction_ = false;
};

}  // namespace veltra
