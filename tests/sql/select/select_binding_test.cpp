/*
 * Checks what binding does to prepared SELECT statements against the fixture's LOTTO, GAMES and
 * KINDS tables. It covers each binding error with its message and place, the column and item
 * limits, output names, types and sizes, hidden aggregate columns, and HAVING, ORDER BY and GROUP
 * BY resolved to result columns. It also covers merged queries, joins and IN sub-queries. Each
 * Prepare call builds a fresh TQueryStatement and replaces the previous one, so a returned
 * TSelectParts reference is only looked at before the next Prepare. Error places are 1-based
 * columns on the first line, found with rfind on the SQL text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql/select/select_model.h"
#include "sql/select/select_test_support.h"
#include "sql/statements/data_query.h"

namespace veltra::testing {
namespace {

// One binding error case; ExpectError reports its column as sql.rfind(at) + 1, so `at` must be
// text whose last occurrence starts where the error is reported.
struct ErrorCase {
  std::string sql;
  std::string message;
  std::string at;  // the error's place: the last occurrence of this text
};

// Every binding error of a SELECT, with its message and its place.
TEST_F(SelectTest, BindingErrorsNameTheirPlace) {
  // Shared by the two cases where an aggregate sits beside a non-aggregated column with no GROUP
  // BY; both place the error at the aggregate's name.
  const std::string group_missing =
      "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing";
  const std::string count_mismatch =
      "The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation must "
      "match";
  // Each `at` is chosen so its last occurrence is the reported spot: "l1 +" picks the column
  // inside the expression rather than GROUP BY l1, "MAX" picks the inner aggregate of a nested
  // pair, and "1" in "ORDER BY 1" is the last 1 in its text; the VARCHAR(300) case fails because
  // the two casts' lengths added together pass 512.
  const ErrorCase cases[] = {
      {"SELECT id FROM LOTTO x, GAMES x", "Duplicate table or table correlation name x", "GAMES x"},
      {"SELECT * AS z FROM LOTTO", "Invalid use of column correlation name z", "z"},
      {"SELECT q.* FROM LOTTO", "Expected column name but instead found q.*", "q.*"},
      {"SELECT nope FROM LOTTO", "Expected column name but instead found nope", "nope"},
      {"SELECT NULL FROM LOTTO", "Invalid column expression", "NULL"},
      {"SELECT id, SUM(l1) FROM LOTTO", group_missing, "SUM"},
      {"SELECT id + 1, SUM(l1) FROM LOTTO", group_missing, "SUM"},
      {"SELECT l1 + SUM(l2) FROM LOTTO GROUP BY l1",
       "Invalid use of non-aggregated column in expression", "l1 +"},
      {"SELECT SUM(MAX(l1)) FROM LOTTO", "Invalid nesting of aggregate functions", "MAX"},
      {"SELECT 1 + SUM(MAX(l1)) FROM LOTTO", "Invalid nesting of aggregate functions", "MAX"},
      {"SELECT SUM(l1) FROM LOTTO HAVING SUM(l1) > 1",
       "A GROUP BY clause must exist in order to use the HAVING clause", "SUM(l1) >"},
      {"SELECT l1, SUM(l2) FROM LOTTO GROUP BY l1 HAVING MAX(l2) > 1",
       "Expression in HAVING clause not found in source columns", "MAX"},
      {"SELECT l1, SUM(l2) FROM LOTTO GROUP BY l1 HAVING l3 > 1",
       "Expected column name but instead found l3", "l3"},
      {"SELECT id FROM LOTTO ORDER BY 2", "Expected column number but instead found 2", "2"},
      {"SELECT id FROM LOTTO ORDER BY l1", "Expected column name but instead found l1", "l1"},
      {"SELECT MAX(id) AS m FROM LOTTO ORDER BY m", "Expected column name but instead found m",
       "m"},
      {"SELECT id FROM LOTTO GROUP BY 0", "Expected column number but instead found 0", "0"},
      {"SELECT Notes FROM KINDS ORDER BY Notes", "Invalid ORDER BY BLOB column name", "Notes"},
      {"SELECT Notes FROM KINDS ORDER BY 1", "Invalid ORDER BY BLOB column number", "1"},
      {"SELECT Data FROM KINDS GROUP BY Data", "Invalid GROUP BY BLOB column name", "Data"},
      {"SELECT Picture FROM KINDS GROUP BY 1", "Invalid GROUP BY BLOB column number", "1"},
      {"SELECT DISTINCT Name, Notes FROM KINDS", "Invalid DISTINCT BLOB column", "Notes"},
      {"SELECT id FROM LOTTO UNION SELECT id, l1 FROM GAMES", count_mismatch, "l1"},
      {"SELECT id, l1 FROM LOTTO EXCEPT SELECT id FROM GAMES", count_mismatch, "l1"},
      {"SELECT Notes FROM KINDS UNION SELECT Notes FROM KINDS",
       "You cannot perform a UNION, INTERSECT, or EXCEPT operation without the ALL clause on "
       "queries containing BLOB columns",
       "Notes"},
      {"SELECT date FROM LOTTO UNION ALL SELECT name FROM GAMES",
       "Expected NULL, Date, or Timestamp expression but instead found name", "name"},
      {"SELECT id FROM LOTTO WHERE q.id = 1",
       "Internal error: table correlation name q referenced in WHERE clause is not defined in "
       "the FROM clause",
       "q.id"},
      {"SELECT l.id FROM LOTTO l JOIN GAMES g ON l.id = z.id",
       "Internal error: table correlation name z referenced in WHERE clause is not defined in "
       "the FROM clause",
       "z.id"},
      {"SELECT l.id FROM LOTTO l JOIN GAMES g ON g.id = 5",
       "JOIN clause expression for table GAMES is invalid", "g.id"},
      {"SELECT l.id FROM LOTTO l JOIN GAMES g ON g.id = k.Num JOIN KINDS k ON k.Num = l.id",
       "Table correlation name k in JOIN clause expression is invalid", "g.id"},
      {"SELECT l.id FROM LOTTO l JOIN GAMES g ON l.id = g.id RIGHT JOIN KINDS k ON g.id = k.Num",
       "Table correlation name g is the target of multiple join conditions in the WHERE or JOIN "
       "clause",
       "GAMES"},
      {"SELECT id FROM LOTTO WHERE id IN (SELECT id, l1 FROM GAMES)",
       "The number of columns in an IN sub-query cannot be more than 1", "l1"},
      {"SELECT CAST(Name AS VARCHAR(300)) + CAST(Name AS VARCHAR(300)) FROM KINDS",
       "Maximum field size (512) exceeded for column expression CAST(Name AS VARCHAR(300)) + "
       "CAST(Name AS VARCHAR(300))",
       "CAST(Name AS VARCHAR(300)) +"},
  };
  // Every case prepares a new statement, so one failing case leaves the next unaffected.
  for (const ErrorCase& c : cases) ExpectError(c.sql, c.message, c.at);
}

// The limits of 1024 columns and items fail at the 1025th.
TEST_F(SelectTest, ColumnAndItemLimitsFailAtTheFirstOneTooMany) {
  // One "id" plus 1023 more in the loop makes exactly 1024 columns, and likewise 1024 ORDER BY
  // items "1", each naming result column 1.
  std::string columns = "id";
  std::string items = "1";
  for (int i = 1; i < 1024; ++i) {
    columns += ",id";
    items += ",1";
  }
  // The appended l1 is column 1025, so the error lands on it, not earlier.
  ExpectError("SELECT " + columns + ",l1 FROM LOTTO", "Maximum number of columns (1024) exceeded",
              "l1");
  // The appended "2" is the 1025th ORDER BY item and the only "2" in the text, so rfind finds it.
  ExpectError("SELECT id FROM LOTTO ORDER BY " + items + ",2",
              "Maximum number of ORDER BY columns (1024) exceeded", "2");
  // Exactly 1024 columns with exactly 1024 ORDER BY items prepares with no error, so each limit is
  // inclusive.
  EXPECT_FALSE(PrepareError("SELECT " + columns + " FROM LOTTO ORDER BY " + items).has_value());
  // Hidden aggregate columns count for DISTINCT.
  std::string maxima = "MAX(id)";
  // One MAX(id) plus 1022 more gives 1023; the expression after it makes 1024 visible columns, so
  // only the hidden columns its MAX and MIN add can pass the DISTINCT limit.
  for (int i = 1; i < 1023; ++i) maxima += ",MAX(id)";
  ExpectError("SELECT DISTINCT " + maxima + ",MAX(id)+MIN(id) FROM LOTTO",
              "Maximum number of DISTINCT columns (1024) exceeded", "MAX(id)+MIN");
  // As with ORDER BY, the 1025th GROUP BY item "2" is where the error is placed.
  ExpectError("SELECT id FROM LOTTO GROUP BY " + items + ",2",
              "Maximum number of GROUP BY columns (1024) exceeded", "2");
}

// The name, type and size of one result column, compared in order by ExpectColumns.
struct NamedType {
  std::string name;
  TDataType type;
  uint16_t size;
};

// Copies every entry of select.Columns, hidden aggregate columns included, so expected lists must
// count those too.
std::vector<NamedType> ColumnsOf(const TSelectParts& select) {
  std::vector<NamedType> columns;
  for (const auto& column : select.Columns) {
    columns.push_back({column->OutputName, column->DataType, column->Size});
  }
  return columns;
}

void ExpectColumns(const TSelectParts& select, const std::vector<NamedType>& expected) {
  const std::vector<NamedType> columns = ColumnsOf(select);
  // ASSERT stops the test on a count mismatch before the loop indexes past the shorter vector.
  ASSERT_EQ(columns.size(), expected.size());
  for (size_t i = 0; i < columns.size(); ++i) {
    // The index or expected name streamed after each check identifies which column failed.
    EXPECT_EQ(columns[i].name, expected[i].name) << i;
    EXPECT_EQ(columns[i].type, expected[i].type) << expected[i].name;
    EXPECT_EQ(columns[i].size, expected[i].size) << expected[i].name;
  }
}

// The dialog's state query: two maxima named by their aliases, typed as their columns, grouped
// into one row.
TEST_F(SelectTest, PlugInStateQueryIsOneGroupedRowOfTwoMaxima) {
  // [date] is a bracket-quoted column name, and the doubled space must not change the result.
  TDataQuery& query = Prepare("select  max([date]) as mx,max(id) as mid from LOTTO");
  const TSelectParts& select = query.Select;
  // Each MAX column takes its argument's type and size: Date 4 and Integer 4.
  ExpectColumns(select, {{"mx", TDataType::dtDate, 4}, {"mid", TDataType::dtInteger, 4}});
  // With aggregates and no GROUP BY clause, the select is still marked grouped and yields one
  // grouped row.
  EXPECT_TRUE(select.OneGroupedRow);
  EXPECT_TRUE(select.HasGroupBy);
  EXPECT_TRUE(select.HasAggregates);
  EXPECT_EQ(select.Columns[0]->Aggregate, TAggregateKind::akMax);
  // The second column's FieldNumber equals 1, the position of id among LOTTO's fields.
  EXPECT_EQ(select.Columns[1]->FieldNumber, 1);
  EXPECT_EQ(select.Columns[0]->ArgumentType, TDataType::dtDate);
  EXPECT_EQ(statement_->Kind(), TStatementKind::skSelect);
}

// Aggregates are named "<Kind> Of <column>" and "Count Of *"; an aggregate over an expression uses
// "Expr", and an unnamed expression gets "Expression". A name already used gets a "_1" suffix, as
// for the second l1 and for the RecordID alias here.
TEST_F(SelectTest, OutputNamesFollowAggregatesAndStayUnique) {
  ExpectColumns(Prepare("SELECT MAX(id), COUNT(*), MAX(id + 1), l1, l1, id AS RecordID, "
                        "l2 + 1 FROM LOTTO GROUP BY l1")
                    .Select,
                {{"Max Of id", TDataType::dtInteger, 4},
                 {"Count Of *", TDataType::dtInteger, 4},
                 {"Max Of Expr", TDataType::dtInteger, 4},
                 {"l1", TDataType::dtSmallInt, 2},
                 {"l1_1", TDataType::dtSmallInt, 2},
                 {"RecordID_1", TDataType::dtInteger, 4},
                 {"Expression", TDataType::dtInteger, 4}});
  // A 61-character alias yields the output name alias61.substr(1), the 60 characters after its
  // leading 'b', so an over-long name keeps its end.
  const std::string alias61 = "b" + std::string(60, 'x');
  EXPECT_EQ(Prepare("SELECT id AS " + alias61 + " FROM LOTTO").Select.Columns[0]->OutputName,
            alias61.substr(1));
}

// Eight LOTTO fields and three GAMES fields make 11 columns. Index 8 is GAMES.id, renamed id_1 and
// bound to the second source table; index 10 is GAMES.l1, renamed l1_1.
TEST_F(SelectTest, StarsExpandIntoTheFieldsOfEveryTableOrOne) {
  const TSelectParts& all = Prepare("SELECT * FROM LOTTO, GAMES").Select;
  EXPECT_TRUE(all.SelectAll);
  EXPECT_TRUE(all.Joined);
  ASSERT_EQ(all.Columns.size(), 11u);
  EXPECT_EQ(all.Columns[8]->OutputName, "id_1");
  EXPECT_EQ(all.Columns[8]->Source, all.SourceTables[1].get());
  EXPECT_EQ(all.Columns[10]->OutputName, "l1_1");
  // A qualified star expands only GAMES and leaves SelectAll false. l.id, coming after g.* has
  // taken "id", becomes id_1; name String(30) has size 31.
  const TSelectParts& one = Prepare("SELECT g.*, l.id FROM LOTTO l, GAMES g").Select;
  EXPECT_FALSE(one.SelectAll);
  ExpectColumns(one, {{"id", TDataType::dtInteger, 4},
                      {"name", TDataType::dtString, 31},
                      {"l1", TDataType::dtSmallInt, 2},
                      {"id_1", TDataType::dtInteger, 4}});
  // An unqualified name binds to the first table that has it.
  EXPECT_EQ(Prepare("SELECT l1 FROM GAMES, LOTTO").Select.Columns[0]->Source->TableName, "GAMES");
}

// Sizes follow the expressions. Name String(20) is 21, and Name + Name is 41 (20 + 20 + 1). The
// empty literal is a String of 513. Price + 1 stays BCD 34 with Price's scale 2. Amount * 2 is
// Float 8, Born + 1 stays Date, and the Notes BLOB is 8.
TEST_F(SelectTest, ResultColumnsTakeTheTypesAndSizesOfTheirExpressions) {
  const TSelectParts& select =
      Prepare(
          "SELECT Name, Name + Name, '', Price + 1, Amount * 2, Born + 1, Tag, Code, "
          "CURRENT_GUID, Notes FROM KINDS")
          .Select;
  ExpectColumns(select, {{"Name", TDataType::dtString, 21},
                         {"Expression", TDataType::dtString, 41},
                         {"Expression_1", TDataType::dtString, 513},
                         {"Expression_2", TDataType::dtBcd, 34},
                         {"Expression_3", TDataType::dtFloat, 8},
                         {"Expression_4", TDataType::dtDate, 4},
                         {"Tag", TDataType::dtVarBytes, 3},
                         {"Code", TDataType::dtBytes, 4},
                         {"Expression_5", TDataType::dtString, 39},
                         {"Notes", TDataType::dtBlob, 8}});
  EXPECT_EQ(select.Columns[3]->Scale, 2);
  EXPECT_TRUE(select.HasBlobs);
  EXPECT_TRUE(select.HasCalculated);
  const TSelectParts& aggregates =
      Prepare("SELECT SUM(Small), AVG(Num), COUNT(Name), STDDEV(Amount), MIN(Price) FROM KINDS")
          .Select;
  // SUM of a SmallInt widens to Integer 4 and AVG of an Integer to LargeInt 8. COUNT is Integer,
  // STDDEV is Float, and MIN keeps BCD with scale 2. Plain aggregates leave HasCalculated false.
  ExpectColumns(aggregates, {{"Sum Of Small", TDataType::dtInteger, 4},
                             {"Average Of Num", TDataType::dtLargeInt, 8},
                             {"Count Of Name", TDataType::dtInteger, 4},
                             {"StdDev Of Amount", TDataType::dtFloat, 8},
                             {"Min Of Price", TDataType::dtBcd, 34}});
  EXPECT_EQ(aggregates.Columns[4]->Scale, 2);
  EXPECT_TRUE(aggregates.HasAvg);
  EXPECT_TRUE(aggregates.HasStdDev);
  EXPECT_FALSE(aggregates.HasCalculated);
}

// Aggregates inside an expression become hidden columns that the expression reads.
TEST_F(SelectTest, AggregatesInsideAnExpressionBecomeHiddenColumns) {
  // MAX(id) - MIN(id) makes three columns: the visible spread, then hidden columns 2 and 3 for MAX
  // and MIN. The subtraction's operands are rewritten as column nodes reading those result columns
  // (1-based).
  const TSelectParts& select = Prepare("SELECT MAX(id) - MIN(id) AS spread FROM LOTTO").Select;
  ASSERT_EQ(select.Columns.size(), 3u);
  const TResultField& spread = *select.Columns[0];
  EXPECT_TRUE(spread.HasAggregateInside);
  EXPECT_TRUE(select.HasExpressionsOverAggregates);
  EXPECT_TRUE(select.OneGroupedRow);
  EXPECT_TRUE(select.Columns[1]->Hidden);
  EXPECT_EQ(select.Columns[1]->OutputName, "Max Of id");
  EXPECT_EQ(select.Columns[2]->Aggregate, TAggregateKind::akMin);
  ASSERT_EQ(spread.Expression->Left->Kind, TNodeKind::nkColumn);
  EXPECT_EQ(spread.Expression->Left->FieldNumber, 2);
  EXPECT_EQ(spread.Expression->Right->FieldNumber, 3);
  EXPECT_EQ(spread.Expression->Right->ColumnName, "Min Of id");
}

// HAVING's aggregates and columns become column nodes reading the result columns.
TEST_F(SelectTest, HavingReadsTheResultColumns) {
  // Having is the AND; Left is "SUM(l2) > 10", whose Left is SUM(l2) rewritten to read result
  // column 2. "l1 > 2" reads column 1, the same column GROUP BY l1 resolves to.
  const TSelectParts& select =
      Prepare("SELECT l1, SUM(l2) FROM LOTTO GROUP BY l1 HAVING SUM(l2) > 10 AND l1 > 2").Select;
  const TExpToken& sum = *select.Having->Left->Left;
  EXPECT_EQ(sum.Kind, TNodeKind::nkColumn);
  EXPECT_EQ(sum.FieldNumber, 2);
  EXPECT_EQ(sum.ColumnName, "Sum Of l2");
  EXPECT_EQ(sum.DataType, TDataType::dtInteger);
  EXPECT_EQ(select.Having->Right->Left->FieldNumber, 1);
  EXPECT_EQ(select.GroupBy[0].ResultColumn, 1);
}

// HAVING finds COUNT(*) and the aggregates hidden inside an expression.
TEST_F(SelectTest, HavingFindsCountStarAndHiddenAggregates) {
  // COUNT(*) is result column 2. SUM(l2) + 1 is column 3, whose SUM becomes hidden column 4.
  // HAVING's SUM(l2) reads that hidden column 4 rather than adding another.
  const TSelectParts& select = Prepare(
                                   "SELECT l1, COUNT(*), SUM(l2) + 1 FROM LOTTO GROUP BY l1 "
                                   "HAVING COUNT(*) > 1 OR SUM(l2) < 5")
                                   .Select;
  EXPECT_EQ(select.Columns[1]->OutputName, "Count Of *");
  EXPECT_TRUE(select.Columns[1]->CountStar);
  EXPECT_EQ(select.Having->Left->Left->FieldNumber, 2);
  EXPECT_EQ(select.Having->Right->Left->FieldNumber, 4);
  EXPECT_TRUE(select.Columns[3]->Hidden);
}

// WHERE and ON conditions are typed as conditions over the source tables.
TEST_F(SelectTest, ConditionsAreBoundOverTheSourceTables) {
  // AND binds tighter than OR, so Where->Left is the AND and its Left the date comparison. The
  // string constant compared with the date column is typed Date. The ON condition is written g.l1
  // = l.l1, yet its left operand is tested to name l, the join's parent LOTTO.
  const TSelectParts& select =
      Prepare(
          "SELECT l.id FROM LOTTO l JOIN GAMES g ON g.l1 = l.l1 WHERE l.date = '2026-12-01' "
          "AND g.name IS NULL OR l2 IN (SELECT Small FROM KINDS)")
          .Select;
  const TExpToken& date = *select.Where->Left->Left;
  EXPECT_EQ(date.Left->SourceTable, select.SourceTables[0].get());
  EXPECT_EQ(date.Right->DataType, TDataType::dtDate);
  const TExpToken& equal = *select.Joins[0].Condition;
  EXPECT_EQ(equal.Left->TableName, "l");
  EXPECT_EQ(select.Joins[0].Parent, select.SourceTables[0].get());
  // A bare Boolean column used as the whole WHERE condition is rejected with this message.
  ExpectError("SELECT id FROM LOTTO WHERE Flag", "Expected column name but instead found Flag",
              "Flag");
}

// ORDER BY 2 names result column 2, and l.id matches column 1 through its source even though it is
// aliased n. NOCASE on one item sets OrderNoCase for the whole select. GROUP BY g.l1 and the alias
// n resolve to columns 2 and 1.
TEST_F(SelectTest, OrderByAndGroupByItemsResolveToResultColumns) {
  const TSelectParts& select =
      Prepare(
          "SELECT l.id AS n, g.l1 FROM LOTTO l, GAMES g GROUP BY g.l1, n ORDER BY 2 DESC, "
          "l.id NOCASE")
          .Select;
  ASSERT_EQ(select.OrderBy.size(), 2u);
  EXPECT_EQ(select.OrderBy[0].ResultColumn, 2);
  EXPECT_EQ(select.OrderBy[0].Direction, TOrderDirection::odDescending);
  EXPECT_EQ(select.OrderBy[1].ResultColumn, 1);
  EXPECT_TRUE(select.OrderNoCase);
  EXPECT_EQ(select.GroupBy[0].ResultColumn, 2);
  EXPECT_EQ(select.GroupBy[1].ResultColumn, 1);
  // DISTINCT is dropped beside GROUP BY.
  EXPECT_FALSE(Prepare("SELECT DISTINCT l1 FROM LOTTO GROUP BY l1").Select.Distinct);
}

// MergedQueries holds the queries after the first, not the root. The trailing ORDER BY 2 belongs
// to the root's Select, and each merged query names its columns from its own select list.
TEST_F(SelectTest, MergedQueriesCheckTheirColumnsAgainstTheFirst) {
  TDataQuery& query = Prepare(
      "SELECT id, l1 FROM LOTTO UNION ALL SELECT id, l1 FROM GAMES INTERSECT SELECT Num, Small "
      "FROM KINDS ORDER BY 2 DESC");
  ASSERT_EQ(query.MergedQueries().size(), 2u);
  EXPECT_EQ(query.MergedQueries()[0]->MergeKind, TMergeKind::mkUnionAll);
  EXPECT_EQ(query.MergedQueries()[1]->MergeKind, TMergeKind::mkIntersect);
  EXPECT_EQ(query.MergedQueries()[1]->Select.Columns[0]->OutputName, "Num");
  ASSERT_EQ(query.Select.OrderBy.size(), 1u);
  EXPECT_EQ(query.Select.OrderBy[0].ResultColumn, 2);
  // BLOB columns merge with ALL.
  EXPECT_FALSE(
      PrepareError("SELECT Notes FROM KINDS UNION ALL SELECT Notes FROM KINDS").has_value());
}

// A RIGHT OUTER JOIN is stored as a left outer join with the sides swapped: GAMES g becomes the
// parent and LOTTO l the joined table.
TEST_F(SelectTest, RightOuterJoinBecomesLeftOuterJoinTheOtherWay) {
  const TSelectParts& select =
      Prepare("SELECT l.id FROM LOTTO l RIGHT OUTER JOIN GAMES g ON l.id = g.id").Select;
  ASSERT_EQ(select.Joins.size(), 1u);
  EXPECT_EQ(select.Joins[0].Type, TJoinType::jtLeftOuter);
  EXPECT_EQ(select.Joins[0].Joined->CorrelationName, "l");
  EXPECT_EQ(select.Joins[0].Parent->CorrelationName, "g");
}

// An IN sub-query with no ORDER BY is given one ascending, case-sensitive ORDER BY item on its
// single result column.
TEST_F(SelectTest, InSubQueryIsOrderedByItsColumn) {
  TDataQuery& query = Prepare("SELECT id FROM LOTTO WHERE id IN (SELECT l1 FROM GAMES)");
  ASSERT_EQ(query.SubQueries().size(), 1u);
  const TSelectParts& sub = query.SubQueries()[0]->Select;
  ASSERT_EQ(sub.OrderBy.size(), 1u);
  EXPECT_EQ(sub.OrderBy[0].ResultColumn, 1);
  EXPECT_EQ(sub.OrderBy[0].Direction, TOrderDirection::odAscending);
  EXPECT_FALSE(sub.OrderNoCase);
}

}  // namespace
}  // namespace veltra::testing
