// The aggregates over a table with NULLs: what each contributes, how the contributions merge and
// how AVG and STDDEV finish, including over no values at all.
#include <gtest/gtest.h>

#include "execution_test_support.h"

namespace veltra {
namespace {

using testing::ExecutionDb;
using testing::Field;
using testing::SelectRows;
using testing::TextRow;

//   g  i (Integer)  s (SmallInt)  f (Float)  b (BCD, 2)  n (String)
void CreateNumbers(ExecutionDb& db) {
  TTableCreateSpec spec;
  spec.fields = {Field("g", TDataType::dtInteger),  Field("i", TDataType::dtInteger),
                 Field("s", TDataType::dtSmallInt), Field("f", TDataType::dtFloat),
                 Field("b", TDataType::dtBcd),      Field("n", TDataType::dtString, 10)};
  spec.fields[4].decimals = 2;
  db.Create("numbers", std::move(spec));
  db.Insert("numbers", {
                           {"1", std::nullopt, "30000", "1", "1.25", "pear"},
                           {"1", "2000000000", "30000", "2", "2.5", std::nullopt},
                           {"2", "1", std::nullopt, std::nullopt, std::nullopt, "apple"},
                           {"2", "2000000000", "5", "4", "0.01", "Zoo"},
                       });
}

struct AggregateCase {
  const char* sql;
  std::vector<TextRow> expected;
};

TEST(Aggregates, ContributeMergeAndFinishAsATable) {
  ExecutionDb db;
  CreateNumbers(db);
  const AggregateCase cases[] = {
      {"SELECT COUNT(*), COUNT(i), COUNT(s) FROM numbers", {{"4", "3", "3"}}},
      // SmallInt sums widen to Integer, Integer sums to LargeInt.
      {"SELECT SUM(s), SUM(i) FROM numbers", {{"60005", "4000000001"}}},
      // AVG of integers divides as integers; of floats as floats.
      {"SELECT AVG(i), AVG(f) FROM numbers", {{"1333333333", "2.33333333333333"}}},
      {"SELECT SUM(b), AVG(b) FROM numbers", {{"3.76", "1.25"}}},
      {"SELECT MIN(i), MAX(i), MIN(n), MAX(f) FROM numbers", {{"1", "2000000000", "Zoo", "4"}}},
      {"SELECT STDDEV(f) FROM numbers WHERE g = 2", {{"0"}}},
      {"SELECT STDDEV(f) FROM numbers WHERE g = 1", {{"0.707106781186548"}}},
      // No values: COUNT is 0, every other aggregate NULL, AVG and STDDEV included.
      {"SELECT COUNT(*), COUNT(i), SUM(i), AVG(i), STDDEV(f), MIN(n) FROM numbers WHERE g > 5",
       {{"0", "0", "NULL", "NULL", "NULL", "NULL"}}},
      // Values that are all NULL: COUNT(x) stays NULL (the rows were there), AVG NULL.
      {"SELECT COUNT(s), AVG(s), STDDEV(f) FROM numbers WHERE g = 2 AND i = 1",
       {{"NULL", "NULL", "NULL"}}},
      // A group whose first row has NULL takes the next row's value as it merges.
      {"SELECT g, SUM(i), AVG(i), COUNT(i), MAX(n) FROM numbers GROUP BY g",
       {{"1", "2000000000", "2000000000", "1", "pear"},
        {"2", "2000000001", "1000000000", "2", "apple"}}},
      // RUNSUM adds the groups before in the grouping order.
      {"SELECT g, RUNSUM(s) FROM numbers GROUP BY g", {{"1", "60000"}, {"2", "60005"}}},
      {"SELECT COUNT(*) * 2 + MAX(s) AS x FROM numbers", {{"30008"}}},
  };
  for (const AggregateCase& test : cases) {
    SCOPED_TRACE(test.sql);
    EXPECT_EQ(SelectRows(db, test.sql), test.expected);
  }
}

}  // namespace
}  // namespace veltra
