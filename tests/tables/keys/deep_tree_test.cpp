// Record numbers, counts and ScanRange on an index several levels deep, each checked against a walk
// of the index order: the ordinals and counts come from the inner pages' subtree counts, the walk
// steps along the leaves. Names of 200 characters make four keys fill a page, so a few hundred
// records build a tree of more than three levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error_codes.h"
#include "expressions/records_bitmap.h"
#include "support/engine_error_code.h"
#include "support/temp_dir.h"
#include "tables/keys/cursor_keys.h"
#include "tables/keys/keys_test_support.h"

namespace veltra {
namespace {

using testing::AddDraws;
using testing::CreateDraws;
using testing::Draw;
using testing::DrawRecord;
using testing::Index;
using testing::TableSession;
using testing::TempDir;

inline constexpr uint16_t kLongName = 200;
inline constexpr int kDrawCount = 300;

// Names out of key order, each name twice (the index is not unique).
std::vector<Draw> ManyDraws() {
  std::vector<Draw> draws;
  for (int at = 0; at < kDrawCount; ++at) {
    const int name = (at * 37) % (kDrawCount / 2);
    draws.push_back(
        {std::string(kLongName - 4, 'n') + std::to_string(1000 + name), static_cast<int16_t>(at)});
  }
  return draws;
}

// One place of the index order as the walk met it.
struct Visit {
  uint32_t record;
  std::vector<uint8_t> bookmark;
};

class DeepTreeTest : public ::testing::Test {
 protected:
  DeepTreeTest() {
    CreateDraws(session_, "deep", {Index("ByName", {1}, false)}, kLongName);
    cursor_.SetTableName("deep");
    cursor_.OpenCursor();
    AddDraws(cursor_, ManyDraws());
    SwitchIndexByName(cursor_, "ByName");
  }

  // The levels from the root to the first leaf.
  size_t Depth() {
    TIndexTree& tree = *cursor_.Tree();
    size_t levels = 0;
    for (uint32_t page = tree.Root(); page != 0; ++levels) {
      const BufferPin pin = tree.Page(page);
      const TPage& bound = TIndexFile::PageOf(pin);
      page = IsLeafPage(bound.Type()) ? 0 : bound.Number(1);
    }
    return levels;
  }

  std::vector<Visit> Walk() {
    std::vector<Visit> visits;
    cursor_.FirstRecord();
    while (cursor_.GetNextRecord() == 0) {
      visits.push_back({cursor_.CurrentRecordNumber(), cursor_.GetBookmark()});
    }
    return visits;
  }

  // Each ordinal, position by ordinal and the count against the walk of the order.
  void ExpectOrdinalsAgreeWithWalk() {
    const std::vector<Visit> visits = Walk();
    ASSERT_FALSE(visits.empty());
    EXPECT_EQ(cursor_.GetRecordCount(), visits.size());
    for (size_t at = 0; at < visits.size(); ++at) {
      const uint32_t ordinal = static_cast<uint32_t>(at + 1);
      // A bookmark jump forgets the ordinal: it is counted again.
      ASSERT_TRUE(cursor_.GotoBookmark(visits[at].bookmark));
      ASSERT_EQ(cursor_.GetRecordNumber(), ordinal) << "after the jump to " << ordinal;
      cursor_.FirstRecord();
      ASSERT_TRUE(cursor_.SetRecordNumber(ordinal));
      ASSERT_EQ(cursor_.CurrentRecordNumber(), visits[at].record) << "ordinal " << ordinal;
    }
    EXPECT_FALSE(cursor_.SetRecordNumber(static_cast<uint32_t>(visits.size() + 1)));
    EXPECT_TRUE(cursor_.eof());
    EXPECT_EQ(cursor_.CurrentRecordNumber(), visits.back().record);
  }

  std::vector<uint8_t> NameKey(int name) {
    const Draw draw{std::string(kLongName - 4, 'n') + std::to_string(1000 + name), 0};
    return cursor_.BuildKey(DrawRecord(cursor_, draw));
  }

