// Optimising and altering a table: what the rebuilt table keeps (record IDs, hashes, BLOB values,
// the auto-increment value), the order it is rebuilt in, the backup files, the preconditions, and
// a table left whole after a failed disk write at any point.
#include "tables/maintenance/restructure.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/engine_error.h"
#include "core/error_codes.h"
#include "storage/data/record_layout.h"
#include "support/engine_error_code.h"
#include "support/fault_sweep.h"
#include "tables/blob/cursor_blobs.h"
#include "tables/maintenance/table_files_fixture.h"

namespace veltra::testing {
namespace {

// One record as the tests compare it.
struct Kept {
  int32_t record_id = 0;
  crypto::TDigest hash{};
  std::string name;
  int16_t game = 0;
  std::optional<int32_t> id;
  std::string notes;
  bool operator==(const Kept&) const = default;
};

std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

class RestructureTest : public TableFilesTest {
 protected:
  // Creates `name` from the draw definition and inserts `count` draws, names from "D<count-1>"
  // down to "D0" (so that natural order is the reverse of name order), every third with notes;
  // then deletes every fourth, leaving free slots.
  void MakeDraws(const std::string& name, int count) {
    Create(name, DrawDefinition());
    auto cursor = Cursor(name, {.exclusive = true});
    cursor->OpenCursor();
    std::vector<uint8_t> record(cursor->RecordSize());
    for (int i = count - 1; i >= 0; --i) {
      const std::string text = "D" + std::to_string(i);
      cursor->InitRecord(record);
      cursor->SetField(kDrawName, record, Bytes(text));
      std::array<uint8_t, 2> game{};
      StoreU16Le(game.data(), static_cast<uint16_t>(i % 16 + 1));
      cursor->SetField(kDrawGame, record, std::span<const uint8_t>(game));
      if (i % 3 == 0) {
        const std::string notes = "notes of " + text + std::string(1500, 'n');
        cursor->Blobs().OpenBlob(kDrawNotes, record, TBlobOpenMode::bmReadWrite);
        cursor->Blobs().WriteBlob(kDrawNotes, record, 0, std::as_bytes(std::span(notes)));
      }
      cursor->InsertRecord(record);
      if (i % 3 == 0) cursor->Blobs().CloseBlob(kDrawNotes, record);
    }
    cursor->SelectIndex(kNaturalOrder);
    cursor->FirstRecord();
    for (int n = 0; cursor->GetNextRecord(record) == 0; ++n) {
      if (n % 4 == 1) cursor->DeleteRecord(record, false);
    }
  }

  // The records of `name` in the order of `slot`.
  std::vector<Kept> Records(const std::string& name, uint8_t slot = kNaturalOrder) {
    auto cursor = Cursor(name);
    cursor->OpenCursor();
    cursor->SelectIndex(slot);
    std::vector<Kept> records;
    std::vector<uint8_t> record(cursor->RecordSize());
    std::array<uint8_t, 64> value{};
    while (cursor->GetNextRecord(record) == 0) {
      Kept kept;
      kept.record_id = RecordIdOf(record);
      kept.hash = RecordHashOf(record);
      value.fill(0);
      cursor->GetField(kDrawName, record, value);
      kept.name = reinterpret_cast<const char*>(value.data());
      cursor->GetField(kDrawGame, record, value);
      kept.game = static_cast<int16_t>(LoadU16Le(value.data()));
      if (!cursor->GetField(kDrawId, record, value)) {
        kept.id = static_cast<int32_t>(LoadU32Le(value.data()));
      }
      TCursorBlobs& blobs = cursor->Blobs();
      kept.notes.resize(blobs.OpenBlob(kDrawNotes, record, TBlobOpenMode::bmRead));
      blobs.ReadBlob(kDrawNotes, record, 0, std::as_writable_bytes(std::span(kept.notes)));
      blobs.CloseBlob(kDrawNotes, record);
      records.push_back(kept);
    }
    return records;
  }

  // The last auto-increment value and last record ID of `name`.
  std::pair<int32_t, int32_t> Counters(const std::string& name) {
    auto cursor = Cursor(name);
    cursor->OpenCursor();
    const TDataFile& data = cursor->table().files().Data();
    return {data.LastAutoIncrement(), data.LastRecordId()};
  }

