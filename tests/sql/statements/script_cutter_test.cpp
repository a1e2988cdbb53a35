// Cutting a script into statements: the ';' that end them and the ones that do not (quotes,
// brackets, comments), parameters made '?', the blanks after a ';', and the line and column of
// each statement in the whole script.
#include "sql/statements/script_cutter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltra {
namespace {

std::vector<TCutStatement> CutAll(std::string_view script, bool collect = true) {
  TScriptCutter cutter(script);
  std::vector<TCutStatement> statements;
  while (!cutter.AtEnd()) statements.push_back(cutter.NextStatement(collect));
  return statements;
}

std::vector<std::string> TextsOf(const std::vector<TCutStatement>& statements) {
  std::vector<std::string> texts;
  for (const TCutStatement& statement : statements) texts.push_back(statement.Text);
  return texts;
}

struct CutCase {
  const char* script;
  std::vector<std::string> texts;
};

TEST(ScriptCutter, CutsAtTheSemicolonsOutsideQuotesBracketsAndComments) {
  const CutCase cases[] = {
      {"INSERT a; INSERT b", {"INSERT a ", "INSERT b"}},
      {"SELECT ';' FROM t; X", {"SELECT ';' FROM t ", "X"}},
      {"SELECT \"a;b\" FROM t;X", {"SELECT \"a;b\" FROM t", "X"}},
      {"SELECT 'it''s;' FROM t;X", {"SELECT 'it''s;' FROM t", "X"}},
      {"SELECT [a;b] FROM t;X", {"SELECT [a;b] FROM t", "X"}},
      {"SELECT a -- no; end\nFROM t;X", {"SELECT a -- no; end\nFROM t", "X"}},
      {"SELECT a /* no; end */ FROM t;X", {"SELECT a /* no; end */ FROM t", "X"}},
      // Quotes, brackets and comments right after a word; '-' and '/' that begin none.
      {"SELECT a-b/c FROM t;X", {"SELECT a-b/c FROM t", "X"}},
      {"SELECT a--c;\nFROM t;X", {"SELECT a--c;\nFROM t", "X"}},
      {"SELECT x/*;*/y;X", {"SELECT x/*;*/y", "X"}},
      {"SELECT a'b;'c[d;e]f\"g;\";X", {"SELECT a'b;'c[d;e]f\"g;\"", "X"}},
      // A word runs up to what the cutter looks at, written right after it.
      {"SELECT a-1 FROM t--c;\n;X", {"SELECT a-1 FROM t--c;\n", "X"}},
      {"SELECT a/2/*;*/b';'[;]\"x;\";X", {"SELECT a/2/*;*/b';'[;]\"x;\"", "X"}},
      // Blanks and comments after a ';' stay with the statement it ends.
      {"A; -- last\n", {"A -- last\n"}},
      {"A;;B", {"A", "", "B"}},
      // What is never closed runs to the end of the script.
      {"SELECT 'open; X", {"SELECT 'open; X"}},
      {"SELECT [open; X", {"SELECT [open; X"}},
      {"SELECT /* open; X", {"SELECT /* open; X"}},
  };
  for (const CutCase& c : cases) {
    EXPECT_EQ(TextsOf(CutAll(c.script)), c.texts) << c.script;
  }
}

TEST(ScriptCutter, MakesParametersQuestionMarksAndCollectsTheirNames) {
  struct ParameterCase {
    const char* script;
    const char* text;
    std::vector<std::string> names;
  };
  const ParameterCase cases[] = {
      {"WHERE a = :id AND b = :Name_2", "WHERE a = ? AND b = ?", {"id", "Name_2"}},
      {"WHERE a = :\"a b\" AND c = :\"q\"\"x\"", "WHERE a = ? AND c = ?", {"a b", "q\"x"}},
      {"WHERE a = :[n;1]", "WHERE a = ?", {"n;1"}},
      {"WHERE a = :$x!@", "WHERE a = ?", {"$x!@"}},
      {"WHERE a = : AND b = :\"\"", "WHERE a = ? AND b = ?", {}},
      {"WHERE a = ':x' AND [b:c] = 1", "WHERE a = ':x' AND [b:c] = 1", {}},
      {"WHERE a=:id+b:c", "WHERE a=?+b?", {"id", "c"}},
  };
  for (const ParameterCase& c : cases) {
    const std::vector<TCutStatement> statements = CutAll(c.script);
    ASSERT_EQ(statements.size(), 1u) << c.script;
    EXPECT_EQ(statements[0].Text, c.text) << c.script;
    EXPECT_EQ(statements[0].ParameterNames, c.names) << c.script;
  }
  EXPECT_TRUE(CutAll("WHERE a = :id", false)[0].ParameterNames.empty());
}

TEST(ScriptCutter, GivesEachStatementItsLineAndColumnInTheScript) {
  const std::vector<TCutStatement> one_line =
      CutAll("SELECT a FROM t; SELECT b FROM u; SELEC c FROM v");
  ASSERT_EQ(one_line.size(), 3u);
  EXPECT_EQ(one_line[2].Line, 1);
  EXPECT_EQ(one_line[2].Column, 35);
  // CR LF, CR and LF each end one line, inside quotes and comments too.
  const std::vector<TCutStatement> lines = CutAll("A;\r\nB /* x\r y */;\n'p\nq';\r\n  C");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1].Line, 2);
  EXPECT_EQ(lines[1].Column, 1);
  EXPECT_EQ(lines[2].Line, 4);
  // The blanks after the ';' went with the statement before.
  EXPECT_EQ(lines[3].Line, 6);
  EXPECT_EQ(lines[3].Column, 3);
  EXPECT_EQ(lines[3].Text, "C");
}

TEST(ScriptCutter, MarksPiecesThatHoldOnlyBlanksAndComments) {
  struct BlankCase {
    const char* script;
    std::vector<bool> blank;
  };
  const BlankCase cases[] = {
      {"A; ; B", {false, true, false}}, {";;", {true, true}},
      {"/* c */ ; -- d\n", {true}},     {"A; /* c */ ;B", {false, true, false}},
      {"'';[]", {false, false}},        {":p", {false}},
  };
  for (const BlankCase& c : cases) {
    std::vector<bool> blank;
    for (const TCutStatement& statement : CutAll(c.script)) blank.push_back(statement.Blank);
    EXPECT_EQ(blank, c.blank) << c.script;
  }
}

TEST(ScriptCutter, ARestoredPositionCutsTheSameStatementAgain) {
  TScriptCutter cutter("A;\nB :p; C");
  cutter.NextStatement(true);
  const TScriptCutter::TPosition saved = cutter.Position();
  const TCutStatement first = cutter.NextStatement(true);
  cutter.Restore(saved);
  const TCutStatement again = cutter.NextStatement(true);
  EXPECT_EQ(again.Text, first.Text);
  EXPECT_EQ(again.Line, 2);
  EXPECT_EQ(again.ParameterNames, (std::vector<std::string>{"p"}));
  EXPECT_EQ(cutter.NextStatement(true).Text, "C");
  EXPECT_TRUE(cutter.AtEnd());
}

}  // namespace
}  // namespace veltra
