// The syntax every statement shares: table names (db\table), IF [NOT] EXISTS, the end of a
// statement, and the statement text a query keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error_codes.h"
#include "sql/sql_fixture.h"
#include "sql/statements/query_statement.h"
#include "statement_test_support.h"

namespace veltra {
namespace {

using testing::ErrorRaisedBy;
using testing::SqlFixture;

// A statement whose parser stands on the first token of `text`.
struct ScannedText {
  // Reset loads the text and NextToken moves onto its first token, so each parse method under test
  // starts with that token current.
  explicit ScannedText(std::string_view text) {
    statement.Parser().Reset(text);
    statement.Parser().NextToken();
  }
  TDataQuery& query() { return statement.RootQuery(); }
  TExpressionParser& parser() { return statement.Parser(); }

  // Declared before statement, so it is constructed first and its directory() already exists when
  // statement is built from it.
  SqlFixture db;
  TQueryStatement statement{db.directory()};
};

// One row of a table-driven check: result and next are compared only when message is empty, that
// is, when no error is expected.
struct SyntaxCase {
  std::string text;
  std::string result;   // the name, or "true"/"false" for IF [NOT] EXISTS
  std::string message;  // the error's message, "" for none
  std::string next;     // the token the parser stands on afterwards
};

// Runs `parse` on the case's text: the error it raises, or its result and the token it leaves the
// parser on.
template <typename Parse>
void CheckSyntax(const SyntaxCase& c, Parse&& parse) {
  ScannedText scanned(c.text);
  std::string result;
  // ErrorRaisedBy catches only EVELTRAEngineError; if the parse throws, result stays empty, which
  // is why the later checks are skipped.
  const auto error = ErrorRaisedBy([&] { result = parse(scanned.query()); });
  // An empty expected message demands that nothing is raised; a missing error or a different
  // message fails here.
  EXPECT_EQ(error ? error->ContextMessage() : "", c.message) << c.text;
  if (error) return;
  EXPECT_EQ(result, c.result) << c.text;
  // Shows how far the parse consumed: for "tab x" the name is taken and the parser stands on "x",
  // while "" means it reached the end of the text.
  EXPECT_EQ(scanned.parser().RawTokenText(), c.next) << c.text;
}

TEST(StatementSyntax, TableNames) {
  // Covers plain, bracketed and quoted names (a doubled quote inside quotes gives one quote),
  // db\table with spaces around the backslash, and errors for a missing name or a non-name token.
  const SyntaxCase cases[] = {
      {"tab x", "tab", "", "x"},
      {"[my table] x", "my table", "", "x"},
      {"\"q\"\"t\" x", "q\"t", "", "x"},
      {"db\\tab x", "db\\tab", "", "x"},
      {"[d b] \\ \"t\"", "d b\\t", "", ""},
      {"db\\", "", "Missing table name in SQL statement", ""},
      {"db\\'x'", "", "Expected table name but instead found 'x' in SQL statement", ""},
      {"123", "", "Expected table name but instead found 123 in SQL statement", ""},
      {"", "", "Missing table name in SQL statement", ""},
  };
  for (const SyntaxCase& c : cases) {
    CheckSyntax(c, [](TDataQuery& query) { return query.ParseTableName(); });
  }
}

TEST(StatementSyntax, IfExistsAndIfNotExists) {
  struct IfCase {
    bool not_exists;
    SyntaxCase syntax;
  };
  // not_exists chooses whether NOT is demanded after IF; a bracketed [IF] is a name, not the
  // keyword, so the result is false and the parser stays on it.
  const IfCase cases[] = {
      {false, {"IF EXISTS t", "true", "", "t"}},
      {true, {"if not exists t", "true", "", "t"}},
      {false, {"t", "false", "", "t"}},
      {true, {"[IF] EXISTS t", "false", "", "[IF]"}},
      {false, {"IF t", "", "Expected EXISTS but instead found t in SQL statement", ""}},
      {false,
       {"IF NOT EXISTS t", "", "Expected EXISTS but instead found NOT in SQL statement", ""}},
      {true,
       {"IF EXISTS t", "", "Expected NOT EXISTS but instead found EXISTS in SQL statement", ""}},
      {true, {"IF NOT t", "", "Expected EXISTS but instead found t in SQL statement", ""}},
      {true, {"IF NOT", "", "Missing EXISTS in SQL statement", ""}},
  };
  for (const IfCase& c : cases) {
    CheckSyntax(c.syntax, [&](TDataQuery& query) {
      // Turns the bool into "true"/"false" so it compares with SyntaxCase::result in the same way
      // as the table names.
      return std::string(query.ParseIfExists(c.not_exists) ? "true" : "false");
    });
  }
}

TEST(StatementSyntax, EndOfStatement) {
  // The end may be the end of the text, or one semicolon followed only by comments and whitespace;
  // a second semicolon counts as an extra token.
  const SyntaxCase cases[] = {
      {"", "", "", ""},
      {";", "", "", ""},
      {"; -- note\n /* more */ ", "", "", ""},
      {"garbage", "", "Expected end of statement but instead found garbage in SQL statement", ""},
      {"; x", "", "Expected end of statement but instead found x in SQL statement", ""},
      {";;", "", "Expected end of statement but instead found ; in SQL statement", ""},
  };
  for (const SyntaxCase& c : cases) {
    CheckSyntax(c, [](TDataQuery& query) {
      query.ExpectEndOfStatement();
      return std::string();
    });
  }
}

TEST(StatementSyntax, StatementTextRunsFromTheFirstKeywordToTheLastToken) {
  const std::pair<std::string, std::string> cases[] = {
      {"  COMMIT  ", "COMMIT"},
      {"commit work ; -- the end\n", "commit work"},
      {"\n START TRANSACTION WITH a,\n b /* c */", "START TRANSACTION WITH a,\n b"},
  };
  for (const auto& [text, statement_text] : cases) {
    // Each case gets a fresh fixture and statement, so nothing prepared by one case carries into
    // the next.
    SqlFixture db;
    TQueryStatement statement(db.directory());
    statement.Prepare(text);
    // StatementText drops the leading whitespace, the trailing semicolon and the comments but
    // keeps inner line breaks, so "commit work ; -- the end\n" gives "commit work".
    EXPECT_EQ(statement.RootQuery().StatementText, statement_text);
  }
}

TEST(StatementSyntax, StartTransactionKeepsItsTablesAndCommitItsFlush) {
  SqlFixture db;
  TQueryStatement start(db.directory());
  start.Prepare("START TRANSACTION WITH a, [b c], db\\d");
  // Brackets are stripped and db\d stays qualified, matching what ParseTableName returns above.
  EXPECT_EQ(start.RootQuery().TransactionTables, (std::vector<std::string>{"a", "b c", "db\\d"}));
  TQueryStatement commit(db.directory());
  commit.Prepare("COMMIT FLUSH");
  EXPECT_TRUE(commit.RootQuery().CommitFlush);
  TQueryStatement plain(db.directory());
  plain.Prepare("COMMIT WORK");
  // WORK is accepted but, unlike FLUSH, leaves CommitFlush false.
  EXPECT_FALSE(plain.RootQuery().CommitFlush);
}

}  // namespace
}  // namespace veltra
