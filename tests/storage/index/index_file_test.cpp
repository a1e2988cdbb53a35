// The index file: golden bytes of the header and the definitions (default primary, a secondary
// and the full-text definition) read back, plain and encrypted; the open checks; the definition
// operations and their errors; pages stored, freed and reused; check, verify and repair.
#include "storage/index/index_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "core/engine_error.h"
#include "crypto/md5.h"
#include "storage/cache/cache_test_doubles.h"
#include "support/engine_error_code.h"

namespace veltra {
namespace {

using testing::FakeOwner;
using testing::MemoryStorage;

using veltra::testing::CodeRaisedBy;

// A table with fields 1 integer, 2 string(10), 3 BLOB memo, 4 float, 5 string(300).
const TKeyFieldType kFields[] = {
    {TDataType::dtInteger, TDataSubType::dsNone, 4},
    {TDataType::dtString, TDataSubType::dsNone, 11},
    {TDataType::dtBlob, TDataSubType::dsMemo, 8},
    {TDataType::dtFloat, TDataSubType::dsNone, 8},
    {TDataType::dtString, TDataSubType::dsNone, 301},
};

// Field numbers are added in the order given. With an empty name and unique set, the same helper
// builds the primary definitions below.
TIndexDefinition Secondary(std::string name, std::initializer_list<int16_t> fields,
                           bool unique = false) {
  TIndexDefinition definition;
  definition.SetName(name);
  definition.unique = unique;
  for (int16_t field : fields) definition.AddField(field);
  return definition;
}

class IndexFileTest : public ::testing::Test {
 protected:
  // Every file made here reads and writes the same storage_ and owner_, so a second file sees what
  // the first wrote. The truncate hook shrinks or grows the in-memory bytes.
  std::unique_ptr<TIndexFile> MakeFile(uint32_t page_size = 1024,
                                       TCipherContext* cipher = nullptr) {
    TIndexFileConfig config;
    config.page_size = page_size;
    // Both this file and the golden header check use the same digest as the signature.
    config.signature = crypto::DigestOfText("VELTRA_SIG");
    config.cipher = cipher;
    config.truncate = [this](uint64_t size) { storage_.bytes.resize(size); };
    return std::make_unique<TIndexFile>(storage_, owner_, config);
  }
  // A new file written to storage and opened again.
  std::unique_ptr<TIndexFile> Reopen(TIndexFile& file, TCipherContext* cipher = nullptr) {
    file.WriteBack(false);
    file.WriteHeader();
    file.WriteDefinitions(true);
    auto again = MakeFile(file.PageSize(), cipher);
    again->Open();
    return again;
  }
  TIndexTableShape Shape(uint32_t page_size = 1024) const { return {kFields, page_size}; }
  // Each message is collected on its own line, so an empty string means verification found
  // nothing.
  std::string Verify(TIndexFile& file, bool repair) {
    std::string log;
    file.VerifyOrRepair(
        Shape(file.PageSize()), [&](std::string_view m) { log += std::string(m) + "\n"; }, repair);
    return log;
  }
  const uint8_t* At(size_t offset) const {
    return reinterpret_cast<const uint8_t*>(storage_.bytes.data()) + offset;
  }

