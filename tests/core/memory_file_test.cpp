// Memory files: content across chunk boundaries, the end of file set by a write of 0 bytes,
// creating again, seeks, per-handle positions, and the lock table.
#include "core/memory_file.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace veltra {
namespace {

// Each test starts from a TMemoryFile named "Memory/t.dat" that SetUp has already created, with
// handle_ holding the handle Create returned; tests that need a second handle open one themselves.
class MemoryFileTest : public ::testing::Test {
 protected:
  // ASSERT_TRUE inside SetUp stops the test before its body runs if Create fails, so no test body
  // runs against an uncreated file.
  void SetUp() override {
    FileResult<TFileHandle> created = file_.Create(TFileFlags{});
    ASSERT_TRUE(created.ok());
    handle_ = static_cast<TFileHandle>(created.value());
  }

  // Fills the buffer with 0xEE before reading, so any byte the file did not supply would show up
  // as 0xEE rather than as a zero. The buffer is then cut to the count the read reported, or
  // emptied if the read failed. Example: on a 6-byte file, ReadAt(4, 10) returns 2 bytes.
  std::vector<uint8_t> ReadAt(uint64_t offset, size_t count) {
    std::vector<uint8_t> bytes(count, 0xEE);
    FileResult<size_t> read = file_.ReadAt(handle_, offset, bytes.data(), count);
    EXPECT_TRUE(read.ok());
    bytes.resize(read.ok() ? static_cast<size_t>(read.value()) : 0);
    return bytes;
  }

  // Constructed with a name only; nothing is open until SetUp calls Create.
  TMemoryFile file_{"Memory/t.dat"};
  TFileHandle handle_ = 0;
};

TEST_F(MemoryFileTest, ContentCrossesChunkBoundaries) {
  // The data starts 50 bytes before the first chunk boundary and is 3 chunks plus 100 bytes long,
  // so it ends at 4 chunks plus 50. The write therefore touches the tail of chunk 0, all of chunks
  // 1 to 3, and the head of chunk 4.
  std::vector<uint8_t> pattern(3 * kMemoryChunkSize + 100);
  // iota on uint8_t counts 7, 8, … 255, 0, 1, … and wraps every 256 bytes, so a byte read from the
  // wrong offset shows up as a wrong value.
  std::iota(pattern.begin(), pattern.end(), uint8_t{7});
  const uint64_t start = kMemoryChunkSize - 50;
  ASSERT_EQ(file_.WriteAt(handle_, start, pattern.data(), pattern.size()).value(),
            static_cast<int64_t>(pattern.size()));
  EXPECT_EQ(file_.Size().value(), static_cast<int64_t>(start + pattern.size()));
  // Allocation is a whole number of chunks and covers at least the end of the data, though Size
  // reports the exact end.
  EXPECT_EQ(file_.allocated_size() % kMemoryChunkSize, 0u);
  EXPECT_GE(file_.allocated_size(), start + pattern.size());
  EXPECT_EQ(ReadAt(start, pattern.size()), pattern);
  // Bytes 0 to 3 lie in chunk 0, which the write reached only in its last 50 bytes.
  EXPECT_EQ(ReadAt(0, 4), std::vector<uint8_t>(4, 0));  // never written: zeros
}

TEST_F(MemoryFileTest, ReadStopsAtTheEnd) {
  ASSERT_TRUE(file_.WriteAt(handle_, 0, "abcdef", 6).ok());
  struct Case {
    uint64_t offset;
    size_t count;
    size_t expected;
  };
  // Traces on a 6-byte file: from 0 the whole 6 bytes, from 4 the 2 that are left, and at or past
  // the end nothing. A read at or past the end is still an ok result, since the helper expects ok.
  for (const Case& c : {Case{0, 10, 6}, Case{4, 10, 2}, Case{6, 10, 0}, Case{100, 10, 0}}) {
    EXPECT_EQ(ReadAt(c.offset, c.count).size(), c.expected) << c.offset;
  }
  // The position moves by what was read.
  ASSERT_TRUE(file_.Seek(handle_, TSeekOrigin::soBeginning, 4).ok());
  char bytes[10];
  // A read of 10 bytes at position 4 gets 2 bytes; a Seek of 0 from soCurrent then reports the
  // position, which is now 6.
  EXPECT_EQ(file_.Read(handle_, bytes, sizeof bytes).value(), 2);
  EXPECT_EQ(file_.Seek(handle_, TSeekOrigin::soCurrent, 0).value(), 6);
}

TEST_F(MemoryFileTest, WriteOfZeroBytesSetsTheSizeAndCutBytesReadAsZeros) {
  std::vector<uint8_t> ones(200, 1);
  ASSERT_TRUE(file_.WriteAt(handle_, 0, ones.data(), ones.size()).ok());
  // Kept so the next check can show that cutting the size releases no chunks.
  const uint64_t allocated = file_.allocated_size();

  // A write of 0 bytes at offset 50 sets the size to 50 and accepts a null buffer.
  ASSERT_TRUE(file_.WriteAt(handle_, 50, nullptr, 0).ok());
  EXPECT_EQ(file_.Size().value(), 50);
  EXPECT_EQ(file_.allocated_size(), allocated);  // the chunks stay

  ASSERT_TRUE(file_.WriteAt(handle_, 150, nullptr, 0).ok());  // extends
  EXPECT_EQ(file_.Size().value(), 150);
  // Extending back to 150 does not revive the ones still held in the chunks: bytes 50 to 149 read
  // as zeros. Asking for 200 bytes gets only 150.
  std::vector<uint8_t> expected(150, 0);
  std::fill(expected.begin(), expected.begin() + 50, 1);
  EXPECT_EQ(ReadAt(0, 200), expected);
}

TEST_F(MemoryFileTest, CreatingAgainFreesTheContent) {
  ASSERT_TRUE(file_.WriteAt(handle_, 0, "abc", 3).ok());
  ASSERT_TRUE(file_.Close(handle_).ok());
  // Creating again after closing the only handle empties the content and releases every chunk.
  // This Create returns handle 2.
  FileResult<TFileHandle> again = file_.Create(TFileFlags{});
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value(), 2);
  EXPECT_EQ(file_.Size().value(), 0);
  EXPECT_EQ(file_.allocated_size(), 0u);
}

