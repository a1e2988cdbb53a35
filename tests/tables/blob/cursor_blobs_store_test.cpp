// What record changes ask of the open BLOB values: storing a record writes its changed values
// (reusing the old chain's blocks on shrink and grow, freeing what is left, naming no block for
// the empty value), the check that refuses changed values of two records before anything is
// written, the stale-reference guard of a modify, and freeing the chains of a deleted record,
// damaged and cyclic chains included.
#include "tables/blob/cursor_blobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/error_codes.h"
#include "storage/data/data_file.h"
#include "support/engine_error_code.h"
#include "tables/blob/blob_test_support.h"

namespace veltra {
namespace {

using namespace testing;

int32_t LastRevision(BlobFixture& fixture) {
  return fixture.table().files().Data().Header().last_blob_revision;
}

// ---- Chains on store ----------------------------------------------------------------------------

TEST(BlobStore, ShrinkReusesTheFirstBlocksAndGrowReusesTheWholeChainFirst) {
  BlobFixture fixture;
  fixture.Put(1, kNotesField, std::string(5 * kBlockArea, 'a'));
  const std::vector<uint32_t> five =
      fixture.ChainFrom(fixture.StoredReference(1, kNotesField).first_block);
  ASSERT_EQ(five.size(), 5u);
  EXPECT_EQ(fixture.file().NextNewBlock(), 6u);

  fixture.Put(1, kNotesField, std::string(2 * kBlockArea, 'b'));
  const std::vector<uint32_t> two =
      fixture.ChainFrom(fixture.StoredReference(1, kNotesField).first_block);
  EXPECT_EQ(two, std::vector<uint32_t>(five.begin(), five.begin() + 2));
  std::vector<uint32_t> freed = fixture.FreeBlocks();
  std::sort(freed.begin(), freed.end());
  EXPECT_EQ(freed, std::vector<uint32_t>(five.begin() + 2, five.end()));
  EXPECT_EQ(fixture.file().NextNewBlock(), 6u);

  fixture.Put(1, kNotesField, std::string(7 * kBlockArea - 1, 'c'));
  const std::vector<uint32_t> seven =
      fixture.ChainFrom(fixture.StoredReference(1, kNotesField).first_block);
  ASSERT_EQ(seven.size(), 7u);
  EXPECT_EQ(std::vector<uint32_t>(seven.begin(), seven.begin() + 2), two);
  std::vector<uint32_t> taken(seven.begin() + 2, seven.begin() + 5);
  std::sort(taken.begin(), taken.end());
  EXPECT_EQ(taken, freed);  // the free blocks before new ones
  EXPECT_EQ(fixture.FreeBlocks(), std::vector<uint32_t>{});
  EXPECT_EQ(fixture.file().NextNewBlock(), 8u);
  EXPECT_EQ(fixture.Value(1, kNotesField), std::string(7 * kBlockArea - 1, 'c'));
}

TEST(BlobStore, EmptyValueNamesNoBlockAndFreesItsChain) {
  BlobFixture fixture;
  fixture.Put(1, kNotesField, std::string(3 * kBlockArea, 'x'));
  const std::vector<uint32_t> chain =
      fixture.ChainFrom(fixture.StoredReference(1, kNotesField).first_block);
  const int32_t revision_before = LastRevision(fixture);

  fixture.Put(1, kNotesField, "");
  const std::vector<uint8_t> stored = fixture.Stored(1);
  EXPECT_TRUE(IsFieldNull(stored, fixture.field(kNotesField)));
  const TBlobReference reference = BlobSlotReference(stored, fixture.field(kNotesField));
  EXPECT_EQ(reference.first_block, 0);
  EXPECT_EQ(reference.revision, revision_before + 1);
  std::vector<uint32_t> freed = fixture.FreeBlocks();
  std::sort(freed.begin(), freed.end());
  EXPECT_EQ(freed, chain);
  EXPECT_EQ(fixture.Value(1, kNotesField), "");
}

TEST(BlobStore, WritesOnlyChangedValuesAndTheyJoinTheStoredRecord) {
  BlobFixture fixture;
  fixture.Put(1, kPackedField, "packed");
  TCursorBlobs& blobs = fixture.blobs();
  const std::vector<uint8_t> on_first = fixture.Record(1);  // the cursor stands on record 1
  std::vector<uint8_t> read = on_first;
  blobs.OpenBlob(kPackedField, read, TBlobOpenMode::bmRead);
  const int32_t revision = LastRevision(fixture);
  EXPECT_FALSE(fixture.Store(read, 1));
  EXPECT_EQ(LastRevision(fixture), revision);
  EXPECT_EQ(fixture.StoredReference(1, kPackedField),
            blobs.OpenValue(kPackedField, read)->stored());

  // A record image of slot 2 (as an insert builds one) takes a value opened while the cursor
  // stood on record 1; once stored, the value is record 2's.
  std::vector<uint8_t> image = fixture.Stored(2);
  blobs.OpenBlob(kNotesField, image, TBlobOpenMode::bmReadWrite);
  blobs.OpenBlob(kNotesField, image, TBlobOpenMode::bmRead, true);  // a temporary open as well
  std::vector<uint8_t> passing = on_first;
  blobs.OpenBlob(kNotesField, passing, TBlobOpenMode::bmRead, true);
  blobs.WriteBlob(kNotesField, image, 0, AsBytes("second's"));
  EXPECT_EQ(blobs.OpenValue(kNotesField, image)->record_number(), 1u);
  EXPECT_TRUE(fixture.Store(image, 2));
  EXPECT_EQ(blobs.OpenValue(kNotesField, image)->record_number(), 2u);
  EXPECT_FALSE(blobs.OpenValue(kNotesField, image)->modified());
  EXPECT_EQ(fixture.Value(2, kNotesField), "second's");
  EXPECT_EQ(fixture.Value(1, kNotesField), "");
  // The temporary value went with the store; the lasting ones stay.
  EXPECT_EQ(blobs.OpenValue(kNotesField, passing), nullptr);
  EXPECT_EQ(blobs.OpenValueCount(), 2u);
  // The caller's buffer still holds the handle; closing gives it the new reference.
  blobs.CloseBlob(kNotesField, image);
  blobs.CloseBlob(kNotesField, image);
  EXPECT_EQ(BlobSlotReference(image, fixture.field(kNotesField)),
            fixture.StoredReference(2, kNotesField));
}

// ---- The check before a change writes -----------------------------------------------------------

TEST(BlobStore, ChangedValuesOfTwoRecordsAreRefusedBeforeAnythingIsWritten) {
  BlobFixture fixture;
  TCursorBlobs& blobs = fixture.blobs();
  std::vector<uint8_t> first = fixture.Record(1);
  blobs.OpenBlob(kNotesField, first, TBlobOpenMode::bmReadWrite);
  blobs.WriteBlob(kNotesField, first, 0, AsBytes("one"));
  std::vector<uint8_t> second = fixture.Record(2);
  blobs.OpenBlob(kNotesField, second, TBlobOpenMode::bmReadWrite);
  EXPECT_EQ(CodeRaisedBy([&] { blobs.CheckOpenValues(); }), 0);  // record 2's is not changed

  blobs.WriteBlob(kNotesField, second, 0, AsBytes("two"));
  EXPECT_EQ(CodeRaisedBy([&] { blobs.CheckOpenValues(); }), kErrBlobBlockCorrupt);
  const int32_t revision = LastRevision(fixture);
  const uint32_t blocks = fixture.file().NextNewBlock();
  EXPECT_EQ(CodeRaisedBy([&] { fixture.Store(second, 2); }), kErrBlobBlockCorrupt);
  EXPECT_EQ(LastRevision(fixture), revision);
  EXPECT_EQ(fixture.file().NextNewBlock(), blocks);

  // Once one of them is closed, the other is stored.
  blobs.CloseBlob(kNotesField, first);
  EXPECT_TRUE(fixture.Store(second, 2));
  EXPECT_EQ(fixture.Value(2, kNotesField), "two");
}

TEST(BlobStore, ModifyKeepsOpenValuesAndTakesTheStoredReferencesOfTheRest) {
  BlobFixture fixture;
  fixture.Put(1, kPackedField, "stored");
  std::vector<uint8_t> work = fixture.Record(1);
  fixture.blobs().OpenBlob(kNotesField, work, TBlobOpenMode::bmReadWrite);
  const TBlobReference handle = BlobSlotReference(work, fixture.field(kNotesField));
  // The caller's copy of Packed names a chain that is not the record's.
  StoreBlobSlotReference(work, fixture.field(kPackedField), {.first_block = 9, .revision = 9});

  const std::vector<uint8_t> stored = fixture.Stored(1);
  fixture.blobs().TakeStoredReferences(work, stored);
  EXPECT_EQ(BlobSlotReference(work, fixture.field(kNotesField)), handle);
  EXPECT_EQ(BlobSlotReference(work, fixture.field(kPackedField)),
            BlobSlotReference(stored, fixture.field(kPackedField)));
}

// ---- Deleting a record's values ---------------------------------------------------------------

TEST(BlobFree, EveryChainOfTheRecordIsFreedWithANewRevision) {
  BlobFixture fixture;
  fixture.Put(1, kNotesField, std::string(2 * kBlockArea, 'n'));
  fixture.Put(1, kPackedField, "p");
  const std::vector<uint8_t> stored = fixture.Stored(1);
  const std::vector<uint32_t> notes =
      fixture.ChainFrom(BlobSlotReference(stored, fixture.field(kNotesField)).first_block);
  const std::vector<uint32_t> packed =
      fixture.ChainFrom(BlobSlotReference(stored, fixture.field(kPackedField)).first_block);
  const int32_t revision = LastRevision(fixture);

  bool freed = false;
  fixture.Locked([&] { freed = fixture.blobs().FreeRecordValues(stored); });
  EXPECT_TRUE(freed);
  std::vector<uint32_t> free_blocks = fixture.FreeBlocks();
  std::sort(free_blocks.begin(), free_blocks.end());
  std::vector<uint32_t> expected = notes;
  expected.insert(expected.end(), packed.begin(), packed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(free_blocks, expected);
  EXPECT_EQ(LastRevision(fixture), revision + 2);
  for (const uint32_t block : free_blocks) {
    EXPECT_GT(fixture.Inspect([&] { return fixture.file().GetBlock(block)->Revision(); }),
              revision);
  }
  // Nothing is left to free: the references are stale now, and the empty record has none.
  fixture.Locked([&] { freed = fixture.blobs().FreeRecordValues(stored); });
  EXPECT_FALSE(freed);
  EXPECT_EQ(fixture.FreeBlocks().size(), expected.size());
  fixture.Locked([&] { freed = fixture.blobs().FreeRecordValues(fixture.Stored(2)); });
  EXPECT_FALSE(freed);
}

// Damaged chains: opening the value and freeing it (as a delete does) end in a clean error, never
// a loop or a read outside the file. The value of record 1 takes blocks 4 to 6 (a, b, c); record
// 2's value takes 1 to 3, so the file holds more blocks than the chain.
struct DamageCase {
  const char* name;
  std::function<void(TBlobFile& file, uint32_t a, uint32_t b, uint32_t c)> damage;
  TEngineCode on_open;
  TEngineCode on_free;  // 0: the chain's blocks are freed
};

TEST(BlobFree, DamagedChainsEndInErrors) {
  const auto length = [](TBlobFile& file, uint32_t block, uint32_t total) {
    file.GetBlock(block)->SetTotalLength(total);
  };
  const auto link = [](TBlobFile& file, uint32_t block, int32_t next) {
    file.GetBlock(block)->SetNext(next);
  };
  const DamageCase cases[] = {
      {"LastBlockLeadsBackToTheFirst",
       [&](TBlobFile& file, uint32_t a, uint32_t, uint32_t c) {
         length(file, a, 4 * kBlockArea);
         link(file, c, static_cast<int32_t>(a));
       },
       kErrBlobBlockCorrupt, kErrBlobBlockCorrupt},
      {"MiddleBlockLeadsToItself",
       [&](TBlobFile& file, uint32_t, uint32_t b, uint32_t) {
         link(file, b, static_cast<int32_t>(b));
       },
       kErrBlobBlockCorrupt, kErrBlobBlockCorrupt},
      {"LinkOutsideTheFile",
       [&](TBlobFile& file, uint32_t, uint32_t b, uint32_t) { link(file, b, 999); },
       kErrBlobBlockCorrupt, kErrBlobBlockCorrupt},
      {"NegativeLink", [&](TBlobFile& file, uint32_t, uint32_t b, uint32_t) { link(file, b, -4); },
       kErrBlobBlockCorrupt, kErrBlobBlockCorrupt},
      {"ChainEndsBeforeItsLength",
       [&](TBlobFile& file, uint32_t a, uint32_t, uint32_t) { length(file, a, 4 * kBlockArea); },
       kErrBlobEndReached, 0},
      {"LengthBeyondTheFile",
       [&](TBlobFile& file, uint32_t a, uint32_t, uint32_t) { length(file, a, 1'000'000); },
       kErrBlobEndReached, 0},
  };
  for (const DamageCase& damage : cases) {
    SCOPED_TRACE(damage.name);
    BlobFixture fixture;
    fixture.Put(2, kNotesField, std::string(3 * kBlockArea, 'o'));
    fixture.Put(1, kNotesField, std::string(3 * kBlockArea, 'c'));
    const std::vector<uint32_t> chain =
        fixture.ChainFrom(fixture.StoredReference(1, kNotesField).first_block);
    ASSERT_EQ(chain, (std::vector<uint32_t>{4, 5, 6}));
    fixture.Locked([&] { damage.damage(fixture.file(), chain[0], chain[1], chain[2]); });

    std::vector<uint8_t> record = fixture.Record(1);
    EXPECT_EQ(
        CodeRaisedBy([&] { fixture.blobs().OpenBlob(kNotesField, record, TBlobOpenMode::bmRead); }),
        damage.on_open);
    EXPECT_EQ(fixture.blobs().OpenValueCount(), 0u);
    const std::vector<uint8_t> stored = fixture.Stored(1);
    EXPECT_EQ(CodeRaisedBy(
                  [&] { fixture.Locked([&] { (void)fixture.blobs().FreeRecordValues(stored); }); }),
              damage.on_free);
  }
}

}  // namespace
}  // namespace veltra
