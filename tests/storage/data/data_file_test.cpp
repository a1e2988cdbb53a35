// The data file's behaviour: the open checks and their codes, verify and repair with their
// messages, the free chain and its damage, emptying, encryption, and a real engine file written
// and read back.
#include "storage/data/data_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/data_engine.h"
#include "storage/data/data_file_test_support.h"
#include "storage/files/engine_file.h"
#include "support/engine_error_code.h"
#include "support/temp_dir.h"

namespace veltra {
namespace {

using testing::FakeDataOwner;
using testing::Field;
using testing::MemoryDataStorage;

using veltra::testing::CodeRaisedBy;

// Two fields: "Name" string(10) at 25 and "Game" integer at 37; record size 48.
std::vector<TFieldDefinition> TwoFields() {
  return {Field("Name", TDataType::dtString, 10), Field("Game", TDataType::dtInteger)};
}
// The file header fills the first 512 bytes, so the field definitions start here at 768 bytes
// each.
constexpr size_t kDefinitions = 512;
// With the two fields of TwoFields, the records begin after the header and both definitions, at
// 2,048.
constexpr size_t kRecords = 512 + 2 * 768;
// The two slots end at 42 (Name at 25 with its null indicator and 11 bytes, Game at 37 with its
// indicator and 4 bytes), rounded up to a multiple of 8.
constexpr size_t kRecordSize = 48;

class DataFileTest : public ::testing::Test {
 protected:
  // A table of `records` records whose "Game" field holds the record's number.
  void Build(uint32_t records, std::vector<TFieldDefinition> fields = TwoFields()) {
    TDataFile file(engine_, storage_, owner_);
    file.CreateHeader();
    file.SetTableProperties({.description = "draws"});
    file.SetFieldDefinitions(std::move(fields));
    // Record numbers start at 1, so each "Game" value equals the physical number of its record
    // until something is deleted or reused.
    for (uint32_t i = 1; i <= records; ++i) Insert(file, i);
    Flush(file);
  }
  static uint32_t Insert(TDataFile& file, uint32_t value) {
    std::vector<uint8_t> image(file.RecordSize(), 0);
    const TFieldDefinition& game = *file.DefinitionByName("Game").definition;
    // A slot starts with a null indicator byte; setting it to 1 marks the field as holding a
    // value, and the value follows it.
    image[game.offset] = 1;
    StoreInteger(image.data() + game.offset + 1, static_cast<int32_t>(value));
    return file.InsertRecord(image);
  }
  // Records go out first, then the header with its counts, then the definitions; a test that stops
  // before this leaves the storage as it was at the last flush.
  static void Flush(TDataFile& file) {
    file.WriteBack(false);
    file.WriteHeader(true);
    file.WriteDefinitions(false);
  }
  // Each call builds a fresh TDataFile over the same storage, so it reads only what was flushed;
  // the checked open is the default.
  std::unique_ptr<TDataFile> Open(bool check = true) {
    auto file = std::make_unique<TDataFile>(engine_, storage_, owner_);
    file->Open(check);
    return file;
  }
  static int32_t GameOf(TDataFile& file, uint32_t number) {
    BufferPin pin = file.GetRecord(number);
    const auto& record = static_cast<TRecord&>(*pin);
    // 38 is Game's slot at 37 plus its indicator byte, which holds only for the TwoFields layout.
    return LoadInteger(record.Bytes().data() + 38);
  }