TEST_F(MemoryFileTest, SeeksFromEachOrigin) {
  ASSERT_TRUE(file_.WriteAt(handle_, 0, "0123456789", 10).ok());
  struct Case {
    TSeekOrigin origin;
    int64_t offset;
    int64_t expected;  // < 0: refused
  };
  // Traced from position 0 on 10 bytes: soEnd -5 gives 5; soBeginning 3 gives 3; soCurrent +4
  // gives 7; soCurrent -8 would be -1 and is refused; soEnd +20 gives 30, past the end;
  // soBeginning -1 is refused; soEnd INT64_MAX would overflow and is refused.
  const Case cases[] = {
      {TSeekOrigin::soEnd, -5, 5},         {TSeekOrigin::soBeginning, 3, 3},
      {TSeekOrigin::soCurrent, 4, 7},      {TSeekOrigin::soCurrent, -8, -1},
      {TSeekOrigin::soEnd, 20, 30},        {TSeekOrigin::soBeginning, -1, -1},
      {TSeekOrigin::soEnd, INT64_MAX, -1},
  };
  // Starts from 0 so the soCurrent cases have a known base.
  ASSERT_TRUE(file_.Seek(handle_, TSeekOrigin::soBeginning, 0).ok());
  // Tracks the last accepted position, which a refused seek must leave unchanged.
  int64_t position = 0;
  for (const Case& c : cases) {
    FileResult<uint64_t> moved = file_.Seek(handle_, c.origin, c.offset);
    if (c.expected < 0) {
      EXPECT_FALSE(moved.ok()) << c.offset;
    } else {
      ASSERT_TRUE(moved.ok()) << c.offset;
      EXPECT_EQ(moved.value(), c.expected);
      position = c.expected;
    }
    // A refused seek leaves the position where it was.
    EXPECT_EQ(file_.Seek(handle_, TSeekOrigin::soCurrent, 0).value(), position);
  }
}

TEST_F(MemoryFileTest, HandlesKeepTheirOwnPositions) {
  // A second Open on the same content; data written through one handle is read through the other,
  // while each handle keeps its own position.
  FileResult<TFileHandle> second = file_.Open(TFileFlags{});
  ASSERT_TRUE(second.ok());
  const auto other = static_cast<TFileHandle>(second.value());
  // Writes at handle_'s position 0, moving it to 5; other stays at 0 until its own seek.
  ASSERT_TRUE(file_.Write(handle_, "first", 5).ok());
  ASSERT_TRUE(file_.Seek(other, TSeekOrigin::soBeginning, 2).ok());
  char bytes[3] = {};
  ASSERT_EQ(file_.Read(other, bytes, 3).value(), 3);
  EXPECT_EQ(std::string(bytes, 3), "rst");
  EXPECT_EQ(file_.Seek(handle_, TSeekOrigin::soCurrent, 0).value(), 5);
  // A handle number that was never opened is refused with kErrInvalidFileHandle.
  EXPECT_EQ(file_.Read(handle_ + 99, bytes, 1).code(), kErrInvalidFileHandle);
}

