// Verify and repair: an intact table verifies clean with its log lines and progress steps; each
// kind of damage written into the closed files is found by verify, fixed by repair, and gone at
// the next verify, with every row the damage did not destroy still in the table.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "core/error_codes.h"
#include "support/engine_error_code.h"
#include "tables/maintenance/damaged_tables.h"
#include "tables/maintenance/index_maintenance.h"
#include "tables/maintenance/verify_repair.h"

namespace veltra {
namespace {

using namespace testing;

// What one run logged and reported as progress.
struct RunLog {
  // Every line passed to the Log callback, in the order the run logged them.
  std::vector<std::string> lines;
  // Every (step, percent) pair passed to the Progress callback, in call order, so tests can
  // compare the whole sequence.
  std::vector<std::pair<std::string, int32_t>> progress;
  // Both callbacks capture this, so a RunLog must stay where it was built; a copy would still
  // write into the original.
  TMaintenanceCallbacks callbacks;

  RunLog() {
    callbacks.Log = [this](std::string_view line) { lines.push_back(std::string(line)); };
    callbacks.Progress = [this](std::string_view step, int32_t percent) {
      progress.emplace_back(std::string(step), percent);
    };
  }
  // Matches whole lines only: a line that merely contains the text does not count.
  bool Has(const std::string& line) const {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // Joins the lines one per row, for use in failure messages.
  std::string All() const {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
  }
};

// Runs verify (or repair) on a closed exclusive cursor of "draws".
bool RunOn(TableSession& session, RunLog& log, bool repair, bool force = false) {
  // The cursor is never opened here: VerifyTable and RepairTable take it closed, and the check
  // below makes sure they leave it closed.
  TDataCursor cursor(*session.directory);
  cursor.options().exclusive = true;
  cursor.SetTableName("draws");
  // force reaches only RepairTable; a verify run ignores it.
  const bool clean =
      repair ? RepairTable(cursor, force, log.callbacks) : VerifyTable(cursor, log.callbacks);
  EXPECT_FALSE(cursor.opened());
  return clean;
}

// The engine's timestamp text leaves out seconds that are 0.
const std::regex kStamp(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}(:\d{2})?)");

// Checks the first and last logged lines frame the run; "\S+ \S+" takes any date and time, and
// kStamp then checks the start line's stamp has the date-and-time shape.
void ExpectFrame(const RunLog& log, const std::string& title) {
  // At least two lines are needed so that the start line and the end line are different lines.
  ASSERT_GE(log.lines.size(), 2u);
  const std::regex start(title + " draws started at " + R"(\S+ \S+)");
  const std::regex end(title + " draws completed at " + R"(\S+ \S+)");
  EXPECT_TRUE(std::regex_match(log.lines.front(), start)) << log.lines.front();
  EXPECT_TRUE(std::regex_match(log.lines.back(), end)) << log.lines.back();
  EXPECT_TRUE(std::regex_search(log.lines.front(), kStamp)) << log.lines.front();
}

// The expected steps below report only 0 and 100 for each step, after the progress steps are set
// to 0.
TEST(VerifyTable, IntactTableIsCleanWithItsLinesAndSteps) {
  DamagedTable table;
  table.session().session.SetProgressSteps(0);
  RunLog log;
  EXPECT_TRUE(RunOn(table.session(), log, false));
  ExpectFrame(log, "Verification of table");
  // Exactly two lines means the frame alone: no finding was logged.
  EXPECT_EQ(log.lines.size(), 2u) << log.All();
  const std::vector<std::pair<std::string, int32_t>> steps = {
      {"Verifying headers", 0},
      {"Verifying headers", 100},
      {"Verifying record, index, and BLOB data", 0},
      {"Verifying record, index, and BLOB data", 100},
      {"Verifying index data", 0},
      {"Verifying index data", 100}};
  // Vector equality, so the order of the steps matters as well as their values.
  EXPECT_EQ(log.progress, steps);
  // Verify changes no byte of the table.
  const std::string data = ReadFileBytes(table.names().data);
  const std::string index = ReadFileBytes(table.names().index);
  RunLog again;
  EXPECT_TRUE(RunOn(table.session(), again, false));
  EXPECT_EQ(ReadFileBytes(table.names().data), data);
  EXPECT_EQ(ReadFileBytes(table.names().index), index);
  EXPECT_EQ(table.Rows(), DamagedTable::WrittenRows());
}

// Each precondition raises its own code before any work: a non-exclusive cursor, then a read-only
// exclusive cursor on repair, then a cursor that is already open.
TEST(VerifyTable, PreconditionsComeFirst) {
  DamagedTable table;
  TDataCursor cursor(*table.session().directory);
  cursor.SetTableName("draws");
  EXPECT_EQ(CodeRaisedBy([&] { VerifyTable(cursor, {}); }), kErrExclusiveRequired);
  cursor.options().exclusive = true;
  cursor.options().read_only = true;
  EXPECT_EQ(CodeRaisedBy([&] { RepairTable(cursor, false, {}); }), kErrAccessDenied);
  cursor.options().read_only = false;
  cursor.OpenCursor();
  EXPECT_EQ(CodeRaisedBy([&] { VerifyTable(cursor, {}); }), kErrTableInUse);
}

// One kind of damage: how it is written, a line verify must log, and what it destroys (the rows
// as a repair must leave them).
struct DamageCase {
  // Used as the test name suffix and by PrintTo.
  const char* name;
  // Writes the damage straight into the closed table files.
  std::function<void(DamagedTable&)> damage;
  // A line the verify run must log exactly, as checked by RunLog::Has.
  std::string verify_line;
  // A line the repair run must log exactly; it need not be the repair form of verify_line, as
  // WrittenCounters shows.
  std::string repair_line;
  // Turns WrittenRows into the rows a repair must leave; the default leaves them all.
  std::function<void(std::vector<Row>&)> expected_rows = [](std::vector<Row>&) {};
};

// Lets gtest print a case by its name alone in failure output.
void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

// Row 12 (physical record 12) has a memo of several blocks; row 20 was deleted.
constexpr uint32_t kMemoRow = 12;
constexpr uint32_t kDeletedRow = 20;

// Shared by every case where the only finding is that indexes and records disagree.
const std::string kIndexesInvalid = "Indexes do not match record data and are invalid";

std::vector<DamageCase> DamageCases() {
  return {
      {"CutIndexPage",
       [](DamagedTable& t) {
         // Cutting 300 bytes off the end leaves the last index page incomplete.
         const uint64_t size = std::filesystem::file_size(t.names().index);
         std::filesystem::resize_file(t.names().index, size - 300);
       },
       kIndexesInvalid, kIndexesInvalid + ", starting to fix indexes"},
      {"CutInsideAnIndexTree",
       [](DamagedTable& t) {
         // The file ends half-way through the root page of ByName: every page after it is gone.
         const uint32_t root = ReadU32(t.names().index, kIndexRootsOffset + 4 * kByName);
         // Index pages are numbered from 1, so page p starts (p - 1) page sizes after the first
         // page; with a root of 3 and 4096-byte pages, the file keeps 2 whole pages and 2048 bytes
         // of the root.
         const uint32_t page_size = DamageTable().properties.index_page_size;
         std::filesystem::resize_file(
             t.names().index,
             kIndexFirstPageOffset + uint64_t{root - 1} * page_size + page_size / 2);
       },
       kIndexesInvalid, "Invalid indexes fixed"},
      {"BrokenIndexFreeChain",
       [](DamagedTable& t) { WriteU32(t.names().index, kIndexFreeHeadOffset, 100000); },
       "Invalid free index page pointer", "Invalid free index page pointer, error fixed"},
      {"RecordWithoutKeys",
       [](DamagedTable& t) {
         // A deleted record comes back to life: no index holds its keys.
         std::vector<uint8_t> record = t.ReadRecord(kDeletedRow);
         // Only the status is changed, so the record's fields are intact but no index has keys for
         // it.
         SetRecordStatus(record, TRecordStatus::rsLive);
         t.WriteRecord(kDeletedRow, record, false);
       },
       kIndexesInvalid, "Invalid indexes fixed",
       [](std::vector<Row>& rows) {
         // The revived row now counts, and sorting puts it back in its place among the written
         // rows.
         rows.push_back(RowNumber(kDeletedRow));
         std::sort(rows.begin(), rows.end());
       }},
      {"EveryRecordMarkedDeleted",
       [](DamagedTable& t) {
         // The indexes still hold the keys of records that are all gone.
         for (uint32_t number = 1; number <= kRowCount; ++number) {
           std::vector<uint8_t> record = t.ReadRecord(number);
           SetRecordStatus(record, TRecordStatus::rsDeleted);
           t.WriteRecord(number, record, false);
         }
         WriteU32(t.names().data, kHdrRecordCount, 0);
       },
       kIndexesInvalid, "Invalid indexes fixed", [](std::vector<Row>& rows) { rows.clear(); }},
      {"BlobChainCutShort",
       [](DamagedTable& t) {
         // The block's next pointer sits at the block's start, (block - 1) whole blocks after the
         // BLOB header, plus kBlockNextOffset; writing 0 ends the memo's chain after its first
         // block.
         const uint32_t block = t.MemoBlock(kMemoRow);
         WriteU32(t.names().blob,
                  kBlobHeaderSize + uint64_t{block - 1} * kDamageBlobBlockSize + kBlockNextOffset,
                  0);
       },
       "Invalid BLOB chain in BLOB file for physical record # 12 (logical record ID of 12)",
       "Invalid BLOB chain in BLOB file for physical record # 12 (logical record ID of 12), "
       "error fixed",
       [](std::vector<Row>& rows) {
         // Rows are matched by name, since ids are reset before the comparison.
         for (Row& row : rows) {
           if (row.draw.name == RowNumber(kMemoRow).draw.name) row.memo.clear();
         }
       }},
      {"BadRecordHash",
       [](DamagedTable& t) {
         std::vector<uint8_t> record = t.ReadRecord(7);
         // XOR with 0xFF flips every bit of that hash byte, so the stored hash no longer matches
         // the record.
         record[kRecordHashOffset] ^= 0xFF;
         t.WriteRecord(7, record, false);
       },
       "Checksum for physical record # 7 (logical record ID of 7) is invalid and the data is "
       "most likely corrupted",
       "Checksum for physical record # 7 (logical record ID of 7) is invalid and the data is "
       "most likely corrupted, error fixed"},
      {"DuplicateRecordId",
       [](DamagedTable& t) {
         std::vector<uint8_t> record = t.ReadRecord(5);
         // Record 4 already holds ID 4, so two records now share one ID.
         SetRecordId(record, 4);
         t.WriteRecord(5, record, false);
       },
       "Record ID 4 for physical record # 5 is invalid",
       "Record ID 4 for physical record # 5 is invalid, error fixed"},
      {"WrongCounters",
       [](DamagedTable& t) {
         // Verify reports the count and repair reports the next ID; the cases check one line from
         // each run.
         WriteU32(t.names().data, kHdrRecordCount, 100);
         WriteU32(t.names().data, kHdrLastRecordId, 2);
       },
       "Invalid total record count of 100", "Invalid next available record ID of 2, error fixed"},
  };
}

class DamagedTableRepair : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedTableRepair, VerifyFindsRepairFixesNextVerifyIsClean) {
  const DamageCase& c = GetParam();
  DamagedTable table;
  c.damage(table);

