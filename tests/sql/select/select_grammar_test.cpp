/*
 * Checks the SELECT grammar on prepared statements against the fixture's tables. It covers each
 * parse error with its message and place, line and column counting from a given start, and source
 * tables with aliases, options and database parts. It also covers trailing clauses and options,
 * set operations with their merge kinds, and column source texts. Most tests go through
 * SelectTest's Prepare and ExpectError; one builds its statement directly to pass a start line and
 * column. Error places are 1-based columns from sql.rfind(at) + 1.
 */
#include <gtest/gtest.h>

#include <string>

#include "sql/select/select_model.h"
#include "sql/select/select_test_support.h"
#include "sql/statements/data_query.h"
#include "support/engine_error_code.h"
#include "tables/cursor/data_cursor.h"
#include "tables/sessions/data_directory.h"

namespace veltra::testing {
namespace {

// An empty `at` makes rfind return the text's length, so the place is one past the end. For
// example, "SELECT id LOTTO" has 15 characters, so "Missing FROM" is expected at column 16.
struct GrammarErrorCase {
  std::string sql;
  std::string message;
  std::string at;  // the error's place: the last occurrence of this text ("" the end)
};

// The grammar's own errors, with their messages and places.
TEST_F(SelectTest, GrammarErrorsNameTheirPlace) {
  // Errors are placed at the first token that breaks the grammar. For example, FROM is reported
  // after a complete @@IDENTITY, WHERE after TOP 1, and UNION after an ORDER BY that already ended
  // a merged query.
  const GrammarErrorCase cases[] = {
      {"SELECT @@IDENTITY FROM LOTTO", "Expected end of statement but instead found FROM", "FROM"},
      {"SELECT @IDENTITY", "Expected @ but instead found IDENTITY", "IDENTITY"},
      {"SELECT id, ? FROM LOTTO", "Invalid expression ? found", "?"},
      {"SELECT id AS 5 FROM LOTTO", "Expected column name but instead found 5", "5"},
      {"SELECT id LOTTO", "Missing FROM", ""},
      {"SELECT id FROM LOTTO FULL JOIN GAMES ON LOTTO.id = GAMES.id",
       "Invalid expression FULL found", "FULL"},
      {"SELECT id FROM LOTTO l FULL JOIN GAMES ON l.id = GAMES.id", "Invalid expression FULL found",
       "FULL"},
      {"SELECT id FROM (LOTTO JOIN GAMES ON LOTTO.id = GAMES.id", "Missing )", ""},
      {"SELECT id FROM LOTTO INNER GAMES", "Expected JOIN but instead found GAMES", "GAMES"},
      {"SELECT id FROM LOTTO LEFT OUTER GAMES", "Expected JOIN but instead found GAMES", "GAMES"},
      {"SELECT id FROM LOTTO JOIN GAMES WHERE id = 1", "Expected ON but instead found WHERE",
       "WHERE"},
      {"SELECT id FROM LOTTO AS l EXCLUSIVE",
       "Expected end of statement but instead found EXCLUSIVE", "EXCLUSIVE"},
      {"SELECT id FROM LOTTO AS 5", "Expected identifier but instead found 5", "5"},
      {"SELECT id FROM LOTTO GROUP id", "Expected BY but instead found id", "id"},
      {"SELECT id FROM LOTTO ORDER BY id + 1", "Expected end of statement but instead found +",
       "+"},
      {"SELECT id FROM LOTTO ORDER BY UPPER(id)",
       "Expected column name, or constant value but instead found UPPER", "UPPER"},
      {"SELECT id FROM LOTTO HAVING id IS NULL", "Invalid expression id IS found", "id IS"},
      {"SELECT id FROM LOTTO TOP x", "Expected Integer but instead found x", "x"},
      {"SELECT id FROM LOTTO TOP 99999999999", "Expected Integer but instead found 99999999999",
       "99999999999"},
      {"SELECT id FROM LOTTO LOCALE CODE x", "Expected locale code but instead found x", "x"},
      {"SELECT id FROM LOTTO LOCALE CODE 123456789",
       "Expected locale code but instead found 123456789", "123456789"},
      {"SELECT id FROM LOTTO LOCALE Klingon", "Expected locale constant but instead found Klingon",
       "Klingon"},
      {"SELECT id FROM LOTTO ENCRYPTED WITH secret", "Expected String but instead found secret",
       "secret"},
      {"SELECT id FROM LOTTO ENCRYPTED secret", "Expected WITH but instead found secret", "secret"},
      {"SELECT id FROM LOTTO ORDER BY id UNION SELECT id FROM GAMES",
       "Invalid expression UNION found", "UNION"},
      {"SELECT id FROM LOTTO WHERE id IN (SELECT id INTO t FROM GAMES)",
       "Invalid expression INTO found", "INTO"},
      {"SELECT id FROM LOTTO UNION SELECT id INTO t FROM GAMES", "Invalid expression INTO found",
       "INTO"},
      {"SELECT id FROM LOTTO UNION SELECT id FROM GAMES ORDER BY 1 UNION SELECT l1 FROM GAMES",
       "Expected end of statement but instead found UNION", "UNION"},
      {"(SELECT id FROM LOTTO", "Missing )", ""},
      {"SELECT id FROM LOTTO TOP 1 WHERE id = 1",
       "Expected end of statement but instead found WHERE", "WHERE"},
  };
  // Each case prepares a new statement through the fixture helper.
  for (const GrammarErrorCase& c : cases) ExpectError(c.sql, c.message, c.at);
}

TEST_F(SelectTest, ErrorsCountLinesAndColumnsInTheScript) {
  // Built directly because Prepare in the fixture takes no start line or column.
  statement_ = std::make_unique<TQueryStatement>(fixture_.directory());
  try {
    statement_->Prepare("SELECT id\r\n  FROM LOTTO\n  FULL JOIN GAMES", 7, 5);
    // Reached only if Prepare returns without throwing.
    FAIL() << "no error";
  } catch (const EVELTRAEngineError& error) {
    EXPECT_EQ(error.ContextLine(), 9);
    EXPECT_EQ(error.ContextColumn(), 3);
  }
}

// The quoted "LOTTO.dat" is stored as table LOTTO with alias first. EXCLUSIVE after k marks only
// KINDS. Column 18 is where the quoted name starts, just after "SELECT g.id FROM ", which is 17
// characters.
TEST_F(SelectTest, SourceTablesKeepTheirNamesAliasesAndOptions) {
  const TSelectParts& select =
      Prepare(
          "SELECT g.id FROM \"LOTTO.dat\" first, GAMES AS g JOIN KINDS k EXCLUSIVE ON "
          "k.Num = g.id LEFT JOIN LOTTO ON LOTTO.id = g.id")
          .Select;
  ASSERT_EQ(select.SourceTables.size(), 4u);
  const TSourceTable& lotto = *select.SourceTables[0];
  EXPECT_EQ(lotto.TableName, "LOTTO");
  EXPECT_EQ(lotto.CorrelationName, "first");
  EXPECT_FALSE(lotto.Exclusive);
  // Source tables are opened read-only while the statement is prepared.
  EXPECT_TRUE(lotto.Cursor->opened());
  EXPECT_TRUE(lotto.Cursor->read_only());
  EXPECT_EQ(lotto.Column, 18);
  EXPECT_EQ(select.SourceTables[1]->CorrelationName, "g");
  EXPECT_EQ(select.SourceTables[2]->CorrelationName, "k");
  EXPECT_TRUE(select.SourceTables[2]->Exclusive);
  // The table after a join's ON is not an alias.
  EXPECT_EQ(select.SourceTables[3]->CorrelationName, "LOTTO");
  // OrderNumber counts source tables from 1 in the order they appear.
  EXPECT_EQ(select.SourceTables[3]->OrderNumber, 4);
  ASSERT_EQ(select.Joins.size(), 2u);
  EXPECT_EQ(select.Joins[0].Type, TJoinType::jtInner);
  // The first join attaches KINDS to GAMES g, the table on its left.
  EXPECT_EQ(select.Joins[0].Parent, select.SourceTables[1].get());
  EXPECT_EQ(select.Joins[1].Type, TJoinType::jtLeftOuter);
  EXPECT_TRUE(select.Joined);
  // Parentheses around joins close after each join.
  const TSelectParts& nested =
      Prepare(
          "SELECT l.id FROM ((LOTTO l JOIN GAMES g ON l.id = g.id) LEFT JOIN KINDS k ON "
          "k.Num = g.id), GAMES")
          .Select;
  // The two parenthesized joins plus the table after the comma give four source tables and two
  // joins.
  EXPECT_EQ(nested.SourceTables.size(), 4u);
  EXPECT_EQ(nested.Joins.size(), 2u);
}

// A table name with a database part opens in that database: the statement's by its name, another
// by its path (here the same folder, as a second use of its directory, given back with the
// statement).
TEST_F(SelectTest, TablesOpenInTheDatabaseTheirNameGives) {
  // Counts how many users hold the fixture's directory, to compare after each Prepare.
  const int16_t uses = fixture_.directory().use_count();
  // "Draws" as the database part reuses the fixture's directory without adding a use.
  const TSourceTable& same = *Prepare("SELECT id FROM Draws\\LOTTO").Select.SourceTables[0];
  EXPECT_EQ(same.DatabaseName, "Draws");
  EXPECT_EQ(same.TableName, "LOTTO");
  EXPECT_EQ(&same.Cursor->directory(), &fixture_.directory());
  EXPECT_EQ(fixture_.directory().use_count(), uses);
  // A quoted folder path as the database part opens that folder as a second use of the directory.
  // Resetting the statement gives that use back.
  const TSourceTable& other =
      *Prepare("SELECT g.l1 FROM \"" + fixture_.path() + "\"\\GAMES g").Select.SourceTables[0];
  EXPECT_EQ(other.DatabaseName, fixture_.path());
  EXPECT_EQ(other.Cursor->table_name(), "GAMES");
  EXPECT_EQ(fixture_.directory().use_count(), uses + 1);
  statement_.reset();
  EXPECT_EQ(fixture_.directory().use_count(), uses);
  // A missing table raises kErrTableNotFound, not a parse error, so CodeRaisedBy is used instead
  // of ExpectError.
  EXPECT_EQ(CodeRaisedBy([&] { Prepare("SELECT id FROM NOPE"); }), kErrTableNotFound);
}

TEST_F(SelectTest, ClausesAndTrailingOptionsAreKept) {
  // A parenthesized statement with a trailing semicolon. ALL followed by DISTINCT still leaves
  // Distinct set, and every trailing option after TOP is kept.
  TDataQuery& query = Prepare(
      "(SELECT ALL DISTINCT id FROM LOTTO WHERE l1 > 2 ORDER BY id DESC NOCASE TOP 5 "
      "LOCALE CODE 0 ENCRYPTED WITH 'pw' NOJOINOPTIMIZE JOINOPTIMIZECOSTS);");
  const TSelectParts& select = query.Select;
  EXPECT_TRUE(query.Parenthesized);
  EXPECT_TRUE(select.Distinct);
  EXPECT_NE(select.Where, nullptr);
  EXPECT_EQ(select.Top, 5);
  EXPECT_TRUE(select.LocaleGiven);
  EXPECT_EQ(select.Locale, 0u);
  EXPECT_EQ(select.Password, "pw");
  EXPECT_TRUE(select.Encrypted);
  EXPECT_TRUE(select.NoJoinOptimize);
  EXPECT_TRUE(select.JoinOptimizeCosts);
  EXPECT_TRUE(select.OrderNoCase);
  // An alias without AS, INTO, and a locale given by name. An empty ENCRYPTED WITH password leaves
  // Encrypted false, and with no TOP clause, Top is -1.
  const TSelectParts& plain =
      Prepare("SELECT id x INTO Copy FROM LOTTO LOCALE \"ANSI Standard\" ENCRYPTED WITH ''").Select;
  EXPECT_EQ(plain.IntoTable, "Copy");
  EXPECT_EQ(plain.Columns[0]->OutputName, "x");
  EXPECT_TRUE(plain.LocaleGiven);
  EXPECT_FALSE(plain.Encrypted);
  EXPECT_EQ(plain.Top, -1);
  EXPECT_TRUE(Prepare("SELECT @@IDENTITY").Select.SelectIdentity);
  EXPECT_TRUE(Prepare("(SELECT @@IDENTITY);").Select.SelectIdentity);
}

// UNION and UNION DISTINCT both give mkUnion, making six merged queries. The final ORDER BY and
// TOP go to the root, so each merged query's OrderBy stays empty.
TEST_F(SelectTest, SetOperationsCollectMergedQueriesWithTheirKinds) {
  TDataQuery& query = Prepare(
      "SELECT id FROM LOTTO UNION SELECT id FROM GAMES UNION DISTINCT SELECT id FROM GAMES "
      "INTERSECT ALL (SELECT Num FROM KINDS) EXCEPT SELECT l1 FROM LOTTO EXCEPT ALL SELECT l2 "
      "FROM LOTTO INTERSECT SELECT l3 FROM LOTTO ORDER BY 1 TOP 3");
  const TMergeKind kinds[] = {TMergeKind::mkUnion,        TMergeKind::mkUnion,
                              TMergeKind::mkIntersectAll, TMergeKind::mkExcept,
                              TMergeKind::mkExceptAll,    TMergeKind::mkIntersect};
  ASSERT_EQ(query.MergedQueries().size(), std::size(kinds));
  for (size_t i = 0; i < std::size(kinds); ++i) {
    EXPECT_EQ(query.MergedQueries()[i]->MergeKind, kinds[i]) << i;
    EXPECT_TRUE(query.MergedQueries()[i]->Select.OrderBy.empty());
  }
  EXPECT_TRUE(query.MergedQueries()[2]->Parenthesized);
  // A parenthesized merged query keeps its parentheses in StatementText.
  EXPECT_EQ(query.MergedQueries()[2]->StatementText, "(SELECT Num FROM KINDS)");
  EXPECT_EQ(query.Select.OrderBy.size(), 1u);
  EXPECT_EQ(query.Select.Top, 3);
}

TEST_F(SelectTest, ColumnSourceTextsDropLineBreaks) {
  // "\r\n" is dropped and the following space kept, so "id +\r\n 1" becomes "id + 1". The alias is
  // not part of the source text.
  const TSelectParts& select = Prepare("SELECT id +\r\n 1 AS n, l1 FROM LOTTO").Select;
  EXPECT_EQ(select.Columns[0]->SourceText, "id + 1");
  EXPECT_EQ(select.Columns[1]->SourceText, "l1");
}

}  // namespace
}  // namespace veltra::testing
