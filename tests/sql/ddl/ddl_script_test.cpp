// DDL statements in a script beside the statements that read and change the same table: the
// statement before keeps its table open until the next one is prepared, and a DDL statement still
// finds the table free when it runs, also in a database that keeps its tables open once used.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ddl_test_support.h"
#include "sql/statements/script_runner.h"
#include "tables/sessions/data_directory.h"

namespace veltra {
namespace {

using testing::FieldNames;
using testing::RecordCount;
using testing::SqlFixture;
using testing::StoredDefinition;

struct ScriptCase {
  std::string script;
  int32_t rows;                     // the script's affected rows
  std::vector<std::string> fields;  // LOTTO's fields afterwards; empty when it is gone
  uint32_t records = 0;
};

void PrintTo(const ScriptCase& c, std::ostream* out) { *out << c.script; }

const ScriptCase kScriptCases[] = {
    {"INSERT INTO LOTTO (id, l1) VALUES (4, 9); ALTER TABLE LOTTO DROP l6; "
     "SELECT * FROM LOTTO WHERE id > 1",
     1 + 3,
     {"id", "date", "l1", "l2", "l3", "l4", "l5"},
     4},
    {"SELECT * FROM LOTTO; DROP TABLE LOTTO", 3, {}},
    {"UPDATE LOTTO SET l1 = 2; OPTIMIZE TABLE LOTTO NOBACKUP; DELETE FROM LOTTO WHERE id = 1; "
     "CREATE INDEX ByL2 ON LOTTO (l2); VERIFY TABLE LOTTO; RENAME TABLE LOTTO TO Draws2; "
     "RENAME TABLE Draws2 TO LOTTO",
     3 + 3 + 1,
     {"id", "date", "l1", "l2", "l3", "l4", "l5", "l6"},
     2},
    {"START TRANSACTION; INSERT INTO LOTTO (id) VALUES (5); ALTER TABLE LOTTO ADD x INTEGER; "
     "SELECT x FROM LOTTO",
     1 + 4,
     {"id", "date", "l1", "l2", "l3", "l4", "l5", "l6", "x"},
     4},
};

// Runs `c` in `directory` and reads the outcome back through it.
void RunAndCheck(const ScriptCase& c, TDataDirectory& directory) {
  {
    TScriptRunner runner(directory);
    runner.SetText(c.script, false);
    const TScriptResult result = runner.Run({}, {});
    EXPECT_EQ(result.AffectedRows, c.rows);
  }
  if (c.fields.empty()) {
    EXPECT_FALSE(directory.TableExists("LOTTO", false, false));
    return;
  }
  EXPECT_EQ(FieldNames(StoredDefinition(directory, "LOTTO")), c.fields);
  EXPECT_EQ(RecordCount(directory, "LOTTO"), c.records);
}

class DdlScript : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(DdlScript, RunsBesideStatementsOnTheSameTable) {
  SqlFixture db;
  RunAndCheck(GetParam(), db.directory());
}

// A database that keeps its tables open holds a table's files open after its last cursor closed:
// a structure change must not leave it reading the files replaced.
TEST_P(DdlScript, RunsInADatabaseThatKeepsItsTablesOpen) {
  SqlFixture db;
  testing::TableSession other(db.path());
  other.session.ReleaseDirectory(*other.directory);
  TDataDirectory& kept = other.session.OpenDirectory("Kept", db.path(), true);
  ASSERT_TRUE(kept.keep_tables_open());
  RunAndCheck(GetParam(), kept);
  other.session.ReleaseDirectory(kept);
}

INSTANTIATE_TEST_SUITE_P(Cases, DdlScript, ::testing::ValuesIn(kScriptCases));

}  // namespace
}  // namespace veltra
