// Disk failures at every read and write of an insert, an update and a delete (support/fault_sweep):
// each failure is an engine error, no lock is left behind, and another session opening the table
// afterwards finds every record the operation did not touch, as it was.
//
// The writes of one change go to three files with no journal: a failure between them can leave a
// later file's pages written while the data header, written last, still describes the table
// before the change. The data file's records, which the header describes, are what stays intact,
// so the check is a natural-order scan. Torn writes (half a block stored) are not swept here.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/fault_injection.h"
#include "storage/data/record_layout.h"
#include "support/engine_error_code.h"
#include "support/fault_sweep.h"
#include "tables/changes/changes_test_support.h"

namespace veltra {
namespace {

using testing::D;
using testing::DrawCursor;
using testing::TableSession;
using testing::TempDir;

struct SweepCase {
  std::string name;
  std::function<void(DrawCursor&, std::vector<uint8_t>&)> change;
  std::set<std::string> untouched;  // records the change leaves alone
  std::set<std::string> after;      // the names a clean run leaves
};

std::vector<SweepCase> SweepCases() {
  return {
      {"Insert",
       [](DrawCursor& cursor, std::vector<uint8_t>&) {
         cursor.Insert(D("Roach", 3, "roach tench"));
       },
       {"Pike", "Carp"},
       {"Pike", "Carp", "Roach"}},
      {"Update",
       [](DrawCursor& cursor, std::vector<uint8_t>& pike) {
         std::vector<uint8_t> changed = cursor.Record(D("Perch", 9, "perch dace"));
         SetRecordHash(changed, RecordHashOf(pike));
         cursor->ModifyRecord(changed);
       },
       {"Carp"},
       {"Perch", "Carp"}},
      {"Delete",
       [](DrawCursor& cursor, std::vector<uint8_t>& pike) { cursor->DeleteRecord(pike); },
       {"Carp"},
       {"Carp"}},
  };
}

class RecordFaultSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(RecordFaultSweep, EveryFailureIsAnEngineErrorAndLosesNothingCommitted) {
  if (!platform::kFaultInjectionBuilt) GTEST_SKIP() << "fault injection is not built in";
  const SweepCase& sweep = GetParam();
  const testing::FaultSweepCounts counts = testing::SweepFaults(
      {platform::FaultOperation::foRead, platform::FaultOperation::foWrite},
      {platform::FaultKind::fkIoError, platform::FaultKind::fkNoSpace},
      [&](testing::FaultSweepRun& run) {
        TempDir dir;
        TableSession session(dir.path());
        testing::CreateTable(session, "draws", testing::DrawTable(), true);
        TEngineCode code = 0;
        {
          DrawCursor cursor(session);
          cursor.Insert(D("Pike", 7, "pike perch"));
          cursor.Insert(D("Carp", 3, "carp"));
          std::vector<uint8_t> pike = cursor.Find("Pike");
          run.Arm();
          code = testing::CodeRaisedBy([&] { sweep.change(cursor, pike); });
          run.Disarm();
        }
        if (run.fired()) {
          EXPECT_NE(code, 0);
        } else {
          EXPECT_EQ(code, 0);
        }

        TableSession other_session(dir.path());
        std::optional<DrawCursor> opened;
        ASSERT_EQ(testing::CodeRaisedBy([&] { opened.emplace(other_session); }), 0)
            << "the table reopens";
        DrawCursor& other = *opened;
        other->SelectIndex(kNaturalOrder);
        std::set<std::string> names;
        for (const auto& record : other.Walk()) names.insert(other.DrawOf(record).name);
        if (run.fired()) {
          EXPECT_TRUE(std::includes(names.begin(), names.end(), sweep.untouched.begin(),
                                    sweep.untouched.end()));
        } else {
          EXPECT_EQ(names, sweep.after);
        }
        TTableLockState& locks = other->table().locks();
        EXPECT_NO_THROW(locks.WriteLock());
        for (uint32_t record = 1; record <= 3; ++record) {
          EXPECT_NO_THROW((void)locks.LockRecord(record)) << "record " << record;
          locks.UnlockRecord(record);
        }
        locks.WriteUnlock();
      });
  // The record, at least one index page and the data header are each written once.
  EXPECT_GE(counts[platform::FaultOperation::foWrite], 3u);
}

INSTANTIATE_TEST_SUITE_P(Changes, RecordFaultSweep, ::testing::ValuesIn(SweepCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace veltra