  TDataEngine engine_;
  MemoryDataStorage storage_;
  FakeDataOwner owner_{engine_};
};

TEST_F(DataFileTest, RecordSizeFollowsTheSlots) {
  Build(0, {Field("Name", TDataType::dtString, 10)});
  EXPECT_EQ(Open()->RecordSize(), 40);  // 25 + 11 + 1 = 37, rounded to 40
  // No records yet: only the 512-byte header and the one 768-byte definition are on disk.
  EXPECT_EQ(storage_.bytes.size(), 512u + 768u);
}

// Each damage of a written table, and the code the open gives with and without the full check.
struct OpenCase {
  const char* what;
  std::function<void(MemoryDataStorage&)> damage;
  // The code raised by Open(true); 0 means the open succeeds.
  TEngineCode checked;
  // The code raised by Open(false), which still rejects damage that would make reading unsafe:
  // wrong version or signature, a truncated header, a slot outside the record, a wrong stored size
  // or a text length past its capacity.
  TEngineCode unchecked;
};

class OpenChecks : public DataFileTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenChecks, DamageGivesItsCode) {
  // Three records give the header counts and free-chain head something to be checked against.
  Build(3);
  GetParam().damage(storage_);
  EXPECT_EQ(CodeRaisedBy([&] { Open(true); }), GetParam().checked);
  EXPECT_EQ(CodeRaisedBy([&] { Open(false); }), GetParam().unchecked);
}

void PutU16(MemoryDataStorage& s, size_t offset, uint16_t value) {
  s.Put(offset, static_cast<uint8_t>(value));
  s.Put(offset + 1, static_cast<uint8_t>(value >> 8));
}

// Header offsets used below: 8 is the version byte, 9 to 24 the signature, 25 the free-chain head,
// 29 the next record number, 41 the record count (44 its top byte), 45 the record size, 47 the
// field count and 71 the description length. In a definition, +2 is the name length, +164 the
// type, +169 the stored size, +172 the offset, +176 the minimum text and +378 the default text.
INSTANTIATE_TEST_SUITE_P(
    DataFile, OpenChecks,
    ::testing::Values(
        OpenCase{"intact", [](MemoryDataStorage&) {}, 0, 0},
        OpenCase{"older version", [](MemoryDataStorage& s) { s.Put(8, 5); }, kErrTableVersion,
                 kErrTableVersion},
        OpenCase{"unknown version", [](MemoryDataStorage& s) { s.Put(8, 7); }, kErrInvalidTableFile,
                 kErrInvalidTableFile},
        OpenCase{"signature", [](MemoryDataStorage& s) { s.Put(12, s.At(12) ^ 1); },
                 kErrInvalidTableFile, kErrInvalidTableFile},
        OpenCase{"field count above 1024", [](MemoryDataStorage& s) { PutU16(s, 47, 1025); },
                 kErrHeaderCorrupt, kErrHeaderCorrupt},
        OpenCase{"file shorter than its header", [](MemoryDataStorage& s) { s.bytes.resize(300); },
                 kErrHeaderCorrupt, kErrHeaderCorrupt},
        OpenCase{"blank name", [](MemoryDataStorage& s) { s.Put(kDefinitions + 3, ' '); },
                 kErrHeaderCorrupt, 0},
        OpenCase{"name starting with a digit",
                 [](MemoryDataStorage& s) { s.Put(kDefinitions + 3, '7'); }, kErrHeaderCorrupt, 0},
        OpenCase{"duplicate name",
                 [](MemoryDataStorage& s) {
                   // Field 2 gets the name "NAME", which the checked open treats as a duplicate of
                   // field 1's "Name".
                   s.Put(kDefinitions + 768 + 2, 4);
                   for (size_t i = 0; i < 4; ++i) s.Put(kDefinitions + 768 + 3 + i, "NAME"[i]);
                 },
                 kErrHeaderCorrupt, 0},
        OpenCase{"type 0", [](MemoryDataStorage& s) { s.Put(kDefinitions + 768 + 164, 0); },
                 kErrHeaderCorrupt, 0},
        OpenCase{"offset not the running offset",
                 [](MemoryDataStorage& s) { PutU16(s, kDefinitions + 768 + 172, 38); },
                 kErrHeaderCorrupt, 0},
        OpenCase{"offset past the record",
                 [](MemoryDataStorage& s) { PutU16(s, kDefinitions + 768 + 172, 60000); },
                 kErrHeaderCorrupt, kErrHeaderCorrupt},
        OpenCase{"stored size not the type's",
                 [](MemoryDataStorage& s) { PutU16(s, kDefinitions + 768 + 169, 200); },
                 kErrHeaderCorrupt, kErrHeaderCorrupt},
        OpenCase{"name length past capacity",
                 [](MemoryDataStorage& s) { s.Put(kDefinitions + 2, 61); }, kErrHeaderCorrupt,
                 kErrHeaderCorrupt},
        OpenCase{"default text length past capacity",
                 [](MemoryDataStorage& s) { s.Put(kDefinitions + 378, 200); }, kErrHeaderCorrupt,
                 kErrHeaderCorrupt},
        OpenCase{"description length past capacity", [](MemoryDataStorage& s) { s.Put(71, 101); },
                 kErrHeaderCorrupt, kErrHeaderCorrupt},
        OpenCase{"invalid minimum",
                 [](MemoryDataStorage& s) {
                   // A minimum of "x1", which is not an integer, for the integer field "Game".
                   s.Put(kDefinitions + 768 + 176, 2);
                   s.Put(kDefinitions + 768 + 177, 'x');
                   s.Put(kDefinitions + 768 + 178, '1');
                 },
                 kErrHeaderCorrupt, 0},
        OpenCase{"record size", [](MemoryDataStorage& s) { PutU16(s, 45, 56); }, kErrHeaderCorrupt,
                 0},
        OpenCase{"partial last record",
                 [](MemoryDataStorage& s) { s.bytes.resize(s.bytes.size() - 5); },
                 kErrHeaderCorrupt, 0},
        OpenCase{"next record number", [](MemoryDataStorage& s) { s.Put(29, 9); },
                 kErrHeaderCorrupt, 0},
        OpenCase{"next free past the records", [](MemoryDataStorage& s) { s.Put(25, 4); },
                 kErrHeaderCorrupt, 0},
        OpenCase{"record count past the records", [](MemoryDataStorage& s) { s.Put(41, 4); },
                 kErrHeaderCorrupt, 0},
        OpenCase{"record count below zero", [](MemoryDataStorage& s) { s.Put(44, 0x80); },
                 kErrHeaderCorrupt, 0},
        OpenCase{"locale not installed",
                 [](MemoryDataStorage& s) {
                   // These two bytes give the header a locale that the engine does not have
                   // installed.
                   s.Put(189, 0x39);
                   s.Put(190, 0x30);
                 },
                 kErrLocaleNotAvailable, 0}),
    [](const ::testing::TestParamInfo<OpenCase>& info) {
      // Every character that is not a letter or digit becomes '_', so each description turns into
      // a parameter name gtest accepts.
      std::string name = info.param.what;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

TEST_F(DataFileTest, VerifyReportsAndRepairFixesThenVerifyIsClean) {
  Build(3);
  storage_.Put(kDefinitions + 3, '7');               // field 1: "7ame"
  storage_.Put(kDefinitions + 768 + 166, 4);         // field 2: an integer with a size
  storage_.Put(kDefinitions + 768 + 168, 2);         //          and decimals
  PutU16(storage_, kDefinitions + 768 + 172, 40);    //          and a wrong offset
  storage_.bytes.resize(storage_.bytes.size() - 5);  // a partial last record
  storage_.Put(25, 3);                               // a free record that is live
  // Verify reports every finding in header order and changes nothing, so the repair run below
  // meets the same damage.
  const std::vector<std::string> findings = {
      "Invalid field name (first character) for field 7ame in table header",
      "Invalid field length for field Game in table header",
      "Invalid field decimals for field Game in table header",
      "Invalid field offset for field Game in table header",
      "Physical records not aligned on even record size boundaries",
      "Physical record count not correct",
  };
  // Each run opens unchecked, because the checked open would throw on this damage before verify
  // could report it.
  auto run = [&](bool repair) {
    std::vector<std::string> log;
    auto file = Open(false);
    const bool correct =
        file->VerifyOrRepairHeader(repair, [&](std::string_view m) { log.emplace_back(m); });
    return std::make_pair(correct, log);
  };
  auto [verified, verify_log] = run(false);
  EXPECT_FALSE(verified);
  EXPECT_EQ(verify_log, findings);

  auto [repaired, repair_log] = run(true);
  // The result tells whether the header was correct before the run, so a repair that fixes
  // everything still returns false.
  EXPECT_FALSE(repaired);
  EXPECT_EQ(repair_log,
            (std::vector<std::string>{
                "Invalid field name (first character) for field 7ame in table header, error fixed",
                "Invalid field length for field Game in table header, error fixed",
                "Invalid field decimals for field Game in table header, error fixed",
                "Invalid field offset for field Game in table header, error fixed",
                "Physical records not aligned on even record size boundaries, error fixed",
                "Physical record count not correct, error fixed",
                // With the partial record gone, record 3 no longer exists, and the count of 3
                // live records is more than the file holds.
                "Invalid next free record pointer, error fixed",
                "Invalid total record count of 3, error fixed",
            }));

  auto [clean, clean_log] = run(false);
  EXPECT_TRUE(clean);
  // The repair wrote its fixes back, so a later unchecked verify finds nothing; front() is used
  // only when the log is not empty.
  EXPECT_TRUE(clean_log.empty()) << clean_log.front();
  // The checked open now succeeds: the digit-led name got an '_' prefix, the cut record is gone
  // and the free chain is empty.
  auto file = Open(true);
  EXPECT_EQ(file->Definitions()[0].name, "_7ame");
  EXPECT_EQ(file->PhysicalRecordCount(), 2u);
  EXPECT_EQ(file->FreeChainHead(), 0);
}

TEST_F(DataFileTest, VerifyMessagesForNamesTypesAndSizes) {
  std::vector<TFieldDefinition> fields = {
      Field(" ", TDataType::dtString, 10), Field("Twin", TDataType::dtString, 600),
      Field("twin ", TDataType::dtBytes, 0), Field("Odd", TDataType::dtUnknown),
      Field("When", TDataType::dtDate)};
  // February 31 is not a date, so the default is invalid; repair clears it.
  fields[4].default_value = "2024-02-31";
  // A stored size on a field of unknown type; verify still reports only the type for this field.
  fields[3].stored_size = 4;
  TDataFile file(engine_, storage_, owner_);
  file.CreateHeader();
  file.SetFieldDefinitions(fields);
  Flush(file);
  std::vector<std::string> log;
  // One log gathers both runs, verify's six findings first and then repair's messages. Each run
  // opens the file again, and because verify writes nothing, repair starts from the same damage.
  for (bool repair : {false, true}) {
    auto opened = Open(false);
    opened->VerifyOrRepairHeader(repair, [&](std::string_view m) { log.emplace_back(m); });
  }
  EXPECT_EQ(log, (std::vector<std::string>{
                     "Invalid field name (blank) for field # 1 in table header",
                     "Invalid field length for field Twin in table header (600)",
                     "Invalid field name (duplicate) for field twin  in table header",
                     "Invalid field length for field twin  in table header (0)",
                     "Invalid field data type (Unknown) for field Odd in table header",
                     "Invalid default value for field When in table header",
                     "Invalid field name (blank) for field # 1 in table header, error fixed",
                     "Invalid field length for field Twin in table header (600), error fixed",
                     "Invalid field name (duplicate) for field twin  in table header, error fixed",
                     "Invalid field length for field _3twin  in table header (0), error cannot be "
                     "fixed",
                     // The shorter "Twin" moves every slot after it.
                     "Invalid field offset for field _3twin  in table header, error fixed",
                     "Invalid field data type (Unknown) for field Odd in table header, error "
                     "cannot be fixed",
                     "Invalid field offset for field Odd in table header, error fixed",
                     "Invalid default value for field When in table header, error fixed",
                     "Invalid field offset for field When in table header, error fixed",
                     "Invalid physical record length in table header, error fixed",
                 }));
  auto repaired = Open(false);
  // A blank name cannot take a prefix, so repair names the field after its position.
  EXPECT_EQ(repaired->Definitions()[0].name, "Repaired_Fld1");
  // 600 is past what a string may hold, and repair cuts it to 512.
  EXPECT_EQ(repaired->Definitions()[1].size, 512);
  // The duplicate check counts "twin " as equal to "Twin", and the repaired name is '_' and the
  // field's number put before it.
  EXPECT_EQ(repaired->Definitions()[2].name, "_3twin ");
  EXPECT_EQ(repaired->Definitions()[4].default_value, "");
}

TEST_F(DataFileTest, FreeChainReusesTheLastDeletedFirst) {
  Build(10);
  {
    auto file = Open();
    ASSERT_TRUE(file->DeleteRecord(3));
    ASSERT_TRUE(file->DeleteRecord(7));
    // Deleting puts the record at the head of the free chain, so the last one deleted becomes the
    // head.
    EXPECT_EQ(file->FreeChainHead(), 7);
    EXPECT_EQ(file->RecordCount(), 8);
    Flush(*file);
  }
  EXPECT_EQ(storage_.At(kRecords + 6 * kRecordSize), 1);      // record 7 deleted
  EXPECT_EQ(storage_.At(kRecords + 6 * kRecordSize + 1), 3);  // links to 3
  EXPECT_EQ(storage_.At(kRecords + 2 * kRecordSize + 1), 0);  // 3 ends the chain
  auto file = Open();
  // Inserts take the chain head first (7, then 3); once the chain is empty they append record 11.
  EXPECT_EQ(Insert(*file, 100), 7u);
  EXPECT_EQ(Insert(*file, 101), 3u);
  EXPECT_EQ(Insert(*file, 102), 11u);
  EXPECT_EQ(GameOf(*file, 7), 100);
  EXPECT_EQ(file->RecordCount(), 11);
  // With only 11 records in the file, record 12 does not exist, and the delete raises the
  // corrupt-record code.
  EXPECT_EQ(CodeRaisedBy([&] { (void)file->DeleteRecord(12); }), kErrDataRecordCorrupt);
}

// A damaged record count never overflows: an insert at the largest count is the table-full
// error and changes nothing; a delete at 0 leaves the count at 0.
TEST_F(DataFileTest, RecordCountNeverOverflows) {
  Build(3);
  const auto put_count = [&](int32_t count) {
    // The count is written little-endian over bytes 41 to 44 of the header.
    for (size_t i = 0; i < 4; ++i) storage_.Put(41 + i, static_cast<uint8_t>(count >> (8 * i)));
  };
  put_count(std::numeric_limits<int32_t>::max());
  {
    auto file = Open(false);
    // The count cannot grow past the int32 limit, so the insert fails before it uses a record or
    // issues an ID.
    EXPECT_EQ(CodeRaisedBy([&] { Insert(*file, 4); }), kErrTableFull);
    EXPECT_EQ(file->PhysicalRecordCount(), 3u);
    EXPECT_EQ(file->LastRecordId(), 3);
    EXPECT_EQ(file->RecordCount(), std::numeric_limits<int32_t>::max());
    ASSERT_TRUE(file->DeleteRecord(2));
    EXPECT_EQ(file->RecordCount(), std::numeric_limits<int32_t>::max() - 1);
  }
  // The delete above was never flushed, so on disk record 2 is still live and only the count
  // changes.
  put_count(0);
  auto file = Open(false);
  // At a count of 0 the delete stops at 0 rather than going negative.
  ASSERT_TRUE(file->DeleteRecord(2));
  EXPECT_EQ(file->RecordCount(), 0);
  // The record just deleted heads the free chain, so the insert reuses record 2.
  EXPECT_EQ(Insert(*file, 5), 2u);
  EXPECT_EQ(file->RecordCount(), 1);
}

// A record count outside 0 to the records in the file is reported by verify, and repair recounts
// the live records.
TEST_F(DataFileTest, VerifyReportsARecordCountPastTheRecordsAndRepairRecounts) {
  // 4 is past the three records in the file, -1 is below zero and the largest int32 is far past
  // the end; the two live records left after the delete are what repair should count.
  for (const int32_t count : {4, -1, std::numeric_limits<int32_t>::max()}) {
    SCOPED_TRACE(count);
    // Clearing the storage makes each pass build its table from nothing.
    storage_.bytes.clear();
    Build(3);
    {
      auto file = Open();
      ASSERT_TRUE(file->DeleteRecord(2));
      Flush(*file);
    }
    for (size_t i = 0; i < 4; ++i) storage_.Put(41 + i, static_cast<uint8_t>(count >> (8 * i)));
    const std::string finding = "Invalid total record count of " + std::to_string(count);
    for (const bool repair : {false, true}) {
      std::vector<std::string> log;
      auto file = Open(false);
      // Both runs return false because each starts from the damaged count; repair appends ", error
      // fixed" to the same finding.
      EXPECT_FALSE(
          file->VerifyOrRepairHeader(repair, [&](std::string_view m) { log.emplace_back(m); }));
      EXPECT_EQ(log, std::vector<std::string>{repair ? finding + ", error fixed" : finding});
    }
    auto file = Open(true);
    EXPECT_EQ(file->RecordCount(), 2);
    // After the recount the header is sound again.
    EXPECT_TRUE(file->VerifyOrRepairHeader(false, {}));
  }
}

// Each damage of the chain 7 -> 3 -> 0 and the insert that meets it.
struct ChainCase {
  const char* what;
  // Record 0 stands for the header's free-chain head at offset 25; any other number is a record
  // whose link word, bytes 1 to 4, is overwritten.
  size_t record;  // whose link word is overwritten (0: the header's head)
  int32_t link;
  // How many inserts succeed before the one that meets the damage and raises the corrupt-record
  // code.
  int inserts_before_failure;
};

class FreeChainDamage : public DataFileTest, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(FreeChainDamage, IsCaughtBeforeAnyLiveRecordIsOverwritten) {
  Build(10);
  {
    auto file = Open();
    ASSERT_TRUE(file->DeleteRecord(3));
    ASSERT_TRUE(file->DeleteRecord(7));
    Flush(*file);
  }
  const ChainCase& c = GetParam();
  // Record n starts at kRecords + (n - 1) * 48, and its link word follows the deleted-marker byte.
  const size_t at = c.record == 0 ? 25 : kRecords + (c.record - 1) * kRecordSize + 1;
  for (size_t i = 0; i < 4; ++i) storage_.Put(at + i, static_cast<uint8_t>(c.link >> (8 * i)));
  auto file = Open(false);
  // Only "link to a live record" lets one insert through: it takes record 7, then finds 7's link
  // pointing to live record 5. In the other cases the damage is caught on the first insert.
  for (int i = 0; i < c.inserts_before_failure; ++i) ASSERT_NE(Insert(*file, 50), 0u);
  EXPECT_EQ(CodeRaisedBy([&] { Insert(*file, 99); }), kErrDataRecordCorrupt);
  // Every live record still holds its own number, so no insert overwrote live data; 3 and 7 are
  // skipped because they were on the chain.
  for (uint32_t n = 1; n <= 10; ++n) {
    if (n != 3 && n != 7) {
      EXPECT_EQ(GameOf(*file, n), static_cast<int32_t>(n));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(DataFile, FreeChainDamage,
                         ::testing::Values(ChainCase{"head names a live record", 0, 5, 0},
                                           ChainCase{"head past the end", 0, 40, 0},
                                           ChainCase{"link to a live record", 7, 5, 1},
                                           ChainCase{"link past the end", 7, 11, 0},
                                           ChainCase{"negative link", 7, -2, 0},
                                           ChainCase{"link to itself", 7, 7, 0}),
                         [](const ::testing::TestParamInfo<ChainCase>& info) {
                           std::string name = info.param.what;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

TEST_F(DataFileTest, EmptyingLeavesHeaderAndDefinitionsAndKeepsCountingChanges) {
  Build(5);
  auto file = Open();
  ASSERT_TRUE(file->DeleteRecord(2));
  Flush(*file);
  const int32_t counter = file->ChangeCounter();
  // Emptying drops every record but keeps the header and definitions, and bumps the change counter
  // like any other change.
  file->Empty();
  Flush(*file);
  // Only the header and the two definitions remain on disk.
  EXPECT_EQ(storage_.bytes.size(), 512u + 2 * 768u);
  EXPECT_GT(file->ChangeCounter(), counter);
  auto reopened = Open();
  EXPECT_GT(reopened->ChangeCounter(), counter);
  EXPECT_EQ(reopened->RecordCount(), 0);
  EXPECT_EQ(reopened->FreeChainHead(), 0);
  // Record numbering and IDs start over, so the next insert is record 1.
  EXPECT_EQ(reopened->NextFreeRecord(), 1);
  EXPECT_EQ(reopened->LastRecordId(), 0);
  EXPECT_EQ(Insert(*reopened, 1), 1u);
}

TEST_F(DataFileTest, LastRecordIdWrapsToOne) {
  Build(1);
  auto file = Open();
  // The next ID would pass the int32 limit, so it starts again at 1.
  file->SetLastRecordId(2147483647);
  // The ID goes into physical record 2, but the ID itself is 1.
  const uint32_t first = Insert(*file, 2);
  const uint32_t second = Insert(*file, 3);
  auto id_of = [&](uint32_t n) {
    BufferPin pin = file->GetRecord(n);
    return RecordIdOf(static_cast<TRecord&>(*pin).Bytes());
  };
  EXPECT_EQ(id_of(first), 1);
  EXPECT_EQ(id_of(second), 2);  // the counter follows the issued value, so IDs stay unique
}

TEST_F(DataFileTest, EncryptedTableRoundTripsAndNeedsItsPassword) {
  // The owner supplies the cipher and the check value derived from this password.
  owner_.SetPassword("tajne");
  {
    TDataFile file(engine_, storage_, owner_);
    file.CreateHeader();
    file.SetTableProperties({.encrypted = true, .check_value = owner_.CheckValue()});
    file.SetCipher(owner_.Cipher());
    file.SetFieldDefinitions(TwoFields());
    Insert(file, 7);
    Insert(file, 7);
    Flush(file);
  }
  // On disk the definitions and each record are one encrypted buffer each; the header is plain.
  EXPECT_EQ(storage_.At(71), 0);
  // Byte 3 of the definitions would be 'N' of "Name" if stored plain; 71 is the header's
  // description length, still readable because the header is not encrypted.
  EXPECT_NE(storage_.At(kDefinitions + 3), 'N');
  std::vector<uint8_t> disk(kRecordSize);
  for (size_t i = 0; i < kRecordSize; ++i) disk[i] = storage_.At(kRecords + kRecordSize + i);
  // Record 2 decrypted on its own, which shows each record is one encrypted buffer.
  TDataEngine::DecryptBuffer(*owner_.Cipher(), disk);
  auto file = Open();
  EXPECT_EQ(file->Definitions()[0].name, "Name");
  EXPECT_EQ(GameOf(*file, 2), 7);
  BufferPin pin = file->GetRecord(2);
  const std::span<const uint8_t> plain = static_cast<TRecord&>(*pin).Bytes();
  // The decrypted disk bytes equal the record the file returns, indicator and value included.
  EXPECT_EQ(disk, std::vector<uint8_t>(plain.begin(), plain.end()));
  pin.Reset();

  // A password that differs only in case does not match the stored check value, so the open asks
  // for the password.
  owner_.SetPassword("Tajne");
  EXPECT_EQ(CodeRaisedBy([&] { Open(); }), kErrPasswordRequired);
}

TEST_F(DataFileTest, DefinitionLookups) {
  Build(0);
  auto file = Open();
  // Names match without regard to case; the record ID pseudo-field reports position -1.
  EXPECT_EQ(file->DefinitionByName("recordid").position, -1);
  // The record hash pseudo-field is 16 bytes, the width of a digest.
  EXPECT_EQ(file->DefinitionByName("RECORDHASH").definition->stored_size, 16);
  // Positions of real fields count from 1.
  EXPECT_EQ(file->DefinitionByName("game").position, 2);
  EXPECT_EQ(file->DefinitionByName("nothing").definition, nullptr);
  // Number -1 is the record ID pseudo-field, whose slot starts at offset 5.
  EXPECT_EQ(file->DefinitionByNumber(-1)->offset, 5);
  // The table has only two fields, so number 3 finds nothing.
  EXPECT_EQ(file->DefinitionByNumber(3), nullptr);

  TFieldDefinition renamed = file->Definitions()[0];
  renamed.name = "Title";
  renamed.sub_type = CodeOf(TDataSubType::dsFixed);
  // A new name and the fixed subtype leave the slot's width as it was, so the change is accepted.
  file->AlterDescriptiveProperties(1, renamed);
  EXPECT_EQ(file->DefinitionByName("title").position, 1);
  renamed.sub_type = CodeOf(TDataSubType::dsWide);  // would widen the slot
  EXPECT_EQ(CodeRaisedBy([&] { file->AlterDescriptiveProperties(1, renamed); }),
            kErrInvalidFieldDefinition);
}

TEST_F(DataFileTest, EngineFileIsWrittenAndReadBack) {
  veltra::testing::TempDir dir;
  const std::string name = dir.path() + "/draws.dat";
  {
    // A real file on disk, reached through the data-file storage adapter instead of the in-memory
    // storage.
    TEngineFile engine_file(engine_, name, false);
    engine_file.Create();
    EngineDataFileStorage storage(engine_file);
    TDataFile file(engine_, storage, owner_);
    file.CreateHeader();
    file.SetFieldDefinitions(TwoFields());
    for (uint32_t i = 1; i <= 4; ++i) Insert(file, i);
    ASSERT_TRUE(file.DeleteRecord(2));
    Flush(file);
    // After emptying, the single insert that follows becomes record 1 again.
    file.Empty();
    Insert(file, 9);
    Flush(file);
  }
  TEngineFile engine_file(engine_, name, false);
  engine_file.Open();
  // The file holds the header, both definitions and exactly one 48-byte record.
  EXPECT_EQ(engine_file.Size(), 512u + 2 * 768u + kRecordSize);
  EngineDataFileStorage storage(engine_file);
  TDataFile file(engine_, storage, owner_);
  file.Open(true);
  EXPECT_EQ(file.RecordCount(), 1);
  BufferPin pin = file.GetRecord(1);
  // Offset 38 is Game's value after its indicator, which reads the 9 inserted after the file was
  // emptied.
  EXPECT_EQ(LoadInteger(static_cast<TRecord&>(*pin).Bytes().data() + 38), 9);
}

}  // namespace
}  // namespace veltra