  static std::map<int32_t, Kept> ById(const std::vector<Kept>& records) {
    std::map<int32_t, Kept> by_id;
    for (const Kept& kept : records) by_id[kept.record_id] = kept;
    return by_id;
  }
};

class OptimizeBackups : public RestructureTest, public ::testing::WithParamInterface<bool> {};

TEST_P(OptimizeBackups, KeepsEveryRecordAndOrdersThemByTheIndex) {
  const bool no_backup = GetParam();
  MakeDraws("draws", 30);
  const std::vector<Kept> before = Records("draws");
  const auto counters = Counters("draws");
  ASSERT_EQ(before.size(), 22u);

  std::vector<int32_t> progress;
  TMaintenanceCallbacks callbacks;
  callbacks.Progress = [&](std::string_view, int32_t percent) { progress.push_back(percent); };
  auto cursor = Cursor("draws", {.exclusive = true});
  EXPECT_EQ(OptimizeTable(*cursor, "ByName", no_backup, callbacks), 22u);
  EXPECT_FALSE(cursor->opened());
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);

  const std::vector<Kept> after = Records("draws");
  EXPECT_EQ(ById(after), ById(before));
  EXPECT_EQ(after, Records("draws", 1)) << "natural order is ByName order";
  EXPECT_EQ(Counters("draws"), counters);

  std::vector<std::string> expected = {"draws.blb", "draws.dat", "draws.idx"};
  if (!no_backup)
    expected = {"draws.bbk", "draws.blb", "draws.dat", "draws.dbk", "draws.ibk", "draws.idx"};
  EXPECT_EQ(FilesOf("draws"), expected);
  EXPECT_EQ(FilesOf("0"), std::vector<std::string>()) << "no work file is left";

  // The auto-increment goes on from where it was.
  auto writer = Cursor("draws", {.exclusive = true});
  writer->OpenCursor();
  InsertRow(*writer, "new", 3);
  writer->CloseCursor();
  const std::vector<Kept> grown = Records("draws", 1);
  const auto added =
      std::find_if(grown.begin(), grown.end(), [](const Kept& kept) { return kept.name == "NEW"; });
  ASSERT_NE(added, grown.end());
  EXPECT_EQ(added->id, counters.first + 1);
  EXPECT_EQ(added->record_id, counters.second + 1);
}

INSTANTIATE_TEST_SUITE_P(Backup, OptimizeBackups, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "NoBackup" : "WithBackup";
                         });

TEST_F(RestructureTest, OptimizeRefusesBeforeTouchingTheTable) {
  MakeDraws("draws", 6);
  const std::vector<Kept> before = Records("draws");
  struct Case {
    const char* label;
    TCursorOptions options;
    bool open_first;
    const char* index;
    TEngineCode code;
  };
  const Case cases[] = {
      {"open", {.exclusive = true}, true, "", kErrTableInUse},
      {"shared", {}, false, "", kErrExclusiveRequired},
      {"read only", {.exclusive = true, .read_only = true}, false, "", kErrAccessDenied},
      {"no such index", {.exclusive = true}, false, "ByNothing", kErrInvalidIndexName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto cursor = Cursor("draws", c.options);
    if (c.open_first) cursor->OpenCursor();
    EXPECT_EQ(CodeRaisedBy([&] { OptimizeTable(*cursor, c.index, false, {}); }), c.code);
    cursor->CloseCursor();
    EXPECT_EQ(Records("draws"), before);
    EXPECT_EQ(FilesOf("draws"), (std::vector<std::string>{"draws.blb", "draws.dat", "draws.idx"}));
    EXPECT_EQ(FilesOf("0"), std::vector<std::string>());
  }
}

// A disk that fails at any write or flush leaves the table whole: the old one with every record
// when the optimise failed, the new one when it went through, and no work files.
TEST_F(RestructureTest, AFailedWriteAnywhereLeavesAWholeTable) {
  if (!platform::kFaultInjectionBuilt) GTEST_SKIP() << "fault injection is not built in";
  int run_number = 0;
  SweepFaults({platform::FaultOperation::foWrite, platform::FaultOperation::foFlush},
              {platform::FaultKind::fkNoSpace}, [&](FaultSweepRun& run) {
                const std::string name = "draws" + std::to_string(++run_number);
                MakeDraws(name, 12);
                const std::map<int32_t, Kept> before = ById(Records(name));
                auto cursor = Cursor(name, {.exclusive = true});
                run.Arm();
                const TEngineCode code =
                    CodeRaisedBy([&] { OptimizeTable(*cursor, "ByName", true, {}); });
                run.Disarm();
                EXPECT_EQ(code != 0, run.fired());
                cursor->CloseCursor();
                EXPECT_EQ(ById(Records(name)), before);
                EXPECT_EQ(FilesOf(name),
                          (std::vector<std::string>{name + ".blb", name + ".dat", name + ".idx"}));
                EXPECT_EQ(FilesOf("0"), std::vector<std::string>());
              });
}

}  // namespace
}  // namespace veltra::testing
