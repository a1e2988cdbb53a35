// The cursor's BLOB access: edits of a value as a table of cases (writes past the end, truncation
// either way, values over several blocks) read back after the record is stored; reads at offsets;
// read-only modes; compressed values; handles, open counts, the open limit, temporary values and
// the full-text field's old value; and a value another cursor rewrote or whose record it deleted.
#include "tables/blob/cursor_blobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/engine_hooks.h"
#include "core/error_codes.h"
#include "platform/fault_injection.h"
#include "storage/blob/blob_chain.h"
#include "storage/index/index_definition.h"
#include "support/engine_error_code.h"
#include "tables/blob/blob_test_support.h"

namespace veltra {
namespace {

using namespace testing;

// ---- Edits
// ----------------------------------------------------------------------------------------

struct Edit {
  // When set, the edit is a TruncateBlob to the size in `at` and `text` is ignored; otherwise
  // `text` is written at offset `at`.
  bool truncate = false;
  uint64_t at = 0;  // the write's offset, or the new size
  std::string text;
};

// One edit scenario: the value put into record 1's Notes before the cursor opens it, the edits
// applied in order to the open value, and the whole value expected at the end, both before and
// after the record is stored.
struct EditCase {
  const char* name;
  std::string initial;
  std::vector<Edit> edits;
  std::string expected;
};

class BlobEdits : public ::testing::TestWithParam<EditCase> {};

// Each case checks the value four ways: in the open buffer before storing, through the field's
// null flag, as a stored chain of the right length, and as the reference the caller's record gets
// back on close.
TEST_P(BlobEdits, ValueReadsBackAfterTheRecordIsStored) {
  const EditCase& edit_case = GetParam();
  BlobFixture fixture;
  // An empty initial value skips the Put, so the open must still report size 0 for a field that
  // was never written.
  if (!edit_case.initial.empty()) fixture.Put(1, kNotesField, edit_case.initial);

  std::vector<uint8_t> record = fixture.Record(1);
  TCursorBlobs& blobs = fixture.blobs();
  // OpenBlob returns the value's size, which lets the initial length be checked before any edit is
  // applied.
  EXPECT_EQ(blobs.OpenBlob(kNotesField, record, TBlobOpenMode::bmReadWrite),
            edit_case.initial.size());
  for (const Edit& edit : edit_case.edits) {
    if (edit.truncate) {
      blobs.TruncateBlob(kNotesField, record, static_cast<uint32_t>(edit.at));
    } else {
      blobs.WriteBlob(kNotesField, record, edit.at, AsBytes(edit.text));
    }
  }
  // Before the store the value is read from the open buffer; the field's null flag in the caller's
  // record already follows whether the edited value is empty.
  EXPECT_EQ(fixture.ReadAll(kNotesField, record), edit_case.expected);
  EXPECT_EQ(IsFieldNull(record, fixture.field(kNotesField)), edit_case.expected.empty());

  EXPECT_TRUE(fixture.Store(record, 1));
  const TBlobReference stored = fixture.StoredReference(1, kNotesField);
  // An empty value is stored with no chain at all, so its first block is 0.
  EXPECT_EQ(stored.first_block == 0, edit_case.expected.empty());
  // The chain holds the ceiling of size over kBlockArea blocks: exactly 3 * kBlockArea bytes needs
  // 3 blocks, one byte more gives (3 * kBlockArea + 1 + kBlockArea - 1) / kBlockArea = 4, and 0
  // bytes gives 0.
  EXPECT_EQ(fixture.ChainFrom(stored.first_block).size(),
            (edit_case.expected.size() + kBlockArea - 1) / kBlockArea);
  EXPECT_EQ(fixture.Value(1, kNotesField), edit_case.expected);
  // Closing gives the field the stored reference back.
  blobs.CloseBlob(kNotesField, record);
  // After the close the slot no longer holds the open handle but the reference the store wrote.
  EXPECT_EQ(BlobSlotReference(record, fixture.field(kNotesField)), stored);
  EXPECT_EQ(IsFieldNull(record, fixture.field(kNotesField)), edit_case.expected.empty());
}

// Five bytes past three whole blocks, so the value spans four blocks with a partly filled last
// one.
const std::string kLong(3 * kBlockArea + 5, 'L');

// Expected values with zeros inside are built with explicit lengths, since a plain literal would
// stop at the first zero: writing "cd" at 5 into "ab" leaves bytes 2 to 4 zero, giving 7 bytes,
// and truncating to 0 and then writing "x" at 1 gives the two bytes zero and 'x'. The lambda turns
// each case's name into its test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlobEdits,
    ::testing::Values(
        EditCase{"WriteIntoEmpty", "", {{false, 0, "hello"}}, "hello"},
        EditCase{"WriteBeyondEndFillsGapWithZeros",
                 "ab",
                 {{false, 5, "cd"}},
                 std::string("ab\0\0\0cd", 7)},
        EditCase{"OverwriteInside", "abcdef", {{false, 2, "XY"}}, "abXYef"},
        EditCase{"WriteOverTheEnd", "abcdef", {{false, 4, "XYZ"}}, "abcdXYZ"},
        EditCase{"GrowAcrossBlocks",
                 "",
                 {{false, 0, kLong}, {false, kLong.size(), "tail"}},
                 kLong + "tail"},
        EditCase{"TruncateShorter", kLong, {{true, 10, ""}}, kLong.substr(0, 10)},
        EditCase{
            "TruncateLongerPadsWithZeros", "abc", {{true, 6, ""}}, std::string("abc\0\0\0", 6)},
        EditCase{"TruncateToEmpty", kLong, {{true, 0, ""}}, ""},
        EditCase{"EmptyThenWrite", "abc", {{true, 0, ""}, {false, 1, "x"}}, std::string("\0x", 2)}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return info.param.name; });

// A read copies at most the bytes between the offset and the value's end and returns how many it
// copied: offset 8 with count 5 on the 10-byte value yields the 2 bytes "89", and any offset at or
// past 10, UINT64_MAX included, yields none.
TEST(BlobRead, CopiesWhatLiesBetweenOffsetAndEnd) {
  BlobFixture fixture;
  fixture.Put(1, kNotesField, "0123456789");
  std::vector<uint8_t> record = fixture.Record(1);
  fixture.blobs().OpenBlob(kNotesField, record, TBlobOpenMode::bmRead);
  struct ReadCase {
    uint64_t offset;
    size_t count;
    std::string expected;
  };
  const ReadCase cases[] = {{0, 4, "0123"},        {8, 5, "89"},       {10, 3, ""},
                            {20, 1, ""},           {0, 0, ""},         {3, 7, "3456789"},
                            {0, 10, "0123456789"}, {UINT64_MAX, 1, ""}};
  for (const ReadCase& read : cases) {
    // The buffer is prefilled so that a short read is visible; only the first `count` characters,
    // as returned, are compared.
    std::string into(read.count, '#');
    const uint32_t count = fixture.blobs().ReadBlob(kNotesField, record, read.offset,
                                                    std::as_writable_bytes(std::span(into)));
    EXPECT_EQ(into.substr(0, count), read.expected) << "offset " << read.offset;
  }
}

TEST(BlobRead, ReadOnlyModesChangeNothing) {
  // Both read-only modes are run against a fresh fixture, so one mode's result cannot carry over
  // into the other.
  for (const TBlobOpenMode mode : {TBlobOpenMode::bmRead, TBlobOpenMode::bmInternalRead}) {
    BlobFixture fixture;
    fixture.Put(1, kNotesField, "kept");
    std::vector<uint8_t> record = fixture.Record(1);
    TCursorBlobs& blobs = fixture.blobs();
    blobs.OpenBlob(kNotesField, record, mode);
    // Neither the write nor the truncate raises in a read-only mode; both are expected to leave
    // the value, its modified flag and the stored record untouched.
    blobs.WriteBlob(kNotesField, record, 2, AsBytes("changed"));
    blobs.TruncateBlob(kNotesField, record, 1);
    EXPECT_EQ(fixture.ReadAll(kNotesField, record), "kept");
    EXPECT_FALSE(blobs.OpenValue(kNotesField, record)->modified());
    // With no changed open value the store writes nothing and returns false.
    EXPECT_FALSE(fixture.Store(record, 1));
    EXPECT_EQ(fixture.Value(1, kNotesField), "kept");
  }
}

// A one-byte write at offset kMaxBlobValueSize would make the value one byte longer than the
// largest size, so it is refused with kErrInvalidBlobLength and the value stays at size 0.
TEST(BlobWrite, ValueBeyondTheLargestSizeIsRefused) {
  BlobFixture fixture;
  std::vector<uint8_t> record = fixture.Record(1);
  fixture.blobs().OpenBlob(kNotesField, record, TBlobOpenMode::bmReadWrite);
  EXPECT_EQ(CodeRaisedBy([&] {
              fixture.blobs().WriteBlob(kNotesField, record, kMaxBlobValueSize, AsBytes("x"));
            }),
            kErrInvalidBlobLength);
  EXPECT_EQ(fixture.blobs().GetBlobSize(kNotesField, record), 0u);
}

TEST(BlobRead, ReadFailureOpensNothing) {
  // The test needs injected faults and is skipped in builds without them.
  if (!platform::kFaultInjectionBuilt) GTEST_SKIP() << "fault injection is not built";
  BlobFixture fixture;
  fixture.Put(1, kNotesField, std::string(3 * kBlockArea, 'f'));
  std::vector<uint8_t> record = fixture.Record(1);
  // Discarding the table's buffers makes the open read the chain's blocks from disk, where the
  // injected read fault strikes.
  fixture.table().DiscardBuffers(false);
  const std::vector<uint8_t> before = record;
  {
    platform::ScopedFault fault(
        {.operation = platform::FaultOperation::foRead, .nth = 1, .persistent = true});
    EXPECT_NE(
        CodeRaisedBy([&] { fixture.blobs().OpenBlob(kNotesField, record, TBlobOpenMode::bmRead); }),
        0);
  }
  EXPECT_EQ(fixture.blobs().OpenValueCount(), 0u);
  // The failed open leaves no open value and not one byte of the caller's record changed, and once
  // the fault's scope has ended the same open returns the full size.
  EXPECT_EQ(record, before);
  EXPECT_EQ(fixture.blobs().OpenBlob(kNotesField, record, TBlobOpenMode::bmRead), 3 * kBlockArea);
}

TEST(BlobRead, FailedOpenEndsItsOperation) {
  // In strict mode the operation holds the read lock, so the test can check that a failed open
  // gives it up.
  BlobFixture fixture({1, 2}, true);  // strict: the operation holds the read lock
  fixture.Put(1, kNotesField, std::string(3 * kBlockArea, 'f'));
  const int32_t first = fixture.StoredReference(1, kNotesField).first_block;
  // A total length of 1,000,000 makes the three-block chain end before its length, so the open
  // raises kErrBlobEndReached.
  fixture.Locked(
      [&] { fixture.file().GetBlock(static_cast<uint32_t>(first))->SetTotalLength(1'000'000); });
  std::vector<uint8_t> record = fixture.Record(1);
  EXPECT_EQ(
      CodeRaisedBy([&] { fixture.blobs().OpenBlob(kNotesField, record, TBlobOpenMode::bmRead); }),
      kErrBlobEndReached);
  EXPECT_FALSE(fixture.table().locks().entry()->holds_read());
}

// ---- Compression ------------------------------------------------------------------------------

TEST(BlobCompression, BlocksHoldTheStreamAndTheSizeIsTheValues) {
  BlobFixture fixture;
  std::string value;
  while (value.size() < 2000) value += "sixteen games drawn each week; ";
  fixture.Put(1, kPackedField, value);

  const TBlobReference stored = fixture.StoredReference(1, kPackedField);
  // The chain holds exactly the zlib stream at kPackedLevel, and the number of blocks follows the
  // stream's size, not the value's.
  const std::vector<uint8_t> stream =
      ZlibCompress({reinterpret_cast<const uint8_t*>(value.data()), value.size()}, kPackedLevel);
  const TLoadedChain chain = fixture.Inspect(
      [&] { return LoadBlobChain(fixture.file(), stored.first_block, stored.revision); });
  ASSERT_EQ(chain.status, TChainStatus::csDone);
  EXPECT_EQ(chain.bytes.size(), stream.size());
  EXPECT_TRUE(std::equal(chain.bytes.begin(), chain.bytes.end(),
                         reinterpret_cast<const std::byte*>(stream.data())));
  EXPECT_EQ(fixture.ChainFrom(stored.first_block).size(),
            (stream.size() + kBlockArea - 1) / kBlockArea);

  std::vector<uint8_t> record = fixture.Record(1);
  // Both the open and GetBlobSize report the uncompressed size.
  EXPECT_EQ(fixture.blobs().OpenBlob(kPackedField, record, TBlobOpenMode::bmRead), value.size());
  EXPECT_EQ(fixture.blobs().GetBlobSize(kPackedField, record), value.size());
  EXPECT_EQ(fixture.ReadAll(kPackedField, record), value);
}

TEST(BlobCompression, DamagedStreamIsAnUncompressError) {
  BlobFixture fixture;
  fixture.Put(1, kPackedField, std::string(500, 'p'));
  const TBlobReference stored = fixture.StoredReference(1, kPackedField);
  // Three bytes written at offset 2 of the first block damage the stream; opening the value must
  // then raise kErrUncompress and leave nothing open.
  fixture.Locked([&] {
    BlockPin pin = fixture.file().GetBlock(static_cast<uint32_t>(stored.first_block));
    const std::byte garbage[] = {std::byte{0xFF}, std::byte{0xFF}, std::byte{0xFF}};
    (void)fixture.file().WriteIntoBlock(*pin, 2, garbage);
  });
  std::vector<uint8_t> record = fixture.Record(1);
  EXPECT_EQ(
      CodeRaisedBy([&] { fixture.blobs().OpenBlob(kPackedField, record, TBlobOpenMode::bmRead); }),
      kErrUncompress);
  EXPECT_EQ(fixture.blobs().OpenValueCount(), 0u);
}

TEST(BlobCompression, ApplicationHooksReplaceZlib) {
  BlobFixture fixture;
  int compressions = 0;
  int expansions = 0;
  TCompressionHooks& hooks = fixture.session().engine.MutableHooks().Compression;
  // A reversing "compression": what the hooks make is what the chain holds.
  hooks.Compress = [&](std::span<const uint8_t> input, uint8_t level) {
    EXPECT_EQ(level, kPackedLevel);
    ++compressions;
    return std::vector<uint8_t>(input.rbegin(), input.rend());
  };
  hooks.Decompress = [&](std::span<const uint8_t> input) {
    ++expansions;
    return std::vector<uint8_t>(input.rbegin(), input.rend());
  };
  fixture.Put(1, kPackedField, "abc");
  const TBlobReference stored = fixture.StoredReference(1, kPackedField);
  const TLoadedChain chain = fixture.Inspect(
      [&] { return LoadBlobChain(fixture.file(), stored.first_block, stored.revision); });
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(chain.bytes.data()), chain.bytes.size()),
            "cba");
  // One store made exactly one compression and one read exactly one expansion, and the chain held
  // the reversed bytes, so the hooks stood in for zlib on both paths.
  EXPECT_EQ(fixture.Value(1, kPackedField), "abc");
  EXPECT_EQ(compressions, 1);
  EXPECT_EQ(expansions, 1);
  // A hook that fails is the compression error.
  hooks.Compress = [](std::span<const uint8_t>, uint8_t) -> std::vector<uint8_t> {
    throw std::runtime_error("no room");
  };
  std::vector<uint8_t> record = fixture.Record(1);
  fixture.blobs().OpenBlob(kPackedField, record, TBlobOpenMode::bmReadWrite);
  fixture.blobs().WriteBlob(kPackedField, record, 0, AsBytes("xyz"));
  // The write into the open value raises nothing; the failing hook surfaces only at the store, as
  // kErrCompress.
  EXPECT_EQ(CodeRaisedBy([&] { fixture.Store(record, 1); }), kErrCompress);
}

