// A SELECT through its statement: the IN (SELECT ...) sub-query the statement's host makes, the
// '?' parameters it collects and assigns, and the plan frames that open the plans of the query and
// its nested queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/data_types.h"
#include "core/error_codes.h"
#include "sql/sql_fixture.h"
#include "sql/statements/query_statement.h"
#include "statement_test_support.h"

namespace veltra {
namespace {

using testing::ErrorRaisedBy;
using testing::SqlFixture;
using Lines = std::vector<std::string>;

// The trailing ';' is not part of the root query's StatementText. The two '?' belong to the root
// query, and the IN list gets its own sub-query.
constexpr std::string_view kSelectWithSubQuery =
    "SELECT id FROM LOTTO WHERE id = ? AND l1 = ? AND l2 IN ( SELECT l1 FROM GAMES ) ;";

// A frame is six lines: a rule of kPlanLineWidth characters, the title, the rule again, a blank
// line, the text and a blank line.
Lines Frame(char rule_character, std::string_view title, std::string_view text) {
  const std::string rule(kPlanLineWidth, rule_character);
  return {rule, std::string(title), rule, "", std::string(text), ""};
}

// The first lines of a plan, as many as `expected` has.
Lines PlanStart(const Lines& plan, const Lines& expected) {
  // The count is clamped to the plan's size, so a plan shorter than expected gives a shorter
  // prefix and the comparison fails instead of reading past the end.
  return Lines(plan.begin(),
               plan.begin() + static_cast<ptrdiff_t>(std::min(expected.size(), plan.size())));
}

TEST(SelectStatement, InSubQueryBelongsToItsOwnerWithALiveResult) {
  SqlFixture db;
  TQueryStatement statement(db.directory());
  statement.Prepare(kSelectWithSubQuery);
  TDataQuery& root = statement.RootQuery();
  EXPECT_EQ(statement.Kind(), TStatementKind::skSelect);
  EXPECT_EQ(root.StatementText,
            "SELECT id FROM LOTTO WHERE id = ? AND l1 = ? AND l2 IN ( SELECT "
            "l1 FROM GAMES )");
  ASSERT_EQ(root.SubQueries().size(), 1u);
  const TDataQuery& sub_query = *root.SubQueries()[0];
  // The sub-query points back to the root query, carries the in-list role, and asks for a live
  // result.
  EXPECT_EQ(sub_query.Parent(), &root);
  EXPECT_EQ(sub_query.Kind(), TStatementKind::skSelect);
  EXPECT_EQ(sub_query.SubQueryRole, TSubQueryRole::srInList);
  EXPECT_TRUE(sub_query.RequestLive);
  EXPECT_EQ(sub_query.StatementText, "SELECT l1 FROM GAMES");
  EXPECT_EQ(statement.ParameterCount(), 2u);
}

TEST(SelectStatement, ParametersAreAssignedBeforeExecutionAndThePlanFramesNestedQueries) {
  SqlFixture db;
  TQueryStatement statement(db.directory());
  statement.Prepare(kSelectWithSubQuery);
  std::vector<uint8_t> one(kIntegerSize);
  StoreInteger(one.data(), 1);
  // Only one value is given for two '?', so the second parameter is expected to be NULL.
  EXPECT_FALSE(ErrorRaisedBy(
      [&] { statement.Execute({{.DataType = TDataType::dtInteger, .Bytes = one}}, true); }));

  const std::vector<TExpToken*>& parameters = statement.Parser().Parameters();
  ASSERT_EQ(parameters.size(), 2u);
  EXPECT_FALSE(parameters[0]->IsNull);
  EXPECT_EQ(LoadInteger(parameters[0]->Data()), 1);
  EXPECT_TRUE(parameters[1]->IsNull);

  Lines expected =
      Frame('=', "SQL statement (Executed with 4.22 Build 1)", statement.RootQuery().StatementText);
  const Lines sub_query = Frame('-', "Sub-query", "SELECT l1 FROM GAMES");
  expected.insert(expected.end(), sub_query.begin(), sub_query.end());
  // Only the plan's first twelve lines are compared: the statement frame, then the sub-query frame
  // drawn with '-'.
  EXPECT_EQ(PlanStart(statement.PlanLines(), expected), expected);
}

TEST(SelectStatement, MergedQueryIsFramedWithItsKind) {
  SqlFixture db;
  TQueryStatement statement(db.directory());
  statement.Prepare("SELECT id FROM LOTTO UNION ALL SELECT id FROM GAMES");
  EXPECT_FALSE(ErrorRaisedBy([&] { statement.Execute({}, true); }));
  Lines expected = Frame('=', "SQL statement (Executed with 4.22 Build 1)",
                         "SELECT id FROM LOTTO UNION ALL SELECT id FROM GAMES");
  // The query after UNION ALL gets its own frame, titled with the kind of merge.
  const Lines merged = Frame('-', "UNION ALL query", "SELECT id FROM GAMES");
  expected.insert(expected.end(), merged.begin(), merged.end());
  EXPECT_EQ(PlanStart(statement.PlanLines(), expected), expected);
}

}  // namespace
}  // namespace veltra
