// Creating a table and reading its definition back; deleting and renaming it, within one process.
#include <gtest/gtest.h>

#include "core/engine_error.h"
#include "core/error_codes.h"
#include "support/engine_error_code.h"
#include "tables/maintenance/table_files_fixture.h"

namespace veltra::testing {
namespace {

// Compares the definition part by part rather than as a whole, so a failing check names the part
// that differs, including the encryption flag and the password.
void ExpectSameStructure(const TTableDefinition& read, const TTableDefinition& expected) {
  EXPECT_EQ(read.fields, expected.fields);
  EXPECT_EQ(read.primary, expected.primary);
  EXPECT_EQ(read.secondaries, expected.secondaries);
  EXPECT_EQ(read.text_index, expected.text_index);
  EXPECT_EQ(read.text_parameters, expected.text_parameters);
  EXPECT_EQ(read.index_page_size, expected.index_page_size);
  EXPECT_EQ(read.blob_block_size, expected.blob_block_size);
  EXPECT_EQ(read.locale, expected.locale);
  EXPECT_EQ(read.description, expected.description);
  EXPECT_EQ(read.user_major_version, expected.user_major_version);
  EXPECT_EQ(read.user_minor_version, expected.user_minor_version);
  EXPECT_EQ(read.encrypted, expected.encrypted);
  EXPECT_EQ(read.password, expected.password);
  EXPECT_EQ(read.last_autoinc, expected.last_autoinc);
}

using TableCreateTest = TableFilesTest;

TEST_F(TableCreateTest, ReadDefinitionGivesBackWhatCreateMade) {
  // Runs once plain and once encrypted, each under its own table name so the second pass never
  // meets the first pass's files.
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "plain");
    const std::string name = encrypted ? "secret" : "draws";
    TTableDefinition made = DrawDefinition();
    made.encrypted = encrypted;
    made.password = encrypted ? "s3cret" : "";
    auto cursor = Cursor(name, {.exclusive = true});
    CreateTable(*cursor, made);
    // CreateTable leaves the cursor closed, so it has to be opened before the definition can be
    // read back.
    EXPECT_FALSE(cursor->opened());

    // The expectation goes through the same validation as a created table, so anything that
    // validation may set in it is part of what the read definition is compared with.
    TTableDefinition expected = made;
    ValidateTableDefinition(session_.engine, name, expected);
    cursor->OpenCursor();
    const TTableDefinition read = ReadTableDefinition(*cursor);
    ExpectSameStructure(read, expected);
    cursor->CloseCursor();

    // A table made from what was read has the same structure again.
    CreateTable(*Cursor(name + "2", {.exclusive = true}), read);
    auto copy = Cursor(name + "2");
    copy->OpenCursor();
    ExpectSameStructure(ReadTableDefinition(*copy), expected);
  }
}

TEST_F(TableCreateTest, TheNewTableKeepsItsOptionsAndConstraints) {
  Create("draws", DrawDefinition());
  auto cursor = Cursor("draws", {.exclusive = true});
  cursor->OpenCursor();
  // Only Name and Game are given; Id, Stake and Drawn are left to the table.
  InsertRow(*cursor, "ann", 3);
  // The auto-increment continues from the stored last value; the name takes its upper case.
  std::array<uint8_t, 64> value{};
  ASSERT_FALSE(cursor->GetField(kDrawId, cursor->CurrentRecord(), value));
  // The stored last auto-increment value is 41, so the first record gets 41 + 1 = 42, read as a
  // four-byte little-endian integer.
  EXPECT_EQ(LoadU32Le(value.data()), 42u);
  cursor->GetField(kDrawName, cursor->CurrentRecord(), value);
  // Name is upper case by definition, so "ann" is stored as "ANN".
  EXPECT_STREQ(reinterpret_cast<const char*>(value.data()), "ANN");
  // Game has a maximum of 16, so 17 is refused.
  EXPECT_EQ(CodeRaisedBy([&] { InsertRow(*cursor, "bob", 17); }), kErrAboveMaximum);
  // "Ann" becomes "ANN", and game 4 differs from 3, so the primary key (Game, Name) is new; the
  // clash comes from the unique ByName index.
  EXPECT_EQ(CodeRaisedBy([&] { InsertRow(*cursor, "Ann", 4); }), kErrDuplicateKey);
}

