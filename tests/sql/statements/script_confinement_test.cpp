// Confined scripts through the runner: a script holding a refused statement fails before any of
// its statements runs, at the refused statement's line and column, whatever the error handler
// would answer; without the switch the same scripts run statement by statement; the plug-in's own
// scripts, and allowed statements that look like refused ones, run confined.
#include "sql/statements/script_confinement.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/error_codes.h"
#include "sql/execution/execution_test_support.h"
#include "sql/sql_fixture.h"
#include "sql/statements/script_runner.h"
#include "tables/sessions/data_directory.h"

namespace veltra {
namespace {

using testing::SqlFixture;

class ScriptConfinementTest : public ::testing::Test {
 protected:
  ScriptConfinementTest() {
    events.BeforeExecute = [this] { ++before; };
    events.AfterExecute = [this] { ++after; };
    events.QueryError = [this](const std::exception& error, TAbortAction& action) {
      errors.emplace_back(error.what());
      action = TAbortAction::aaContinue;
    };
  }

  static TScriptOptions Options(bool confined) {
    TScriptOptions options;
    options.Confined = confined;
    return options;
  }

  // The run's engine error, or none when the run ends without one.
  std::optional<EVELTRAEngineError> RunError(const TScriptOptions& options) {
    try {
      runner.Run(options, events);
    } catch (const EVELTRAEngineError& error) {
      return error;
    }
    return std::nullopt;
  }

  size_t LottoRows() {
    TScriptRunner count(db.directory());
    count.SetText("SELECT id FROM LOTTO", false);
    return testing::RowsOf(*count.Run({}, {}).Cursor, 1).size();
  }

