// The file swap that puts a rebuilt table in the place of the old one: after a failure at any of
// its steps the table opens whole (the old one when the swap failed, the new one when it went
// through), its BLOB file matches its data file, and no file of the swap is left behind.
#include "tables/maintenance/table_swap.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/engine_error.h"
#include "storage/data/record_layout.h"
#include "support/temp_dir.h"
#include "tables/blob/cursor_blobs.h"
#include "tables/cursor/data_cursor.h"
#include "tables/table/table_test_support.h"

namespace veltra {
namespace {

using testing::TableSession;
using testing::TempDir;

// Field numbers are 1-based; a table with at least three fields is taken to carry the memo field.
constexpr int32_t kNameField = 1;
constexpr int32_t kMemoField = 3;

// Fails the `fail_at`-th step of the swap (counting every kind; 0: none fails) with EIO.
class FailingSteps final : public TSwapFileSteps {
 public:
  explicit FailingSteps(int fail_at) : fail_at_(fail_at) {}
  // Each override counts as one step whatever its kind. On the chosen step it returns EIO without
  // calling the base, so that file operation is never carried out.
  platform::FileStatus Link(const std::string& from, const std::string& to) override {
    return Fails() ? Failure() : TSwapFileSteps::Link(from, to);
  }
  platform::FileStatus RenameOver(const std::string& from, const std::string& to) override {
    return Fails() ? Failure() : TSwapFileSteps::RenameOver(from, to);
  }
  platform::FileStatus MoveAcross(const std::string& from, const std::string& to) override {
    return Fails() ? Failure() : TSwapFileSteps::MoveAcross(from, to);
  }
  platform::FileStatus Remove(const std::string& name) override {
    return Fails() ? Failure() : TSwapFileSteps::Remove(name);
  }
  platform::FileStatus SyncDirectory(const std::string& directory) override {
    return Fails() ? Failure() : TSwapFileSteps::SyncDirectory(directory);
  }
  // True once the chosen step was reached; the test uses it to tell an injected failure from a
  // real one.
  bool fired() const { return fired_; }

 private:
  bool Fails() {
    // Counting happens before the comparison, so the first step is number 1. With fail_at 3,
    // whichever call comes third fails, and every call after it goes through to the base.
    if (++steps_ != fail_at_) return false;
    fired_ = true;
    return true;
  }
  static platform::FileStatus Failure() { return platform::OsFailure(EIO); }