  TempDir dir_;
  TableSession session_{dir_.path()};
  TDataCursor cursor_{*session_.directory};
};

TEST_F(DeepTreeTest, OrdinalsAndCountsAgreeWithAWalkOfTheWholeIndex) {
  ASSERT_GE(Depth(), 3u);
  ASSERT_TRUE(cursor_.Tree()->KeepsCounts());
  ExpectOrdinalsAgreeWithWalk();
}

TEST_F(DeepTreeTest, OrdinalsAndCountsAgreeWithAWalkInsideARange) {
  SetRange(cursor_, TKeyBound{.key = NameKey(40), .fields = 1},
           TKeyBound{.key = NameKey(111), .fields = 1});
  ExpectOrdinalsAgreeWithWalk();
  EXPECT_EQ(cursor_.GetRecordCount(), 2u * (111 - 40 + 1));
}

TEST_F(DeepTreeTest, AnEmptyRangeCountsNothing) {
  SetRange(cursor_, TKeyBound{.key = NameKey(111), .fields = 1},
           TKeyBound{.key = NameKey(40), .fields = 1});
  EXPECT_EQ(cursor_.GetRecordCount(), 0u);
  cursor_.FirstRecord();
  EXPECT_TRUE(cursor_.bof() && cursor_.eof());
}

// The counts come from the file: a count larger than the keys below it is a damaged tree, never an
// ordinal past the records or a descent past a leaf's entries.
TEST_F(DeepTreeTest, ACountBeyondTheRecordsIsACorruptionError) {
  const std::vector<Visit> visits = Walk();
  {
    TIndexTree& tree = *cursor_.Tree();
    const BufferPin root = tree.Page(tree.Root());
    TIndexFile::PageOf(root).SetSubtreeCount(1, 0xFFFFFFFFu);
  }
  ASSERT_TRUE(cursor_.GotoBookmark(visits.back().bookmark));
  EXPECT_EQ(testing::CodeRaisedBy([&] { (void)cursor_.GetRecordNumber(); }), kErrIndexPageCorrupt);
  EXPECT_EQ(
      testing::CodeRaisedBy([&] { cursor_.SetRecordNumber(static_cast<uint32_t>(visits.size())); }),
      kErrIndexPageCorrupt);
}

TEST_F(DeepTreeTest, ScanRangeMarksTheRecordsOfTheKeysInsideTheBounds) {
  struct Bounds {
    const char* label;
    int lower;
    int upper;
  };
  const Bounds cases[] = {
      {"inside", 40, 111}, {"one name", 7, 7}, {"everything", 0, 149}, {"reversed", 111, 40}};
  for (const Bounds& bounds : cases) {
    SCOPED_TRACE(bounds.label);
    std::vector<uint8_t> lower = NameKey(bounds.lower);
    std::vector<uint8_t> upper = NameKey(bounds.upper);
    PadKey(*cursor_.KeyLayout(), lower, SignificantLength(*cursor_.KeyLayout(), 1, 0), false);
    PadKey(*cursor_.KeyLayout(), upper, SignificantLength(*cursor_.KeyLayout(), 1, 0), true);
    TRecordsBitmap scanned;
    ScanRange(cursor_, lower, upper, scanned);

    CancelRange(cursor_);
    TRecordsBitmap walked(scanned.Size());
    if (bounds.lower <= bounds.upper) {
      SetRange(cursor_, TKeyBound{.key = lower, .fields = 1}, TKeyBound{.key = upper, .fields = 1});
      for (const Visit& visit : Walk()) walked.Set(visit.record);
      CancelRange(cursor_);
    }
    EXPECT_EQ(scanned, walked);
    const int names = std::max(0, bounds.upper - bounds.lower + 1);
    EXPECT_EQ(scanned.Count(), static_cast<uint32_t>(2 * names));
  }
}

}  // namespace
}  // namespace veltra
