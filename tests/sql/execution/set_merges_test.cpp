// UNION, INTERSECT and EXCEPT, each with and without ALL, with duplicates on both sides: the
// result is compared as a multiset with what the operation gives; and a value that cannot be
// converted into the first result's column type.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/error_codes.h"
#include "execution_test_support.h"
#include "sql/statements/statement_test_support.h"

namespace veltra {
namespace {

using testing::ExecutionDb;
using testing::Field;
using testing::SelectRows;
using testing::TextRow;

using Rows = std::vector<TextRow>;

// left: 1 1 1 2 3 NULL NULL   right: 1 1 3 3 4 NULL
void CreateSides(ExecutionDb& db) {
  // Both sides get the same two columns, v Integer and t String(8), so any set operation on them
  // lines up column by column.
  for (const char* name : {"lefts", "rights"}) {
    TTableCreateSpec spec;
    spec.fields = {Field("v", TDataType::dtInteger), Field("t", TDataType::dtString, 8)};
    db.Create(name, std::move(spec));
  }
  // Counts per v: left has 1 three times, 2 once, 3 once and NULL twice; right has 1 twice, 3
  // twice, 4 once and NULL once.
  db.Insert("lefts", {{"1", "a"},
                      {"1", "b"},
                      {"1", "c"},
                      {"2", "d"},
                      {"3", "e"},
                      {std::nullopt, "f"},
                      {std::nullopt, "g"}});
  db.Insert("rights",
            {{"1", "x"}, {"1", "y"}, {"3", "z"}, {"3", "z"}, {"4", "w"}, {std::nullopt, "v"}});
}

// The operations' output order is not what these cases check, so both sides are sorted and
// compared as multisets; "NULL" sorts after the digit texts.
Rows Sorted(Rows rows) {
  std::ranges::sort(rows);
  return rows;
}

TEST(SetMerges, EveryKindWithDuplicatesOnBothSides) {
  ExecutionDb db;
  CreateSides(db);
  const struct {
    const char* kind;
    Rows expected;
  } cases[] = {
      {"UNION", {{"1"}, {"2"}, {"3"}, {"4"}, {"NULL"}}},
      {"UNION ALL",
       {{"1"},
        {"1"},
        {"1"},
        {"1"},
        {"1"},
        {"2"},
        {"3"},
        {"3"},
        {"3"},
        {"4"},
        {"NULL"},
        {"NULL"},
        {"NULL"}}},
      {"INTERSECT", {{"1"}, {"3"}, {"NULL"}}},
      {"INTERSECT ALL", {{"1"}, {"1"}, {"3"}, {"NULL"}}},
      {"EXCEPT", {{"2"}}},
      {"EXCEPT ALL", {{"1"}, {"2"}, {"NULL"}}},
  };
  // Worked from the counts above: INTERSECT ALL keeps the smaller count, two 1s, one 3 and one
  // NULL; EXCEPT ALL subtracts, 3-2 leaves one 1, 1-2 leaves no 3 and 2-1 leaves one NULL. NULLs
  // match each other here.
  for (const auto& test : cases) {
    const std::string sql =
        std::string("SELECT v FROM lefts ") + test.kind + " SELECT v FROM rights";
    SCOPED_TRACE(sql);
    EXPECT_EQ(Sorted(SelectRows(db, sql)), Sorted(test.expected));
  }
}

TEST(SetMerges, MergesApplyInOrderAndMergedRowsFollowTheFirstResult) {
  ExecutionDb db;
  CreateSides(db);
  // Merges apply left to right: lefts UNION rights gives 1, 2, 3, 4, NULL, and EXCEPT then removes
  // only the 1.
  EXPECT_EQ(Sorted(SelectRows(db,
                              "SELECT v FROM lefts UNION SELECT v FROM rights EXCEPT SELECT v "
                              "FROM lefts WHERE v = 1")),
            (Rows{{"2"}, {"3"}, {"4"}, {"NULL"}}));
  // Not sorted: UNION ALL keeps the first query's rows in their stored order, then the second
  // query's two rows with v = 3.
  EXPECT_EQ(SelectRows(db, "SELECT v, t FROM lefts UNION ALL SELECT v, t FROM rights WHERE v = 3"),
            (Rows{{"1", "a"},
                  {"1", "b"},
                  {"1", "c"},
                  {"2", "d"},
                  {"3", "e"},
                  {"NULL", "f"},
                  {"NULL", "g"},
                  {"3", "z"},
                  {"3", "z"}}));
}

TEST(SetMerges, AValueThatDoesNotConvertIsAnExecutionError) {
  ExecutionDb db;
  CreateSides(db);
  TQueryStatement statement(db.directory());
  // Multiplying by 10000000000.0 gives a float far past the Integer range, e.g. 1 becomes 1e10, so
  // it cannot be converted into the first result's Integer column.
  statement.Prepare("SELECT v FROM lefts UNION ALL SELECT v * 10000000000.0 FROM rights");
  // Prepare succeeds; only Execute raises, when the merged value is converted.
  const auto error = testing::ErrorRaisedBy([&] { statement.Execute(); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->EngineCode(), kErrSqlExecution);
  EXPECT_EQ(error->ContextMessage(),
            "Internal error: type mismatch between columns in UNION, INTERSECT, or EXCEPT "
            "operation");
}

}  // namespace
}  // namespace veltra