// ---- Handles and open counts --------------------------------------------------------------------

TEST(BlobHandles, OpenedTwiceNeedsTwoCloses) {
  // Opening the same field of the same record twice shares one open value, counted once but
  // needing two closes.
  BlobFixture fixture;
  fixture.Put(1, kNotesField, "twice");
  const TBlobReference stored = fixture.StoredReference(1, kNotesField);
  std::vector<uint8_t> record = fixture.Record(1);
  TCursorBlobs& blobs = fixture.blobs();
  EXPECT_EQ(blobs.OpenBlob(kNotesField, record, TBlobOpenMode::bmRead), 5u);
  const int32_t handle = BlobSlotReference(record, fixture.field(kNotesField)).first_block;
  // The open puts a negative handle into the slot's first block, which cannot be taken for a block
  // number; 0 already means the empty value.
  EXPECT_LT(handle, 0);
  EXPECT_EQ(blobs.OpenBlob(kNotesField, record, TBlobOpenMode::bmRead), 5u);
  EXPECT_EQ(blobs.OpenValueCount(), 1u);

  blobs.CloseBlob(kNotesField, record);
  // The first close leaves the handle in place and the value still readable.
  EXPECT_EQ(BlobSlotReference(record, fixture.field(kNotesField)).first_block, handle);
  EXPECT_EQ(fixture.ReadAll(kNotesField, record), "twice");

  blobs.CloseBlob(kNotesField, record);
  EXPECT_EQ(blobs.OpenValueCount(), 0u);
  // Only the last close gives the slot its stored reference back.
  EXPECT_EQ(BlobSlotReference(record, fixture.field(kNotesField)), stored);
}

