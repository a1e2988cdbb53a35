// Statements against their database: registration, the transaction statements executed through
// the directory with their execution errors, and the settings Prepare hands to the root query.
#include "sql/statements/query_statement.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/error_codes.h"
#include "sql/sql_fixture.h"
#include "statement_test_support.h"

namespace veltra {
namespace {

using testing::ErrorRaisedBy;
using testing::SqlFixture;

// Prepares and executes `text`; the engine error it raises, if any.
std::optional<EVELTRAEngineError> RunStatement(TDataDirectory& database, std::string_view text) {
  // The statement lives only for this call, so it is registered with `database` just while Prepare
  // and Execute run; both sit in one lambda, so a parse error and an execution error come back the
  // same way.
  TQueryStatement statement(database);
  return ErrorRaisedBy([&] {
    statement.Prepare(text);
    statement.Execute();
  });
}

// The first statement is on the heap so it can be destroyed after the scoped second one, showing
// that the count follows each destructor, not creation order.
TEST(QueryStatement, RegistersWithItsDatabaseWhileItLives) {
  SqlFixture db;
  EXPECT_EQ(db.directory().OpenStatementCount(), 0u);
  auto first = std::make_unique<TQueryStatement>(db.directory());
  {
    TQueryStatement second(db.directory());
    EXPECT_EQ(db.directory().OpenStatementCount(), 2u);
  }
  EXPECT_EQ(db.directory().OpenStatementCount(), 1u);
  first.reset();
  EXPECT_EQ(db.directory().OpenStatementCount(), 0u);
}

TEST(QueryStatement, TransactionStatementsRunThroughTheDatabase) {
  struct Step {
    std::string text;
    std::string error;  // the 11950 message, "" for none
    bool in_transaction_after;
  };
  // The steps share one fixture and run in order, so each step's expected error and transaction
  // state depend on the steps before it; for example, the second START fails because the first is
  // still open.
  const Step steps[] = {
      {"COMMIT", "No transaction in progress for Draws database", false},
      {"ROLLBACK WORK", "No transaction in progress for Draws database", false},
      {"START TRANSACTION", "", true},
      {"start transaction", "Transaction already in progress for Draws database", true},
      {"ROLLBACK", "", false},
      {"START TRANSACTION", "", true},
      {"COMMIT WORK FLUSH", "", false},
      {"START TRANSACTION", "", true},
      {"COMMIT", "", false},
  };
  SqlFixture db;
  for (const Step& step : steps) {
    const auto error = RunStatement(db.directory(), step.text);
    if (step.error.empty()) {
      // The streamed message is only built when the expectation fails, that is when `error` holds
      // a value, so dereferencing it here is reached only then.
      EXPECT_FALSE(error) << step.text << ": " << error->what();
    } else {
      ASSERT_TRUE(error) << step.text;
      EXPECT_EQ(error->EngineCode(), kErrSqlExecution);
      EXPECT_EQ(error->ContextMessage(), step.error);
      EXPECT_EQ(error->ContextDatabase(), "Draws");
      EXPECT_EQ(std::string(error->what()),
                "VELTRA Engine Error # 11950 SQL execution error - " + step.error);
    }
    // Checked after failing steps too: a refused COMMIT or ROLLBACK leaves no transaction, and a
    // refused START keeps the one already open.
    EXPECT_EQ(db.directory().InTransaction(), step.in_transaction_after) << step.text;
  }
}

TEST(QueryStatement, StartTransactionWithTablesIsRestrictedToThem) {
  SqlFixture db;
  // Both a plain and a bracketed table name are accepted in the WITH list.
  EXPECT_FALSE(RunStatement(db.directory(), "START TRANSACTION WITH LOTTO, [GAMES]"));
  EXPECT_TRUE(db.directory().InTransaction());
  EXPECT_TRUE(db.directory().Restricted());
  // Ends the restricted transaction; without it the START below would fail with "already in
  // progress" instead of reaching the table lookup.
  EXPECT_FALSE(RunStatement(db.directory(), "ROLLBACK"));

  // An unknown table fails with the table-not-found code, not the SQL execution code, and no
  // transaction is left open.
  const auto missing = RunStatement(db.directory(), "START TRANSACTION WITH Nowhere");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->EngineCode(), kErrTableNotFound);
  EXPECT_FALSE(db.directory().InTransaction());
}

TEST(QueryStatement, OtherKindsThanSelectGetALiveResultAndNoRowLimit) {
  SqlFixture db;
  TQueryStatement statement(db.directory());
  // Both settings are made before Prepare, which replaces them for a statement that is not a
  // SELECT: RequestLive becomes true and MaxRowCount becomes -1.
  statement.SetRequestLive(false);
  statement.SetMaxRowCount(10);
  EXPECT_EQ(statement.RootQuery().MaxRowCount, 10);
  statement.Prepare("START TRANSACTION");
  EXPECT_EQ(statement.Kind(), TStatementKind::skStartTransaction);
  EXPECT_TRUE(statement.RootQuery().RequestLive);
  EXPECT_EQ(statement.RootQuery().MaxRowCount, -1);
  EXPECT_EQ(statement.ParameterCount(), 0u);
  EXPECT_TRUE(statement.TableName().empty());
}

TEST(QueryStatement, ProgressReachesTheQueryProgressCallback) {
  SqlFixture db;
  TQueryStatement statement(db.directory());
  bool abort = false;
  // With no QueryProgress callback set, `abort` keeps the value passed in.
  statement.RootQuery().ReportProgress(50, abort);  // no callback: nothing happens
  EXPECT_FALSE(abort);
  std::vector<int32_t> reported;
  statement.Callbacks().QueryProgress = [&](int32_t percent, bool& stop) {
    reported.push_back(percent);
    // Asks to stop once the report reaches 100, so 50 leaves `abort` false and 100 sets it.
    stop = percent >= 100;
  };
  statement.RootQuery().ReportProgress(50, abort);
  EXPECT_FALSE(abort);
  statement.RootQuery().ReportProgress(100, abort);
  EXPECT_TRUE(abort);
  EXPECT_EQ(reported, (std::vector<int32_t>{50, 100}));
}

TEST(QueryStatement, RaiseExecutionErrorNamesTheDatabase) {
  SqlFixture db;
  TQueryStatement statement(db.directory());
  const auto error =
      ErrorRaisedBy([&] { statement.RootQuery().RaiseExecutionError("Table is busy"); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->EngineCode(), kErrSqlExecution);
  EXPECT_EQ(std::string(error->what()),
            "VELTRA Engine Error # 11950 SQL execution error - Table is busy");
  EXPECT_EQ(error->ContextDatabase(), "Draws");
}

}  // namespace
}  // namespace veltra
