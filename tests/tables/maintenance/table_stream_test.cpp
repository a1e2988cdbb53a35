// Saving a table to a stream and loading it back; streams that are cut, damaged or forged.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <sstream>

#include "core/byte_order.h"
#include "core/error_codes.h"
#include "crypto/md5.h"
#include "support/engine_error_code.h"
#include "tables/maintenance/table_files_fixture.h"

namespace veltra::testing {
namespace {

// The stream's file lengths begin at this byte offset, each a little-endian 64-bit value, one per
// file; byte 8 before them holds the flag byte the bad-stream cases change, and byte 0 belongs to
// the magic.
constexpr size_t kLengthsOffset = 9;
// The stream ends with a digest of this many bytes, taken over every byte before it.
constexpr size_t kDigestSize = 16;

class TableStreamTest : public TableFilesTest {
 protected:
  // Saves through a fresh cursor on the named table and returns the bytes written.
  std::string Save(const std::string& name) {
    std::ostringstream out;
    SaveTableToStream(*Cursor(name), out);
    return out.str();
  }
  // Loads through an exclusive cursor; the in-use test shows that a load while another cursor
  // holds the table open raises kErrAccessDenied.
  void Load(const std::string& name, const std::string& stream) {
    std::istringstream in(stream);
    LoadTableFromStream(*Cursor(name, {.exclusive = true}), in);
  }
  // The stream with its digest made again over its (changed) bytes.
  static std::string Resealed(std::string stream) {
    // The digest covers everything but its own last 16 bytes, so the stream must be at least that
    // long.
    const size_t body = stream.size() - kDigestSize;
    const crypto::TDigest digest =
        crypto::DigestOfBytes(std::span(reinterpret_cast<const uint8_t*>(stream.data()), body));
    // Writing the new digest over the old one lets a deliberately changed byte pass the digest
    // check, so a load can reach the checks that come after it.
    std::copy(digest.begin(), digest.end(), stream.begin() + static_cast<ptrdiff_t>(body));
    return stream;
  }
};

// Runs with and without a BLOB file. Each time it saves "draws", then loads that stream into a
// table that does not exist yet and over one with another structure. Both targets must end up with
// the same rows, definition and number of files.
TEST_F(TableStreamTest, ALoadedTableEqualsTheSavedOne) {
  for (const bool with_blob_file : {true, false}) {
    SCOPED_TRACE(with_blob_file ? "with a BLOB file" : "without a BLOB file");
    TTableDefinition definition = with_blob_file ? DrawDefinition() : SmallDefinition();
    Create("draws", definition, true);
    Insert("draws", {{"ann", 1}, {"bob", 2}, {"the king", 3}});
    const std::string stream = Save("draws");

    // Into a new table, and over an existing one of another structure.
    Create("older", SmallDefinition(), true);
    Insert("older", {{"zed", 9}});
    for (const std::string target : {"copy", "older"}) {
      Load(target, stream);
      EXPECT_EQ(Names(target), Names("draws")) << target;
      auto cursor = Cursor(target);
      cursor->OpenCursor();
      // The expected definition goes through the same validation that completes a new definition,
      // so its derived parts can be compared with the one read back from the files.
      TTableDefinition expected = definition;
      ValidateTableDefinition(session_.engine, target, expected);
      const TTableDefinition read = ReadTableDefinition(*cursor);
      EXPECT_EQ(read.fields, expected.fields);
      EXPECT_EQ(read.secondaries, expected.secondaries);
      EXPECT_EQ(read.text_parameters, expected.text_parameters);
      // The data and index files, plus the BLOB file when the definition has BLOB fields.
      EXPECT_EQ(FilesOf(target).size(), with_blob_file ? 3u : 2u);
    }
    // Deleting the copy makes the next pass load into a missing table again and keeps the final
    // file count down to the two named tables.
    DeleteTable(*Cursor("copy"));
  }
  // Nothing is left of the staging tables.
  EXPECT_EQ(FilesOf("").size(), FilesOf("draws").size() + FilesOf("older").size() + 1)
      << "only the tables and the lock file";
}

// Each damaged stream is loaded over the existing table and must raise the listed code and
// context, leaving the table's rows and its files exactly as they were.
TEST_F(TableStreamTest, ABadStreamChangesNothing) {
  Create("draws", DrawDefinition());
  Insert("draws", {{"ann", 1}, {"bob", 2}});
  const std::string stream = Save("draws");
  // Files are numbered 0 data, 1 index, 2 BLOB, so for example the BLOB file's length sits at 9 +
  // 8 * 2 = 25.
  const auto length_at = [](size_t file) { return kLengthsOffset + 8 * file; };
  const auto with_length = [&](size_t file, uint64_t length) {
    std::string bad = stream;
    // The stream is not resealed here. These cases still report their length problem and not a
    // digest mismatch, so the lengths are checked before the digest.
    StoreU64Le(reinterpret_cast<uint8_t*>(bad.data()) + length_at(file), length);
    return bad;
  };
  struct Case {
    const char* title;
    std::string stream;
    TEngineCode code;
    const char* problem;
  };
  std::string flipped = stream;
  // Byte 100 lies inside the data file's bytes, which start at 33, so toggling one bit there is
  // caught only by the digest.
  flipped[100] = static_cast<char>(flipped[100] ^ 0x20);
  std::string other_magic = stream;
  other_magic[0] = 'X';
  std::string unknown_flag = stream;
  unknown_flag[8] = 3;
  std::string no_blob_flag = stream;
  no_blob_flag[8] = 0;
  std::string old_version = stream;
  // 33 = 9 + 3 * 8: the data file's bytes start right after the three lengths.
  old_version[33 + 8] = 5;  // the data file's format version
  const std::vector<Case> cases = {
      {"an empty stream", "", kErrLoadStream, "the stream ends early"},
      {"a stream cut inside its header", stream.substr(0, 20), kErrLoadStream,
       "the stream ends early"},
      {"a stream cut inside the data file", stream.substr(0, 400), kErrLoadStream,
       "the stream ends early"},
      {"a stream without its digest", stream.substr(0, stream.size() - kDigestSize), kErrLoadStream,
       "the stream ends early"},
      {"another magic", other_magic, kErrLoadStream, "the stream holds no table"},
      {"an unknown flag", unknown_flag, kErrLoadStream, "the stream holds no table"},
      {"a BLOB file length without the flag", no_blob_flag, kErrLoadStream,
       "the stream's file lengths are invalid"},
      {"a data file shorter than its header", with_length(0, 511), kErrLoadStream,
       "the stream's file lengths are invalid"},
      {"an index file shorter than its definitions", with_length(1, 100), kErrLoadStream,
       "the stream's file lengths are invalid"},
      {"a length past any file", with_length(2, std::numeric_limits<uint64_t>::max()),
       kErrLoadStream, "the stream's file lengths are invalid"},
      {"a length longer than the stream", with_length(2, uint64_t{1} << 31), kErrLoadStream,
       "the stream ends early"},
      {"a changed byte", flipped, kErrLoadStream, "the stream's digest does not match its bytes"},
      {"a sealed table of an older version", Resealed(old_version), kErrTableVersion, ""},
  };
  // The same table is the target for every case, so any case that changed it would also spoil the
  // checks of the cases after it.
  for (const Case& c : cases) {
    try {
      Load("draws", c.stream);
      // Reached only when the load returns normally; an exception of another type escapes and
      // fails the test.
      ADD_FAILURE() << c.title << ": loaded";
    } catch (const EVELTRAEngineError& error) {
      EXPECT_EQ(error.EngineCode(), c.code) << c.title;
      EXPECT_EQ(error.ContextMessage(), c.problem) << c.title;
    }
    EXPECT_EQ(Names("draws"), (std::vector<std::string>{"ANN", "BOB"})) << c.title;
    // Four files: data, index and BLOB file plus the lock file, so a failed load leaves no staging
    // file behind.
    EXPECT_EQ(FilesOf("").size(), 4u) << c.title << ": the table and the lock file only";
  }
}

TEST_F(TableStreamTest, ATableInUseIsNeitherSavedNorReplaced) {
  Create("draws", SmallDefinition());
  // This save happens before the reader opens, so the only reason the later load can fail is the
  // open reader.
  const std::string stream = Save("draws");
  auto reader = Cursor("draws");
  reader->OpenCursor();
  EXPECT_EQ(CodeRaisedBy([&] { Save("draws"); }), kErrAccessDenied);
  EXPECT_EQ(CodeRaisedBy([&] { Load("draws", stream); }), kErrAccessDenied);
  // Saving through the cursor that is itself open raises a different code from saving through a
  // second cursor.
  EXPECT_EQ(CodeRaisedBy([&] { SaveTableToStream(*reader, std::cout); }), kErrTableInUse);
}

}  // namespace
}  // namespace veltra::testing
