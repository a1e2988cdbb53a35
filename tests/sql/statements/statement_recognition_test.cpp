// Statement recognition: the kind and context text of every leading-keyword form, the
// expected-text errors with their line and column (also for a statement that starts inside a
// script).
#include <gtest/gtest.h>

#include <string>

#include "core/error_codes.h"
#include "sql/sql_fixture.h"
#include "sql/statements/query_statement.h"
#include "statement_test_support.h"

namespace veltra {
namespace {

using testing::ErrorRaisedBy;
using testing::SqlFixture;
using K = TStatementKind;

// These are the words a statement may start with. When the first word is none of them, the error
// lists them all.
constexpr std::string_view kAllWords =
    "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, "
    "IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT";

// The error's line and column count from the statement's place in its script, given by start_line
// and start_column.
struct RecognitionCase {
  std::string text;
  K kind;
  std::string message;  // the 11949 message, "" when Prepare succeeds
  int32_t line = 1;
  int32_t column = 1;
  int32_t start_line = 1;  // the statement's place in its script
  int32_t start_column = 1;
};

// Columns are 1-based. In "SELECT id FROM LOTTO WHERE id = 1 garbage" the word "garbage" starts at
// column 35. A missing word is reported one past the end of the text: column 7 for "CREATE" and
// column 3 for "  ".
const RecognitionCase kRecognitionCases[] = {
    {"select  max([date]) as mx,max(id) as mid from LOTTO", K::skSelect, ""},
    {"(SELECT id FROM LOTTO)", K::skSelect, ""},
    {"SELECT id FROM LOTTO;", K::skSelect, ""},
    {"SELECT id FROM LOTTO garbage", K::skSelect, ""},  // a correlation name
    {"SELECT id FROM LOTTO WHERE id = 1 garbage", K::skSelect,
     "Expected end of statement but instead found garbage in SELECT SQL statement", 1, 35},
    {"START TRANSACTION", K::skStartTransaction, ""},
    {"start transaction with a, db\\b", K::skStartTransaction, ""},
    {"rollback", K::skRollback, ""},
    {"ROLLBACK WORK;", K::skRollback, ""},
    {"commit work flush", K::skCommit, ""},
    {"INSERT t VALUES (1)", K::skInsert,
     "Expected INTO but instead found t in INSERT SQL statement", 1, 8},
    {"update t x y = 1", K::skUpdate, "Expected SET but instead found y in UPDATE SQL statement", 1,
     12},
    {"DELETE t", K::skDelete, "Expected FROM but instead found t in DELETE SQL statement", 1, 8},
    {"create table t (a integer)", K::skCreateTable, ""},
    {"ALTER TABLE LOTTO ADD a INTEGER", K::skAlterTable, ""},
    {"EMPTY TABLE t", K::skEmptyTable, ""},
    {"OPTIMIZE TABLE t", K::skOptimizeTable, ""},
    {"EXPORT TABLE t TO [x]", K::skExportTable, ""},
    {"IMPORT TABLE t FROM [x]", K::skImportTable, ""},
    {"VERIFY TABLE t", K::skVerifyTable, ""},
    {"REPAIR TABLE t", K::skRepairTable, ""},
    {"UPGRADE TABLE t", K::skUpgradeTable, ""},
    {"DROP TABLE t", K::skDropTable, ""},
    {"RENAME TABLE a TO b", K::skRenameTable, ""},
    {"CREATE INDEX i ON t (a)", K::skCreateIndex, ""},
    {"create unique index i on t (a) x", K::skCreateIndex,
     "Expected end of statement but instead found x in CREATE UNIQUE SQL statement", 1, 32},
    {"create nocase index i on t (a) x", K::skCreateIndex,
     "Expected end of statement but instead found x in CREATE NOCASE SQL statement", 1, 32},
    {"DROP INDEX t.i", K::skDropIndex, ""},
    // The context keeps the keywords' text without its line breaks.
    {"create\n  table t", K::skCreateTable, "Missing ( in CREATE  TABLE SQL statement", 2, 10},
    // Expected-text errors, raised before any kind is known.
    {"CREATE VIEW v", K::skUnknown,
     "Expected TABLE, INDEX, UNIQUE, or NOCASE but instead found VIEW in SQL statement", 1, 8},
    {"CREATE", K::skUnknown, "Missing TABLE, INDEX, UNIQUE, or NOCASE in SQL statement", 1, 7},
    {"DROP VIEW v", K::skUnknown, "Expected TABLE or INDEX but instead found VIEW in SQL statement",
     1, 6},
    {"ALTER t", K::skUnknown, "Expected TABLE but instead found t in SQL statement", 1, 7},
    {"RENAME a TO b", K::skUnknown, "Expected TABLE but instead found a in SQL statement", 1, 8},
    {"START WORK", K::skUnknown, "Expected TRANSACTION but instead found WORK in SQL statement", 1,
     7},
    {"SELEC a FROM t", K::skUnknown,
     "Expected " + std::string(kAllWords) + " but instead found SELEC in SQL statement", 1, 1},
    {"[SELECT] a", K::skUnknown,
     "Expected " + std::string(kAllWords) + " but instead found [SELECT] in SQL statement", 1, 1},
    {"  ", K::skUnknown, "Missing " + std::string(kAllWords) + " in SQL statement", 1, 3},
    {"(INSERT INTO t VALUES (1))", K::skUnknown,
     "Expected SELECT but instead found INSERT in SQL statement", 1, 2},
    // Errors after the kind is known carry its context.
    {"COMMIT garbage", K::skCommit,
     "Expected end of statement but instead found garbage in COMMIT SQL statement", 1, 8},
    {"ROLLBACK FLUSH", K::skRollback,
     "Expected end of statement but instead found FLUSH in ROLLBACK SQL statement", 1, 10},
    {"START TRANSACTION WITH", K::skStartTransaction,
     "Missing table name in START TRANSACTION SQL statement", 1, 23},
    {"START TRANSACTION WITH a b", K::skStartTransaction,
     "Expected end of statement but instead found b in START TRANSACTION SQL statement", 1, 26},
    // A statement at line 3, column 5 of its script: its first line continues that column, the
    // next lines count from 1.
    {"COMMIT garbage", K::skCommit,
     "Expected end of statement but instead found garbage in COMMIT SQL statement", 3, 12, 3, 5},
    {"COMMIT\n  WORK x", K::skCommit,
     "Expected end of statement but instead found x in COMMIT SQL statement", 4, 8, 3, 5},
    {"DROP VIEW v", K::skUnknown, "Expected TABLE or INDEX but instead found VIEW in SQL statement",
     3, 10, 3, 5},
};

class StatementRecognition : public ::testing::TestWithParam<RecognitionCase> {};

TEST_P(StatementRecognition, GivesKindContextAndErrorPosition) {
  const RecognitionCase& c = GetParam();
  SqlFixture db;
  TQueryStatement statement(db.directory());
  // The start line and column are passed to Prepare so that error positions count from the
  // statement's place in its script.
  const auto error =
      ErrorRaisedBy([&] { statement.Prepare(c.text, c.start_line, c.start_column); });
  // The root query's kind is checked even when Prepare fails. An error found before the kind is
  // known leaves it at skUnknown.
  EXPECT_EQ(statement.RootQuery().Kind(), c.kind);
  if (c.message.empty()) {
    // gtest only evaluates the message stream when the assertion fails, so error->what() only runs
    // when an error is present.
    ASSERT_FALSE(error) << error->what();
    EXPECT_EQ(statement.Kind(), c.kind);
    // On success the parser and the verifier share one context text, formed from the kind's name
    // followed by " SQL statement".
    const std::string context = std::string(StatementKindText(c.kind)) + " SQL statement";
    EXPECT_EQ(statement.Parser().ContextText(), context);
    EXPECT_EQ(statement.Verifier().ContextText(), context);
    return;
  }
  ASSERT_TRUE(error);
  EXPECT_EQ(error->EngineCode(), kErrSqlParse);
  EXPECT_EQ(error->ContextMessage(), c.message);
  EXPECT_EQ(error->ContextLine(), c.line);
  EXPECT_EQ(error->ContextColumn(), c.column);
  EXPECT_EQ(error->ContextDatabase(), "Draws");
}

INSTANTIATE_TEST_SUITE_P(Cases, StatementRecognition, ::testing::ValuesIn(kRecognitionCases));

TEST(StatementRecognition, CreateIndexFlagsFollowTheSecondWord) {
  struct FlagCase {
    std::string text;
    bool unique;
    bool no_case;
  };
  // UNIQUE and NOCASE may come in either order; each sets its own flag.
  const FlagCase cases[] = {{"CREATE INDEX i ON t (a)", false, false},
                            {"CREATE UNIQUE INDEX i ON t (a)", true, false},
                            {"create nocase index i on t (a)", false, true},
                            {"CREATE NOCASE UNIQUE INDEX i ON t (a)", true, true},
                            {"CREATE UNIQUE NOCASE INDEX i ON t (a)", true, true}};
  for (const FlagCase& c : cases) {
    SqlFixture db;
    TQueryStatement statement(db.directory());
    EXPECT_FALSE(ErrorRaisedBy([&] { statement.Prepare(c.text); })) << c.text;
    EXPECT_EQ(statement.RootQuery().UniqueIndex, c.unique) << c.text;
    EXPECT_EQ(statement.RootQuery().NoCaseIndex, c.no_case) << c.text;
  }
}

TEST(StatementKindText, NamesEveryCodeAndUnknownBeyond) {
  const std::string_view texts[] = {"UNKNOWN",
                                    "SELECT",
                                    "INSERT",
                                    "UPDATE",
                                    "DELETE",
                                    "CREATE TABLE",
                                    "ALTER TABLE",
                                    "EMPTY TABLE",
                                    "OPTIMIZE TABLE",
                                    "EXPORT TABLE",
                                    "IMPORT TABLE",
                                    "VERIFY TABLE",
                                    "REPAIR TABLE",
                                    "UPGRADE TABLE",
                                    "DROP TABLE",
                                    "RENAME TABLE",
                                    "CREATE INDEX",
                                    "DROP INDEX",
                                    "START TRANSACTION",
                                    "ROLLBACK",
                                    "COMMIT",
                                    "BACKUP",
                                    "RESTORE"};
  // The loop relies on the order of the array matching the numbering of TStatementKind, from 0 to
  // 22.
  for (size_t code = 0; code < std::size(texts); ++code) {
    EXPECT_EQ(StatementKindText(static_cast<TStatementKind>(code)), texts[code]) << code;
  }
  // 23 is the first code past RESTORE; it and the largest byte value both fall back to UNKNOWN.
  EXPECT_EQ(StatementKindText(static_cast<TStatementKind>(23)), "UNKNOWN");
  EXPECT_EQ(StatementKindText(static_cast<TStatementKind>(255)), "UNKNOWN");
}

}  // namespace
}  // namespace veltra
