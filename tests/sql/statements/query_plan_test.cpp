// Plan lines: the word wrap every line goes through, the frame around an executed statement, and
// no plan at all when none is asked for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/value_text.h"
#include "sql/sql_fixture.h"
#include "sql/statements/query_statement.h"
#include "statement_test_support.h"

namespace veltra {
namespace {

using testing::SqlFixture;
using Lines = std::vector<std::string>;

struct WrapCase {
  std::string text;
  Lines lines;
};

TEST(QueryPlan, AddPlanLineWrapsAtEightyCharacters) {
  const std::string sixty(60, 'a');
  const std::string ninety(90, 'b');
  const std::string seventy_nine(79, 'c');
  const WrapCase cases[] = {
      {"", {""}},
      {"short line", {"short line"}},
      {std::string(80, 'x'), {std::string(80, 'x')}},
      // The last blank, ',' or '-' within the first 80 characters ends the piece.
      {sixty + " " + std::string(10, 'd') + " " + std::string(20, 'e'),
       {sixty + " " + std::string(10, 'd') + " ", std::string(20, 'e')}},
      {sixty + "," + std::string(30, 'f'), {sixty + ",", std::string(30, 'f')}},
      {sixty + "-" + std::string(30, 'g'), {sixty + "-", std::string(30, 'g')}},
      {seventy_nine + " " + "tail", {seventy_nine + " ", "tail"}},
      // A word longer than the width stays whole up to its first break character.
      {ninety + " end", {ninety + " ", "end"}},
      {ninety, {ninety}},
      {ninety + " ", {ninety + " "}},
      // Line breaks of the text end lines, empty ones included.
      {"one\r\ntwo\rthree\nfour", {"one", "two", "three", "four"}},
      {"a\n\nb\n", {"a", "", "b"}},
      // A long text in several pieces.
      {sixty + " " + sixty + " " + sixty, {sixty + " ", sixty + " ", sixty}},
  };
  for (const WrapCase& c : cases) {
    SqlFixture db;
    TQueryStatement statement(db.directory());
    statement.RootQuery().AddPlanLine(c.text);
    EXPECT_EQ(statement.PlanLines(), c.lines) << c.text;
  }
}

TEST(QueryPlan, ExecutedStatementIsFramed) {
  SqlFixture db;
  TQueryStatement start(db.directory());
  start.Prepare("START TRANSACTION");
  start.Execute();
  TQueryStatement commit(db.directory());
  commit.Prepare("commit   work  ;  ");
  const TStatementResult result = commit.Execute({}, true);
  const std::string equals(80, '=');
  const std::string expected =
      equals + "\n" + "SQL statement (Executed with 4.22 Build 1)\n" + equals + "\n" + "\n" +
      "commit   work\n" + "\n" + equals + "\n" + ">>>>> 0 rows affected in " +
      FloatToText(result.ExecutionTime).ToString() + " seconds\n" + equals + "\n";
  EXPECT_EQ(result.Plan, expected);
  EXPECT_EQ(result.RowsAffected, 0);
  EXPECT_GE(result.ExecutionTime, 0);
}

TEST(QueryPlan, NoPlanUnlessAskedFor) {
  SqlFixture db;
  TQueryStatement start(db.directory());
  start.Prepare("START TRANSACTION");
  const TStatementResult result = start.Execute({}, false);
  EXPECT_TRUE(result.Plan.empty());
  EXPECT_TRUE(start.PlanLines().empty());
  EXPECT_TRUE(db.directory().InTransaction());
}

}  // namespace
}  // namespace veltra