  RunLog verify;
  // Any damage makes verify return false.
  EXPECT_FALSE(RunOn(table.session(), verify, false));
  ExpectFrame(verify, "Verification of table");
  EXPECT_TRUE(verify.Has(c.verify_line)) << verify.All();

  RunLog repair;
  // Repair also returns false when it had damage to fix; only the next verify must come back
  // clean.
  EXPECT_FALSE(RunOn(table.session(), repair, true));
  ExpectFrame(repair, "Repair of table");
  EXPECT_TRUE(repair.Has(c.repair_line)) << repair.All();

  RunLog again;
  EXPECT_TRUE(RunOn(table.session(), again, false)) << again.All();

  std::vector<Row> expected = DamagedTable::WrittenRows();
  c.expected_rows(expected);
  std::vector<Row> rows = table.Rows();
  // A repair may give a record a new RecordID; the rows are compared by their fields.
  for (Row& row : rows) row.draw.id.reset();
  for (Row& row : expected) row.draw.id.reset();
  EXPECT_EQ(rows, expected);

  // The repaired table takes changes again.
  DrawCursor cursor(table.session());
  // One more insert must succeed and add exactly one row.
  cursor.Insert(D("z999", 3, "late words"));
  EXPECT_EQ(table.Rows().size(), expected.size() + 1);
}

// Each instance is named by its case name, so a failing kind of damage shows in the test name.
INSTANTIATE_TEST_SUITE_P(Damage, DamagedTableRepair, ::testing::ValuesIn(DamageCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RepairTable, ForcedRebuildOfAnIntactTable) {
  DamagedTable table;
  table.session().session.SetProgressSteps(0);
  RunLog log;
  // With force set, repair rebuilds the indexes even though nothing is wrong, and still reports
  // clean.
  EXPECT_TRUE(RunOn(table.session(), log, true, true));
  ExpectFrame(log, "Repair of table");
  EXPECT_EQ(log.lines.size(), 2u) << log.All();
  const std::pair<std::string, int32_t> rebuilt = {"Rebuilding indexes", 100};
  EXPECT_NE(std::find(log.progress.begin(), log.progress.end(), rebuilt), log.progress.end());
  // Compared with their ids, so the forced rebuild keeps every row's RecordID.
  EXPECT_EQ(table.Rows(), DamagedTable::WrittenRows());
  RunLog again;
  EXPECT_TRUE(RunOn(table.session(), again, false)) << again.All();
}

TEST(RepairTable, DuplicatePrimaryKeyDeletesTheLaterRecord) {
  DamagedTable table;
  {
    // The cursor is scoped so that it is closed before the files are written directly below.
    DrawCursor cursor(table.session(), "draws", {.exclusive = true});
    // Adds a new index on Name alone, so two records with one name give duplicate keys.
    AddIndex(*cursor, IndexOn("", {kNameField}, true), true, {});
  }
  // Record 8 takes record 3's name, its hash made to match: only the keys tell.
  std::vector<uint8_t> record = table.ReadRecord(8);
  const std::vector<uint8_t> third = table.ReadRecord(3);
  // The Name slot: its indicator byte and 11 value bytes.
  constexpr size_t kNameSlotSize = 12;
  // Copying the slot bytes gives record 8 exactly record 3's stored name.
  std::copy_n(third.begin() + kFirstSlotOffset, kNameSlotSize, record.begin() + kFirstSlotOffset);
  table.WriteRecord(8, record, true);

  RunLog verify;
  EXPECT_FALSE(RunOn(table.session(), verify, false));
  // Verify finds only that indexes disagree with records, not a damaged record.
  EXPECT_TRUE(verify.Has(kIndexesInvalid)) << verify.All();
  RunLog repair;
  EXPECT_FALSE(RunOn(table.session(), repair, true));
  // Record 3 comes first and keeps its key; record 8 is deleted during the key rebuild.
  EXPECT_TRUE(
      repair.Has("Error rebuilding index keys for physical record # 8 (logical record ID "
                 "of 8), error fixed but physical record deleted"))
      << repair.All();
  EXPECT_TRUE(repair.Has("Invalid indexes fixed")) << repair.All();
  RunLog again;
  EXPECT_TRUE(RunOn(table.session(), again, false)) << again.All();

  std::vector<Row> expected = DamagedTable::WrittenRows();
  // The deleted record was r008, so every other row must remain with its original id.
  std::erase_if(expected, [](const Row& row) { return row.draw.name == "r008"; });
  EXPECT_EQ(table.Rows(), expected);
}

}  // namespace
}  // namespace veltra