  SqlFixture db;
  TScriptRunner runner{db.directory()};
  TScriptEvents events;
  int before = 0;
  int after = 0;  // also after a failed statement the script goes on from
  std::vector<std::string> errors;
};

// The plug-in's kind of statement: one draw of LOTTO as the results service writes it.
std::string DownloadedInsert(int32_t id) {
  return "INSERT INTO LOTTO (id, [date], l1, l2, l3, l4, l5, l6) VALUES (" + std::to_string(id) +
         ", '2026-12-10', 3, 11, 19, 27, 35, 43);\r\n";
}

TEST_F(ScriptConfinementTest, RefusedStatementFailsBeforeAnyStatementRuns) {
  struct RefusedCase {
    const char* statement;  // the script's third statement, on its third line
    int32_t line;
    int32_t column;
    std::string message;
  };
  const std::string kind = " statements are not allowed in a confined script";
  const std::string select_into = "SELECT INTO statements are not allowed in a confined script";
  const std::string path = "Names with a path or a database are not allowed in a confined script";
  const RefusedCase cases[] = {
      {"EXPORT TABLE GAMES TO '/nonexistent-dir/games.txt'", 3, 1, "EXPORT TABLE" + kind},
      {"  import table GAMES FROM '/nonexistent-dir/games.txt'", 3, 3, "IMPORT TABLE" + kind},
      {"DROP TABLE GAMES", 3, 1, "DROP TABLE" + kind},
      {"ALTER TABLE GAMES DROP name", 3, 1, "ALTER TABLE" + kind},
      {"CREATE TABLE COPY (id INTEGER)", 3, 1, "CREATE TABLE" + kind},
      {"EMPTY TABLE GAMES", 3, 1, "EMPTY TABLE" + kind},
      {"RENAME TABLE GAMES TO G2", 3, 1, "RENAME TABLE" + kind},
      {"OPTIMIZE TABLE GAMES", 3, 1, "OPTIMIZE TABLE" + kind},
      {"VERIFY TABLE GAMES", 3, 1, "VERIFY TABLE" + kind},
      {"REPAIR TABLE GAMES", 3, 1, "REPAIR TABLE" + kind},
      {"UPGRADE TABLE GAMES", 3, 1, "UPGRADE TABLE" + kind},
      {"CREATE UNIQUE INDEX ByName ON GAMES (name)", 3, 1, "CREATE INDEX" + kind},
      {"/* tidy */ DROP INDEX GAMES.ByName", 3, 12, "DROP INDEX" + kind},
      {"SELECT * INTO COPY FROM LOTTO", 3, 10, select_into},
      {"(SELECT id\r\n INTO COPY FROM LOTTO)", 4, 2, select_into},
      {"SELECT id FROM other\\LOTTO", 3, 16, path + " (other\\LOTTO)"},
      {"SELECT id FROM \"other\" \\ LOTTO", 3, 16, path + " (\"other\" \\ LOTTO)"},
      {"INSERT INTO \"/tmp/x\" (id) VALUES (1)", 3, 13, path + " (\"/tmp/x\")"},
      {"DELETE FROM [db\\LOTTO]", 3, 13, path + " ([db\\LOTTO])"},
      {"UPDATE LOTTO SET l1 = 1\r\n  WHERE id IN (SELECT id FROM \"../LOTTO\")", 4, 31,
       path + " (\"../LOTTO\")"},
      {"SELECT l.id FROM LOTTO l JOIN \"..\" g ON g.id = l.id", 3, 31, path + " (\"..\")"},
      {"START TRANSACTION WITH LOTTO, \"/tmp/x\"", 3, 31, path + " (\"/tmp/x\")"},
      {"FROBNICATE LOTTO", 3, 1,
       "Expected SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, "
       "EXPORT, IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT but instead found "
       "FROBNICATE in SQL statement"},
  };
  int32_t id = 100;
  for (const RefusedCase& c : cases) {
    id += 2;
    const std::string script = "START TRANSACTION;\r\n" + DownloadedInsert(id) + c.statement +
                               ";\r\n" + DownloadedInsert(id + 1) + "COMMIT;\r\n";
    runner.SetText(script, true);
    const size_t rows = LottoRows();
    before = 0;
    after = 0;
    errors.clear();

    const std::optional<EVELTRAEngineError> error = RunError(Options(true));
    ASSERT_TRUE(error) << c.statement;
    EXPECT_EQ(error->EngineCode(), kErrSqlParse) << c.statement;
    EXPECT_EQ(error->ContextMessage(), c.message) << c.statement;
    EXPECT_EQ(error->ContextLine(), c.line) << c.statement;
    EXPECT_EQ(error->ContextColumn(), c.column) << c.statement;
    // Nothing ran: no event, no row, no transaction; the handler was not asked to go on.
    EXPECT_EQ(before, 0) << c.statement;
    EXPECT_EQ(after, 0) << c.statement;
    EXPECT_TRUE(errors.empty()) << c.statement;
    EXPECT_EQ(LottoRows(), rows) << c.statement;
    EXPECT_FALSE(db.directory().InTransaction()) << c.statement;

    // Without the switch the same script runs statement by statement: the refused statement is
    // attempted (and fails or not on its own account), and so is everything around it.
    EXPECT_FALSE(RunError(Options(false))) << c.statement;
    EXPECT_EQ(after, 5) << c.statement;
    for (const std::string& text : errors) {
      EXPECT_EQ(text.find("confined"), std::string::npos) << c.statement << ": " << text;
    }
    if (db.directory().InTransaction()) db.directory().Rollback();
  }
}

TEST_F(ScriptConfinementTest, AllowedStatementsRunConfined) {
  struct AllowedCase {
    std::string script;
    int statements;
    size_t rows_added;  // to LOTTO
  };
  std::string download = "START TRANSACTION;\r\n";
  for (int32_t id = 6540; id < 6550; ++id) download += DownloadedInsert(id);
  download += "COMMIT;\r\n";
  const AllowedCase cases[] = {
      // The plug-in's own script, and the same without a transaction.
      {download, 12, 10},
      {DownloadedInsert(7001) + DownloadedInsert(7002), 2, 2},
      // Paths, '\' and ".." only inside strings and comments; '/' as division.
      {"INSERT INTO LOTTO (id, [date], l1) VALUES (7003, '2026-12-10', 8 / 2); -- DROP TABLE x\r\n"
       "SELECT 'a/b\\c..d' AS s, l1 / 2 AS half FROM LOTTO /* EXPORT TABLE \"/tmp/x\" */;\r\n"
       "UPDATE LOTTO SET l2 = 1 WHERE id IN (SELECT g.id FROM GAMES g, LOTTO AS l"
       " WHERE g.id = l.id);\r\n"
       "START TRANSACTION WITH LOTTO; DELETE FROM LOTTO WHERE id = 7003; ROLLBACK;\r\n"
       "(SELECT id FROM LOTTO)",
       7, 1},
  };
  for (const AllowedCase& c : cases) {
    const size_t rows = LottoRows();
    before = 0;
    runner.SetText(c.script, true);
    runner.Run(Options(true), events);
    EXPECT_EQ(before, c.statements) << c.script;
    EXPECT_TRUE(errors.empty()) << c.script << ": " << errors.front();
    EXPECT_FALSE(db.directory().InTransaction()) << c.script;
    EXPECT_EQ(LottoRows(), rows + c.rows_added) << c.script;
  }
}

TEST_F(ScriptConfinementTest, ScriptWithoutStatementsPassesTheCheck) {
  for (const char* script : {"", " \r\n", "-- nothing\n;", "/* */ ;;"}) {
    EXPECT_NO_THROW(CheckConfinedScript(db.directory(), script)) << script;
  }
}

}  // namespace
}  // namespace veltra