  MemoryStorage storage_;
  FakeOwner owner_;
};

// Golden layout: a 512-byte header followed by 768-byte definition slots. Slot n starts at 512 + n
// * 768, which puts the full-text slot 31 at 512 + 31 * 768.
TEST_F(IndexFileTest, HeaderAndDefinitionsHaveTheirGoldenBytesAndReadBack) {
  auto file = MakeFile();
  file->CreateHeader();
  const uint8_t slot = file->AddSecondary(Secondary("ByName", {2, 1}), Shape());
  ASSERT_EQ(slot, 1);
  file->SetRoot(1, 0);
  auto reopened = Reopen(*file);
  ASSERT_GE(storage_.bytes.size(), size_t{kIndexFirstPageOffset});

  const crypto::TDigest signature = crypto::DigestOfText("VELTRA_SIG");
  std::vector<uint8_t> header(512, 0);
  // The counter reads 1 because the header is written once, by Reopen.
  header[0] = 1;  // change counter after one write
  header[8] = 6;  // version
  std::memcpy(header.data() + 9, signature.data(), 16);
  header[29] = 1;  // next page
  header[33] = 1;  // one secondary index
  EXPECT_EQ(std::vector<uint8_t>(At(0), At(512)), header);

  // The key size is at offset 61 (5 here, 21 for ByName, 68 for the full-text slot). The field
  // count is at 130. The unique flag at 128 is 1 here and 0 for the non-unique ByName.
  std::vector<uint8_t> primary(768, 0);  // the default primary: unique, RecordID, size 5
  primary[61] = 5;
  primary[128] = 1;
  primary[130] = 1;
  // Field numbers are 16-bit little-endian values from offset 259. The primary's single field is
  // 0xFFFF.
  primary[259] = 0xFF;
  primary[260] = 0xFF;
  EXPECT_EQ(std::vector<uint8_t>(At(512), At(512 + 768)), primary);

  // The name is a length byte followed by its characters. The fields 2 and 1 are at 259 and 261,
  // and the key size is 12 + 5 + 4 = 21.
  std::vector<uint8_t> secondary(768, 0);  // string(10) + integer + RecordID: 12 + 5 + 4
  secondary[0] = 6;
  std::memcpy(secondary.data() + 1, "ByName", 6);
  secondary[61] = 21;
  secondary[130] = 2;
  secondary[259] = 2;
  secondary[261] = 1;
  EXPECT_EQ(std::vector<uint8_t>(At(512 + 768), At(512 + 2 * 768)), secondary);

  std::vector<uint8_t> full_text(768, 0);
  full_text[0] = 8;
  std::memcpy(full_text.data() + 1, "Sys Text", 8);
  full_text[61] = 68;
  full_text[129] = 3;
  full_text[515] = 1;
  EXPECT_EQ(std::vector<uint8_t>(At(512 + 31 * 768), At(512 + 32 * 768)), full_text);

  // The reopened file must read back the same definitions, including the full-text slot and the
  // default primary that the golden bytes describe.
  EXPECT_EQ(reopened->Definition(1), file->Definition(1));
  EXPECT_EQ(reopened->Definition(31), FullTextDefinition());
  EXPECT_TRUE(IsDefaultPrimary(reopened->Definition(0)));
  EXPECT_EQ(reopened->SecondaryCount(), 1);
  EXPECT_EQ(reopened->ChangeCounter(), 1);
  EXPECT_NO_THROW(reopened->CheckHeader(Shape()));
}

TEST_F(IndexFileTest, EncryptedFileHidesHeaderDefinitionsAndPagesAndReadsBack) {
  // The cipher is keyed by the digest of "pw". The same context must be given to every file that
  // writes or reads these bytes.
  auto cipher = TCipherContext::Create(TCipherHooks{}, crypto::DigestOfText("pw"));
  auto file = MakeFile(1024, cipher.get());
  file->CreateHeader();
  file->AddSecondary(Secondary("Amount", {4}), Shape());
  {
    // A root leaf in slot 1 gets one entry with record number 9, so reading that number back after
    // reopening shows the page was decrypted.
    BufferPin pin = file->NewPage(1, TPageType::ptRootLeaf);
    const uint8_t key[] = {1, 0xBF, 0xF0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 9};
    TIndexFile::PageOf(pin).Insert(1, key, 9);
    file->SetRoot(1, pin->BlockNumber());
  }
  auto reopened = Reopen(*file, cipher.get());
  // A version byte other than 6, and no "Amount" in the slot's name bytes, show that the header
  // and definitions are stored encrypted.
  EXPECT_NE(*At(8), 6);  // the version byte is not readable
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(At(512 + 768 + 1)), 6).find("Amount"),
            std::string::npos);
  EXPECT_EQ(reopened->Definition(1).name, "Amount");
  BufferPin pin = reopened->GetPage(reopened->Root(1), 1);
  EXPECT_EQ(TIndexFile::PageOf(pin).Number(1), 9u);
  // Without the password the header is not a valid index file.
  auto plain = MakeFile();
  // Only a nonzero code is checked: without the cipher, opening must fail, whatever the code.
  EXPECT_NE(CodeRaisedBy([&] { plain->Open(); }), 0);
}

