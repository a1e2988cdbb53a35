// Copies: plain and compressed round trips, the compressed layout, copies embedded in a larger
// file, damaged copies refused with clear errors, progress, and the compressor's answers checked.
#include "storage/files/file_copy.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/data_engine.h"
#include "core/engine_error.h"
#include "core/file_registry.h"
#include "crypto/md5.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "support/engine_error_code.h"
#include "support/temp_dir.h"

namespace veltra {
namespace {

using testing::TempDir;

using Bytes = std::vector<uint8_t>;

using veltra::testing::CodeRaisedBy;

// Bytes that compress somewhat but not to nothing.
Bytes Content(size_t size) {
  // Each seventh byte (i % 7 == 0) is the top byte of a 32-bit linear congruential state, and
  // every other byte is i / 1000. For example, bytes 1 to 6 are 0 and byte 2001 is 2. The seed is
  // fixed, so a shorter call gives a prefix of a longer one: Content(5) is the first five bytes of
  // Content(70000).
  Bytes bytes(size);
  uint32_t state = 12345;
  for (size_t i = 0; i < size; ++i) {
    state = state * 1103515245 + 12345;
    bytes[i] = static_cast<uint8_t>(i % 7 == 0 ? state >> 24 : i / 1000);
  }
  return bytes;
}

class FileCopyTest : public ::testing::Test {
 protected:
  // In-memory files take a "Memory/" prefix in place of a path in the temporary directory.
  std::string NameOf(const std::string& name, bool in_memory) const {
    return in_memory ? "Memory/" + name : dir_.File(name);
  }

  // Write is skipped for empty content, so the file is created with zero length and no call passes
  // data() of an empty vector.
  void Put(const std::string& name, bool in_memory, const Bytes& content) {
    TEngineFile file(engine_, name, in_memory);
    file.Create();
    if (!content.empty()) file.Write(content.data(), content.size());
    file.Close();
  }

  // The whole file is read from offset 0. When it is empty the ReadAt call is skipped, just as Put
  // skips its Write.
  Bytes Get(const std::string& name, bool in_memory) {
    TEngineFile file(engine_, name, in_memory);
    file.Open();
    Bytes content(file.Size());
    if (!content.empty()) file.ReadAt(0, content.data(), content.size(), false);
    return content;
  }

  // Replaces the content of a fresh file from the copy `copy`; returns what it then holds.
  Bytes Restore(const std::string& copy, bool in_memory) {
    // The 24 stale bytes make the restored file start non-empty, so a restore that kept any of
    // them, or only overwrote a prefix, would fail the comparison.
    const std::string name = NameOf("restored.dat", in_memory);
    TEngineFile file(engine_, name, in_memory);
    file.Create();
    file.Write("stale bytes that must go", 24);
    file.ReplaceFromFile(copy, TCopyOptions{});
    // The file is closed before Get opens its own handle on the same name.
    file.Close();
    return Get(name, in_memory);
  }

