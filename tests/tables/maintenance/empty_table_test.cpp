// Emptying a table through its open cursor.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/error_codes.h"
#include "storage/index/index_file.h"
#include "support/engine_error_code.h"
#include "tables/btree/index_tree.h"
#include "tables/filters/cursor_filters.h"
#include "tables/maintenance/table_files_fixture.h"

namespace veltra::testing {
namespace {

// Change counters of the data, index and BLOB files, taken before and after emptying so the test
// can check that each one moved upward.
struct Counters {
  int64_t data = 0;
  int64_t index = 0;
  int64_t blob = 0;
};

// Reads the three counters through the cursor's table file set; Blob() is dereferenced, so the
// table must have a BLOB file, which the draw definition gives it.
Counters CountersOf(TDataCursor& cursor) {
  TTableFileSet& files = cursor.table().files();
  return {files.Data().ChangeCounter(), files.Index().ChangeCounter(),
          files.Blob()->ChangeCounter()};
}

// The keys of the full-text index, walked along its leaves.
uint32_t FullTextKeys(TDataCursor& cursor) {
  const TKeyLayout keys = TKeyLayout::FullText(nullptr);
  TIndexTree tree(cursor.table().files().Index(), kFullTextSlot, keys);
  uint32_t count = 0;
  // Each step seeks on from the previous position until AtEnd, so the count is the number of key
  // entries in the full-text slot's leaves.
  for (TTreeSeek seek = tree.SeekFirst(); !seek.position.AtEnd();
       seek = tree.SeekNext(seek.position)) {
    ++count;
  }
  return count;
}

// Adds SizeOf, which reads a table file's size on disk from the fixture's directory.
class EmptyTableTest : public TableFilesTest {
 protected:
  uint64_t SizeOf(const std::string& file) const {
    return std::filesystem::file_size(dir_.File(file));
  }
};

TEST_F(EmptyTableTest, DropsEveryRecordAndCutsTheFilesBackToTheirHeaders) {
  Create("draws", DrawDefinition());
  Insert("draws", {{"the king", 1}, {"ann", 2}, {"bob", 3}});
  auto cursor = Cursor("draws", {.exclusive = true});
  cursor->OpenCursor();
  // The three names give the words THE, KING, ANN and BOB; KING is dropped as a stop word, which
  // leaves 3 keys.
  EXPECT_EQ(FullTextKeys(*cursor), 3u);  // "KING" is a stop word of this table
  const Counters before = CountersOf(*cursor);

  // EmptyTable returns the number of records it removed, here the 3 inserted.
  EXPECT_EQ(EmptyTable(*cursor), 3u);
  EXPECT_TRUE(cursor->bof() && cursor->eof());
  EXPECT_EQ(cursor->GetNextRecord(), kErrEndOfTable);
  const size_t fields = DrawDefinition().fields.size();
  // The expected sizes depend only on the definition and its field count, not on the removed rows,
  // so each file has been cut back to its fixed part.
  EXPECT_EQ(SizeOf("draws.dat"), 512 + 768 * fields);
  EXPECT_EQ(SizeOf("draws.idx"), 25088u + 2048u);  // the page of the full-text parameters
  EXPECT_EQ(SizeOf("draws.blb"), 512u);
  cursor->CloseCursor();

  // A cursor opened afterwards finds an empty table whose every counter moved upward, and
  // whose full-text index still knows its own stop words.
  cursor->OpenCursor();
  // Counters are read on a fresh open, so they come from the files as EmptyTable left them.
  const Counters after = CountersOf(*cursor);
  EXPECT_GT(after.data, before.data);
  EXPECT_GT(after.index, before.index);
  EXPECT_GT(after.blob, before.blob);
  EXPECT_EQ(cursor->GetRecordCount(), 0u);
  EXPECT_EQ(ReadTableDefinition(*cursor).text_parameters, DrawDefinition().text_parameters);
  InsertRow(*cursor, "the king", 1);
  InsertRow(*cursor, "ann", 2);
  // Same worked example as before: THE and ANN are keys, KING is still a stop word, so 2 keys.
  EXPECT_EQ(FullTextKeys(*cursor), 2u);
  cursor->CloseCursor();
  EXPECT_EQ(Names("draws"), std::vector<std::string>({"THE KING", "ANN"}));
}

TEST_F(EmptyTableTest, TheCursorMustBeExclusiveAndWritable) {
  Create("draws", SmallDefinition());
  Insert("draws", {{"ann", 1}});
  // A shared cursor is refused with kErrExclusiveRequired; an exclusive but read-only cursor is
  // refused with kErrAccessDenied.
  for (const auto& [options, code] :
       {std::pair{TCursorOptions{}, kErrExclusiveRequired},
        std::pair{TCursorOptions{.exclusive = true, .read_only = true}, kErrAccessDenied}}) {
    auto cursor = Cursor("draws", options);
    cursor->OpenCursor();
    EXPECT_EQ(CodeRaisedBy([&] { EmptyTable(*cursor); }), code);
  }
  // Neither refusal touched the table: its one record is still there.
  EXPECT_EQ(Names("draws"), std::vector<std::string>{"ann"});
}

// A filter's visible set is evaluated again over the emptied table.
TEST_F(EmptyTableTest, AFilteredCursorShowsNothingAfterwards) {
  Create("draws", SmallDefinition());
  Insert("draws", {{"ann", 1}, {"bob", 1}});
  auto cursor = Cursor("draws", {.exclusive = true});
  cursor->OpenCursor();
  // The callback accepts every record, so the filtered count equals the table's count until the
  // table is emptied.
  TFilter& filter = cursor->Filters().AddCallback(
      [](void*, std::span<const uint8_t>, uint32_t) { return true; }, nullptr, {});
  cursor->Filters().Activate(&filter);
  ASSERT_EQ(cursor->GetRecordCount(), 2u);
  EXPECT_EQ(EmptyTable(*cursor), 2u);
  EXPECT_EQ(cursor->GetRecordCount(), 0u);
  EXPECT_EQ(cursor->GetNextRecord(), kErrEndOfTable);
}

}  // namespace
}  // namespace veltra::testing