TEST_F(TableCreateTest, AnExistingTableIsReplacedOnlyWhenAsked) {
  Create("draws", SmallDefinition());
  Insert("draws", {{"ann", 1}});
  try {
    // Without the overwrite flag an existing table is refused, and the message names the table.
    Create("draws", DrawDefinition());
    ADD_FAILURE() << "created over an existing table";
  } catch (const EVELTRAEngineError& error) {
    EXPECT_EQ(error.EngineCode(), kErrTableExists);
    EXPECT_NE(std::string(error.what()).find("The table 'draws' already exists"),
              std::string::npos);
  }
  EXPECT_EQ(Names("draws"), std::vector<std::string>{"ann"});

  // An invalid replacement is refused before the existing table is touched.
  TTableDefinition invalid = DrawDefinition();
  // A string field of size 0 fails the structure check even with overwrite set, and the "ann"
  // record stays.
  invalid.fields[0].size = 0;
  EXPECT_EQ(CodeRaisedBy([&] { Create("draws", invalid, true); }), kErrInvalidFieldDefinition);
  EXPECT_EQ(Names("draws"), std::vector<std::string>{"ann"});

  // With overwrite set and a valid definition, the old table is replaced by an empty one with all
  // seven fields.
  Create("draws", DrawDefinition(), true);
  EXPECT_TRUE(Names("draws").empty());
  auto cursor = Cursor("draws");
  cursor->OpenCursor();
  EXPECT_EQ(cursor->FieldCount(), DrawDefinition().fields.size());
}

TEST_F(TableCreateTest, TheCursorMustBeClosedExclusiveAndWritable) {
  Create("draws", SmallDefinition());
  struct Precondition {
    const char* title;
    TCursorOptions options;
    bool open;
    TEngineCode code;
  };
  // In each case exactly one precondition is broken: the open case uses an exclusive cursor, the
  // shared case a closed one, and the read-only case is exclusive but not writable.
  for (const Precondition& p : {
           Precondition{"open", {.exclusive = true}, true, kErrTableInUse},
           Precondition{"shared", {}, false, kErrExclusiveRequired},
           Precondition{
               "read only", {.exclusive = true, .read_only = true}, false, kErrAccessDenied},
       }) {
    auto cursor = Cursor("draws", p.options);
    if (p.open) cursor->OpenCursor();
    EXPECT_EQ(CodeRaisedBy([&] { CreateTable(*cursor, SmallDefinition(), true); }), p.code)
        << p.title;
  }
}

TEST_F(TableCreateTest, AFailureLeavesNoFilesBehind) {
  // Passes the structure check; the index file then refuses an encrypted page size that is not
  // a multiple of the cipher's unit, after the data file was made.
  TTableDefinition definition = SmallDefinition();
  definition.index_page_size = 1028;
  definition.encrypted = true;
  definition.password = "pw";
  EXPECT_EQ(CodeRaisedBy([&] { Create("draws", definition); }), kErrBlobFieldLimits);
  // No file starting with "draws" remains, so the data file made before the failure was removed as
  // well.
  EXPECT_TRUE(FilesOf("draws").empty());
}

TEST_F(TableCreateTest, ATableHeldOpenBySessionCannotBeReplaced) {
  Create("draws", SmallDefinition());
  auto reader = Cursor("draws");
  reader->OpenCursor();
  // A cursor of the same session holding the table open blocks replacing it; once it is closed,
  // replacing works.
  EXPECT_EQ(CodeRaisedBy([&] { Create("draws", SmallDefinition(), true); }), kErrAccessDenied);
  reader->CloseCursor();
  EXPECT_NO_THROW(Create("draws", SmallDefinition(), true));
}

using TableDeleteRenameTest = TableFilesTest;

