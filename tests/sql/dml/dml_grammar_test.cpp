// The grammars and the preparation of INSERT, UPDATE and DELETE: the forms they accept, and every
// error with its exact text (11949).
#include <gtest/gtest.h>

#include <string>

#include "sql/sql_fixture.h"
#include "sql/statements/grammar_cases.h"
#include "sql/statements/query_statement.h"

namespace veltra {
namespace {

using testing::ExpectPrepareOutcome;
using testing::GrammarCase;
using testing::SqlFixture;

// Cases with an empty message are accepted forms: correlation names, EXCLUSIVE, column lists, a
// bare or parenthesized SELECT source, COMMIT INTERVAL with FLUSH, join options and JOIN syntax.
// The other cases give the exact text that preparation must raise. Grammar errors name the token
// found where another was expected. Binding errors come from checking the statement against the
// tables. LOTTO has eight columns, so two values fail the count. An UPDATE's FROM list must repeat
// the target under the same correlation name. SET may assign only the target's columns.
const GrammarCase kGrammarCases[] = {
    {"INSERT INTO LOTTO VALUES (1, '2013-01-31', 1, 2, 3, 4, 5, 6)", ""},
    {"insert into LOTTO l exclusive (l.id, l1) values (?, ?) commit interval 5 flush", ""},
    {"INSERT INTO LOTTO (SELECT * FROM LOTTO) COMMIT FLUSH", ""},
    {"INSERT INTO LOTTO (id) (SELECT id + 10 FROM LOTTO WHERE id > 1)", ""},
    {"INSERT INTO GAMES SELECT id, 'x', l1 FROM LOTTO l COMMIT INTERVAL 2", ""},
    {"UPDATE LOTTO l SET l1 = GAMES.l1, l2 = ? FROM LOTTO l, GAMES WHERE GAMES.id = l.id "
     "COMMIT INTERVAL 5 FLUSH NOJOINOPTIMIZE JOINOPTIMIZECOSTS",
     ""},
    {"UPDATE LOTTO SET l1 = 1 FROM LOTTO JOIN GAMES ON GAMES.id = LOTTO.id", ""},
    {"DELETE FROM LOTTO l WHERE l.id = 1 COMMIT INTERVAL 0", ""},
    {"DELETE FROM LOTTO l, GAMES g WHERE g.id = l.id NOJOINOPTIMIZE", ""},
    {"DELETE FROM LOTTO LEFT JOIN GAMES ON GAMES.id = LOTTO.id WHERE GAMES.id IS NULL", ""},
    // Grammar errors.
    {"INSERT INTO LOTTO l SET id = 1",
     "Expected VALUES or SELECT but instead found SET in INSERT SQL statement"},
    {"INSERT INTO LOTTO (id) VALUES 1", "Expected ( but instead found 1 in INSERT SQL statement"},
    {"UPDATE LOTTO SET l1 = 1 FROM GAMES",
     "Expected UPDATE table name but instead found GAMES in UPDATE SQL statement"},
    {"UPDATE LOTTO x SET l1 = 1 FROM LOTTO y, GAMES",
     "Expected UPDATE table correlation name but instead found y in UPDATE SQL statement"},
    {"DELETE FROM LOTTO COMMIT EVERY 5",
     "Expected INTERVAL and/or FLUSH but instead found EVERY in DELETE SQL statement"},
    {"DELETE FROM LOTTO COMMIT INTERVAL x",
     "Expected Integer but instead found x in DELETE SQL statement"},
    {"DELETE FROM LOTTO WHERE id = 1 garbage",
     "Expected end of statement but instead found garbage in DELETE SQL statement"},
    // Binding errors.
    {"INSERT INTO LOTTO VALUES (1, '2013-01-31')",
     "The number of columns must match match the number of values in INSERT SQL statement"},
    {"INSERT INTO LOTTO (id, l1) VALUES (1)",
     "The number of columns must match match the number of values in INSERT SQL statement"},
    {"INSERT INTO LOTTO (id) VALUES (1, 2)",
     "The number of columns must match match the number of values in INSERT SQL statement"},
    {"INSERT INTO LOTTO (id, l1) SELECT id FROM GAMES",
     "The number of columns must match match the number of values in INSERT SQL statement"},
    {"INSERT INTO LOTTO (nosuch) VALUES (1)",
     "Expected column name but instead found nosuch in INSERT SQL statement"},
    {"UPDATE LOTTO SET GAMES.l1 = 1 FROM LOTTO, GAMES",
     "Only columns from the table being updated can be assigned a value in UPDATE SQL statement"},
    {"UPDATE LOTTO SET name = 'x' FROM LOTTO, GAMES",
     "Only columns from the table being updated can be assigned a value in UPDATE SQL statement"},
    {"DELETE FROM LOTTO RIGHT OUTER JOIN GAMES ON GAMES.id = LOTTO.id",
     "LOTTO table cannot be the target of a RIGHT OUTER JOIN in DELETE SQL statement"},
};

class DmlGrammar : public ::testing::TestWithParam<GrammarCase> {};

// Each GrammarCase is handed whole to ExpectPrepareOutcome, and its statement and expected text
// decide what the test checks.
TEST_P(DmlGrammar, AcceptsItsFormsAndNamesEachError) { ExpectPrepareOutcome(GetParam()); }

// ValuesIn makes one test instance per entry of kGrammarCases, so adding a case needs only a new
// array entry.
INSTANTIATE_TEST_SUITE_P(Cases, DmlGrammar, ::testing::ValuesIn(kGrammarCases));

// The statement's kind and table name after preparation.
TEST(DmlGrammar, PreparationGivesKindAndTargetTable) {
  // Kind and TableName are read right after Prepare, with no Execute, so preparation alone must
  // settle them; for a DELETE that lists two tables, the target is the first one, GAMES.
  SqlFixture db;
  const struct {
    const char* text;
    TStatementKind kind;
    const char* table;
  } cases[] = {{"INSERT INTO GAMES (id) VALUES (1)", TStatementKind::skInsert, "GAMES"},
               {"UPDATE LOTTO SET l1 = 2", TStatementKind::skUpdate, "LOTTO"},
               {"DELETE FROM GAMES, LOTTO", TStatementKind::skDelete, "GAMES"}};
  // Each case gets a new statement, so one case's preparation cannot carry into the next; the
  // streamed text names the failing statement.
  for (const auto& c : cases) {
    TQueryStatement statement(db.directory());
    statement.Prepare(c.text);
    EXPECT_EQ(statement.Kind(), c.kind) << c.text;
    EXPECT_EQ(statement.TableName(), c.table) << c.text;
  }
}

}  // namespace
}  // namespace veltra