TEST(BlobHandles, OpenLimitIs128Values) {
  BlobFixture fixture;
  fixture.Put(1, kNotesField, "many");
  const std::vector<uint8_t> original = fixture.Record(1);
  // One copy more than the limit, so the last copy is kept for the open that must fail.
  std::vector<std::vector<uint8_t>> records(kMaxOpenBlobs + 1, original);
  for (size_t i = 0; i < kMaxOpenBlobs; ++i) {
    // Each copy opens its own value, since a copy that holds no handle is not matched to an
    // earlier open.
    EXPECT_EQ(fixture.blobs().OpenBlob(kNotesField, records[i], TBlobOpenMode::bmRead), 4u);
  }
  EXPECT_EQ(CodeRaisedBy([&] {
              fixture.blobs().OpenBlob(kNotesField, records.back(), TBlobOpenMode::bmRead);
            }),
            kErrTooManyBlobs);
  // Every value has its own handle; closing one makes room.
  std::vector<int32_t> handles;
  for (size_t i = 0; i < kMaxOpenBlobs; ++i) {
    handles.push_back(BlobSlotReference(records[i], fixture.field(kNotesField)).first_block);
  }
  std::sort(handles.begin(), handles.end());
  // After sorting, no two neighbours are equal, so all 128 handles differ.
  EXPECT_EQ(std::adjacent_find(handles.begin(), handles.end()), handles.end());
  fixture.blobs().CloseBlob(kNotesField, records[0]);
  EXPECT_EQ(fixture.blobs().OpenBlob(kNotesField, records.back(), TBlobOpenMode::bmRead), 4u);
}