TEST_F(IndexFileTest, OpenRefusesWrongVersionsSignaturesAndCounts) {
  struct Case {
    const char* name;
    size_t offset;
    uint8_t value;
    TEngineCode code;
  };
  const Case cases[] = {
      {"older version", 8, 5, kErrTableVersion},
      {"unknown version", 8, 9, kErrInvalidTableFile},
      {"foreign signature", 9, 0x55, kErrInvalidTableFile},
      {"31 secondary indexes", 33, 31, kErrHeaderCorrupt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from empty storage, writes a valid file, then changes a single header byte.
    storage_.bytes.clear();
    auto file = MakeFile();
    file->CreateHeader();
    Reopen(*file);
    storage_.bytes[c.offset] = static_cast<std::byte>(c.value);
    EXPECT_EQ(CodeRaisedBy([&] { MakeFile()->Open(); }), c.code);
  }
  // 100 bytes are fewer than the 512-byte header.
  storage_.bytes.resize(100);
  EXPECT_EQ(CodeRaisedBy([&] { MakeFile()->Open(); }), kErrHeaderCorrupt);
  // Page sizes 512 and 16385 are refused while the file is being built, before any open.
  EXPECT_EQ(CodeRaisedBy([&] { MakeFile(512); }), kErrIndexLimits);
  EXPECT_EQ(CodeRaisedBy([&] { MakeFile(16385); }), kErrIndexLimits);
}

// Every refused definition must leave the secondary count at 1, the count from the "Taken" index
// alone.
TEST_F(IndexFileTest, DefinitionOperationsCheckTheirArguments) {
  auto file = MakeFile();
  file->CreateHeader();
  file->AddSecondary(Secondary("Taken", {1}), Shape());
  TIndexDefinition many = Secondary("Many", {});
  many.field_count = 129;
  struct Case {
    const char* name;
    TIndexDefinition definition;
    TEngineCode code;
  };
  const Case cases[] = {
      {"empty name", Secondary("", {1}), kErrIndexNameMissing},
      {"digit first", Secondary("1st", {1}), kErrInvalidIndexName},
      {"existing name in other case", Secondary("TAKEN", {1}), kErrIndexExists},
      {"BLOB field", Secondary("Memo", {3}), kErrInvalidIndexField},
      {"missing field", Secondary("Gone", {9}), kErrInvalidIndexField},
      {"no fields", Secondary("None", {}), kErrInvalidKeySize},
      {"key past a third of the page", Secondary("Long", {5, 5}), kErrInvalidKeySize},
      {"129 fields", many, kErrIndexLimits},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CodeRaisedBy([&] { file->AddSecondary(c.definition, Shape()); }), c.code);
    EXPECT_EQ(file->SecondaryCount(), 1);
  }
  // Names may start with an underscore or with the byte 0xC5. Each accepted index takes the next
  // free slot.
  EXPECT_EQ(file->AddSecondary(Secondary("_under", {1}), Shape()), 2);
  EXPECT_EQ(file->AddSecondary(Secondary("\xC5"
                                         "ma",
                                         {2}),
                               Shape()),
            3);
  // Slots 4 to 30 fill the rest, so the next secondary index is refused with kErrIndexLimits.
  for (int i = 4; i <= 30; ++i)
    file->AddSecondary(Secondary("I" + std::to_string(i), {1}), Shape());
  EXPECT_EQ(CodeRaisedBy([&] { file->AddSecondary(Secondary("Extra", {1}), Shape()); }),
            kErrIndexLimits);

  // A unique primary on the integer field gets key size 5, the integer's 5 bytes with no RecordID
  // appended.
  file->SetPrimary(Secondary("", {1}, true), Shape());
  EXPECT_EQ(file->Definition(0).key_size, 5);
  EXPECT_EQ(CodeRaisedBy([&] { file->SetPrimary(Secondary("", {4}, true), Shape()); }),
            kErrPrimaryIndexExists);
  // Removing slot 0 restores the default primary rather than leaving the slot empty. Find matches
  // names regardless of case.
  file->Remove(0);
  EXPECT_TRUE(IsDefaultPrimary(file->Definition(0)));
  EXPECT_EQ(file->Find("taken"), 1);
  EXPECT_EQ(file->Find("nothing"), kNoIndex);
}

