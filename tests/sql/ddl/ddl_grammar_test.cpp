// The grammars and the preparation of the DDL and maintenance statements: the forms they accept,
// and every error with its exact text, line and column (11949).
#include <gtest/gtest.h>

#include <string>

#include "sql/statements/grammar_cases.h"

namespace veltra {
namespace {

using testing::ExpectPrepareOutcome;
using testing::GrammarCase;

// Each case is the SQL, then the expected message, line and column; a form that must be accepted
// has an empty message. Lines and columns count from 1 and point at the offending token's first
// character: in the CHARCASE MIXED case, MIXED starts at column 40. An error at the end of the
// text points one past its last character, so Missing ) after CREATE TABLE t (a INTEGER, which is
// 25 characters long, is at column 26.
const GrammarCase kGrammarCases[] = {
    // Accepted forms.
    {"CREATE TABLE IF NOT EXISTS db\\t (a VARCHAR(20) DESCRIPTION 'x' NOT NULL UNIQUE DEFAULT "
     "'y' MIN 'a' MAX 'z' CHARCASE UPPER, b BLOB COMPRESS 5, c DECIMAL(10, 2) NULLABLE DEFAULT "
     "-1.5, d TIMESTAMP DEFAULT CURRENT_TIMESTAMP, CONSTRAINT pk UNIQUE NOCASE PRIMARY KEY (a "
     "DESC, RecordID ASCENDING) COMPRESS FULL TEXT INDEX (a) STOP WORDS 'a ' + 'the' SPACE CHARS "
     "' -' INCLUDE CHARS 'abc' DESCRIPTION 'd' INDEX PAGE SIZE 1024 BLOB BLOCK SIZE 1024 LOCALE "
     "CODE 0 ENCRYPTED WITH 'pw' USER MINOR VERSION 2 USER MAJOR VERSION 3 LAST AUTOINC 7);",
     ""},
    {"CREATE TABLE t (a INTEGER, PRIMARY KEY (a))", ""},
    {"CREATE TABLE t (a INTEGER, b MEMO, TEXT INDEX ())", ""},
    {"ALTER TABLE IF EXISTS nosuch ADD x INTEGER", ""},
    {"ALTER TABLE LOTTO ADD COLUMN IF NOT EXISTS x INTEGER DEFAULT 1 AT 2, REDEFINE COLUMN IF "
     "EXISTS l1 first SMALLINT AT 1 NOT NULL, DROP COLUMN IF EXISTS l6, DROP l5, REDEFINE l4 "
     "INTEGER, REDEFINE l3 [integer] DESCRIPTION 'renamed', DROP CONSTRAINT c PRIMARY KEY "
     "DESCRIPTION 'changed' USER MAJOR VERSION 2 NOBACKUP",
     ""},
    {"ALTER TABLE LOTTO REDEFINE CONSTRAINT p NOCASE PRIMARY KEY (l1, id) COMPRESS DUPBYTE", ""},
    {"CREATE UNIQUE NOCASE INDEX IF NOT EXISTS i ON db\\t (a DESC, b) COMPRESS TRAILBYTE", ""},
    {"DROP INDEX IF EXISTS t.PRIMARY", ""},
    {"DROP INDEX t", ""},
    {"OPTIMIZE TABLE IF EXISTS t ON ByL1 NOBACKUP", ""},
    {"REPAIR TABLE t FORCEINDEXREBUILD", ""},
    {"RENAME TABLE IF EXISTS db\\a TO b", ""},
    {"EXPORT TABLE IF EXISTS t EXCLUSIVE TO \"t.csv\" DELIMITER ';' WITH HEADERS COLUMNS (a, b) "
     "DATE 'dd/mm/yyyy' TIME 'hh:mm' DECIMAL ','",
     ""},
    {"IMPORT TABLE t FROM [t.csv] DELIMITER #9 DECIMAL ('x' || 'y')", ""},
    // Grammar errors.
    {"CREATE TABLE t (a VARCHAR(20) CHARCASE MIXED)",
     "Expected UPPER, LOWER, or NOCHANGE but instead found MIXED in CREATE TABLE SQL statement", 1,
     40},
    {"CREATE TABLE t (a INTEGER, PRIMARY KEY (a) COMPRESS SOME)",
     "Expected FULL, DUPBYTE, TRAILBYTE, or NONE but instead found SOME in CREATE TABLE SQL "
     "statement",
     1, 53},
    {"CREATE TABLE t (a INTEGER\n  USER MAJOR VERSION 1 USER PATCH VERSION 2)",
     "Expected MAJOR or MINOR but instead found PATCH in CREATE TABLE SQL statement", 2, 29},
    {"CREATE TABLE t (a INTEGER USER MAJOR VERSION 1 USER MAJOR VERSION 2)",
     "Expected MAJOR or MINOR but instead found MAJOR in CREATE TABLE SQL statement", 1, 53},
    {"ALTER TABLE LOTTO RENAME l1",
     "Expected ADD, DROP, or REDEFINE but instead found RENAME in ALTER TABLE SQL statement", 1,
     19},
    {"ALTER TABLE LOTTO ADD x INTEGER, l2",
     "Expected ADD, DROP, or REDEFINE but instead found l2 in ALTER TABLE SQL statement", 1, 34},
    {"CREATE TABLE t (a INTEGER DEFAULT x)",
     "Expected default expression but instead found x in CREATE TABLE SQL statement", 1, 35},
    {"CREATE TABLE t (a INTEGER MINIMUM (1))",
     "Expected minimum expression but instead found ( in CREATE TABLE SQL statement", 1, 35},
    {"CREATE TABLE t (a VARCHAR(2) MAX - 'x')",
     "Expected maximum expression but instead found 'x' in CREATE TABLE SQL statement", 1, 36},
    {"EXPORT TABLE LOTTO TO [x] DATE yyyy",
     "Expected date format string but instead found yyyy in EXPORT TABLE SQL statement", 1, 32},
    {"IMPORT TABLE LOTTO FROM [x] DATE 'yyyy' TIME hh",
     "Expected time format string but instead found hh in IMPORT TABLE SQL statement", 1, 46},
    {"CREATE TABLE t (a)",
     "Expected SQL data type but instead found ) in CREATE TABLE SQL statement", 1, 18},
    {"CREATE TABLE t (a CHAR(n))",
     "Expected Integer but instead found n in CREATE TABLE SQL statement", 1, 24},
    {"CREATE TABLE t (a INTEGER", "Missing ) in CREATE TABLE SQL statement", 1, 26},
    {"CREATE TABLE t (a INTEGER) x",
     "Expected end of statement but instead found x in CREATE TABLE SQL statement", 1, 28},
    {"EXPORT TABLE LOTTO TO [x] DELIMITER 1",
     "Expected String but instead found 1 in EXPORT TABLE SQL statement", 1, 37},
    {"EXPORT TABLE LOTTO TO [x] DECIMAL ''",
     "Expected character but instead found '' in EXPORT TABLE SQL statement", 1, 35},
    {"EXPORT TABLE LOTTO [x]", "Expected TO but instead found [x] in EXPORT TABLE SQL statement", 1,
     20},
    {"DROP INDEX LOTTO.", "Missing index name in DROP INDEX SQL statement", 1, 18},
    {"RENAME TABLE a b", "Expected TO but instead found b in RENAME TABLE SQL statement", 1, 16},
    {"CREATE UNIQUE TABLE t",
     "Expected INDEX but instead found TABLE in CREATE UNIQUE SQL "
     "statement",
     1, 15},
    // Binding errors.
    {"CREATE TABLE t (a INTEGER, b INTEGER, PRIMARY KEY (a, c))",
     "Expected column name but instead found c in CREATE TABLE SQL statement", 1, 55},
    {"CREATE TABLE t (a MEMO TEXT INDEX (b))",
     "Expected column name but instead found b in CREATE TABLE SQL statement", 1, 36},
    {"ALTER TABLE LOTTO ADD COLUMN c INTEGER AT 0",
     "AT column position must be greater than or equal to 1 in ALTER TABLE SQL statement", 1, 43},
    {"ALTER TABLE LOTTO REDEFINE l1 AT 0",
     "AT column position must be greater than or equal to 1 in ALTER TABLE SQL statement", 1, 34},
    {"ALTER TABLE LOTTO ADD ID INTEGER",
     "Duplicate ID column not allowed in ALTER TABLE SQL statement", 1, 23},
    {"ALTER TABLE LOTTO DROP l1, ADD x INTEGER, ADD X SMALLINT",
     "Duplicate X column not allowed in ALTER TABLE SQL statement", 1, 47},
    {"ALTER TABLE LOTTO REDEFINE l1 l2",
     "Duplicate l2 column not allowed in ALTER TABLE SQL statement", 1, 31},
    {"ALTER TABLE LOTTO DROP nosuch",
     "Expected column name but instead found nosuch in ALTER TABLE SQL statement", 1, 24},
    {"ALTER TABLE LOTTO DROP l1, REDEFINE l1 INTEGER",
     "Expected column name but instead found l1 in ALTER TABLE SQL statement", 1, 37},
    {"ALTER TABLE LOTTO ADD PRIMARY KEY (l2)",
     "Cannot REDEFINE an existing primary index using the ADD keyword in ALTER TABLE SQL "
     "statement",
     1, 23},
    {"ALTER TABLE LOTTO DROP PRIMARY KEY, ADD CONSTRAINT p PRIMARY KEY (l9)",
     "Expected column name but instead found l9 in ALTER TABLE SQL statement", 1, 67},
};

class DdlGrammar : public ::testing::TestWithParam<GrammarCase> {};

// The binding errors check names against LOTTO's columns. Duplicates are found regardless of case:
// ADD ID meets id, and ADD X meets the x just added. A column dropped earlier in the same ALTER,
// like l1, can no longer be redefined. AT 0 is rejected for both ADD and REDEFINE, since positions
// start at 1.
TEST_P(DdlGrammar, AcceptsItsFormsAndPlacesEachError) { ExpectPrepareOutcome(GetParam()); }

// One test runs for each element of kGrammarCases. ADD PRIMARY KEY is refused while LOTTO still
// has its primary index. After DROP PRIMARY KEY the ADD passes that check, and its key is then
// checked against the columns, failing on l9 at column 67.
INSTANTIATE_TEST_SUITE_P(Cases, DdlGrammar, ::testing::ValuesIn(kGrammarCases));

}  // namespace
}  // namespace veltra
