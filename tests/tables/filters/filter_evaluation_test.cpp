// The scan of filter evaluation: it keeps to the slots its bitmaps cover when the table grows
// under it, a record that changed under it is rejected, and a long scan lets the table's read
// lock go now and then.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/data_engine.h"
#include "core/engine_error.h"
#include "tables/filters/filter_evaluation.h"
#include "tables/filters/filter_indexes.h"
#include "tables/filters/filters_test_support.h"

namespace veltra::testing {
namespace {

// Tests the scan of TFilterEvaluator over an items table that SetUp fills with kFirst records
// carrying only an amount. Each test brackets its scans between BeginOperation and EndOperation on
// the shared cursor. Inside, it builds an evaluator and a bitmap for a fixed slot count, then
// checks which record numbers the callback judged and which bits the scan left set.
class FilterEvaluationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateItemTable(session_, "items");
    cursor_.emplace(session_);
    for (int i = 1; i <= kFirst; ++i) cursor_->Insert(WithAmount(i));
  }

  // Reads the data file's current physical count, so after another cursor inserts it can exceed
  // the count an evaluator was built for.
  uint32_t Slots() { return (*cursor_)->table().files().Data().PhysicalRecordCount(); }

  static constexpr int kFirst = 20;
  TempDir dir_;
  TableSession session_{dir_.path()};
  // Held in an optional so a test can destroy and reopen the cursor after changing session
  // settings.
  std::optional<ItemCursor> cursor_;
};

TEST_F(FilterEvaluationTest, ScanOfAGrownTableKeepsToItsBitmaps) {
  ItemCursor& cursor = *cursor_;
  // Taken before the second cursor's inserts, so the evaluator and bitmap below cover only the
  // first slots.
  const uint32_t size = Slots();
  // Another cursor adds records while this one's evaluation covers the first slots only.
  ItemCursor other(session_);
  for (int i = 1; i <= 12; ++i) other.Insert(WithAmount(100 + i));
  for (const bool restrict : {false, true}) {
    SCOPED_TRACE(restrict);
    cursor->BeginOperation();
    // The operation started after the inserts, so the table it sees has already grown past `size`.
    ASSERT_GT(Slots(), size);
    TFilterEvaluator evaluator(*cursor, cursor->Filters().Indexes(), size);
    TRecordsBitmap bitmap(size);
    // With `restrict` the scan visits only set bits; SetAll marks all `size` slots, so both passes
    // must judge the same records.
    if (restrict) bitmap.SetAll();
    std::vector<uint32_t> judged;
    const uint64_t reads = cursor->RecordReads();
    evaluator.Scan(
        [&](std::span<const uint8_t>, uint32_t number) {
          judged.push_back(number);
          // Accepting even numbers leaves half the slots set, e.g. 20 slots give 10 bits.
          return number % 2 == 0;
        },
        bitmap, restrict);
    cursor->EndOperation();
    // One read per covered slot: none of the 12 slots added by `other` is fetched.
    EXPECT_EQ(cursor->RecordReads() - reads, size);
    ASSERT_EQ(judged.size(), size);
    EXPECT_EQ(judged.back(), size);
    // The bitmap is not widened to the grown table.
    EXPECT_EQ(bitmap.Size(), size);
    EXPECT_EQ(bitmap.Count(), size / 2);
  }
}

TEST_F(FilterEvaluationTest, ARecordChangedUnderTheScanIsRejectedOtherErrorsPass) {
  ItemCursor& cursor = *cursor_;
  cursor->BeginOperation();
  TFilterEvaluator evaluator(*cursor, cursor->Filters().Indexes(), Slots());
  TRecordsBitmap bitmap(Slots());
  evaluator.Scan(
      [&](std::span<const uint8_t>, uint32_t number) {
        // A changed-record error raised for record 5 is absorbed by Scan: that record is rejected
        // and the scan goes on.
        if (number == 5) RaiseEngineError(kErrRecordChanged, {.table = "items"});
        return true;
      },
      bitmap, false);
  EXPECT_EQ(bitmap.Count(), Slots() - 1);
  EXPECT_FALSE(bitmap.Test(5));
  // Any other engine error escapes Scan to the caller.
  EXPECT_THROW(evaluator.Scan(
                   [&](std::span<const uint8_t>, uint32_t) -> bool {
                     RaiseEngineError(kErrDataRecordCorrupt, {.table = "items"});
                   },
                   bitmap, false),
               EVELTRAEngineError);
  cursor->EndOperation();
}

TEST_F(FilterEvaluationTest, ALongScanLetsTheReadLockGoEveryFewRecords) {
  // Strict change detection: every operation holds the read lock from its start.
  cursor_.reset();
  session_.session.SetStrictChangeDetection(true);
  cursor_.emplace(session_);
  ItemCursor& cursor = *cursor_;
  const struct {
    uint16_t max_read_lock_count;
    bool released;
  } cases[] = {{4, true}, {kFirst + 1, false}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.max_read_lock_count);
    TEngineSettings settings = session_.engine.Settings();
    settings.TableMaxReadLockCount = each.max_read_lock_count;
    session_.engine.UpdateSettings(settings);
    cursor->BeginOperation();
    TFilterEvaluator evaluator(*cursor, cursor->Filters().Indexes(), Slots());
    TRecordsBitmap bitmap(Slots());
    bool held_at_first = false;
    bool released = false;
    evaluator.Scan(
        [&](std::span<const uint8_t>, uint32_t number) {
          const bool held = cursor->table().locks().entry()->holds_read();
          if (number == 1) held_at_first = held;
          // Sticky: one callback without the lock is enough.
          released = released || !held;
          return true;
        },
        bitmap, false);
    cursor->EndOperation();
    EXPECT_TRUE(held_at_first);
    EXPECT_EQ(released, each.released);
    // Letting the lock go costs no record: every slot is still accepted.
    EXPECT_EQ(bitmap.Count(), Slots());
  }
}

}  // namespace
}  // namespace veltra::testing