// Removing slot 2 of five shifts slots 3 to 5 down by one and clears slot 5. After that, slot 5 is
// out of range, so removing it raises kErrIndexLimits.
TEST_F(IndexFileTest, RemovingASecondaryIndexMovesTheLaterOnesDown) {
  auto file = MakeFile();
  file->CreateHeader();
  for (int i = 1; i <= 5; ++i) {
    file->AddSecondary(Secondary("I" + std::to_string(i), {1}), Shape());
    file->SetRoot(static_cast<uint8_t>(i), 0);
    file->SetDataPage(static_cast<uint8_t>(i), 0);
  }
  file->Remove(2);
  ASSERT_EQ(file->SecondaryCount(), 4);
  EXPECT_EQ(file->Definition(1).name, "I1");
  EXPECT_EQ(file->Definition(2).name, "I3");
  EXPECT_EQ(file->Definition(4).name, "I5");
  EXPECT_EQ(file->Definition(5), TIndexDefinition{});
  EXPECT_EQ(file->Find("I2"), kNoIndex);
  EXPECT_EQ(CodeRaisedBy([&] { file->Remove(5); }), kErrIndexLimits);
  // Rename replaces the fields as well as the name.
  file->Rename(2, Secondary("Three", {2}));
  EXPECT_EQ(file->Definition(2).name, "Three");
  EXPECT_EQ(file->Definition(2).fields[0], 2);
}

TEST_F(IndexFileTest, FreedPagesAreReusedLastFirstAndEmptyingDropsEveryPage) {
  auto file = MakeFile();
  file->CreateHeader();
  std::vector<uint32_t> pages;
  // A fresh file hands out pages from 1 in order.
  for (int i = 0; i < 4; ++i) pages.push_back(file->NewPage(0, TPageType::ptLeaf)->BlockNumber());
  EXPECT_EQ(pages, (std::vector<uint32_t>{1, 2, 3, 4}));
  // Page 4 is freed after page 2, so the free head is 4. Pages come back 4 then 2, and only then
  // is page 5 appended.
  for (uint32_t page : {2u, 4u}) {
    BufferPin pin = file->GetRawPage(page);
    file->FreePage(TIndexFile::PageOf(pin));
  }
  EXPECT_EQ(file->FreePageHead(), 4u);
  EXPECT_EQ(file->NewPage(0, TPageType::ptLeaf)->BlockNumber(), 4u);
  EXPECT_EQ(file->NewPage(0, TPageType::ptLeaf)->BlockNumber(), 2u);
  EXPECT_EQ(file->NewPage(0, TPageType::ptLeaf)->BlockNumber(), 5u);
  {  // a free chain whose link leaves the file ends in 8965, not in a page that does not exist
    // The pin still holds page 3 after freeing, and its next link is changed to 77, past the last
    // page 5. Taking it is refused rather than handing out a page that leads out of the file.
    BufferPin pin = file->GetRawPage(3);
    file->FreePage(TIndexFile::PageOf(pin));
    TIndexFile::PageOf(pin).SetNext(77);
  }
  EXPECT_EQ(CodeRaisedBy([&] { (void)file->NewPage(0, TPageType::ptLeaf); }), kErrIndexPageCorrupt);
  // Page 0 is not an index page and cannot be fetched as one.
  EXPECT_EQ(CodeRaisedBy([&] { (void)file->GetPage(0, 0); }), kErrIndexPageCorrupt);
  // Slot 0 gets a root before the reopen. After the reopen, NextPageNumber is 6 because pages 1 to
  // 5 exist.
  file->SetRoot(0, 1);
  auto reopened = Reopen(*file);
  EXPECT_EQ(reopened->NextPageNumber(), 6u);
  // Emptying truncates storage back to the header and definitions, and resets the next page, the
  // free head and the roots.
  reopened->Empty();
  EXPECT_EQ(storage_.bytes.size(), size_t{kIndexFirstPageOffset});
  EXPECT_EQ(reopened->NextPageNumber(), 1u);
  EXPECT_EQ(reopened->FreePageHead(), 0u);
  EXPECT_EQ(reopened->Root(0), 0u);
}