  int fail_at_;
  int steps_ = 0;
  bool fired_ = false;
};

// Each record: its name, and with a memo field its memo.
struct Row {
  std::string name;
  std::string memo;
  // Rows are ordered by name alone, so a set holds one row per name; equality also compares the
  // memo, so comparing two sets checks the memos too.
  bool operator<(const Row& other) const { return name < other.name; }
  bool operator==(const Row&) const = default;
};

// Makes names such as "old0" to "old4" for prefix "old" and count 5. Each memo is "memo of " plus
// the name plus 700 'm' characters, 712 characters for "old0". The prefixes differ, so an old set
// never equals a new one.
std::set<Row> RowsOf(const std::string& prefix, int count, bool with_memo) {
  std::set<Row> rows;
  for (int i = 0; i < count; ++i) {
    const std::string name = prefix + std::to_string(i);
    rows.insert({name, with_memo ? "memo of " + name + std::string(700, 'm') : ""});
  }
  return rows;
}

std::span<const uint8_t> Bytes(const std::string& text) {
  // A view over the string's bytes without a trailing null; the string must outlive its use.
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Inserts every row through an exclusive cursor. When the table has the memo field, the BLOB is
// opened and written on the record before the insert and closed after it.
void Fill(TDataDirectory& directory, const std::string& table, const std::set<Row>& rows) {
  TDataCursor cursor(directory);
  cursor.SetTableName(table);
  cursor.options().exclusive = true;
  cursor.OpenCursor();
  const bool with_memo = cursor.FieldCount() >= kMemoField;
  std::vector<uint8_t> record(cursor.RecordSize());
  for (const Row& row : rows) {
    // Resets the buffer for each row so no field value carries over from the row before.
    cursor.InitRecord(record);
    cursor.SetField(kNameField, record, Bytes(row.name));
    if (with_memo) {
      cursor.Blobs().OpenBlob(kMemoField, record, TBlobOpenMode::bmReadWrite);
      cursor.Blobs().WriteBlob(kMemoField, record, 0, std::as_bytes(std::span(row.memo)));
    }
    cursor.InsertRecord(record);
    if (with_memo) cursor.Blobs().CloseBlob(kMemoField, record);
  }
  cursor.CloseCursor();
}

// The rows of the table in natural order, after checking that its primary index walks the same.
std::set<Row> ReadRows(TDataDirectory& directory, const std::string& table) {
  TDataCursor cursor(directory);
  cursor.SetTableName(table);
  cursor.OpenCursor();
  const bool with_memo = cursor.FieldCount() >= kMemoField;
  std::vector<uint8_t> record(cursor.RecordSize());
  // One byte beyond the field width, cleared before each read, so the name is always
  // null-terminated when it is turned into a string.
  std::vector<uint8_t> value(cursor.FieldWidth(kNameField) + 1);
  const auto walk = [&](uint8_t order) {
    std::set<Row> rows;
    cursor.SelectIndex(order);
    cursor.FirstRecord();
    // Reads until GetNextRecord returns a value other than 0.
    while (cursor.GetNextRecord(record) == 0) {
      Row row;
      std::fill(value.begin(), value.end(), 0);
      cursor.GetField(kNameField, record, value);
      row.name = reinterpret_cast<const char*>(value.data());
      if (with_memo) {
        TCursorBlobs& blobs = cursor.Blobs();
        // OpenBlob's result sizes the memo before the whole BLOB is read into it.
        row.memo.resize(blobs.OpenBlob(kMemoField, record, TBlobOpenMode::bmRead));
        blobs.ReadBlob(kMemoField, record, 0, std::as_writable_bytes(std::span(row.memo)));
        blobs.CloseBlob(kMemoField, record);
      }
      rows.insert(row);
    }
    return rows;
  };
  // The two walks go into sets, so only the set of rows is compared, not the order; an index entry
  // that is missing, extra or points at another record makes the sets differ.
  const std::set<Row> rows = walk(kNaturalOrder);
  EXPECT_EQ(walk(kPrimarySlot), rows) << "the index does not match the records";
  return rows;
}

// Only the entry names of that one directory, not of its subdirectories.
std::set<std::string> FilesIn(const std::string& path) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

struct SwapCase {
  const char* label;
  bool old_blob;
  bool new_blob;
  bool no_backup;
  // old_blob and new_blob say whether the old and the rebuilt table have BLOB files; no_backup
  // asks the swap to keep no backup files.
  bool earlier_backup_blob;  // a BLOB backup file of an earlier swap lies in the directory
};

class TableSwapAtEveryStep : public ::testing::TestWithParam<SwapCase> {};

// Fails step 1, then 2, and so on, each run in a fresh directory, until a run in which no step
// fails and the swap goes through. After each run the table must be wholly old or wholly new, and
// the file set is checked where the outcome fixes it.
TEST_P(TableSwapAtEveryStep, LeavesTheWholeOldOrTheWholeNewTable) {
  const SwapCase& c = GetParam();
  bool went_through = false;
  for (int fail_at = 1; !went_through; ++fail_at) {
    SCOPED_TRACE("step " + std::to_string(fail_at) + " fails");
    // Stops the loop when the swap keeps failing even at high step numbers.
    ASSERT_LT(fail_at, 40) << "the swap never ends";
    TempDir dir;
    TableSession session(dir.path());
    // Taken before the table exists, so the expected sets only add the table's own files to what
    // the session puts in the directory.
    const std::set<std::string> baseline = FilesIn(dir.path());
    TDataDirectory& directory = *session.directory;
    session.Create("draws", c.old_blob);
    const std::set<Row> old_rows = RowsOf("old", 5, c.old_blob);
    Fill(directory, "draws", old_rows);
    if (c.earlier_backup_blob) std::ofstream(dir.File("draws.bbk")) << "an older backup";

    const std::string new_file = directory.UniqueTableName();
    // The part before the last dot; with no dot rfind gives npos and the whole name is kept.
    const std::string new_name = new_file.substr(0, new_file.rfind('.'));
    {
      TDataTable creator(directory, {.name = new_file, .display_name = new_name});
      creator.CreateTableFiles(testing::SampleTable(c.new_blob));
      creator.CloseTable(false, false);
    }
    const std::set<Row> new_rows = RowsOf("new", 3, c.new_blob);
    Fill(directory, new_name, new_rows);

    FailingSteps steps(fail_at);
    {
      // The swap runs while this cursor holds the old table open exclusively, and the cursor is
      // closed only after the swap returns or throws.
      TDataCursor holder(directory);
      holder.SetTableName("draws");
      holder.options().exclusive = true;
      holder.OpenCursor();
      const TTableSwap swap{.new_directory = directory.path(),
                            .new_table_name = new_name,
                            .table_name = "draws",
                            .no_backup = c.no_backup};
      try {
        SwapTableFiles(directory, swap, steps);
        went_through = true;
      } catch (const EVELTRAEngineError&) {
        // A throw without the injected failure means the swap failed for some other reason.
        ASSERT_TRUE(steps.fired()) << "a swap without a failed step failed";
      }
      holder.CloseCursor();
    }
    // A failure after the data file's rename leaves the new table, reported all the same.
    const std::set<Row> rows = ReadRows(directory, "draws");
    const bool is_new = rows == new_rows;
    EXPECT_TRUE(is_new || rows == old_rows) << "a mixed table";
    // After a completed swap the backups are .dbk and .ibk, plus .bbk when the old table had a
    // BLOB file. Without backups an earlier .bbk stays; with backups and no old BLOB file the
    // earlier .bbk must be gone.
    if (went_through) {
      EXPECT_TRUE(is_new);
      std::set<std::string> expected = baseline;
      expected.insert({"draws.dat", "draws.idx"});
      if (c.new_blob) expected.insert("draws.blb");
      if (!c.no_backup) {
        expected.insert({"draws.dbk", "draws.ibk"});
        if (c.old_blob) expected.insert("draws.bbk");
      } else if (c.earlier_backup_blob) {
        expected.insert("draws.bbk");
      }
      EXPECT_EQ(FilesIn(dir.path()), expected);
    } else if (!is_new) {
      std::set<std::string> expected = baseline;
      expected.insert({"draws.dat", "draws.idx"});
      if (c.old_blob) expected.insert("draws.blb");
      if (c.earlier_backup_blob) expected.insert("draws.bbk");
      EXPECT_EQ(FilesIn(dir.path()), expected) << "the swap left files behind";
    }
  }
}

// Each case's label becomes its test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, TableSwapAtEveryStep,
    ::testing::Values(SwapCase{"BlobToBlob", true, true, false, false},
                      SwapCase{"BlobToNone", true, false, false, false},
                      SwapCase{"NoneToBlob", false, true, false, false},
                      SwapCase{"NoneToNoneNoBackup", false, false, true, false},
                      SwapCase{"BlobToNoneNoBackup", true, false, true, false},
                      SwapCase{"NoneToBlobNoBackup", false, true, true, false},
                      SwapCase{"NoneToNoneOverOldBlobBackup", false, false, false, true}),
    [](const ::testing::TestParamInfo<SwapCase>& info) { return std::string(info.param.label); });

// A rebuilt table in another directory (a private work directory) is moved in first.
TEST(TableSwap, MovesATableFromAnotherDirectoryIntoPlace) {
  TempDir dir;
  TempDir work;
  TableSession session(dir.path());
  TDataDirectory& directory = *session.directory;
  // A second directory of the same session holds the rebuilt table apart from the target.
  TDataDirectory& work_directory = session.session.OpenDirectory("Work", work.path(), false);
  session.Create("draws", true);
  Fill(directory, "draws", RowsOf("old", 4, true));
  {
    TDataTable creator(work_directory, {.name = "rebuilt.dat", .display_name = "rebuilt"});
    creator.CreateTableFiles(testing::SampleTable(true));
    creator.CloseTable(false, false);
  }
  const std::set<Row> new_rows = RowsOf("new", 6, true);
  Fill(work_directory, "rebuilt", new_rows);
  const std::set<std::string> work_files = FilesIn(work.path());
  {
    TDataCursor holder(directory);
    holder.SetTableName("draws");
    holder.options().exclusive = true;
    holder.OpenCursor();
    SwapTableFiles(directory, {.new_directory = work_directory.path(),
                               .new_table_name = "rebuilt",
                               .table_name = "draws",
                               .no_backup = true});
    holder.CloseCursor();
  }
  EXPECT_EQ(ReadRows(directory, "draws"), new_rows);
  std::set<std::string> left = work_files;
  // Only the rebuilt table's three files leave the work directory; everything else in it stays.
  for (const char* moved : {"rebuilt.dat", "rebuilt.idx", "rebuilt.blb"}) left.erase(moved);
  EXPECT_EQ(FilesIn(work.path()), left);
}

}  // namespace
}  // namespace veltra
