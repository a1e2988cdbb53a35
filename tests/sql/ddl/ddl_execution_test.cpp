// Executing the DDL and maintenance statements: IF [NOT] EXISTS, the row counts, the callbacks
// each operation reports through, and errors passing through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error_codes.h"
#include "ddl_test_support.h"
#include "sql/statements/statement_test_support.h"
#include "tables/sessions/data_directory.h"

namespace veltra {
namespace {

using testing::ErrorRaisedBy;
using testing::FieldNames;
using testing::KeyFields;
using testing::RecordCount;
using testing::RunDdl;
using testing::SqlFixture;
using testing::StoredDefinition;

// Checks the fixture's directory for a table by name, with both of TableExists's flags off.
bool Exists(SqlFixture& db, std::string_view table) {
  return db.directory().TableExists(table, false, false);
}

// Every statement reaches a missing table. With IF EXISTS it reports 0 rows and creates nothing,
// so RENAME leaves no table named other.
TEST(DdlExecution, IfExistsMakesAMissingTableANoOp) {
  const std::string statements[] = {
      "ALTER TABLE IF EXISTS nosuch ADD x INTEGER",
      "DROP TABLE IF EXISTS nosuch",
      "RENAME TABLE IF EXISTS nosuch TO other",
      "EMPTY TABLE IF EXISTS nosuch",
      "OPTIMIZE TABLE IF EXISTS nosuch",
      "VERIFY TABLE IF EXISTS nosuch",
      "REPAIR TABLE IF EXISTS nosuch",
      "UPGRADE TABLE IF EXISTS nosuch",
      "DROP INDEX IF EXISTS nosuch.x",
      "EXPORT TABLE IF EXISTS nosuch TO [x.csv]",
      "IMPORT TABLE IF EXISTS nosuch FROM [x.csv]",
  };
  for (const std::string& sql : statements) {
    SqlFixture db;
    EXPECT_EQ(RunDdl(db.directory(), sql), 0) << sql;
    EXPECT_FALSE(Exists(db, "other")) << sql;
    // Removes the first "IF EXISTS ", which is 10 characters with its trailing space. For example,
    // DROP INDEX IF EXISTS nosuch.x becomes DROP INDEX nosuch.x, which must fail with
    // kErrTableNotFound.
    const std::string without = std::string(sql).replace(sql.find("IF EXISTS "), 10, "");
    const auto error = ErrorRaisedBy([&] { RunDdl(db.directory(), without); });
    ASSERT_TRUE(error) << without;
    EXPECT_EQ(error->EngineCode(), kErrTableNotFound) << without;
  }
}

// The renamed table keeps GAMES's fields id, name and l1, and DROP TABLE then removes it under its
// new name.
TEST(DdlExecution, DropAndRenameTable) {
  SqlFixture db;
  RunDdl(db.directory(), "RENAME TABLE GAMES TO Matches");
  EXPECT_FALSE(Exists(db, "GAMES"));
  EXPECT_EQ(FieldNames(StoredDefinition(db.directory(), "Matches")),
            (std::vector<std::string>{"id", "name", "l1"}));
  RunDdl(db.directory(), "DROP TABLE Matches");
  EXPECT_FALSE(Exists(db, "Matches"));
}

// LOTTO starts with 3 records, so the first EMPTY returns 3 and the second returns 0. The ByL1
// index stays.
TEST(DdlExecution, EmptyTableCountsTheRecordsItRemoved) {
  SqlFixture db;
  EXPECT_EQ(RunDdl(db.directory(), "EMPTY TABLE LOTTO"), 3);
  EXPECT_EQ(RecordCount(db.directory(), "LOTTO"), 0u);
  EXPECT_EQ(RunDdl(db.directory(), "EMPTY TABLE LOTTO"), 0);
  EXPECT_EQ(StoredDefinition(db.directory(), "LOTTO").secondaries.size(), 1u);
}

// Only DROP l6 loses data, so DataLost is called once, with dlFieldDeletion; adding x and renaming
// l1 lose nothing. Adding x at 2 shifts the renamed l1 from field 3 to 4, ByL1 follows it there,
// and all 3 records remain.
TEST(DdlExecution, AlterTableChangesTheStoredStructureAndKeepsTheRecords) {
  SqlFixture db;
  std::vector<TDataLossCause> losses;
  TStatementCallbacks callbacks;
  callbacks.DataLost = [&](TDataLoss& loss) { losses.push_back(loss.Cause); };
  RunDdl(db.directory(), "ALTER TABLE LOTTO ADD x INTEGER AT 2, REDEFINE l1 first, DROP l6",
         callbacks);
  const TTableDefinition stored = StoredDefinition(db.directory(), "LOTTO");
  EXPECT_EQ(FieldNames(stored),
            (std::vector<std::string>{"id", "x", "date", "first", "l2", "l3", "l4", "l5"}));
  ASSERT_EQ(stored.secondaries.size(), 1u);
  EXPECT_EQ(KeyFields(stored.secondaries[0]), (std::vector<int16_t>{4}));
  EXPECT_EQ(RecordCount(db.directory(), "LOTTO"), 3u);
  EXPECT_EQ(losses, (std::vector<TDataLossCause>{TDataLossCause::dlFieldDeletion}));
}

// Index names ignore case, and DROP INDEX with only the table name drops the primary. ByL1 stays
// in those cases, which is why secondaries stays at 1.
TEST(DdlExecution, DropIndex) {
  struct DropCase {
    std::string sql;
    bool has_primary;  // LOTTO keeps ById
    size_t secondaries;
  };
  const DropCase cases[] = {
      {"DROP INDEX LOTTO.PRIMARY", false, 1},
      {"DROP INDEX LOTTO.primary", false, 1},
      {"DROP INDEX LOTTO", false, 1},
      {"DROP INDEX LOTTO.byl1", true, 0},
      {"DROP INDEX IF EXISTS LOTTO.x", true, 1},
  };
  for (const DropCase& c : cases) {
    SqlFixture db;
    RunDdl(db.directory(), c.sql);
    const TTableDefinition stored = StoredDefinition(db.directory(), "LOTTO");
    // Counts a primary only if it has key fields and is not the default one, the same test used
    // for ALTER's preparation.
    const bool has_primary =
        stored.primary && stored.primary->field_count > 0 && !IsDefaultPrimary(*stored.primary);
    EXPECT_EQ(has_primary, c.has_primary) << c.sql;
    EXPECT_EQ(stored.secondaries.size(), c.secondaries) << c.sql;
    EXPECT_EQ(RecordCount(db.directory(), "LOTTO"), 3u) << c.sql;
  }
  // A table with the default primary index has none to drop.
  SqlFixture db;
  RunDdl(db.directory(), "DROP INDEX IF EXISTS GAMES.PRIMARY");
  // A missing index on an existing table fails with kErrInvalidIndexName, not kErrTableNotFound.
  const auto error = ErrorRaisedBy([&] { RunDdl(db.directory(), "DROP INDEX LOTTO.x"); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->EngineCode(), kErrInvalidIndexName);
}

// LOTTO's l2 holds 11 in its first and third draw.
TEST(DdlExecution, UniqueIndexOverRepeatedKeysNeedsTheDataLossAnswer) {
  // How the DataLost callback is set: absent, answering stop, or answering go on.
  enum class Answer { kNoCallback, kStop, kGoOn };
  struct AnswerCase {
    Answer answer;
    bool index_added;
    uint32_t records;
  };
  // Without a callback, the duplicate key error comes out of RunDdl. Answering stop leaves the
  // index out and all 3 records in. Going on builds the index and removes one of the two draws
  // with 11, leaving 2.
  const AnswerCase cases[] = {
      {Answer::kNoCallback, false, 3},
      {Answer::kStop, false, 3},
      {Answer::kGoOn, true, 2},
  };
  for (const AnswerCase& c : cases) {
    SqlFixture db;
    std::vector<TDataLossCause> losses;
    std::vector<int32_t> progress;
    TStatementCallbacks callbacks;
    if (c.answer != Answer::kNoCallback) {
      callbacks.DataLost = [&](TDataLoss& loss) {
        losses.push_back(loss.Cause);
        // Continue carries the answer back to the operation that asked.
        loss.Continue = c.answer == Answer::kGoOn;
      };
    }
    callbacks.StepProgress = [&](int32_t percent) { progress.push_back(percent); };
    const auto error = ErrorRaisedBy(
        [&] { RunDdl(db.directory(), "CREATE UNIQUE INDEX ByL2 ON LOTTO (l2 DESC)", callbacks); });
    EXPECT_EQ(error.has_value(), c.answer == Answer::kNoCallback);
    if (error) {
      EXPECT_EQ(error->EngineCode(), kErrDuplicateKey);
    }
    if (c.answer != Answer::kNoCallback) {
      EXPECT_EQ(losses, (std::vector<TDataLossCause>{TDataLossCause::dlKeyViolation}));
    }
    const TTableDefinition stored = StoredDefinition(db.directory(), "LOTTO");
    EXPECT_EQ(RecordCount(db.directory(), "LOTTO"), c.records);
    // Without the index, there is nothing more to check for this case.
    if (!c.index_added) {
      EXPECT_EQ(stored.secondaries.size(), 1u);
      continue;
    }
    ASSERT_EQ(stored.secondaries.size(), 2u);
    EXPECT_EQ(stored.secondaries[1].name, "ByL2");
    EXPECT_TRUE(stored.secondaries[1].unique);
    EXPECT_TRUE(stored.secondaries[1].descending);
    // StepProgress reports percentages while the index is built, and the last one is 100.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    // IF NOT EXISTS compares the index names without regard to case.
    RunDdl(db.directory(), "CREATE INDEX IF NOT EXISTS byl2 ON LOTTO (id)");
    EXPECT_EQ(StoredDefinition(db.directory(), "LOTTO").secondaries.size(), 2u);
  }
}

TEST(DdlExecution, VerifyAndRepairLogThroughTheStatementCallbacks) {
  struct LogCase {
    std::string sql;
    std::string first_line;
    std::string first_step;
  };
  const LogCase cases[] = {
      {"VERIFY TABLE LOTTO", "Verification of table ", "Verifying headers"},
      {"REPAIR TABLE LOTTO FORCEINDEXREBUILD", "Repair of table ", "Repairing headers"},
  };
  for (const LogCase& c : cases) {
    SqlFixture db;
    std::vector<std::string> lines;
    std::vector<std::string> steps;
    TStatementCallbacks callbacks;
    callbacks.LogMessage = [&](std::string_view line) { lines.emplace_back(line); };
    callbacks.MaintenanceProgress = [&](std::string_view step, int32_t) {
      steps.emplace_back(step);
    };
    EXPECT_EQ(RunDdl(db.directory(), c.sql, callbacks), 0) << c.sql;
    ASSERT_GE(lines.size(), 2u) << c.sql;
    // The first and last log lines frame the run with "started at" and "completed at". The times
    // after them vary, so only the start of each line is compared.
    EXPECT_TRUE(lines.front().starts_with(c.first_line + "LOTTO started at ")) << lines.front();
    EXPECT_TRUE(lines.back().starts_with(c.first_line + "LOTTO completed at ")) << lines.back();
    ASSERT_FALSE(steps.empty()) << c.sql;
    EXPECT_EQ(steps.front(), c.first_step) << c.sql;
    EXPECT_EQ(RecordCount(db.directory(), "LOTTO"), 3u) << c.sql;
  }
}

// OPTIMIZE returns the number of records it copied, here all 3, and reports its progress up to
// 100.
TEST(DdlExecution, OptimizeCountsTheRecordsCopied) {
  SqlFixture db;
  std::vector<int32_t> progress;
  TStatementCallbacks callbacks;
  callbacks.StepProgress = [&](int32_t percent) { progress.push_back(percent); };
  EXPECT_EQ(RunDdl(db.directory(), "OPTIMIZE TABLE LOTTO ON ByL1 NOBACKUP", callbacks), 3);
  EXPECT_EQ(RecordCount(db.directory(), "LOTTO"), 3u);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
}

}  // namespace
}  // namespace veltra