// A free chain that leads to a page in use: the file opens and passes its header check, but
// taking pages stops with 8965 at the first page that is not free, before anything is cleared,
// and verification reports the chain; repair drops it and pages are appended again.
TEST_F(IndexFileTest, AFreeChainThatReachesAPageInUseIsRefusedAndReported) {
  struct Case {
    const char* name;
    size_t offset;  // where the damage writes a page number: the head or a free page's link
    uint32_t page;  // the page number written there
    int taken;      // pages handed out before the refusal
    const char* verify;
  };
  // Page n starts at kIndexFirstPageOffset + (n - 1) * 1024, so page 3's next link sits 2 * 1024
  // bytes in, at kPageNextOffset.
  constexpr size_t kPage3Next = kIndexFirstPageOffset + 2 * 1024 + kPageNextOffset;
  // Page 1 is the primary root, pages 2 and 3 are free (chain 2, 3).
  const Case cases[] = {
      {"head at the primary root", 25, 1, 0, "Invalid free index page chain (page 1 in use)"},
      {"link to the primary root", kPage3Next, 1, 2,
       "Invalid free index page chain (page 1 in use)"},
      // Without the check the chain hands page 2 out a second time.
      {"link back into the chain", kPage3Next, 2, 2, "Invalid free index page pointer"},
  };
  // The root's single entry has record number 77. It is checked after the refusal to show that the
  // root was not cleared.
  const uint8_t key[] = {1, 0x80, 0, 0, 7};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    storage_.bytes.clear();
    {
      auto file = MakeFile();
      file->CreateHeader();
      BufferPin root = file->NewPage(kPrimarySlot, TPageType::ptRootLeaf);
      TIndexFile::PageOf(root).Insert(1, key, 77);
      file->SetRoot(kPrimarySlot, root->BlockNumber());
      BufferPin second = file->NewPage(kPrimarySlot, TPageType::ptLeaf);
      BufferPin third = file->NewPage(kPrimarySlot, TPageType::ptLeaf);
      // Page 3 is freed first and page 2 last, so the chain runs from head 2 to page 3.
      file->FreePage(TIndexFile::PageOf(third));
      file->FreePage(TIndexFile::PageOf(second));
      // All pins are released before Reopen writes the file back and this file is dropped.
      root.Reset();
      second.Reset();
      third.Reset();
      Reopen(*file);
    }
    // Byte 25 of the header is the free head, the same offset the verify test damages with 99.
    StoreU32Le(reinterpret_cast<uint8_t*>(storage_.bytes.data()) + c.offset, c.page);
    // The damaged bytes are kept so the repair pass starts from the same damage after the refusal
    // pass has changed the file.
    const std::vector<std::byte> damaged = storage_.bytes;

    auto file = MakeFile();
    file->Open();
    EXPECT_NO_THROW(file->CheckHeader(Shape()));
    EXPECT_EQ(Verify(*file, false), std::string(c.verify) + "\n");
    for (int i = 0; i < c.taken; ++i) {
      EXPECT_EQ(CodeRaisedBy([&] { (void)file->NewPage(kPrimarySlot, TPageType::ptLeaf); }), 0);
    }
    // The head is recorded after the pages that can be taken are taken, so the check below shows a
    // refused take leaves it as it was.
    const uint32_t head = file->FreePageHead();
    EXPECT_EQ(CodeRaisedBy([&] { (void)file->NewPage(kPrimarySlot, TPageType::ptLeaf); }),
              kErrIndexPageCorrupt);
    EXPECT_EQ(file->FreePageHead(), head);
    {  // the root keeps its entry
      BufferPin root = file->GetPage(1, kPrimarySlot);
      ASSERT_EQ(TIndexFile::PageOf(root).Count(), 1);
      EXPECT_EQ(TIndexFile::PageOf(root).Number(1), 77u);
    }

    storage_.bytes = damaged;
    file = MakeFile();
    file->Open();
    // Repair reports each message with ", error fixed" appended. It then verifies clean, and the
    // next page is appended as page 4 instead of coming from the dropped chain.
    EXPECT_EQ(Verify(*file, true), std::string(c.verify) + ", error fixed\n");
    EXPECT_EQ(Verify(*file, false), "");
    EXPECT_EQ(file->FreePageHead(), 0u);
    EXPECT_EQ(file->NewPage(kPrimarySlot, TPageType::ptLeaf)->BlockNumber(), 4u);
  }
}