  TempDir dir_;
  // Every TEngineFile in these tests, and the compression hooks set in the last two tests, go
  // through this one engine.
  TDataEngine engine_;
};

// One round-trip case. Level 0 is expected to give a copy byte-for-byte equal to the source, and
// any other level gives the compressed layout checked below.
struct RoundTrip {
  size_t size;
  uint8_t level;
  bool in_memory;
};

class CopyRoundTrips : public FileCopyTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(CopyRoundTrips, RestoreGivesBackTheFile) {
  const RoundTrip& c = GetParam();
  const Bytes content = Content(c.size);
  const std::string source_name = NameOf("source.dat", c.in_memory);
  const std::string copy_name = NameOf("copy.dbk", c.in_memory);
  Put(source_name, c.in_memory, content);
  {
    // The braces end the source handle's lifetime before the copy is read back and restored.
    TEngineFile source(engine_, source_name, c.in_memory);
    source.Open();
    source.CopyToFile(copy_name, TCopyOptions{.compression_level = c.level});
  }
  const Bytes copy = Get(copy_name, c.in_memory);
  if (c.level == 0) {
    EXPECT_EQ(copy, content);
  } else {
    // A compressed copy starts with this digest as its marker, followed by the level byte.
    // Together these make up kCompressedCopyPrefixSize.
    const crypto::TDigest marker = crypto::DigestOfText("VELTRA_COMP");
    ASSERT_GE(copy.size(), kCompressedCopyPrefixSize);
    EXPECT_TRUE(std::equal(marker.begin(), marker.end(), copy.begin()));
    EXPECT_EQ(copy[kCompressedCopyLevelOffset], c.level);
    // An empty source compresses to the prefix alone, with no chunk lengths after it.
    if (c.size == 0) {
      EXPECT_EQ(copy.size(), kCompressedCopyPrefixSize);  // no chunks
    }
  }
  EXPECT_EQ(Restore(copy_name, c.in_memory), content);
}

// The sizes cover empty, one byte, exactly one chunk, one chunk plus one byte (so a second chunk
// of a single byte), and a multi-chunk 200000. Each runs plain and compressed, with two cases
// using in-memory files.
INSTANTIATE_TEST_SUITE_P(Sizes, CopyRoundTrips,
                         ::testing::Values(RoundTrip{0, 0, false}, RoundTrip{0, 6, false},
                                           RoundTrip{1, 0, false}, RoundTrip{1, 1, false},
                                           RoundTrip{kCopyChunkSize, 9, false},
                                           RoundTrip{kCopyChunkSize + 1, 0, false},
                                           RoundTrip{kCopyChunkSize + 1, 6, false},
                                           RoundTrip{200000, 1, false}, RoundTrip{200000, 6, true},
                                           RoundTrip{100, 0, true}),
                         [](const auto& info) {
                           // The level is a uint8_t, which std::to_string promotes to an integer.
                           // So RoundTrip{200000, 6, true} is named "Size200000Level6Memory", not
                           // given a control character.
                           return "Size" + std::to_string(info.param.size) + "Level" +
                                  std::to_string(info.param.level) +
                                  (info.param.in_memory ? "Memory" : "Disk");
                         });

TEST(FileCopyFormat, ChunkLengthCapIsZlibsBoundForAFullChunk) {
  // The stored chunk length is capped at the largest output zlib can produce for a full chunk, so
  // any genuine compressed chunk fits under the cap.
  EXPECT_EQ(kMaxCompressedChunkSize, ZlibCompressBound(kCopyChunkSize));
}

// The backup holds "HEAD", three copies at mixed levels, then "TAIL". A reader positioned after
// HEAD must skip the first copy and read the next two, each one consuming exactly its own bytes.
TEST_F(FileCopyTest, CopiesEmbeddedInALargerFileAreReadAndSkippedByTheirLength) {
  const Bytes first = Content(70000);
  const Bytes second = Content(5);
  const Bytes third = Content(3000);
  Put(dir_.File("a.dat"), false, first);
  Put(dir_.File("b.dat"), false, second);
  Put(dir_.File("c.dat"), false, third);

  TEngineFile backup(engine_, dir_.File("backup.bkp"), false);
  backup.Create();
  backup.Write("HEAD", 4);
  // The levels are compressed, plain, then compressed, so the skip and the reads cross both
  // layouts in one stream.
  const uint8_t levels[] = {6, 0, 1};
  const char* names[] = {"a.dat", "b.dat", "c.dat"};
  for (int i = 0; i < 3; ++i) {
    TEngineFile file(engine_, dir_.File(names[i]), false);
    file.Open();
    file.AppendToFile(backup, TCopyOptions{.compression_level = levels[i]});
  }
  backup.Write("TAIL", 4);

  // Position 4 is just past "HEAD", where the first copy begins.
  backup.Seek(TSeekOrigin::soBeginning, 4);
  TEngineFile restored(engine_, dir_.File("restored.dat"), false);
  restored.Create();
  // Skipping the compressed first copy is given only the source size, 70000, so the reader must
  // walk its chunk lengths to find where the copy ends.
  restored.SkipInFile(backup, first.size());
  restored.ReadFromFile(backup, second.size(), TCopyOptions{});
  Bytes got(restored.Size());
  restored.ReadAt(0, got.data(), got.size(), false);
  EXPECT_EQ(got, second);
  // The buffer is resized to the restored size after this second read, so the equality with third
  // shows ReadFromFile replaced the earlier content rather than appending to it.
  restored.ReadFromFile(backup, third.size(), TCopyOptions{});
  got.resize(restored.Size());
  restored.ReadAt(0, got.data(), got.size(), false);
  EXPECT_EQ(got, third);
  char tail[4];
  // Finding "TAIL" here proves the last read left the position right after the third copy.
  backup.Read(tail, 4, false);
  EXPECT_EQ(std::string(tail, 4), "TAIL");
}

// Ways to damage the compressed copy of a 70,000-byte file (two chunks).
struct Damage {
  // label names the parameterised test, apply edits the copy's bytes in place, and expected is the
  // code the restore must raise.
  const char* label;
  std::function<void(Bytes&)> apply;
  TEngineCode expected;
};

void SetLength(Bytes& copy, size_t at, uint32_t length) {
  // Writes a 32-bit length least-significant byte first, so 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) copy[at + i] = static_cast<uint8_t>(length >> (8 * i));
}

uint32_t LengthAt(const Bytes& copy, size_t at) {
  // The top byte is cast before the shift by 24. Without the cast, a byte of 0x80 or more would be
  // shifted as a signed int.
  return copy[at] | copy[at + 1] << 8 | copy[at + 2] << 16 |
         static_cast<uint32_t>(copy[at + 3]) << 24;
}

class DamagedCopies : public FileCopyTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedCopies, AreRefusedWithAClearError) {
  // At level 6, 70000 bytes make a copy with two chunks, so a damage to the first chunk still has
  // a second chunk after it.
  Put(dir_.File("source.dat"), false, Content(70000));
  {
    TEngineFile source(engine_, dir_.File("source.dat"), false);
    source.Open();
    source.CopyToFile(dir_.File("copy.dbk"), TCopyOptions{.compression_level = 6});
  }
  Bytes copy = Get(dir_.File("copy.dbk"), false);
  GetParam().apply(copy);
  // The damaged bytes are then written to the same name through Put, so the restore reads them
  // from a file.
  ASSERT_TRUE(platform::DeleteFile(dir_.File("copy.dbk")).ok());
  Put(dir_.File("copy.dbk"), false, copy);
  EXPECT_EQ(CodeRaisedBy([&] { Restore(dir_.File("copy.dbk"), false); }), GetParam().expected);
}

// The first chunk's 4-byte length comes right after the prefix. Its data starts at kFirstLength +
// 4.
constexpr size_t kFirstLength = kCompressedCopyPrefixSize;

INSTANTIATE_TEST_SUITE_P(
    Damages, DamagedCopies,
    ::testing::Values(
        Damage{"LengthPastTheBound",
               [](Bytes& c) { SetLength(c, kFirstLength, kMaxCompressedChunkSize + 1); },
               kErrInvalidTableFile},
        Damage{"HugeLength", [](Bytes& c) { SetLength(c, kFirstLength, 0xFFFFFFFF); },
               kErrInvalidTableFile},
        Damage{"LengthPastTheEnd",
               [](Bytes& c) {
                 // For a copy of N bytes, this claims N - kFirstLength bytes of data. Only N -
                 // kFirstLength - 4 bytes follow the field, so the length runs 4 bytes past the
                 // end.
                 SetLength(c, kFirstLength, static_cast<uint32_t>(c.size() - kFirstLength));
               },
               kErrInvalidTableFile},
        Damage{"TruncatedChunk", [](Bytes& c) { c.resize(c.size() - 10); }, kErrInvalidTableFile},
        Damage{"TruncatedLength",
               [](Bytes& c) { c.resize(kFirstLength + 4 + LengthAt(c, kFirstLength) + 2); },
               kErrInvalidTableFile},
        Damage{"MissingLevel", [](Bytes& c) { c.resize(kCompressedCopyMarkerSize); },
               kErrInvalidTableFile},
        Damage{"GarbledData", [](Bytes& c) { c[kFirstLength + 4 + 2] ^= 0xFF; }, kErrUncompress},
        Damage{"ChunkInflatesPastAChunk",
               [](Bytes& c) {
                 // The lengths stay consistent here and only the content is wrong. The first chunk
                 // is replaced by zlib output for kCopyChunkSize + 1 bytes, under its true length,
                 // so the failure comes from inflating more than one chunk's worth, not from the
                 // framing.
                 const Bytes big = ZlibCompress(Bytes(kCopyChunkSize + 1, 'x'), 6);
                 c.resize(kFirstLength + 4);
                 SetLength(c, kFirstLength, static_cast<uint32_t>(big.size()));
                 c.insert(c.end(), big.begin(), big.end());
               },
               kErrUncompress}),
    [](const auto& info) { return std::string(info.param.label); });

// The backup holds a level-1 copy of a 1000-byte file followed by a plain copy of the same file.
// Each read states how many bytes it expects, and a mismatch in either direction must be refused.
TEST_F(FileCopyTest, EmbeddedCopyMustHoldTheBytesItsCallerExpects) {
  Put(dir_.File("a.dat"), false, Content(1000));
  TEngineFile backup(engine_, dir_.File("backup.bkp"), false);
  backup.Create();
  {
    TEngineFile file(engine_, dir_.File("a.dat"), false);
    file.Open();
    file.AppendToFile(backup, TCopyOptions{.compression_level = 1});
    file.AppendToFile(backup, TCopyOptions{});
  }
  TEngineFile restored(engine_, dir_.File("restored.dat"), false);
  restored.Create();
  struct Case {
    uint64_t start;
    uint64_t count;
    TEngineCode expected;
  };
  // A plain copy is the raw bytes, so the second copy is the last 1000 bytes of the backup.
  const uint64_t plain_start = backup.Size() - 1000;
  for (const Case& c : {Case{0, 999, kErrInvalidTableFile},         // a chunk holds more
                        Case{0, 1000, 0},                           // exact
                        Case{plain_start, 1001, kErrReadError}}) {  // past the end of the file
    // Each case seeks afresh, since a read, even a failing one, may have moved the position.
    backup.Seek(TSeekOrigin::soBeginning, static_cast<int64_t>(c.start));
    EXPECT_EQ(CodeRaisedBy([&] { restored.ReadFromFile(backup, c.count, TCopyOptions{}); }),
              c.expected)
        << c.count;
  }
  // A compressed copy that ends before its bytes are all there.
  backup.Seek(TSeekOrigin::soBeginning, 0);
  // The compressed copy is then written again from offset 0. Asking it for 1001 bytes, one more
  // than it holds, must give the format error, not the read error that the plain case gives.
  backup.Write(nullptr, 0);
  {
    TEngineFile file(engine_, dir_.File("a.dat"), false);
    file.Open();
    file.AppendToFile(backup, TCopyOptions{.compression_level = 1});
  }
  backup.Seek(TSeekOrigin::soBeginning, 0);
  EXPECT_EQ(CodeRaisedBy([&] { restored.ReadFromFile(backup, 1001, TCopyOptions{}); }),
            kErrInvalidTableFile);
}

TEST_F(FileCopyTest, ProgressRunsFromZeroToAHundredInSteps) {
  // Chunk ends at 32%, 65%, 98% and 100% mean this 200000-byte source is copied in four chunks.
  Put(dir_.File("source.dat"), false, Content(200000));  // chunks end at 32%, 65%, 98%, 100%
  struct Case {
    int step;
    uint8_t level;
    std::vector<int> expected;
  };
  // 0 and 100 are reported in every case. With step 10, each chunk end is reported. With step 50,
  // 32 and 98 are left out while 65 is reported. With step 0, every chunk is reported. With step
  // 100, only the two ends remain.
  const Case cases[] = {
      {10, 0, {0, 32, 65, 98, 100}},
      {50, 0, {0, 65, 100}},
      {0, 6, {0, 32, 65, 98, 100}},
      {100, 6, {0, 100}},
  };
  TEngineFile source(engine_, dir_.File("source.dat"), false);
  source.Open();
  for (const Case& c : cases) {
    std::vector<int> reported;
    std::string named;
    // Every case copies to the same target name. The callback is given the source's name, not the
    // copy's.
    source.CopyToFile(dir_.File("copy.dbk"),
                      TCopyOptions{.compression_level = c.level,
                                   .progress_step = c.step,
                                   .progress = [&](std::string_view name, int percent) {
                                     named = name;
                                     reported.push_back(percent);
                                   }});
    EXPECT_EQ(reported, c.expected) << c.step;
    EXPECT_EQ(named, dir_.File("source.dat"));
  }
  // An empty source has no chunks, yet with default options its progress still reports 0 and 100.
  Put(dir_.File("empty.dat"), false, {});
  TEngineFile empty(engine_, dir_.File("empty.dat"), false);
  empty.Open();
  std::vector<int> reported;
  empty.CopyToFile(dir_.File("empty.dbk"), TCopyOptions{.progress = [&](std::string_view, int p) {
                     reported.push_back(p);
                   }});
  EXPECT_EQ(reported, (std::vector<int>{0, 100}));
}

TEST_F(FileCopyTest, CompressorAnswerThatCouldNotBeReadBackFailsAndLeavesNoCopy) {
  Put(dir_.File("source.dat"), false, Content(1000));
  TEngineFile source(engine_, dir_.File("source.dat"), false);
  source.Open();
  // One answer is a byte longer than the chunk-length cap and the other is empty. Each must raise
  // kErrCompress, and no copy file may be left behind.
  const Bytes answers[] = {Bytes(kMaxCompressedChunkSize + 1, 1), Bytes{}};
  for (const Bytes& answer : answers) {
    // The hook holds a reference to the loop variable. It is called only by the CopyToFile of the
    // same iteration.
    engine_.MutableHooks().Compression.Compress = [&](std::span<const uint8_t>, uint8_t) {
      return answer;
    };
    EXPECT_EQ(CodeRaisedBy([&] {
                source.CopyToFile(dir_.File("copy.dbk"), TCopyOptions{.compression_level = 1});
              }),
              kErrCompress);
    EXPECT_FALSE(platform::FileExists(dir_.File("copy.dbk")));
  }
}

// With both hooks reversing their input, the copy's chunk holds the content backwards, and
// restoring it reverses it back.
TEST_F(FileCopyTest, CompressionHooksReplaceZlib) {
  // A "compressor" that stores the bytes reversed.
  auto reverse = [](std::span<const uint8_t> input) { return Bytes(input.rbegin(), input.rend()); };
  engine_.MutableHooks().Compression.Compress = [&](std::span<const uint8_t> in, uint8_t) {
    return reverse(in);
  };
  engine_.MutableHooks().Compression.Decompress = [&](std::span<const uint8_t> in) {
    return reverse(in);
  };
  const Bytes content = Content(100);
  Put(dir_.File("source.dat"), false, content);
  TEngineFile source(engine_, dir_.File("source.dat"), false);
  source.Open();
  source.CopyToFile(dir_.File("copy.dbk"), TCopyOptions{.compression_level = 3});
  const Bytes copy = Get(dir_.File("copy.dbk"), false);
  // 100 bytes fit in one chunk, so the copy is the prefix, one 4-byte length and the 100 reversed
  // bytes. The level of 3 is stored, but the hook ignores it.
  ASSERT_EQ(copy.size(), kCompressedCopyPrefixSize + 4 + content.size());
  // The first data byte is the content's last byte, which shows the hook's output was stored as it
  // was returned.
  EXPECT_EQ(copy[kCompressedCopyPrefixSize + 4], content.back());
  EXPECT_EQ(Restore(dir_.File("copy.dbk"), false), content);
}

}  // namespace
}  // namespace veltra