TEST_F(TableDeleteRenameTest, DeleteRemovesEveryFile) {
  Create("draws", DrawDefinition());
  Create("other", SmallDefinition());
  // The draw table has three files because its memo field needs a BLOB file, while the small table
  // has two; the prefix "draws" does not match "other".
  ASSERT_EQ(FilesOf("draws").size(), 3u);
  DeleteTable(*Cursor("draws"));
  EXPECT_TRUE(FilesOf("draws").empty());
  EXPECT_EQ(FilesOf("other").size(), 2u);
  // A second delete finds nothing to remove.
  EXPECT_EQ(CodeRaisedBy([&] { DeleteTable(*Cursor("draws")); }), kErrTableNotFound);
}

TEST_F(TableDeleteRenameTest, RenameMovesTheTableWithItsRecords) {
  Create("draws", DrawDefinition());
  Insert("draws", {{"ann", 1}, {"bob", 2}});
  RenameTable(*Cursor("draws"), "archive");
  EXPECT_TRUE(FilesOf("draws").empty());
  EXPECT_EQ(FilesOf("archive").size(), 3u);
  // The names come back upper case because the Name field stored them that way.
  EXPECT_EQ(Names("archive"), (std::vector<std::string>{"ANN", "BOB"}));

  Create("draws", SmallDefinition());
  try {
    // "ARCHIVE" differs from "archive" only in case and still counts as an existing table; the
    // error keeps the name as it was given.
    RenameTable(*Cursor("draws"), "ARCHIVE");
    ADD_FAILURE() << "renamed onto an existing table";
  } catch (const EVELTRAEngineError& error) {
    EXPECT_EQ(error.EngineCode(), kErrTableExists);
    EXPECT_EQ(error.ContextTable(), "ARCHIVE");
  }
  EXPECT_EQ(Names("archive"), (std::vector<std::string>{"ANN", "BOB"}));
}

// A table in use stays as it is, whether this cursor, another cursor of the session or a
// transaction uses it; a table the directory only keeps open is released.
TEST_F(TableDeleteRenameTest, ATableInUseInThisProcessIsRefused) {
  Create("draws", SmallDefinition());
  {
    auto cursor = Cursor("draws");
    cursor->OpenCursor();
    // Through the open cursor itself the refusal is "in use", while a fresh cursor on the same
    // table is denied access.
    EXPECT_EQ(CodeRaisedBy([&] { DeleteTable(*cursor); }), kErrTableInUse);
    EXPECT_EQ(CodeRaisedBy([&] { DeleteTable(*Cursor("draws")); }), kErrAccessDenied);
    EXPECT_EQ(CodeRaisedBy([&] { RenameTable(*Cursor("draws"), "moved"); }), kErrAccessDenied);
  }
  {
    // A cursor of a second session in this process blocks delete and rename in the same way.
    TableSession other(dir_.path());
    auto cursor = Cursor("draws", {}, &other);
    cursor->OpenCursor();
    EXPECT_EQ(CodeRaisedBy([&] { DeleteTable(*Cursor("draws")); }), kErrAccessDenied);
    EXPECT_EQ(CodeRaisedBy([&] { RenameTable(*Cursor("draws"), "moved"); }), kErrAccessDenied);
  }
  // Both refusals left the table's two files in place.
  EXPECT_EQ(FilesOf("draws").size(), 2u);

  TableSession keeping(dir_.path());
  TDataSession kept_session(keeping.engine);
  kept_session.SetTableFactory(&keeping.factory);
  TDataDirectory& kept = kept_session.OpenDirectory("Kept", dir_.path(), true);
  {
    TDataCursor cursor(kept);
    cursor.SetTableName("draws");
    cursor.OpenCursor();
  }
  // The cursor has been closed and destroyed, yet the directory still holds the table by its data
  // file name.
  ASSERT_NE(kept.HeldTable("draws.dat"), nullptr);
  TDataCursor cursor(kept);
  cursor.SetTableName("draws");
  // A table that is only held, with no cursor open on it, is released by the rename rather than
  // refusing it.
  RenameTable(cursor, "moved");
  EXPECT_EQ(kept.HeldTable("draws.dat"), nullptr);
  EXPECT_EQ(FilesOf("moved").size(), 2u);
}

}  // namespace
}  // namespace veltra::testing