TEST_F(MemoryFileTest, WriteFarPastTheEndCostsOnlyTheChunksWritten) {
  const uint64_t far = 1'000'000'000;
  ASSERT_TRUE(file_.WriteAt(handle_, far, "z", 1).ok());
  // Size counts the whole gap before the byte at 1e9, and reads of the gap give zeros.
  EXPECT_EQ(file_.Size().value(), static_cast<int64_t>(far + 1));
  EXPECT_EQ(ReadAt(far - 2, 3), (std::vector<uint8_t>{0, 0, 'z'}));
  // Data may end at kMaxMemoryFileSize but not beyond it. A 1-byte write at that offset would end
  // one byte past the limit and is refused with kErrOutOfMemory, and so is a 0-byte write that
  // would set the size one byte past it.
  EXPECT_EQ(file_.WriteAt(handle_, kMaxMemoryFileSize, "z", 1).code(), kErrOutOfMemory);
  EXPECT_EQ(file_.WriteAt(handle_, kMaxMemoryFileSize + 1, nullptr, 0).code(), kErrOutOfMemory);
}

// One parameter set: label names the test instance, and granted says whether the second lock is
// expected to succeed.
struct LockCase {
  const char* label;
  uint64_t offset;
  uint64_t length;
  bool granted;  // with [100, 110) held
};

class MemoryFileLocks : public MemoryFileTest, public ::testing::WithParamInterface<LockCase> {};

// Every case first holds [100, 110). locked_range_count then shows whether the second range was
// added (2) or refused (1).
TEST_P(MemoryFileLocks, GrantOnlyRangesThatOverlapNoHeldRange) {
  ASSERT_TRUE(file_.LockRange(100, 10));
  const LockCase& c = GetParam();
  EXPECT_EQ(file_.LockRange(c.offset, c.length), c.granted);
  EXPECT_EQ(file_.locked_range_count(), c.granted ? 2u : 1u);
}

// Ranges are half-open. JustBefore, [90, 100), ends where the held range begins, and JustAfter,
// [110, 115), begins where it ends, so neither overlaps. A zero length is refused outright.
// ReachesTheTop would end one past kMaxFileOffset and is refused, while BelowTheTop ends exactly
// at kMaxFileOffset and is granted.
INSTANTIATE_TEST_SUITE_P(Ranges, MemoryFileLocks,
                         ::testing::Values(LockCase{"SameStartShorter", 100, 1, false},
                                           LockCase{"SameStartLonger", 100, 50, false},
                                           LockCase{"CoversTheTail", 109, 5, false},
                                           LockCase{"CoversTheHead", 95, 6, false},
                                           LockCase{"Inside", 103, 2, false},
                                           LockCase{"Around", 50, 100, false},
                                           LockCase{"JustBefore", 90, 10, true},
                                           LockCase{"JustAfter", 110, 5, true},
                                           LockCase{"FarAbove", uint64_t{1} << 40, 65535, true},
                                           LockCase{"ZeroLength", 200, 0, false},
                                           LockCase{"ReachesTheTop", kMaxFileOffset - 4, 5, false},
                                           LockCase{"BelowTheTop", kMaxFileOffset - 5, 5, true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(MemoryFileTest, UnlockNamesExactlyAHeldRange) {
  ASSERT_TRUE(file_.LockRange(100, 10));
  // Unlock matches a held range by both start and length; a range inside the held one unlocks
  // nothing.
  EXPECT_FALSE(file_.UnlockRange(101, 9));   // not the start
  EXPECT_FALSE(file_.UnlockRange(100, 5));   // not the length
  EXPECT_FALSE(file_.UnlockRange(300, 10));  // never locked
  EXPECT_TRUE(file_.UnlockRange(100, 10));
  // A second unlock of the same range finds nothing, and the lock at 180 succeeds only because the
  // range was really released.
  EXPECT_FALSE(file_.UnlockRange(100, 10));
  EXPECT_TRUE(file_.LockRange(105, 1));  // free again
}

TEST_F(MemoryFileTest, LocksGoWithTheLastHandle) {
  FileResult<TFileHandle> second = file_.Open(TFileFlags{});
  // Locks belong to the file, not to a handle: they stay while any handle is open and the table
  // empties when the last one closes.
  ASSERT_TRUE(file_.LockRange(100, 10));
  ASSERT_TRUE(file_.Close(handle_).ok());
  EXPECT_EQ(file_.locked_range_count(), 1u);
  ASSERT_TRUE(file_.Close(static_cast<TFileHandle>(second.value())).ok());
  EXPECT_EQ(file_.locked_range_count(), 0u);
}

TEST_F(MemoryFileTest, ReadOnlyOpenRefusesWrites) {
  ASSERT_TRUE(file_.Close(handle_).ok());
  // read_only follows the flags of this Open. Through the resulting handle, every write is refused
  // with kErrInvalidFileHandle, including a 0-byte write that would set the end.
  FileResult<TFileHandle> opened = file_.Open(TFileFlags{.read_only = true});
  ASSERT_TRUE(opened.ok());
  const auto handle = static_cast<TFileHandle>(opened.value());
  EXPECT_TRUE(file_.read_only());
  EXPECT_EQ(file_.WriteAt(handle, 0, "x", 1).code(), kErrInvalidFileHandle);
  EXPECT_EQ(file_.WriteAt(handle, 0, nullptr, 0).code(), kErrInvalidFileHandle);
}

}  // namespace
}  // namespace veltra
