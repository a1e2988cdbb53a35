// CREATE TABLE through SQL: every column attribute, the indexes in the order they are written,
// the full-text index and its parameters, the table options and the encryption, read back from
// the created files; IF NOT EXISTS.
#include <gtest/gtest.h>

#include <string>

#include "core/error_codes.h"
#include "ddl_test_support.h"
#include "sql/statements/statement_test_support.h"
#include "tables/sessions/data_session.h"

namespace veltra {
namespace {

using testing::ErrorRaisedBy;
using testing::KeyFields;
using testing::RunDdl;
using testing::SqlFixture;
using testing::StoredDefinition;
using D = TDataType;
using S = TDataSubType;

// Expected attributes of one column, as read back from the created table. The defaults describe a
// column with nothing written: no sub type, size, decimals or compression, not required, case as
// entered and empty texts. Each case therefore sets only what its SQL names.
struct ColumnCase {
  std::string column;  // one column definition
  D type;
  S sub_type = S::dsNone;
  uint16_t size = 0;
  uint8_t decimals = 0;
  bool required = false;
  TCharacterCase character_case = TCharacterCase::ccAsEntered;
  std::string default_value = {};
  std::string minimum = {};
  std::string maximum = {};
  std::string description = {};
  uint8_t compression = 0;
};

// Names a failing case by its column text in gtest's output.
void PrintTo(const ColumnCase& c, std::ostream* out) { *out << c.column; }

// DECIMAL(12, 2) keeps only its 2 decimals and leaves size at 0. GUID becomes a string of
// kGuidStringSize. AUTOINC and INTEGER IDENTITY give the same auto-increment integer. MIN/MINIMUM
// and MAX/MAXIMUM are synonyms, and CHARCASE NOCHANGE stores as-entered. Defaults and limits are
// stored as text, so 'x' loses its quotes while +10 and CURRENT_TIMESTAMP stay as written.
const ColumnCase kColumnCases[] = {
    {.column = "a VARCHAR(20) DEFAULT 'x' CHARCASE UPPER",
     .type = D::dtString,
     .size = 20,
     .character_case = TCharacterCase::ccUpper,
     .default_value = "x"},
    {.column = "a CHAR(3) DESCRIPTION 'three' NOT NULL CHARCASE LOWER",
     .type = D::dtString,
     .sub_type = S::dsFixed,
     .size = 3,
     .required = true,
     .character_case = TCharacterCase::ccLower,
     .description = "three"},
    {.column = "a INTEGER NULLABLE DEFAULT 0 MIN -5 MAXIMUM +10",
     .type = D::dtInteger,
     .default_value = "0",
     .minimum = "-5",
     .maximum = "+10"},
    {.column = "a DECIMAL(12, 2) DEFAULT -1.25 MINIMUM -100 MAX 100.5",
     .type = D::dtBcd,
     .decimals = 2,
     .default_value = "-1.25",
     .minimum = "-100",
     .maximum = "100.5"},
    {.column = "a GUID", .type = D::dtString, .sub_type = S::dsGuid, .size = kGuidStringSize},
    {.column = "a AUTOINC", .type = D::dtInteger, .sub_type = S::dsAutoInc},
    {.column = "a INTEGER IDENTITY", .type = D::dtInteger, .sub_type = S::dsAutoInc},
    {.column = "a MEMO COMPRESS 6", .type = D::dtBlob, .sub_type = S::dsMemo, .compression = 6},
    {.column = "a TIMESTAMP DEFAULT CURRENT_TIMESTAMP",
     .type = D::dtTimestamp,
     .default_value = "CURRENT_TIMESTAMP"},
    {.column = "a BOOLEAN NOT NULL DEFAULT FALSE",
     .type = D::dtBoolean,
     .required = true,
     .default_value = "FALSE"},
    {.column = "a VARBYTES(8)", .type = D::dtVarBytes, .size = 8},
    {.column = "a WIDECHAR(4) CHARCASE NOCHANGE",
     .type = D::dtString,
     .sub_type = S::dsWide,
     .size = 4},
};

class CreateTableColumn : public ::testing::TestWithParam<ColumnCase> {};

// Creates t with the one column and reads its definition back from the created files, so each
// check covers both the writing and the reading.
TEST_P(CreateTableColumn, StoresEveryAttributeWritten) {
  const ColumnCase& c = GetParam();
  SqlFixture db;
  RunDdl(db.directory(), "CREATE TABLE t (" + c.column + ")");
  const TTableDefinition stored = StoredDefinition(db.directory(), "t");
  ASSERT_EQ(stored.fields.size(), 1u);
  const TFieldDefinition& field = stored.fields[0];
  EXPECT_EQ(field.name, "a");
  EXPECT_EQ(field.data_type, CodeOf(c.type));
  EXPECT_EQ(field.sub_type, CodeOf(c.sub_type));
  EXPECT_EQ(field.size, c.size);
  EXPECT_EQ(field.decimals, c.decimals);
  EXPECT_EQ(field.required, c.required);
  EXPECT_EQ(field.character_case, static_cast<uint8_t>(c.character_case));
  EXPECT_EQ(field.default_value, c.default_value);
  EXPECT_EQ(field.minimum, c.minimum);
  EXPECT_EQ(field.maximum, c.maximum);
  EXPECT_EQ(field.description, c.description);
  EXPECT_EQ(field.compression, c.compression);
}

INSTANTIATE_TEST_SUITE_P(Cases, CreateTableColumn, ::testing::ValuesIn(kColumnCases));

// a's UNIQUE is written first, so a becomes the primary (key {1}, unique). The pk constraint,
// although written PRIMARY KEY, lands in secondaries. Its key {2, -1, 3} is b, RecordID as -1, and
// c. DESC marks only b's slot in descending_fields, so the index as a whole is not descending, and
// without UNIQUE it is not unique.
TEST(CreateTable, ColumnKeysComeFirstAndTheFirstIndexIsThePrimary) {
  SqlFixture db;
  RunDdl(db.directory(),
         "CREATE TABLE t (a INTEGER UNIQUE, b VARCHAR(10), c SMALLINT, "
         "CONSTRAINT pk NOCASE PRIMARY KEY (b DESC, RecordID, c) COMPRESS FULL)");
  const TTableDefinition stored = StoredDefinition(db.directory(), "t");
  ASSERT_TRUE(stored.primary);
  EXPECT_EQ(KeyFields(*stored.primary), (std::vector<int16_t>{1}));
  EXPECT_TRUE(stored.primary->unique);
  ASSERT_EQ(stored.secondaries.size(), 1u);
  const TIndexDefinition& table_key = stored.secondaries[0];
  EXPECT_EQ(table_key.name, "pk");
  EXPECT_EQ(KeyFields(table_key), (std::vector<int16_t>{2, -1, 3}));
  EXPECT_EQ(table_key.descending_fields[0], 1);
  EXPECT_EQ(table_key.descending_fields[1], 0);
  EXPECT_FALSE(table_key.descending);
  EXPECT_FALSE(table_key.unique);
  EXPECT_TRUE(table_key.case_insensitive);
  EXPECT_EQ(table_key.compression, static_cast<uint8_t>(TKeyCompression::kcFull));

  // A column's PRIMARY KEY after another column's key is a secondary index without a name.
  const auto error = ErrorRaisedBy(
      [&] { RunDdl(db.directory(), "CREATE TABLE u (a INTEGER UNIQUE, b INTEGER PRIMARY KEY)"); });
  // ErrorRaisedBy yields an empty optional when nothing is thrown, so this ASSERT guards the
  // error-> dereference below.
  ASSERT_TRUE(error);
  EXPECT_EQ(error->EngineCode(), kErrInvalidIndexName);
}

// The shape of the game tables a downloaded script creates.
TEST(CreateTable, GameTableOfADownloadedScript) {
  // The square brackets quote date and are not part of the stored name, and the trailing semicolon
  // is accepted. id's PRIMARY KEY is the only index, so it becomes the unique primary and no
  // secondaries remain.
  SqlFixture db;
  RunDdl(db.directory(),
         "CREATE TABLE IF NOT EXISTS KENO (id INTEGER NOT NULL PRIMARY KEY, [date] TIMESTAMP NOT "
         "NULL, l1 SMALLINT, l2 SMALLINT);");
  const TTableDefinition stored = StoredDefinition(db.directory(), "KENO");
  EXPECT_EQ(testing::FieldNames(stored), (std::vector<std::string>{"id", "date", "l1", "l2"}));
  EXPECT_TRUE(stored.fields[0].required);
  EXPECT_EQ(stored.fields[1].data_type, CodeOf(D::dtTimestamp));
  ASSERT_TRUE(stored.primary);
  EXPECT_TRUE(stored.primary->unique);
  EXPECT_EQ(KeyFields(*stored.primary), (std::vector<int16_t>{1}));
  EXPECT_TRUE(stored.secondaries.empty());
}

// Code's UNIQUE comes after a's PRIMARY KEY, so it becomes a unique secondary on field 2, named
// after the column with its case kept.
TEST(CreateTable, UniqueColumnKeyIsNamedAfterItsColumn) {
  SqlFixture db;
  RunDdl(db.directory(), "CREATE TABLE t (a INTEGER PRIMARY KEY, Code VARCHAR(4) UNIQUE)");
  const TTableDefinition stored = StoredDefinition(db.directory(), "t");
  ASSERT_EQ(stored.secondaries.size(), 1u);
  EXPECT_EQ(stored.secondaries[0].name, "Code");
  EXPECT_TRUE(stored.secondaries[0].unique);
  EXPECT_EQ(KeyFields(stored.secondaries[0]), (std::vector<int16_t>{2}));
}

// The expressions are evaluated when parsed. 'the ' + ' a' becomes one string that is split on
// spaces into two stop words, and ' ' || ';' gives the two space characters. The text index keeps
// the written field order, n then a, so {2, 1}. Include characters are not written and stay at the
// default.
TEST(CreateTable, TextIndexTakesItsParametersEvaluatedWhenParsed) {
  SqlFixture db;
  RunDdl(db.directory(),
         "CREATE TABLE t (a VARCHAR(10), n MEMO, TEXT INDEX (n, a) STOP WORDS 'the ' + ' a' "
         "SPACE CHARS ' ' || ';')");
  const TTableDefinition stored = StoredDefinition(db.directory(), "t");
  ASSERT_TRUE(stored.text_index);
  EXPECT_EQ(KeyFields(*stored.text_index), (std::vector<int16_t>{2, 1}));
  ASSERT_TRUE(stored.text_parameters);
  EXPECT_EQ(stored.text_parameters->StopWords(), (std::vector<std::string>{"the", "a"}));
  // Starts from an empty set, so only the two written characters end up in it.
  TCharacterSet spaces{};
  AddToCharacterSet(spaces, ' ');
  AddToCharacterSet(spaces, ';');
  EXPECT_EQ(stored.text_parameters->SpaceCharacters(), spaces);
  EXPECT_EQ(stored.text_parameters->IncludeCharacters(), TFullTextParameters().IncludeCharacters());
}

// USER MINOR comes before MAJOR here, so either order is accepted. The options that are not
// written, encryption and a text index, stay off.
TEST(CreateTable, StoresTheTableOptions) {
  SqlFixture db;
  RunDdl(db.directory(),
         "CREATE TABLE t (a INTEGER, DESCRIPTION 'draws' INDEX PAGE SIZE 2048 BLOB BLOCK SIZE "
         "1024 USER MINOR VERSION 4 USER MAJOR VERSION 3 LAST AUTOINC 99)");
  const TTableDefinition stored = StoredDefinition(db.directory(), "t");
  EXPECT_EQ(stored.description, "draws");
  EXPECT_EQ(stored.index_page_size, 2048u);
  EXPECT_EQ(stored.blob_block_size, 1024u);
  EXPECT_EQ(stored.user_major_version, 3);
  EXPECT_EQ(stored.user_minor_version, 4);
  EXPECT_EQ(stored.last_autoinc, 99);
  EXPECT_FALSE(stored.encrypted);
  EXPECT_FALSE(stored.text_index);
}

TEST(CreateTable, EncryptedWithPasswordNeedsItToOpen) {
  SqlFixture db;
  RunDdl(db.directory(), "CREATE TABLE t (a INTEGER, ENCRYPTED WITH 'secret')");
  // The session gets the password before the definition is read back, because the encrypted table
  // needs it to open.
  db.directory().session().AddPassword("secret");
  const TTableDefinition stored = StoredDefinition(db.directory(), "t");
  EXPECT_TRUE(stored.encrypted);
  EXPECT_EQ(stored.password, "secret");
}

TEST(CreateTable, IfNotExistsLeavesAnExistingTableAlone) {
  SqlFixture db;
  // Counting LOTTO's fields before and after shows that IF NOT EXISTS left the table as it was,
  // rather than replacing it with the one-column definition. Without IF NOT EXISTS, the same
  // statement fails with kErrTableExists.
  const size_t lotto_fields = StoredDefinition(db.directory(), "LOTTO").fields.size();
  RunDdl(db.directory(), "CREATE TABLE IF NOT EXISTS LOTTO (a INTEGER)");
  EXPECT_EQ(StoredDefinition(db.directory(), "LOTTO").fields.size(), lotto_fields);
  const auto error =
      ErrorRaisedBy([&] { RunDdl(db.directory(), "CREATE TABLE LOTTO (a INTEGER)"); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->EngineCode(), kErrTableExists);
}

}  // namespace
}  // namespace veltra
