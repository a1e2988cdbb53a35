// The scan of filter evaluation: it keeps to the slots its bitmaps cover when the table grows
// under it, and a record that changed under it is rejected.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine_error.h"
#include "tables/filters/filter_evaluation.h"
#include "tables/filters/filter_indexes.h"
#include "tables/filters/filters_test_support.h"

namespace veltra::testing {
namespace {

class FilterEvaluationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateItemTable(session_, "items");
    cursor_.emplace(session_);
    for (int i = 1; i <= kFirst; ++i) cursor_->Insert(WithAmount(i));
  }

  uint32_t Slots() { return (*cursor_)->table().files().Data().PhysicalRecordCount(); }

  static constexpr int kFirst = 20;
  TempDir dir_;
  TableSession session_{dir_.path()};
  std::optional<ItemCursor> cursor_;
};

TEST_F(FilterEvaluationTest, ScanOfAGrownTableKeepsToItsBitmaps) {
  ItemCursor& cursor = *cursor_;
  const uint32_t size = Slots();
  // Another cursor adds records while this one's evaluation covers the first slots only.
  ItemCursor other(session_);
  for (int i = 1; i <= 12; ++i) other.Insert(WithAmount(100 + i));
  for (const bool restrict : {false, true}) {
    SCOPED_TRACE(restrict);
    cursor->BeginOperation();
    ASSERT_GT(Slots(), size);
    TFilterEvaluator evaluator(*cursor, cursor->Filters().Indexes(), size);
    TRecordsBitmap bitmap(size);
    if (restrict) bitmap.SetAll();
    std::vector<uint32_t> judged;
    const uint64_t reads = cursor->RecordReads();
    evaluator.Scan(
        [&](std::span<const uint8_t>, uint32_t number) {
          judged.push_back(number);
          return number % 2 == 0;
        },
        bitmap, restrict);
    cursor->EndOperation();
    EXPECT_EQ(cursor->RecordReads() - reads, size);
    ASSERT_EQ(judged.size(), size);
    EXPECT_EQ(judged.back(), size);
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
        if (number == 5) RaiseEngineError(kErrRecordChanged, {.table = "items"});
        return true;
      },
      bitmap, false);
  EXPECT_EQ(bitmap.Count(), Slots() - 1);
  EXPECT_FALSE(bitmap.Test(5));
  EXPECT_THROW(evaluator.Scan(
                   [&](std::span<const uint8_t>, uint32_t) -> bool {
                     RaiseEngineError(kErrDataRecordCorrupt, {.table = "items"});
                   },
                   bitmap, false),
               EVELTRAEngineError);
  cursor->EndOperation();
}

}  // namespace
}  // namespace veltra::testing