TEST(BlobHandles, BadHandlesAndFieldsAreRefused) {
  BlobFixture fixture;
  fixture.Put(1, kNotesField, "value");
  TDataCursor other(*fixture.session().directory);
  testing::OpenOn(other);
  std::vector<uint8_t> foreign = testing::RecordOf(other, 1);
  // A value opened by another cursor gives a handle that this cursor must not accept.
  other.Blobs().OpenBlob(kNotesField, foreign, TBlobOpenMode::bmRead);

  TCursorBlobs& blobs = fixture.blobs();
  std::vector<uint8_t> closed = fixture.Record(1);
  std::vector<uint8_t> open = closed;
  blobs.OpenBlob(kNotesField, open, TBlobOpenMode::bmReadWrite);
  std::vector<uint8_t> moved = open;  // the handle of Notes put into Packed's slot
  StoreBlobSlotHandle(moved, fixture.field(kPackedField),
                      BlobSlotReference(open, fixture.field(kNotesField)).first_block, 5);
  std::vector<uint8_t> gone = open;
  // Closing through a copy ends the value while `open` still holds its handle, so `open` names a
  // closed value.
  blobs.CloseBlob(kNotesField, gone);  // `open` keeps the handle that named it
  std::vector<uint8_t> bogus = closed;
  // A negative reference that names no open value of this cursor.
  StoreBlobSlotHandle(bogus, fixture.field(kNotesField), -77, 1);
  std::byte into[4];

  struct Case {
    const char* name;
    std::function<void()> action;
    TEngineCode code;
  };
  const Case cases[] = {
      {"read of a field not open", [&] { blobs.ReadBlob(kNotesField, closed, 0, into); },
       kErrInvalidBlobHandle},
      {"size of a closed value", [&] { blobs.GetBlobSize(kNotesField, open); },
       kErrInvalidBlobHandle},
      {"write through a closed handle",
       [&] { blobs.WriteBlob(kNotesField, open, 0, AsBytes("x")); }, kErrInvalidBlobHandle},
      {"another cursor's handle", [&] { blobs.GetBlobSize(kNotesField, foreign); },
       kErrInvalidBlobHandle},
      {"a handle in another field", [&] { blobs.ReadBlob(kPackedField, moved, 0, into); },
       kErrInvalidBlobHandle},
      {"close of a field not open", [&] { blobs.CloseBlob(kNotesField, closed); },
       kErrInvalidBlobHandle},
      {"open of a negative reference",
       [&] { blobs.OpenBlob(kNotesField, bogus, TBlobOpenMode::bmRead); }, kErrInvalidBlobOffset},
      {"a field that is no BLOB",
       [&] { blobs.OpenBlob(kNameField, closed, TBlobOpenMode::bmRead); }, kErrInvalidBlobField},
      {"field 0", [&] { blobs.GetBlobSize(0, closed); }, kErrInvalidField},
      {"a field past the last", [&] { blobs.OpenBlob(5, closed, TBlobOpenMode::bmRead); },
       kErrInvalidField},
  };
  // Each action runs alone, and CodeRaisedBy reports the engine code it raised, or 0.
  for (const Case& c : cases) EXPECT_EQ(CodeRaisedBy(c.action), c.code) << c.name;
}

