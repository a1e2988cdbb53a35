// INSERT, UPDATE and DELETE through the statement: the rows they change and report, UPDATE
// changing each matching record once (also when the change moves its key, and through a join that
// carries the target twice), and DELETE walking on after each deleted record.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sql/dml/dml_support.h"

namespace veltra {
namespace {

using testing::ExecutionDb;
using testing::Field;
using testing::IntegerParameter;
using testing::RunSql;
using testing::TableRows;
using testing::TextRow;

// draws(id Integer primary, a Integer indexed): ids 1 to `rows`, a = id.
void CreateDraws(ExecutionDb& db, int rows) {
  TTableCreateSpec spec;
  spec.fields = {Field("id", TDataType::dtInteger), Field("a", TDataType::dtInteger)};
  spec.primary = testing::SqlIndex("ById", {1}, true);
  spec.secondaries = {testing::SqlIndex("ByA", {2}, false)};
  db.Create("draws", std::move(spec));
  std::vector<testing::Row> values;
  for (int id = 1; id <= rows; ++id) values.push_back({std::to_string(id), std::to_string(id)});
  db.Insert("draws", values);
}

TEST(DmlExecution, InsertUpdateAndDeleteChangeTheirRows) {
  ExecutionDb db;
  CreateDraws(db, 3);
  EXPECT_EQ(RunSql(db, "INSERT INTO draws VALUES (4, 40)"), 1);
  EXPECT_EQ(RunSql(db, "INSERT INTO draws (a, id) VALUES (50, 5)"), 1);
  EXPECT_EQ(RunSql(db, "UPDATE draws SET a = a + 1 WHERE id > 3"), 2);
  EXPECT_EQ(RunSql(db, "DELETE FROM draws WHERE id = 2"), 1);
  EXPECT_EQ(TableRows(db, "draws", 2),
            (std::vector<TextRow>{{"1", "1"}, {"3", "3"}, {"4", "41"}, {"5", "51"}}));
}

// twice(id Integer, k SmallInt): two rows for every id from 1 to `ids`.
void CreateTwice(ExecutionDb& db, int ids) {
  TTableCreateSpec spec;
  spec.fields = {Field("id", TDataType::dtInteger), Field("k", TDataType::dtSmallInt)};
  db.Create("twice", std::move(spec));
  std::vector<testing::Row> values;
  for (int id = 1; id <= ids; ++id) {
    values.push_back({std::to_string(id), "1"});
    values.push_back({std::to_string(id), "2"});
  }
  db.Insert("twice", values);
}

// draws' rows for ids 1 to `count` whose a is changed by `change` (others keep a = id).
std::vector<TextRow> DrawsWith(int count, int first_changed, int change, int id_change = 0) {
  std::vector<TextRow> rows;
  for (int id = 1; id <= count; ++id) {
    const bool changed = id >= first_changed;
    rows.push_back({std::to_string(id + (changed ? id_change : 0)),
                    std::to_string(id + (changed ? change : 0))});
  }
  return rows;
}

struct OnceCase {
  const char* sql;
  int32_t rows;
  std::vector<TextRow> after;
};

void PrintTo(const OnceCase& c, std::ostream* out) { *out << c.sql; }

// Each matching record is updated once: also when the change moves the record's key in the index
// the WHERE uses or in the primary index, and when the join carries the target twice or more.
const OnceCase kOnceCases[] = {
    {"UPDATE draws SET a = a + 1", 10, DrawsWith(10, 1, 1)},
    {"UPDATE draws SET a = a + 1 WHERE a > 3", 7, DrawsWith(10, 4, 1)},
    {"UPDATE draws SET a = a + 20 WHERE a >= 5", 6, DrawsWith(10, 5, 20)},
    {"UPDATE draws SET id = id + 100 WHERE id > 2", 8, DrawsWith(10, 3, 0, 100)},
    {"UPDATE draws SET a = a + 1 FROM draws, twice WHERE twice.id = draws.id", 10,
     DrawsWith(10, 1, 1)},
    {"UPDATE draws SET a = a + twice.k FROM draws INNER JOIN twice ON twice.id = draws.id "
     "WHERE draws.id > 8",
     2, DrawsWith(10, 9, 1)},
    {"UPDATE draws SET a = a + 1 FROM draws, twice", 10, DrawsWith(10, 1, 1)},
};

class UpdateOnce : public ::testing::TestWithParam<OnceCase> {};

TEST_P(UpdateOnce, ChangesEachMatchingRecordOnce) {
  const OnceCase& c = GetParam();
  for (const bool residual_only : {false, true}) {
    SCOPED_TRACE(residual_only ? "residual only" : "optimized");
    ExecutionDb db;
    CreateDraws(db, 10);
    CreateTwice(db, 10);
    TQueryStatement statement(db.directory());
    statement.SetResidualOnly(residual_only);
    statement.Prepare(c.sql);
    EXPECT_EQ(statement.Execute().RowsAffected, c.rows);
    std::vector<TextRow> after = TableRows(db, "draws", 2);
    std::sort(after.begin(), after.end(),
              [](const TextRow& x, const TextRow& y) { return std::stoi(x[0]) < std::stoi(y[0]); });
    EXPECT_EQ(after, c.after);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateOnce, ::testing::ValuesIn(kOnceCases));

// DELETE goes on with the record after each one it deleted: runs of neighbours all go, and a
// target that the join carries twice is deleted once.
TEST(DmlExecution, DeleteWalksOnAfterEachDeletedRecord) {
  const struct {
    const char* sql;
    int32_t rows;
    std::vector<std::string> left;  // the ids left
  } cases[] = {
      {"DELETE FROM draws", 10, {}},
      {"DELETE FROM draws WHERE id IN (2, 3, 4, 9, 10)", 5, {"1", "5", "6", "7", "8"}},
      {"DELETE FROM draws WHERE a > 3", 7, {"1", "2", "3"}},
      {"DELETE FROM draws, twice WHERE twice.id = draws.id AND draws.id < 9", 8, {"9", "10"}},
      {"DELETE FROM draws INNER JOIN twice ON twice.id = draws.id", 10, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    ExecutionDb db;
    CreateDraws(db, 10);
    CreateTwice(db, 10);
    EXPECT_EQ(RunSql(db, c.sql), c.rows);
    std::vector<std::string> left;
    for (const TextRow& row : TableRows(db, "draws", 1)) left.push_back(row[0]);
    EXPECT_EQ(left, c.left);
  }
}

// INSERT ... SELECT appends every row of its source, the target itself included.
TEST(DmlExecution, InsertSelectAppendsTheSourceRows) {
  ExecutionDb db;
  CreateDraws(db, 3);
  EXPECT_EQ(RunSql(db, "INSERT INTO draws SELECT id + 10, a * 2 FROM draws"), 3);
  EXPECT_EQ(RunSql(db, "INSERT INTO draws (id) (SELECT MAX(id) + 1 FROM draws)"), 1);
  EXPECT_EQ(TableRows(db, "draws", 2), (std::vector<TextRow>{{"1", "1"},
                                                             {"2", "2"},
                                                             {"3", "3"},
                                                             {"11", "2"},
                                                             {"12", "4"},
                                                             {"13", "6"},
                                                             {"14", "NULL"}}));
}

// UPDATE and DELETE write the sections a SELECT writes for its tables and conditions; a single-row
// INSERT writes only the frame.
TEST(DmlExecution, PlansShowTheTablesAndConditions) {
  ExecutionDb db;
  CreateDraws(db, 5);
  CreateTwice(db, 5);
  const auto plan_of = [&](const char* sql) {
    TQueryStatement statement(db.directory());
    statement.Prepare(sql);
    return statement.Execute({}, true).Plan;
  };
  const std::string update =
      plan_of("UPDATE draws SET a = 0 FROM draws, twice WHERE twice.id = draws.id AND draws.a > 3");
  for (const char* section : {"Tables Involved", "WHERE Clause Execution", "Join Ordering",
                              "Join Execution", ">>>>> 2 rows affected"}) {
    EXPECT_NE(update.find(section), std::string::npos) << section << "\n" << update;
  }
  const std::string insert = plan_of("INSERT INTO draws VALUES (6, 6)");
  EXPECT_EQ(insert.find("Tables Involved"), std::string::npos) << insert;
  EXPECT_NE(insert.find(">>>>> 1 rows affected"), std::string::npos) << insert;
}

// The target stays the driver: a WHERE link from it to a table that is already the child of
// another link turns that link round below the target instead of making the target a child, and
// the join order never starts below it.
TEST(DmlExecution, TheTargetStaysTheDriverOfTheJoins) {
  ExecutionDb db;
  CreateDraws(db, 10);
  CreateTwice(db, 3);
  TTableCreateSpec spec;
  spec.fields = {Field("id", TDataType::dtInteger), Field("k", TDataType::dtSmallInt)};
  db.Create("games", std::move(spec));
  db.Insert("games", {{"2", "1"}, {"3", "2"}});
  TQueryStatement statement(db.directory());
  statement.Prepare(
      "UPDATE draws SET a = 0 FROM draws, twice, games WHERE twice.k = games.k AND "
      "draws.id = games.id AND twice.id = 1");
  const TStatementResult result = statement.Execute({}, true);
  EXPECT_EQ(result.RowsAffected, 2);
  EXPECT_NE(result.Plan.find("The driver table is the draws table (draws)"), std::string::npos)
      << result.Plan;
  EXPECT_EQ(result.Plan.find("Optimized Join Ordering"), std::string::npos) << result.Plan;
  EXPECT_EQ(TableRows(db, "draws", 2)[1], (TextRow{"2", "0"}));
  EXPECT_EQ(TableRows(db, "draws", 2)[2], (TextRow{"3", "0"}));
}

// '?' values of SET and WHERE take the values of each execution.
TEST(DmlExecution, ParametersOfSetAndWhere) {
  ExecutionDb db;
  CreateDraws(db, 3);
  TQueryStatement statement(db.directory());
  statement.Prepare("UPDATE draws SET a = ? WHERE id = ?");
  EXPECT_EQ(statement.Execute({IntegerParameter(70), IntegerParameter(2)}).RowsAffected, 1);
  EXPECT_EQ(TableRows(db, "draws", 2), (std::vector<TextRow>{{"1", "1"}, {"2", "70"}, {"3", "3"}}));
}

// UPDATE reports its progress over the target's records and ends with 100; a single-row INSERT
// reports none.
TEST(DmlExecution, ProgressOfUpdateAndNoneOfASingleRowInsert) {
  ExecutionDb db;
  CreateDraws(db, 10);
  db.session().SetProgressSteps(4);
  const auto reported = [&](const char* sql) {
    std::vector<int32_t> percents;
    TQueryStatement statement(db.directory());
    statement.Callbacks().QueryProgress = [&](int32_t percent, bool&) {
      percents.push_back(percent);
    };
    statement.Prepare(sql);
    statement.Execute();
    return percents;
  };
  EXPECT_EQ(reported("UPDATE draws SET a = a + 1"), (std::vector<int32_t>{30, 60, 90, 100}));
  EXPECT_EQ(reported("INSERT INTO draws VALUES (11, 11)"), std::vector<int32_t>{});
}

}  // namespace
}  // namespace veltra
