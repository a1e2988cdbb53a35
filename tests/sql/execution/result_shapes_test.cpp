// The shapes of a canned result and where it lives: the plug-in's state query (one grouped row in
// memory), grouping with HAVING, DISTINCT, TOP, MaxRowCount, live and canned results, and the
// private directory that holds a larger result while its statement lives.
#include <gtest/gtest.h>

#include <filesystem>

#include "execution_test_support.h"
#include "tables/sessions/data_directory.h"

namespace veltra {
namespace {

using testing::ExecutionDb;
using testing::Field;
using testing::RowsOf;
using testing::SelectRows;
using testing::TempDir;
using testing::TextRow;

using Rows = std::vector<TextRow>;

// The state query's table: the largest id, date and stamp sit in three different rows.
void CreateGames(ExecutionDb& db, bool filled) {
  // With `filled` false only the empty table is made, for tests that need no rows or insert their
  // own.
  TTableCreateSpec spec;
  spec.fields = {Field("id", TDataType::dtInteger), Field("date", TDataType::dtDate),
                 Field("stamp", TDataType::dtTimestamp), Field("l1", TDataType::dtSmallInt)};
  TIndexDefinition primary;
  primary.unique = true;
  primary.AddField(1);
  spec.primary = primary;
  db.Create("games", std::move(spec));
  if (!filled) return;
  // Row 2 holds the largest date, row 3 the largest stamp and row 5 the largest id; row 4 has NULL
  // date and stamp. By l1 the groups are 3 (ids 2, 4), 7 (ids 1, 3) and 9 (id 5).
  db.Insert("games", {{"1", "2024-03-01", "2024-01-01 10:00:00", "7"},
                      {"2", "2024-05-01", "2023-01-01 10:00:00", "3"},
                      {"3", "2024-01-01", "2024-06-30 12:30:00", "7"},
                      {"4", std::nullopt, std::nullopt, "3"},
                      {"5", "2023-01-01", "2022-01-01 00:00:00", "9"}});
}

// Each OpenDirectory of the memory directory is matched by ReleaseDirectory once its tables are
// counted.
size_t MemoryTables(ExecutionDb& db) {
  TDataDirectory& memory = db.session().OpenDirectory(kMemoryDirectoryName, "", false);
  const size_t count = memory.ListTables().size();
  db.session().ReleaseDirectory(memory);
  return count;
}

TEST(StateQuery, EmptyTableGivesOneRowOfNulls) {
  ExecutionDb db;
  CreateGames(db, false);
  TQueryStatement statement(db.directory());
  // Over no rows the two maxima still give one grouped row, both NULL, and RowsAffected is 1.
  statement.Prepare("select  max([date]) as mx,max(id) as mid from games");
  const TStatementResult result = statement.Execute();
  EXPECT_EQ(result.RowsAffected, 1);
  EXPECT_EQ(RowsOf(*result.Cursor, 2), (Rows{{"NULL", "NULL"}}));
}

TEST(StateQuery, MaximaAreIndependentAndTheResultGoesWithTheStatement) {
  ExecutionDb db;
  CreateGames(db, true);
  const size_t before = MemoryTables(db);
  {
    TQueryStatement statement(db.directory());
    statement.Prepare("select  max([date]) as mx,max(id) as mid from games");
    EXPECT_TRUE(statement.ReadOnly());
    // Executing the same prepared statement twice answers the same row: the maxima 2024-05-01 and
    // 5 come from different rows.
    for (int run = 0; run < 2; ++run) {
      const TStatementResult result = statement.Execute();
      EXPECT_EQ(result.RowsAffected, 1);
      EXPECT_EQ(RowsOf(*result.Cursor, 2), (Rows{{"2024-05-01", "5"}}));
    }
    // While the statement lives, its one-row result takes exactly one more table in the memory
    // directory.
    EXPECT_EQ(MemoryTables(db), before + 1);
  }
  // Leaving the block destroys the statement, and its memory table goes with it.
  EXPECT_EQ(MemoryTables(db), before);
  // The stamp was inserted as 12:30:00 but comes back as text without seconds.
  EXPECT_EQ(SelectRows(db, "SELECT MAX(stamp), MAX(id) FROM games"),
            (Rows{{"2024-06-30 12:30", "5"}}));
}

TEST(ResultShapes, GroupingDistinctTopAndLimitsAsATable) {
  ExecutionDb db;
  CreateGames(db, true);
  const struct {
    const char* sql;
    Rows expected;
  } cases[] = {
      {"SELECT l1, COUNT(*) FROM games GROUP BY l1", {{"3", "2"}, {"7", "2"}, {"9", "1"}}},
      {"SELECT l1, COUNT(*) AS n FROM games GROUP BY l1 HAVING COUNT(*) > 1",
       {{"3", "2"}, {"7", "2"}}},
      {"SELECT l1, COUNT(*) FROM games GROUP BY l1 HAVING COUNT(*) < 2", {{"9", "1"}}},
      {"SELECT l1, SUM(id) FROM games GROUP BY l1 ORDER BY 2 DESC",
       {{"3", "6"}, {"9", "5"}, {"7", "4"}}},
      // DISTINCT keeps each value's first row, in the order the rows were read.
      {"SELECT DISTINCT l1 FROM games", {{"7"}, {"3"}, {"9"}}},
      {"SELECT id FROM games TOP 2", {{"1"}, {"2"}}},
      {"SELECT id, stamp FROM games ORDER BY stamp DESC TOP 2",
       {{"3", "2024-06-30 12:30"}, {"1", "2024-01-01 10:00"}}},
      {"SELECT DISTINCT l1 FROM games ORDER BY l1 DESC TOP 2", {{"9"}, {"7"}}},
      {"SELECT l1, COUNT(*) FROM games GROUP BY l1 TOP 1", {{"3", "2"}}},
      {"SELECT id FROM games TOP 0", {}},
  };
  // Expected orders: groups ascend by l1; ORDER BY 2 DESC sorts the sums 6, 5, 4; TOP 0 answers no
  // rows.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.sql);
    EXPECT_EQ(SelectRows(db, test.sql), test.expected);
  }
}

// Wide groups outgrow the memory kept for them: the later rows find their groups in the table.
TEST(ResultShapes, ManyWideGroupsMoveToTheResultTableAndStillMerge) {
  ExecutionDb db;
  TTableCreateSpec spec;
  spec.fields = {Field("k", TDataType::dtInteger), Field("w", TDataType::dtString, 500)};
  db.Create("wide", std::move(spec));
  // 4000 keys each inserted twice, with eight 500-character MAX columns per group, so each key's
  // second row must find its group after the groups left memory and still count 2.
  constexpr int kGroups = 4000;
  std::vector<testing::Row> rows;
  for (int round = 0; round < 2; ++round) {
    for (int k = 0; k < kGroups; ++k) rows.push_back({std::to_string(k), "w"});
  }
  db.Insert("wide", rows);
  const Rows got = SelectRows(
      db,
      "SELECT k, COUNT(*), MAX(w) AS a, MAX(w) AS b, MAX(w) AS c, MAX(w) AS d, MAX(w) AS e, "
      "MAX(w) AS f, MAX(w) AS g, MAX(w) AS h FROM wide GROUP BY k");
  ASSERT_EQ(got.size(), static_cast<size_t>(kGroups));
  // Rows must come back in key order 0 to 3999 as well as each counting both rows.
  for (int k = 0; k < kGroups; ++k) {
    ASSERT_EQ(got[k][0], std::to_string(k));
    ASSERT_EQ(got[k][1], "2");
  }
}

TEST(ResultShapes, SelectIdentityIsOneRowOfItsOwnField) {
  ExecutionDb db;
  TQueryStatement statement(db.directory());
  // Needs no table: the result is one row with a single field named "Identity".
  statement.Prepare("SELECT @@IDENTITY");
  const TStatementResult result = statement.Execute();
  EXPECT_EQ(result.RowsAffected, 1);
  EXPECT_EQ(result.Cursor->FieldCount(), 1);
  EXPECT_EQ(result.Cursor->FieldDefinition(1)->name, "Identity");
}

TEST(ResultShapes, MaxRowCountTakesTenOfAHundred) {
  ExecutionDb db;
  CreateGames(db, false);
  std::vector<testing::Row> rows;
  for (int id = 1; id <= 100; ++id) {
    rows.push_back({std::to_string(id), std::nullopt, std::nullopt, std::to_string(id % 4)});
  }
  db.Insert("games", rows);
  TQueryStatement statement(db.directory());
  // With ids 1 to 100 in order, the first ten rows passing id > 50 are 51 to 60, and RowsAffected
  // also stops at 10.
  statement.SetMaxRowCount(10);
  statement.Prepare("SELECT id FROM games WHERE id > 50");
  const TStatementResult result = statement.Execute();
  EXPECT_EQ(result.RowsAffected, 10);
  const Rows got = RowsOf(*result.Cursor, 1);
  ASSERT_EQ(got.size(), 10u);
  EXPECT_EQ(got.front(), TextRow{"51"});
  EXPECT_EQ(got.back(), TextRow{"60"});
}

TEST(ResultShapes, LiveWhenAskedAndTheOrderComesFromTheTable) {
  ExecutionDb db;
  CreateGames(db, true);
  TQueryStatement live(db.directory());
  live.SetRequestLive(true);
  live.Prepare("SELECT * FROM games WHERE id > 2");
  EXPECT_TRUE(live.Live());
  EXPECT_FALSE(live.ReadOnly());
  const TStatementResult result = live.Execute();
  TDataCursor& cursor = *result.Cursor;
  // A live result answers the source table's own cursor, not a copy, so RowsAffected equals that
  // cursor's record count.
  EXPECT_EQ(&cursor, live.RootQuery().Select.SourceTables.front()->Cursor.get());
  EXPECT_EQ(result.RowsAffected, static_cast<int32_t>(cursor.GetRecordCount()));
  // The application changes the table through the live result.
  std::vector<uint8_t> record(cursor.RecordSize());
  cursor.FirstRecord();
  ASSERT_EQ(cursor.GetNextRecord(record), 0);
  std::array<uint8_t, kSmallIntSize> l1{};
  StoreSmallInt(l1.data(), 42);
  // Field 4 is l1; ModifyRecord writes through the live cursor, and a separate SELECT then finds
  // exactly one row with 42.
  cursor.SetField(4, record, std::span<const uint8_t>(l1));
  cursor.ModifyRecord(record);
  EXPECT_EQ(SelectRows(db, "SELECT COUNT(*) FROM games WHERE l1 = 42"), (Rows{{"1"}}));

  // No index gives this order: the result is canned, and read-only.
  TQueryStatement canned(db.directory());
  canned.SetRequestLive(true);
  // Asking for live is not enough: with no index for id DESC the result is canned, read-only, and
  // starts at id 5.
  canned.Prepare("SELECT * FROM games ORDER BY id DESC");
  EXPECT_FALSE(canned.Live());
  EXPECT_TRUE(canned.ReadOnly());
  EXPECT_EQ(RowsOf(*canned.Execute().Cursor, 1).front(), TextRow{"5"});
}

TEST(ResultShapes, ALargerResultLivesInThePrivateDirectoryUntilItsStatementGoes) {
  ExecutionDb db;
  CreateGames(db, true);
  TempDir private_dir;
  // A private directory of the test's own, so the count below sees only this statement's files.
  db.session().SetPrivateDirectory(private_dir.path());
  const auto files = [&] {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(private_dir.path())) {
      // Lock files are left out of the count.
      count += entry.path().extension() != ".lck";
    }
    return count;
  };
  {
    TQueryStatement statement(db.directory());
    // Ordering by l1, which has no index, writes a result into the private directory; the files
    // must exist while the statement lives and be gone once it is destroyed.
    statement.Prepare("SELECT id, l1 FROM games ORDER BY l1");
    EXPECT_EQ(RowsOf(*statement.Execute().Cursor, 1).size(), 5u);
    EXPECT_GT(files(), 0u);
  }
  EXPECT_EQ(files(), 0u);
}

}  // namespace
}  // namespace veltra