TEST(BlobHandles, TemporaryValuesGoWithTheNextRelease) {
  BlobFixture fixture;
  TCursorBlobs& blobs = fixture.blobs();
  std::vector<uint8_t> passing = fixture.Record(1);
  std::vector<uint8_t> kept = passing;
  // Two temporary opens from two separate copies of record 1, so two open values.
  blobs.OpenBlob(kNotesField, passing, TBlobOpenMode::bmRead, true);
  blobs.OpenBlob(kNotesField, kept, TBlobOpenMode::bmInternalRead, true);
  // A lasting read-write open of a temporary value keeps it, writable, open once.
  blobs.OpenBlob(kNotesField, kept, TBlobOpenMode::bmReadWrite);
  EXPECT_FALSE(blobs.OpenValue(kNotesField, kept)->temporary());
  EXPECT_EQ(blobs.OpenValue(kNotesField, kept)->open_count(), 1);
  blobs.WriteBlob(kNotesField, kept, 0, AsBytes("w"));
  EXPECT_EQ(blobs.GetBlobSize(kNotesField, kept), 1u);

  // Releasing with false drops only the temporary values, leaving the one made lasting; releasing
  // with true drops every one.
  blobs.FreeBlobBuffers(false);
  EXPECT_EQ(blobs.OpenValueCount(), 1u);
  EXPECT_EQ(CodeRaisedBy([&] { blobs.GetBlobSize(kNotesField, passing); }), kErrInvalidBlobHandle);
  blobs.FreeBlobBuffers(true);
  EXPECT_EQ(blobs.OpenValueCount(), 0u);
}

