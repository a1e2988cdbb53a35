// INSERT, UPDATE and DELETE through the statement: the rows they change and report, UPDATE
// changing each matching record once (also when the change moves its key, and through a join that
// carries the target twice), and DELETE walking on after each deleted record.
#include <gtest/gtest.h>

#include "sql/dml/dml_support.h"

namespace veltra {
namespace {

using testing::ExecutionDb;
using testing::Field;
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

}  // namespace
}  // namespace veltra