// New encrypted files take only page sizes that are whole cipher units, so that no page keeps a
// tail in plain text; an existing encrypted file with another size opens and works, each page's
// last (page size mod 8) bytes in plain text.
TEST_F(IndexFileTest, EncryptedPageSizesOfNewFilesAreWholeCipherUnits) {
  auto cipher = TCipherContext::Create(TCipherHooks{}, crypto::DigestOfText("pw"));
  struct Case {
    uint32_t page_size;
    bool encrypted;
    TEngineCode code;
  };
  // Encrypted sizes of 1028 and 1025 are not multiples of 8 and are refused with
  // kErrBlobFieldLimits. The same 1028 is accepted without a cipher.
  const Case cases[] = {
      {1028, true, kErrBlobFieldLimits},
      {1025, true, kErrBlobFieldLimits},
      {1024, true, 0},
      {1028, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.page_size << (c.encrypted ? " encrypted" : ""));
    auto file = MakeFile(c.page_size, c.encrypted ? cipher.get() : nullptr);
    EXPECT_EQ(CodeRaisedBy([&] { file->CreateHeader(); }), c.code);
  }

  // An existing file of 1,028-byte pages: its header and definitions do not depend on the page
  // size, so a file written with 1,024-byte pages and no pages yet is one.
  storage_.bytes.clear();
  {
    auto file = MakeFile(1024, cipher.get());
    file->CreateHeader();
    Reopen(*file, cipher.get());
  }
  // The header written with 1024-byte pages opens as a 1028-byte file, since no pages exist yet.
  auto file = MakeFile(1028, cipher.get());
  ASSERT_EQ(CodeRaisedBy([&] { file->Open(); }), 0);
  EXPECT_NO_THROW(file->CheckHeader(Shape(1028)));
  std::vector<uint8_t> key(5, 0);
  {
    BufferPin pin = file->NewPage(kPrimarySlot, TPageType::ptRootLeaf);
    // A full page: 112 entries of 9 bytes.
    for (uint32_t record = 1; record <= 112; ++record) {
      key = {1, 0x80, 0, 0x5A, static_cast<uint8_t>(record)};
      TIndexFile::PageOf(pin).Insert(static_cast<uint16_t>(record), key, record + 0xA5A50000);
    }
    file->SetRoot(kPrimarySlot, pin->BlockNumber());
  }
  auto reopened = Reopen(*file, cipher.get());
  BufferPin pin = reopened->GetPage(reopened->Root(kPrimarySlot), kPrimarySlot);
  const TPage& page = TIndexFile::PageOf(pin);
  ASSERT_EQ(page.Count(), 112);
  EXPECT_EQ(page.Number(112), 112u + 0xA5A50000);
  // The plain encoding of the page is compared with its stored bytes. The last 1028 mod 8 = 4
  // bytes match, and the first 1024 differ.
  std::vector<std::byte> plain(1028);
  page.EncodePlain(plain);
  const std::byte* on_disk = storage_.bytes.data() + kIndexFirstPageOffset;
  EXPECT_EQ(std::memcmp(on_disk + 1024, plain.data() + 1024, 4), 0);
  EXPECT_NE(std::memcmp(on_disk, plain.data(), 1024), 0);
  EXPECT_EQ(Verify(*reopened, false), "");
}