TEST(BlobHandles, ClosingTheCursorFreesItsValues) {
  BlobFixture fixture;
  std::vector<uint8_t> record = fixture.Record(1);
  fixture.blobs().OpenBlob(kNotesField, record, TBlobOpenMode::bmReadWrite);
  // Closing the cursor frees even a changed read-write value, without it being stored.
  fixture.cursor().CloseCursor();
  EXPECT_EQ(fixture.blobs().OpenValueCount(), 0u);
}

TEST(BlobHandles, FullTextFieldKeepsTheValueAsRead) {
  BlobFixture fixture;
  fixture.Put(1, kNotesField, "old words");
  fixture.Put(1, kPackedField, "packed");
  const std::array<int16_t, 1> indexed = {kNotesField};
  // A full-text definition over Notes alone, so only Notes keeps its value as read.
  fixture.Locked([&] {
    fixture.table().files().Index().SetDefinition(kFullTextSlot, FullTextDefinition(indexed));
  });
  std::vector<uint8_t> record = fixture.Record(1);
  TCursorBlobs& blobs = fixture.blobs();
  blobs.OpenBlob(kNotesField, record, TBlobOpenMode::bmReadWrite);
  blobs.OpenBlob(kPackedField, record, TBlobOpenMode::bmReadWrite);
  blobs.WriteBlob(kNotesField, record, 0, AsBytes("new"));
  // The reference is kept across the store below, since the same open value stays open after it.
  const TBlobBuffer& notes = *blobs.OpenValue(kNotesField, record);
  ASSERT_TRUE(notes.old_value().has_value());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(notes.old_value()->data()),
                        notes.old_value()->size()),
            "old words");
  EXPECT_FALSE(blobs.OpenValue(kPackedField, record)->old_value().has_value());
  // Once written, the value as written is the old one of the next change.
  fixture.Store(record, 1);
  // Writing "new" at offset 0 over "old words" replaces its first three bytes, giving "new words";
  // after the store that is the old value of the next change.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(notes.old_value()->data()),
                        notes.old_value()->size()),
            "new words");
}

