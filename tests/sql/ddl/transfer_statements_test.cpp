// EXPORT TABLE and IMPORT TABLE through SQL: the file in the table's database, the options
// reaching the file, the rows reported, and a round trip into a table of the same columns.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/error_codes.h"
#include "ddl_test_support.h"
#include "sql/statements/statement_test_support.h"

namespace veltra {
namespace {

using testing::ErrorRaisedBy;
using testing::RecordCount;
using testing::RunDdl;
using testing::SqlFixture;

// Reads the whole file in binary mode, so the CRLF line ends stay as written and the round trip
// below compares the bytes exactly.
std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(TransferStatements, ExportThenImportRoundTrips) {
  SqlFixture db;
  std::vector<int32_t> progress;
  TStatementCallbacks callbacks;
  // Collects each reported percent; the export must report at least once and its last report must
  // be 100.
  callbacks.StepProgress = [&](int32_t percent) { progress.push_back(percent); };
  // Exports three of LOTTO's columns with a header line and ';' between values; all 3 records are
  // reported as affected.
  EXPECT_EQ(RunDdl(db.directory(),
                   "EXPORT TABLE LOTTO TO [lotto.csv] DELIMITER ';' WITH HEADERS COLUMNS (id, "
                   "[date], l1) DATE 'dd/mm/yyyy'",
                   callbacks),
            3);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  const std::string exported = FileText(db.path() + "/lotto.csv");
  EXPECT_TRUE(exported.starts_with("id;date;l1\r\n1;")) << exported;

  // Copy has the exported columns in the same order, so the header names line up with it on
  // import.
  RunDdl(db.directory(), "CREATE TABLE Copy (id INTEGER, [date] DATE, l1 SMALLINT)");
  EXPECT_EQ(RunDdl(db.directory(),
                   "IMPORT TABLE Copy EXCLUSIVE FROM [lotto.csv] DELIMITER ';' WITH HEADERS "
                   "DATE 'dd/mm/yyyy'"),
            3);
  EXPECT_EQ(RecordCount(db.directory(), "Copy"), 3u);
  // Copy holds only those three columns, so exporting it whole with the same options must
  // reproduce the first file exactly; here the file name is written in double quotes instead of
  // brackets.
  RunDdl(db.directory(),
         "EXPORT TABLE Copy TO \"again.csv\" DELIMITER ';' WITH HEADERS DATE 'dd/mm/yyyy'");
  EXPECT_EQ(FileText(db.path() + "/again.csv"), exported);
}

TEST(TransferStatements, ColumnsMustBeTheTables) {
  SqlFixture db;
  const auto error = ErrorRaisedBy(
      [&] { RunDdl(db.directory(), "EXPORT TABLE LOTTO TO [x.csv] COLUMNS (id, x)"); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->EngineCode(), kErrSqlParse);
  EXPECT_EQ(error->ContextMessage(),
            "Expected column name but instead found x in EXPORT TABLE SQL statement");
  // The position is that of x, the 44th character of the statement when counting from 1.
  EXPECT_EQ(error->ContextColumn(), 44);
}

}  // namespace
}  // namespace veltra