// Each damage: the open-time check refuses it, verification reports its message, repair reports
// the repair wording and leaves a file that verifies clean and passes the check.
TEST_F(IndexFileTest, VerifyReportsAndRepairFixesEachDamage) {
  struct Case {
    const char* name;
    std::function<void(TIndexFile&)> damage;
    const char* verify;
    const char* repair;
  };
  const Case cases[] = {
      {"free page head",
       [](TIndexFile& f) {
         // A page is freed so the header has a nonzero free head. The root of slot 0 is cleared so
         // that no slot points at the freed page.
         f.FreePage(TIndexFile::PageOf(f.NewPage(0, TPageType::ptLeaf)));
         f.SetRoot(0, 0);
       },
       nullptr, nullptr},
      {"bad first character",
       [](TIndexFile& f) {
         TIndexDefinition d = f.Definition(1);
         d.SetName("9lives");
         f.SetDefinition(1, d);
       },
       "Invalid index name for index 9lives\n", "Invalid index name for index 9lives\n"},
      {"duplicate name",
       [](TIndexFile& f) {
         TIndexDefinition d = f.Definition(2);
         d.SetName("byint");
         f.SetDefinition(2, d);
       },
       "Duplicate index name for index byint\n",
       "Duplicate index name for index byint, error fixed\n"},
      {"named primary",
       [](TIndexFile& f) {
         TIndexDefinition d = f.Definition(0);
         d.SetName("P");
         f.SetDefinition(0, d);
       },
       "Invalid primary index definition\n", "Invalid primary index definition, error fixed\n"},
      {"missing field",
       [](TIndexFile& f) {
         TIndexDefinition d = f.Definition(1);
         d.fields[0] = 9;
         f.SetDefinition(1, d);
       },
       "Invalid field number 9 in index ByInt\nInvalid key field count of 1 for index ByInt\n"
       "Invalid key size of 9 for index ByInt\n",
       "Invalid field number 9 in index ByInt, error fixed and field removed from index\n"
       "Invalid key field count of 1 for index ByInt, error fixed\n"
       "Invalid key size of 9 for index ByInt, error fixed and index removed\n"},
      {"stored key size",
       [](TIndexFile& f) {
         TIndexDefinition d = f.Definition(2);
         d.key_size = 40;
         f.SetDefinition(2, d);
       },
       "Invalid key size of 40 for index ByText\n",
       "Invalid key size of 40 for index ByText, error fixed\n"},
      {"field count",
       [](TIndexFile& f) {
         TIndexDefinition d = f.Definition(2);
         d.field_count = 3;
         f.SetDefinition(2, d);
       },
       "Invalid key field count of 3 for index ByText\n",
       "Invalid key field count of 3 for index ByText, error fixed\n"},
      {"root page", [](TIndexFile& f) { f.SetRoot(2, 50); },
       "Invalid root page pointer for index ByText\n",
       "Invalid root page pointer for index ByText, error fixed\n"},
      {"data page", [](TIndexFile& f) { f.SetDataPage(31, 50); },
       "Invalid data root page pointer for index Sys Text\n",
       "Invalid data root page pointer for index Sys Text, error fixed\n"},
      {"full-text slot",
       [](TIndexFile& f) {
         TIndexDefinition d = f.Definition(31);
         d.AddField(1);  // an integer field is not text
         f.SetDefinition(31, d);
       },
       "Invalid index definition for index Sys Text\n",
       "Invalid index definition for index Sys Text, error fixed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    storage_.bytes.clear();
    auto file = MakeFile();
    file->CreateHeader();
    file->AddSecondary(Secondary("ByInt", {1}), Shape());
    file->AddSecondary(Secondary("ByText", {2}, true), Shape());
    c.damage(*file);
    // The free head lives in the header, so the file is written out first and byte 25 is set to
    // 99, a page past the file, before opening again.
    if (c.verify == nullptr) {  // the free-page head: damage it in the header itself
      auto reopened = Reopen(*file);
      storage_.bytes[25] = std::byte{99};
      file = MakeFile();
      file->Open();
      EXPECT_EQ(Verify(*file, false), "Invalid free index page pointer\n");
      EXPECT_EQ(CodeRaisedBy([&] { file->CheckHeader(Shape()); }), kErrHeaderCorrupt);
      EXPECT_EQ(Verify(*file, true), "Invalid free index page pointer, error fixed\n");
    } else {
      EXPECT_EQ(CodeRaisedBy([&] { file->CheckHeader(Shape()); }), kErrHeaderCorrupt);
      EXPECT_EQ(Verify(*file, false), c.verify);
      EXPECT_EQ(Verify(*file, true), c.repair);
    }
    // After repair, the file must verify clean and pass the header check both in memory and when
    // reopened from storage, which shows the repair was written.
    EXPECT_EQ(Verify(*file, false), "");
    EXPECT_NO_THROW(file->CheckHeader(Shape()));
    auto reopened = MakeFile();
    reopened->Open();
    EXPECT_EQ(Verify(*reopened, false), "");
  }
}

}  // namespace
}  // namespace veltra