// ---- Values rewritten elsewhere -----------------------------------------------------------------

// Where the value is rewritten: by another cursor of the same session (the shared table's
// counters tell), or by another session, noticed by strict change detection at the start of the
// operation, or in the default mode by the retry answer once a block has to come from disk.
enum class Rewriter { kSameSession, kOtherSessionStrict, kOtherSessionRetryAnswer };

void RewriteElsewhere(BlobFixture& fixture, Rewriter rewriter, std::string_view text) {
  // Another cursor on the same directory shares the table, so no discarding of buffers is needed.
  if (rewriter == Rewriter::kSameSession) {
    TDataCursor other(*fixture.session().directory);
    testing::OpenOn(other);
    testing::PutValue(other, 1, kNotesField, text);
    return;
  }
  {
    // The other session is closed at the end of this block, before the fixture opens the value.
    TableSession session(fixture.path());
    TDataCursor other(*session.directory);
    testing::OpenOn(other);
    testing::PutValue(other, 1, kNotesField, text);
  }
  // Discarding the buffers forces a block to come from disk, where the retry answer reports the
  // change.
  if (rewriter == Rewriter::kOtherSessionRetryAnswer) fixture.table().DiscardBuffers(false);
}

class BlobStaleReference : public ::testing::TestWithParam<Rewriter> {};

