// Scripts through the runner: error positions in the whole script, the statements a ';' ends and
// the pieces that hold none, the last statement's result, the error handler's answers and their
// bound, the script's own transaction beside the application's, and parameters.
#include "sql/statements/script_runner.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/data_types.h"
#include "core/database_error.h"
#include "core/error_codes.h"
#include "sql/execution/execution_test_support.h"
#include "sql/sql_fixture.h"
#include "tables/sessions/data_directory.h"

namespace veltra {
namespace {

using testing::SqlFixture;

// The fixture's database with a runner on it and events that count and record what they see.
class ScriptRunnerTest : public ::testing::Test {
 protected:
  // Both counters stay live only while `events` keeps these two handlers; a test that assigns
  // `events = {}` drops them, and `before` and `after` then stop counting.
  ScriptRunnerTest() {
    events.BeforeExecute = [this] { ++before; };
    events.AfterExecute = [this] { ++after; };
  }

  // The same options object gives SetText its CollectParameters flag and gives Run everything
  // else, so one argument controls a whole run; the events go to both calls.
  TScriptResult Run(std::string script, const TScriptOptions& options = {}) {
    runner.SetText(std::move(script), options.CollectParameters, events);
    return runner.Run(options, events);
  }

  // Runs `script`; the message of the error it ends with ("" when none).
  std::string RunError(std::string script) {
    // Any std::exception that leaves Run becomes its what() text. An error the QueryError handler
    // absorbs never reaches here, so "" means either no error at all or none the handler let
    // through.
    try {
      Run(std::move(script));
    } catch (const std::exception& error) {
      return error.what();
    }
    return "";
  }

  // The error handler answers `action` and records each error's text.
  void AnswerErrors(TAbortAction answer) {
    // The handler captures `answer` by value, so the chosen action outlives the caller's argument;
    // each error it sees is appended to `errors` in the order the runner reports them.
    events.QueryError = [this, answer](const std::exception& error, TAbortAction& action) {
      errors.emplace_back(error.what());
      action = answer;
    };
  }

  // Makes a table the way the fixture makes its own.
  void CreateTable(const std::string& name) {
    // The fixture's directory holds the new table, so a query that failed on a missing name
    // succeeds once this has run. The files are closed again so that the runner opens the table
    // itself.
    TDataTable table(db.directory(), {.name = name + ".dat", .display_name = name});
    table.CreateTableFiles(testing::GamesSpec(), {});
    table.CloseTable(false, false);
  }

  // A result without a cursor counts as zero rows. This is what a failed or non-SELECT last
  // statement leaves.
  size_t Rows(const TScriptResult& result) {
    return result.Cursor == nullptr ? 0 : testing::RowsOf(*result.Cursor, 1).size();
  }

