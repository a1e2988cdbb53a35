// The commit interval of UPDATE, DELETE and INSERT ... SELECT: the statement's own transaction is
// committed every n rows (n from the buffer settings: 630 rows of 104 bytes at the defaults, or
// COMMIT INTERVAL n, at least 1), an abort or a failure rolls back only what came after the last
// commit and StatementRows counts what was committed, also after a failure; inside an outer
// transaction nothing is committed or rolled back unless COMMIT INTERVAL asks for commits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/data_engine.h"
#include "core/engine_settings.h"
#include "core/error_codes.h"
#include "sql/dml/dml_support.h"
#include "sql/statements/statement_test_support.h"
#include "tables/sessions/data_directory.h"

namespace veltra {
namespace {

using testing::ErrorRaisedBy;
using testing::ExecutionDb;
using testing::Field;
using testing::RunSql;
using testing::TableRows;

// Record sizes are multiples of 8: 104 bytes is the size next to 100.
constexpr uint16_t kRecordSize = 104;
constexpr int32_t kDefaultInterval = kDefaultMaxTableDataBufferSize * 2 / kRecordSize;

uint16_t RecordSizeOf(ExecutionDb& db, const std::string& table) {
  TDataCursor cursor(db.directory());
  cursor.SetTableName(table);
  cursor.OpenCursor();
  return cursor.RecordSize();
}

// `name`(id Integer primary, pad String) with records of kRecordSize bytes, ids 1 to `rows`.
void CreateRows(ExecutionDb& db, const std::string& name, int rows) {
  const auto spec = [](uint16_t pad) {
    TTableCreateSpec spec;
    spec.fields = {Field("id", TDataType::dtInteger), Field("pad", TDataType::dtString, pad)};
    spec.primary = testing::SqlIndex("ById", {1}, true);
    return spec;
  };
  db.Create(name + "_probe", spec(40));
  const uint16_t pad = static_cast<uint16_t>(40 + kRecordSize - RecordSizeOf(db, name + "_probe"));
  db.Create(name, spec(pad));
  ASSERT_EQ(RecordSizeOf(db, name), kRecordSize);
  std::vector<testing::Row> values;
  for (int id = 1; id <= rows; ++id) values.push_back({std::to_string(id), "p"});
  db.Insert(name, values);
}

size_t CountOf(ExecutionDb& db, const std::string& table) { return TableRows(db, table, 1).size(); }

// Runs `sql` with the progress callback asking to abort once `abort_at` percent is reached
// (never when 0); answers StatementRows.
int32_t RunAbortingAt(ExecutionDb& db, const std::string& sql, int32_t abort_at) {
  db.session().SetProgressSteps(100);
  TQueryStatement statement(db.directory());
  statement.Callbacks().QueryProgress = [&](int32_t percent, bool& abort) {
    if (abort_at != 0 && percent >= abort_at) abort = true;
  };
  statement.Prepare(sql);
  const int32_t rows = statement.Execute().RowsAffected;
  EXPECT_EQ(rows, statement.StatementRows());
  return rows;
}

// At the default settings a 104-byte record commits every 32768 * 2 div 104 = 630 rows: a DELETE
// of 10,000 rows aborted at its 5,000th row keeps the 7 * 630 rows of its intermediate commits.
TEST(CommitInterval, DeleteCommitsEveryIntervalOfTheBufferSettings) {
  ASSERT_EQ(kDefaultInterval, 630);
  ExecutionDb db;
  CreateRows(db, "big", 10000);
  EXPECT_EQ(RunAbortingAt(db, "DELETE FROM big", 50), 7 * kDefaultInterval);
  EXPECT_EQ(CountOf(db, "big"), 10000u - 7 * kDefaultInterval);
  EXPECT_FALSE(db.directory().InTransaction());
  // Run to the end, the rest goes with the final commit.
  EXPECT_EQ(RunAbortingAt(db, "DELETE FROM big", 0), 10000 - 7 * kDefaultInterval);
  EXPECT_EQ(CountOf(db, "big"), 0u);
}

TEST(CommitInterval, AnAbortBeforeTheFirstCommitLeavesTheTableUnchanged) {
  ExecutionDb db;
  CreateRows(db, "big", 1000);
  EXPECT_EQ(RunAbortingAt(db, "UPDATE big SET pad = 'changed'", 50), 0);
  EXPECT_EQ(TableRows(db, "big", 2).back()[1], "p");
  EXPECT_EQ(RunAbortingAt(db, "DELETE FROM big WHERE id > 10", 50), 0);
  EXPECT_EQ(CountOf(db, "big"), 1000u);
  EXPECT_FALSE(db.directory().InTransaction());
}

// The source SELECT reports its progress first (ending with 100); the abort comes at a quarter of
// the rows inserted.
TEST(CommitInterval, AnAbortAfterTwoCommitsKeepsTheirRows) {
  ExecutionDb db;
  CreateRows(db, "source", 1000);
  CreateRows(db, "target", 0);
  db.session().SetProgressSteps(100);
  TQueryStatement statement(db.directory());
  bool source_done = false;
  statement.Callbacks().QueryProgress = [&](int32_t percent, bool& abort) {
    abort = source_done && percent >= 25;
    source_done |= percent == 100;
  };
  statement.Prepare("INSERT INTO target SELECT * FROM source COMMIT INTERVAL 100");
  EXPECT_EQ(statement.Execute().RowsAffected, 200);
  EXPECT_EQ(CountOf(db, "target"), 200u);
  EXPECT_FALSE(db.directory().InTransaction());
}

// COMMIT INTERVAL 0, and an interval computed as 0 from small buffer settings, commit every row:
// every row deleted before the abort stays deleted.
TEST(CommitInterval, AZeroIntervalCommitsEveryRow) {
  ExecutionDb db;
  CreateRows(db, "big", 20);
  const auto deletes_every_row = [&](const std::string& sql) {
    const size_t before = CountOf(db, "big");
    const int32_t rows = RunAbortingAt(db, sql, 50);
    EXPECT_GT(rows, 0) << sql;
    EXPECT_EQ(CountOf(db, "big"), before - static_cast<size_t>(rows)) << sql;
    EXPECT_GT(CountOf(db, "big"), 0u) << sql;
  };
  deletes_every_row("DELETE FROM big WHERE id <= 10 COMMIT INTERVAL 0");
  TEngineSettings settings = db.directory().engine().Settings();
  settings.MaxTableDataBufferSize = 10;
  db.directory().engine().UpdateSettings(settings);
  deletes_every_row("DELETE FROM big");
}

// A key violation at the fifth row: with COMMIT INTERVAL 3 the first three rows stay changed and
// are counted, the fourth is rolled back.
TEST(CommitInterval, AFailureKeepsAndCountsTheCommittedRows) {
  ExecutionDb db;
  CreateRows(db, "big", 10);
  RunSql(db, "INSERT INTO big (id) VALUES (105)");
  TQueryStatement statement(db.directory());
  statement.Prepare("UPDATE big SET id = id + 100 WHERE id < 10 COMMIT INTERVAL 3");
  const auto error = ErrorRaisedBy([&] { statement.Execute(); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->EngineCode(), kErrDuplicateKey);
  EXPECT_EQ(statement.StatementRows(), 3);
  EXPECT_FALSE(db.directory().InTransaction());
  std::vector<std::string> ids;
  for (const auto& row : TableRows(db, "big", 1)) ids.push_back(row[0]);
  EXPECT_EQ(ids, (std::vector<std::string>{"101", "102", "103", "4", "5", "6", "7", "8", "9", "10",
                                           "105"}));
}

// Inside the application's transaction a failing statement leaves its changes in the still-open
// transaction and commits nothing of it; with COMMIT INTERVAL its commits go into that
// transaction.
TEST(CommitInterval, InsideAnOuterTransactionNothingIsCommittedOrRolledBack) {
  for (const bool interval : {false, true}) {
    SCOPED_TRACE(interval ? "COMMIT INTERVAL 2" : "no interval");
    ExecutionDb db;
    CreateRows(db, "big", 10);
    RunSql(db, "INSERT INTO big (id) VALUES (105)");
    db.directory().StartTransaction();
    TQueryStatement statement(db.directory());
    statement.Prepare(std::string("UPDATE big SET id = id + 100 WHERE id < 10") +
                      (interval ? " COMMIT INTERVAL 2" : ""));
    EXPECT_TRUE(ErrorRaisedBy([&] { statement.Execute(); }));
    EXPECT_EQ(statement.StatementRows(), 4);
    EXPECT_TRUE(db.directory().InTransaction());
    EXPECT_EQ(TableRows(db, "big", 1).front()[0], "101");
    db.directory().Rollback();
    std::vector<std::string> ids;
    for (const auto& row : TableRows(db, "big", 1)) ids.push_back(row[0]);
    const std::vector<std::string> kept = {"101", "102", "103", "104", "5",  "6",
                                           "7",   "8",   "9",   "10",  "105"};
    const std::vector<std::string> none = {"1", "2", "3", "4",  "5",  "6",
                                           "7", "8", "9", "10", "105"};
    EXPECT_EQ(ids, interval ? kept : none);
  }
}

}  // namespace
}  // namespace veltra