TEST_P(BlobStaleReference, OpeningTakesTheRewrittenValueAndKeepsTheCallersEdits) {
  // Strict change detection is switched on only for the case that relies on it.
  BlobFixture fixture({1, 2}, GetParam() == Rewriter::kOtherSessionStrict);
  fixture.Put(1, kNotesField, "first text, long enough for two blocks of the file");
  std::vector<uint8_t> record = fixture.Record(1);
  const std::string edit = "edited";
  // The Name edit exists only in the caller's buffer and must survive the reopen.
  fixture.cursor().SetField(
      kNameField, record,
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(edit.data()), edit.size()));
  const std::vector<uint8_t> before = record;

  RewriteElsewhere(fixture, GetParam(), "second text");
  // The open reports 11, the length of "second text", not the length of the first text.
  EXPECT_EQ(fixture.blobs().OpenBlob(kNotesField, record, TBlobOpenMode::bmRead), 11u);
  EXPECT_EQ(fixture.ReadAll(kNotesField, record), "second text");
  // Only the field's reference came from the record as stored.
  EXPECT_EQ(LoadStringValue(record, fixture.field(kNameField)), edit);
  std::vector<uint8_t> expected = before;
  const size_t slot = fixture.field(kNotesField).offset;
  // Only kBlobReferenceSize + 1 bytes from the Notes field's offset may differ from the record as
  // it was before the open.
  std::copy_n(record.begin() + slot, kBlobReferenceSize + 1, expected.begin() + slot);
  EXPECT_EQ(record, expected);
  fixture.blobs().CloseBlob(kNotesField, record);
  EXPECT_EQ(BlobSlotReference(record, fixture.field(kNotesField)),
            fixture.StoredReference(1, kNotesField));
}

std::string RewriterName(const ::testing::TestParamInfo<Rewriter>& info) {
  // The names are indexed by the enum's value, so their order must follow the enum's declaration;
  // at() throws for any other value.
  static constexpr std::array<const char*, 3> kNames = {"SameSession", "OtherSessionStrict",
                                                        "OtherSessionRetryAnswer"};
  return kNames.at(static_cast<size_t>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Rewriters, BlobStaleReference,
                         ::testing::Values(Rewriter::kSameSession, Rewriter::kOtherSessionStrict,
                                           Rewriter::kOtherSessionRetryAnswer),
                         RewriterName);

TEST(BlobRewritten, DeletedRecordIsReportedAsChanged) {
  BlobFixture fixture;
  fixture.Put(1, kNotesField, "doomed");
  std::vector<uint8_t> record = fixture.Record(1);
  TDataCursor other(*fixture.session().directory);
  testing::OpenOn(other);
  const std::vector<uint8_t> stored = fixture.Stored(1);
  // The other cursor frees the record's chains and deletes record 1 under the lock, leaving the
  // fixture's buffer with a reference to values that are gone.
  fixture.Locked([&] {
    EXPECT_TRUE(other.Blobs().FreeRecordValues(stored));
    EXPECT_TRUE(fixture.table().files().Data().DeleteRecord(1));
  });
  EXPECT_EQ(
      CodeRaisedBy([&] { fixture.blobs().OpenBlob(kNotesField, record, TBlobOpenMode::bmRead); }),
      kErrRecordChanged);
  // The changed-record error leaves no open value behind.
  EXPECT_EQ(fixture.blobs().OpenValueCount(), 0u);
}

TEST(BlobRewritten, SecondMismatchIsCorruption) {
  BlobFixture fixture;
  fixture.Put(1, kNotesField, "value");
  std::vector<uint8_t> record = fixture.Record(1);
  // The stored record names the chain with a revision it does not carry.
  std::vector<uint8_t> stored = fixture.Stored(1);
  // The revision is raised by 100 so that the stored record names the chain with a revision it
  // does not carry.
  TBlobReference wrong = BlobSlotReference(stored, fixture.field(kNotesField));
  wrong.revision += 100;
  StoreBlobSlotReference(stored, fixture.field(kNotesField), wrong);
  fixture.Locked([&] { testing::PutSlot(fixture.table(), stored, 1); });
  // The caller's buffer holds the same wrong reference, so rereading the stored reference after
  // the first mismatch gives a second one, which is reported as corruption.
  StoreBlobSlotReference(record, fixture.field(kNotesField), wrong);
  EXPECT_EQ(
      CodeRaisedBy([&] { fixture.blobs().OpenBlob(kNotesField, record, TBlobOpenMode::bmRead); }),
      kErrBlobBlockCorrupt);
}

}  // namespace
}  // namespace veltra