  SqlFixture db;
  // The runner is built from `db`, and members are initialised in declaration order, so `db` has
  // to stay declared above it.
  TScriptRunner runner{db.directory()};
  TScriptEvents events;
  int before = 0;
  int after = 0;
  std::vector<std::string> errors;
};

// This query fails while the fixture has no table named MISSING; the tests create one with
// CreateTable when they need it to succeed.
const std::string kMissingTable = "SELECT name FROM MISSING";

TEST_F(ScriptRunnerTest, ErrorsGiveTheirLineAndColumnInTheWholeScript) {
  struct PositionCase {
    const char* script;
    int32_t line;
    int32_t column;
  };
  const PositionCase cases[] = {
      // The third statement's second line.
      {"SELECT id FROM LOTTO;\nSELECT l1 FROM LOTTO;\r\nSELECT l2\n  FROM LOTTO WHERE = 1", 4, 20},
      {"SELECT id FROM LOTTO; SELECT l1 FROM LOTTO; SELEC l2 FROM LOTTO", 1, 45},
      {"SELECT a FROM t; SELECT b FROM u; SELEC c FROM v", 1, 35},
  };
  for (const PositionCase& c : cases) {
    // Each case starts with no handlers and no recorded errors; only the handler set just below is
    // active.
    events = {};
    errors.clear();
    std::optional<EVELTRAEngineError> last;
    // An ASSERT inside this lambda only returns from the lambda: the test still fails, but `last`
    // keeps its earlier value for that error.
    events.QueryError = [&](const std::exception& error, TAbortAction&) {
      const auto* engine_error = dynamic_cast<const EVELTRAEngineError*>(&error);
      ASSERT_NE(engine_error, nullptr) << error.what();
      last = *engine_error;
    };
    // Run is expected to return normally here, because errors go to the handler; `last` then holds
    // the final error reported, which every case places in its last statement.
    Run(c.script);
    ASSERT_TRUE(last) << c.script;
    EXPECT_EQ(last->EngineCode(), kErrSqlParse) << c.script;
    EXPECT_EQ(last->ContextLine(), c.line) << c.script;
    EXPECT_EQ(last->ContextColumn(), c.column) << c.script;
  }
}

TEST_F(ScriptRunnerTest, OnlyUnquotedSemicolonsEndStatementsAndEmptyPiecesAreSkipped) {
  struct PieceCase {
    const char* script;
    int statements;    // run
    size_t last_rows;  // in the last statement's result
  };
  // A ';' inside quotes, brackets or comments does not split; pieces holding only blanks or
  // comments do not run. LOTTO has three rows, so the first case's last statement gives 3. In the
  // final case, "-- really" ends the script after an empty piece, so only one statement runs.
  const PieceCase cases[] = {
      {"SELECT ';' AS s FROM LOTTO WHERE id = 1; SELECT id FROM LOTTO", 2, 3},
      {"SELECT [l1] FROM LOTTO /* ; */ WHERE id = 2 -- ;\n; SELECT name FROM GAMES", 2, 0},
      {"SELECT id FROM LOTTO; ; SELECT id FROM LOTTO WHERE id = 1", 2, 1},
      {"SELECT id FROM LOTTO;; SELECT id FROM LOTTO WHERE id = 1", 2, 1},
      {"SELECT id FROM LOTTO; /* only a comment */ ; SELECT id FROM LOTTO WHERE id = 1", 2, 1},
      {"; SELECT id FROM LOTTO WHERE id < 3", 1, 2},
      {"SELECT id FROM LOTTO WHERE id = 1; -- the end\n; -- really\n", 1, 1},
  };
  for (const PieceCase& c : cases) {
    // `before` is reset for each case because the constructor's counting handler stays installed
    // across the loop.
    before = 0;
    const TScriptResult result = Run(c.script);
    EXPECT_EQ(before, c.statements) << c.script;
    EXPECT_EQ(Rows(result), c.last_rows) << c.script;
  }
}

TEST_F(ScriptRunnerTest, ScriptWithoutAStatementHasNoneAvailable) {
  for (const char* script : {"", "  \r\n", "-- nothing\n", ";;", "/* */ ; -- \n"}) {
    // With no statement to run, the error propagates as an exception because no handler is set,
    // and BeforeExecute never fires.
    EXPECT_EQ(RunError(script), "No SQL statement available") << script;
    EXPECT_EQ(before, 0);
  }
}

TEST_F(ScriptRunnerTest, LastStatementGivesTheResultAndThePlanAndAllGiveTheRows) {
  TScriptOptions options;
  options.CollectPlan = true;
  TScriptResult result = Run("SELECT id FROM LOTTO; SELECT l1 FROM LOTTO WHERE id > 1", options);
  ASSERT_NE(result.Cursor, nullptr);
  EXPECT_EQ(testing::RowsOf(*result.Cursor, 1), (std::vector<testing::TextRow>{{"7"}, {"1"}}));
  // AffectedRows adds up the rows of every statement: 3 from the first SELECT plus 2 from the
  // second (ids 2 and 3) gives 5.
  EXPECT_EQ(result.AffectedRows, 5);
  // Only the last statement's plan is kept, so the first statement's text must be absent.
  EXPECT_EQ(result.Plan.find("SELECT id FROM LOTTO"), std::string::npos);
  EXPECT_NE(result.Plan.find("SELECT l1 FROM LOTTO WHERE id > 1"), std::string::npos);
  EXPECT_EQ(before, 2);
  EXPECT_EQ(after, 2);

  // Resetting the options also turns CollectPlan off again, so this run must leave an empty plan.
  options = {};
  options.MaxRowCount = 1;
  result = Run("SELECT id FROM LOTTO", options);
  EXPECT_EQ(Rows(result), 1u);
  EXPECT_TRUE(result.Plan.empty());

  // A non-SELECT last statement leaves no cursor, yet the first SELECT's 3 rows still count in
  // AffectedRows.
  result = Run("SELECT id FROM LOTTO; START TRANSACTION; COMMIT");
  EXPECT_EQ(result.Cursor, nullptr);
  EXPECT_EQ(result.AffectedRows, 3);
}

TEST_F(ScriptRunnerTest, RunStartsFromTheFirstStatementAgainAlsoAfterAnError) {
  runner.SetText("SELECT id FROM LOTTO; " + kMissingTable, true, events);
  // With no QueryError handler, the failure propagates as EVELTRAEngineError; `before` is 1
  // because the failing statement fails before it executes.
  EXPECT_THROW(runner.Run({}, events), EVELTRAEngineError);
  EXPECT_EQ(before, 1);
  CreateTable("MISSING");
  // The same text is run again without SetText: both statements run, so `before` goes from 1 to 3.
  // The new MISSING table is empty, so AffectedRows is 3 + 0.
  const TScriptResult result = runner.Run({}, events);
  EXPECT_EQ(before, 3);
  EXPECT_EQ(result.AffectedRows, 3);
  ASSERT_NE(result.Cursor, nullptr);
  // The runner keeps the last statement prepared; the result's cursor is that statement's root
  // query cursor, and Unprepare releases the statement.
  EXPECT_EQ(result.Cursor, runner.Statement()->RootQuery().ResultCursor);
  runner.Unprepare();
  EXPECT_EQ(runner.Statement(), nullptr);
}

TEST_F(ScriptRunnerTest, ContinueSkipsTheFailedStatement) {
  AnswerErrors(TAbortAction::aaContinue);
  const TScriptResult result =
      Run("SELECT id FROM LOTTO; " + kMissingTable + "; SELECT l1 FROM LOTTO WHERE id = 3");
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(after, 3);
  // The failed statement adds no rows: 3 from the first SELECT plus 1 from the third gives 4.
  // `after` counts 3, which includes the failed statement along with the two that ran.
  EXPECT_EQ(result.AffectedRows, 4);
  EXPECT_EQ(testing::RowsOf(*result.Cursor, 1), (std::vector<testing::TextRow>{{"1"}}));

  // A failing last statement leaves no result.
  EXPECT_EQ(Run("SELECT id FROM LOTTO; " + kMissingTable).Cursor, nullptr);
}

TEST_F(ScriptRunnerTest, RetryRunsTheStatementAgainOnceTheHandlerMendedIt) {
  // The handler creates MISSING before answering retry, so the second attempt of the same
  // statement succeeds.
  events.QueryError = [this](const std::exception& error, TAbortAction& action) {
    errors.emplace_back(error.what());
    CreateTable("MISSING");
    action = TAbortAction::aaRetry;
  };
  const TScriptResult result = Run(kMissingTable + "; SELECT id FROM LOTTO WHERE id = 2");
  EXPECT_EQ(errors.size(), 1u);
  // BeforeExecute fires for the successful retry and for the SELECT only, giving 2; AfterExecute
  // also fires for the failed first attempt, giving 3.
  EXPECT_EQ(before, 2);
  EXPECT_EQ(after, 3);
  EXPECT_EQ(Rows(result), 1u);
}

TEST_F(ScriptRunnerTest, AbortEndsSilentlyAndRollsBackTheScriptsTransaction) {
  AnswerErrors(TAbortAction::aaAbort);
  const TScriptResult result =
      Run("START TRANSACTION; " + kMissingTable + "; SELECT id FROM LOTTO");
  // Abort ends the run without an exception. It reports Aborted, leaves no cursor, and runs
  // nothing after the failed statement, so only START TRANSACTION is counted.
  EXPECT_TRUE(result.Aborted);
  EXPECT_EQ(result.Cursor, nullptr);
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);
  // The transaction that START TRANSACTION opened inside the script is rolled back when the script
  // aborts.
  EXPECT_FALSE(db.directory().InTransaction());
}

TEST_F(ScriptRunnerTest, FailingScriptRollsBackOnlyTheTransactionItStarted) {
  struct TransactionCase {
    bool application_transaction;  // started before the script runs
    std::string script;
    std::string error;  // the whole message, or (a table name) a part of it; empty: none
    bool in_transaction_after;
    std::optional<TAbortAction> answer = std::nullopt;  // the handler's, when assigned
  };
  const std::string already =
      "VELTRA Engine Error # 11950 SQL execution error - Transaction already in progress for "
      "Draws database";
  const std::string none =
      "VELTRA Engine Error # 11950 SQL execution error - No transaction in progress for Draws "
      "database";
  const TransactionCase cases[] = {
      {false, "START TRANSACTION; START TRANSACTION", already, false},
      {false, "START TRANSACTION; " + kMissingTable, "MISSING", false},
      {false, "START TRANSACTION; SELECT id FROM LOTTO", "", true},
      {false, "START TRANSACTION; COMMIT; " + kMissingTable, "MISSING", false},
      {false, "START TRANSACTION; ROLLBACK; START TRANSACTION", "", true},
      {false, "COMMIT", none, false},
      {false, "ROLLBACK", none, false},
      // The application's transaction is not the script's.
      {true, "START TRANSACTION", already, true},
      {true, "SELECT id FROM LOTTO; " + kMissingTable, "MISSING", true},
      {true, "START TRANSACTION; " + kMissingTable, "", true, TAbortAction::aaContinue},
      {true, "START TRANSACTION; " + kMissingTable, "", true, TAbortAction::aaAbort},
  };
  for (const TransactionCase& c : cases) {
    // Clearing the events keeps one case's handler from answering for the next.
    events = {};
    if (c.answer) AnswerErrors(*c.answer);
    if (c.application_transaction) db.directory().StartTransaction();
    const std::string error = RunError(c.script);
    // Messages starting with "VELTRA" and empty ones are compared exactly; any other expectation
    // only has to occur in the message, such as the missing table's name.
    if (c.error.starts_with("VELTRA") || c.error.empty()) {
      EXPECT_EQ(error, c.error) << c.script;
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.script << ": " << error;
    }
    EXPECT_EQ(db.directory().InTransaction(), c.in_transaction_after) << c.script;
    // Any transaction still open is rolled back, so every case starts outside a transaction.
    if (db.directory().InTransaction()) db.directory().Rollback();
  }
}

TEST_F(ScriptRunnerTest, RetriesOfOneStatementAreBoundedAndEachComesFromTheHandler) {
  int calls = 0;
  events.QueryError = [&](const std::exception&, TAbortAction& action) {
    ++calls;
    action = TAbortAction::aaRetry;
  };
  // START TRANSACTION puts the script's own transaction in place before the failure, which lets
  // the test check that giving up after the retries rolls it back.
  EXPECT_NE(RunError("START TRANSACTION; " + kMissingTable).find("MISSING"), std::string::npos);
  // One call for the first failure and one for each allowed retry; after the last one the error
  // propagates even though the handler still asks for a retry.
  EXPECT_EQ(calls, kMaxStatementRetries + 1);
  EXPECT_FALSE(db.directory().InTransaction());

  // A handler that answers retry once and then leaves the action as it finds it.
  calls = 0;
  // The second call leaves the action untouched. `calls` stays at 2 only if the runner does not
  // carry the earlier aaRetry into that call.
  events.QueryError = [&](const std::exception&, TAbortAction& action) {
    if (++calls == 1) action = TAbortAction::aaRetry;
  };
  // The counter is reset so that only this run's three AfterExecute events count: the two failed
  // attempts and the SELECT.
  after = 0;
  const TScriptResult result = Run(kMissingTable + "; SELECT id FROM LOTTO");
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(after, 3);
  EXPECT_EQ(Rows(result), 3u);
}

TEST_F(ScriptRunnerTest, ParametersAreCollectedPerStatementAndTheirValuesPassed) {
  std::vector<std::vector<std::string>> collected;
  std::vector<std::string> current;
  int asked = 0;
  // `current` holds the most recently reported names, and ParameterValues packs values in that
  // order.
  events.ParametersCollected = [&](const std::vector<std::string>& names) {
    collected.push_back(names);
    current = names;
  };
  events.GetParams = [&] { ++asked; };
  const std::map<std::string, int32_t> values = {{"id", 2}, {"low", 1}, {"high", 3}};
  // values.at throws for any name missing from the map, so an unexpected parameter name would fail
  // the test.
  events.ParameterValues = [&] {
    std::vector<TParameterValue> packed;
    for (const std::string& name : current) {
      std::vector<uint8_t> bytes(kIntegerSize);
      StoreInteger(bytes.data(), values.at(name));
      packed.push_back({.DataType = TDataType::dtInteger, .Bytes = bytes});
    }
    return packed;
  };
  const TScriptResult result =
      Run("SELECT id FROM LOTTO WHERE id = :id; START TRANSACTION; ROLLBACK;\n"
          "SELECT id FROM LOTTO WHERE id > :low AND id <= :\"high\"");
  // The quoted name :"high" is reported as high. Statements without parameters report an empty
  // list.
  EXPECT_EQ(collected,
            (std::vector<std::vector<std::string>>{{"id"}, {}, {}, {"low", "high"}, {"id"}}));
  // GetParams is expected only for the two statements that have parameters.
  EXPECT_EQ(asked, 2);
  // id = 2 gives 1 row, and 1 < id <= 3 gives ids 2 and 3, so AffectedRows is 1 + 2 = 3.
  EXPECT_EQ(result.AffectedRows, 3);
  EXPECT_EQ(testing::RowsOf(*result.Cursor, 1), (std::vector<testing::TextRow>{{"2"}, {"3"}}));

  collected.clear();
  TScriptOptions options;
  options.CollectParameters = false;
  Run("SELECT id FROM LOTTO WHERE id = :id", options);
  // With CollectParameters off, ParametersCollected is never called, even for a statement that has
  // a parameter.
  EXPECT_TRUE(collected.empty());
}

}  // namespace
}  // namespace veltra
