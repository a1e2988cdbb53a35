// The cursor: navigation in natural and index order over empty, one-record and three-record
// tables with the result codes, BOF and EOF; deleted and cached-copy rows in natural order;
// record numbers, counts and bookmarks against a plain walk; and a change made by another
// session followed through the operation bracket, the retry answer and RefreshCursor.
#include "tables/cursor/data_cursor.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "core/error_codes.h"
#include "storage/data/record_layout.h"
#include "support/engine_error_code.h"
#include "support/temp_dir.h"
#include "tables/cursor/cursor_test_support.h"
#include "tables/table/table_test_support.h"

namespace veltra {
namespace {

using testing::AddRecords;
using testing::GameOf;
using testing::TableSession;
using testing::TempDir;

enum class Order { kNatural, kIndex };

std::string OrderName(Order order) { return order == Order::kNatural ? "Natural" : "Index"; }

// A session with the sample table "draws" holding `games`, and a cursor on it.
class CursorFixture {
 public:
  CursorFixture(const std::vector<int16_t>& games, Order order, bool strict = false) {
    if (strict) session_.session.SetStrictChangeDetection(true);
    session_.Create("draws");
    cursor_.SetTableName("draws");
    cursor_.OpenCursor();
    AddRecords(cursor_.table(), games);
    cursor_.SelectIndex(order == Order::kNatural ? kNaturalOrder : kPrimarySlot);
  }

  TDataCursor& cursor() { return cursor_; }
  const TDataFile& data() { return cursor_.table().files().Data(); }
  TableSession& session() { return session_; }
  const std::string& path() const { return dir_.path(); }

  // The games of the records the cursor hands out while `step` gives 0, and the code that ended.
  template <typename Step>
  std::vector<int16_t> Walk(Step step, int* end_code) {
    std::vector<int16_t> games;
    std::vector<uint8_t> record(cursor_.RecordSize());
    for (;;) {
      const int code = step(record);
      if (code != 0) {
        *end_code = code;
        EXPECT_EQ(record, std::vector<uint8_t>(record.size(), 0)) << "buffer not zeroed";
        return games;
      }
      games.push_back(GameOf(record, data()));
      if (games.size() > 100) return games;
    }
  }
  std::vector<int16_t> Forward(int* end_code) {
    return Walk([&](std::span<uint8_t> r) { return cursor_.GetNextRecord(r); }, end_code);
  }
  std::vector<int16_t> Backward(int* end_code) {
    return Walk([&](std::span<uint8_t> r) { return cursor_.GetPriorRecord(r); }, end_code);
  }
  int16_t CurrentGame() {
    std::vector<uint8_t> record(cursor_.RecordSize());
    EXPECT_EQ(cursor_.GetCurrentRecord(record), 0);
    return GameOf(record, data());
  }

 private:
  TempDir dir_;
  TableSession session_{dir_.path()};
  TDataCursor cursor_{*session_.directory};
};

// ---- Navigation over 0, 1 and 3 records ---------------------------------------------------------

struct NavigationCase {
  Order order;
  std::vector<int16_t> games;
};

class CursorNavigation : public ::testing::TestWithParam<NavigationCase> {};

TEST_P(CursorNavigation, StepsGiveEveryRecordAndTheEndCodes) {
  const NavigationCase& test = GetParam();
  CursorFixture fixture(test.games, test.order);
  TDataCursor& cursor = fixture.cursor();
  const bool empty = test.games.empty();
  std::vector<int16_t> reversed(test.games.rbegin(), test.games.rend());

  // FirstRecord: on the first record with BOF set, or nowhere.
  cursor.FirstRecord();
  EXPECT_TRUE(cursor.bof());
  EXPECT_EQ(cursor.eof(), empty);
  std::vector<uint8_t> record(cursor.RecordSize(), 0xEE);
  EXPECT_EQ(cursor.GetCurrentRecord(record), empty ? kErrNoCurrentRecord : kErrBeginningOfTable);
  EXPECT_EQ(record, std::vector<uint8_t>(record.size(), 0));

  int end_code = 0;
  EXPECT_EQ(fixture.Forward(&end_code), test.games);
  EXPECT_EQ(end_code, kErrEndOfTable);
  EXPECT_TRUE(cursor.eof());
  // Again at the end: the same code; the cursor still stands on the last record.
  EXPECT_EQ(cursor.GetNextRecord(), kErrEndOfTable);
  EXPECT_EQ(cursor.GetCurrentRecord(), empty ? kErrNoCurrentRecord : kErrEndOfTable);

  // Prior after EOF gives the last record again, then the rest backwards.
  EXPECT_EQ(fixture.Backward(&end_code), reversed);
  EXPECT_EQ(end_code, kErrBeginningOfTable);
  EXPECT_TRUE(cursor.bof());
  EXPECT_EQ(cursor.GetPriorRecord(), kErrBeginningOfTable);

  cursor.LastRecord();
  EXPECT_TRUE(cursor.eof());
  EXPECT_EQ(cursor.bof(), empty);
  EXPECT_EQ(fixture.Backward(&end_code), reversed);
  EXPECT_EQ(end_code, kErrBeginningOfTable);

  // MoveBy past either end stops on the last record reached with the end's flag.
  cursor.FirstRecord();
  cursor.MoveBy(10);
  EXPECT_TRUE(cursor.eof());
  if (!empty) {
    EXPECT_FALSE(cursor.bof());
    EXPECT_EQ(GameOf(cursor.CurrentRecord(), fixture.data()), test.games.back());
    cursor.MoveBy(-10);
    EXPECT_TRUE(cursor.bof());
    EXPECT_FALSE(cursor.eof());
    EXPECT_EQ(GameOf(cursor.CurrentRecord(), fixture.data()), test.games.front());
  }
  if (test.games.size() == 3) {
    cursor.FirstRecord();
    cursor.MoveBy(2);
    EXPECT_FALSE(cursor.bof() || cursor.eof());
    EXPECT_EQ(fixture.CurrentGame(), test.games[2]);
    cursor.MoveBy(-1);
    EXPECT_EQ(fixture.CurrentGame(), test.games[1]);
  }
}

std::vector<NavigationCase> NavigationCases() {
  std::vector<NavigationCase> cases;
  for (const Order order : {Order::kNatural, Order::kIndex}) {
    cases.push_back({order, {}});
    cases.push_back({order, {7}});
    cases.push_back({order, {30, 10, 20}});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Orders, CursorNavigation, ::testing::ValuesIn(NavigationCases()),
                         [](const auto& info) {
                           return OrderName(info.param.order) + "Over" +
                                  std::to_string(info.param.games.size());
                         });

// ---- Deleted slots and cached-copy rows ---------------------------------------------------------

// Natural order hides a deleted slot (status 1) but shows a cached copy's changed live row
// (status 3): a cursor over the copy must hand out every row the copy holds.
TEST(CursorNaturalOrder, SkipsDeletedSlotsButNotChangedRowsOfACachedCopy) {
  CursorFixture fixture({10, 20, 30, 40}, Order::kNatural);
  TDataTable& table = fixture.cursor().table();
  testing::DeleteRecord(table, 2, 2);
  testing::ChangeTable(table, [&] {
    BufferPin pin = table.files().Data().GetRecord(3);
    SetRecordStatus(static_cast<TRecord&>(*pin).Bytes(), TRecordStatus::rsLiveChanged);
    pin->MarkDirty();
  });
  TDataCursor& cursor = fixture.cursor();
  int end_code = 0;
  cursor.FirstRecord();
  EXPECT_EQ(fixture.Forward(&end_code), (std::vector<int16_t>{10, 30, 40}));
  cursor.LastRecord();
  EXPECT_EQ(fixture.Backward(&end_code), (std::vector<int16_t>{40, 30, 10}));
  EXPECT_EQ(cursor.GetRecordCount(), 3u);
}

// A natural-order scan reads runs of records past the cache; a change this process made since
// (held unwritten in the cache, or written without a header) must still be what it sees.
TEST(CursorNaturalOrder, AScanSeesThisProcesssChangesMadeAfterItsRunWasRead) {
  CursorFixture fixture({10, 20, 30}, Order::kNatural);
  TDataCursor& cursor = fixture.cursor();
  TDataTable& table = cursor.table();
  auto set_game = [&](uint32_t number, int16_t game) {
    BufferPin pin = table.files().Data().GetRecord(number);
    const std::span<uint8_t> record = static_cast<TRecord&>(*pin).Bytes();
    StoreU16Le(FieldValueBytes(record, table.files().Data().Definitions().at(1)).data(),
               static_cast<uint16_t>(game));
    pin->MarkDirty();
  };
  cursor.FirstRecord();
  ASSERT_EQ(cursor.GetNextRecord(), 0);  // the run of all three records is read now
  set_game(2, 21);                       // unwritten
  EXPECT_EQ(fixture.CurrentGame(), 10);
  ASSERT_EQ(cursor.GetNextRecord(), 0);
  EXPECT_EQ(GameOf(cursor.CurrentRecord(), fixture.data()), 21);
  set_game(3, 31);
  // Written back as a full cache does it, without the header.
  ASSERT_TRUE(table.files().Data().WriteBackAll());
  ASSERT_EQ(cursor.GetNextRecord(), 0);
  EXPECT_EQ(GameOf(cursor.CurrentRecord(), fixture.data()), 31);
}

// A run visited in place gives what GetNextRecord would: deleted slots skipped, the cursor on
// each record as it is visited, the last one loaded; it stops where the visitor says, and visits
// nothing once this process changed the table after the run was read.
TEST(CursorNaturalOrder, ARunVisitedInPlaceGivesTheRecordsGetNextRecordWould) {
  CursorFixture fixture({10, 20, 30, 40, 50}, Order::kNatural);
  TDataCursor& cursor = fixture.cursor();
  TDataTable& table = cursor.table();
  testing::DeleteRecord(table, 3, 3);
  std::vector<std::pair<uint32_t, int16_t>> seen;
  const auto visit_until = [&](int16_t last) {
    return [&, last](std::span<const uint8_t> record) {
      seen.emplace_back(cursor.CurrentRecordNumber(), GameOf(record, fixture.data()));
      return seen.back().second != last;
    };
  };
  cursor.FirstRecord();
  EXPECT_EQ(cursor.VisitScanRun(visit_until(0)), 0u);  // nothing read yet: the general way first
  ASSERT_EQ(cursor.GetNextRecord(), 0);
  EXPECT_EQ(cursor.VisitScanRun(visit_until(40)), 2u);
  EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, int16_t>>{{2, 20}, {4, 40}}));
  EXPECT_EQ(fixture.CurrentGame(), 40);
  EXPECT_EQ(cursor.CurrentRecordNumber(), 4u);
  testing::ChangeTable(table, [&] { table.files().Data().GetRecord(5)->MarkDirty(); });
  seen.clear();
  EXPECT_EQ(cursor.VisitScanRun(visit_until(0)), 0u);
  EXPECT_TRUE(seen.empty());
  ASSERT_EQ(cursor.GetNextRecord(), 0);
  EXPECT_EQ(fixture.CurrentGame(), 50);
}

// ---- Record numbers, counts and bookmarks -----------------------------------------------------

class CursorPositions : public ::testing::TestWithParam<Order> {};

TEST_P(CursorPositions, RecordNumbersCountsAndBookmarksAgreeWithAWalk) {
  const Order order = GetParam();
  CursorFixture fixture({50, 10, 40, 20, 30}, order);
  testing::DeleteRecord(fixture.cursor().table(), 3, 3);  // the record with game 40
  TDataCursor& cursor = fixture.cursor();

  // The plain walk: games, record numbers and bookmarks as the cursor passes them.
  std::vector<int16_t> games;
  std::vector<uint32_t> numbers;
  std::vector<std::vector<uint8_t>> bookmarks;
  std::vector<uint8_t> record(cursor.RecordSize());
  cursor.FirstRecord();
  while (cursor.GetNextRecord(record) == 0) {
    games.push_back(GameOf(record, fixture.data()));
    numbers.push_back(cursor.GetRecordNumber());
    bookmarks.push_back(cursor.GetBookmark());
  }
  ASSERT_EQ(games, (std::vector<int16_t>{50, 10, 20, 30}));
  EXPECT_EQ(cursor.GetRecordCount(), games.size());
  EXPECT_EQ(cursor.GetTableRecordCount(), games.size());

  if (order == Order::kNatural) {
    EXPECT_EQ(numbers, std::vector<uint32_t>(games.size(), 0));
    EXPECT_FALSE(cursor.SetRecordNumber(2));
  } else {
    EXPECT_EQ(numbers, (std::vector<uint32_t>{1, 2, 3, 4}));
    for (uint32_t n = 1; n <= games.size(); ++n) {
      EXPECT_TRUE(cursor.SetRecordNumber(n)) << n;
      EXPECT_EQ(fixture.CurrentGame(), games[n - 1]);
    }
    EXPECT_FALSE(cursor.SetRecordNumber(static_cast<uint32_t>(games.size()) + 1));
    EXPECT_TRUE(cursor.eof());
    cursor.LastRecord();
    EXPECT_EQ(cursor.GetRecordNumber(), games.size());
  }

  // Each bookmark leads back to its record; bookmarks compare in walk order.
  for (size_t at = 0; at < bookmarks.size(); ++at) {
    cursor.FirstRecord();
    EXPECT_TRUE(cursor.GotoBookmark(bookmarks[at]));
    EXPECT_EQ(fixture.CurrentGame(), games[at]);
    EXPECT_EQ(cursor.GetBookmark(), bookmarks[at]);
    if (at > 0) {
      EXPECT_EQ(cursor.CompareBookmarks(bookmarks[at - 1], bookmarks[at]), -1);
      EXPECT_EQ(cursor.CompareBookmarks(bookmarks[at], bookmarks[at - 1]), 1);
    }
    EXPECT_EQ(cursor.CompareBookmarks(bookmarks[at], bookmarks[at]), 0);
  }

  // The bookmark of a record deleted meanwhile gives false and the record after it.
  testing::DeleteRecord(cursor.table(), 4, 4);  // game 20
  EXPECT_FALSE(cursor.GotoBookmark(bookmarks[2]));
  EXPECT_EQ(fixture.CurrentGame(), 30);
}

// GotoBookmark with restore_edges keeps a BOF (EOF) state only when the cursor lands on the first
// (last) visible record again; elsewhere, or without one set before, both are clear.
TEST_P(CursorPositions, RestoringEdgesKeepsBofOrEofOnlyAtThatEdge) {
  enum class Edge { kBof, kEof, kNeither };
  struct Case {
    Edge before;
    uint32_t target;  // the record (1 to 3) whose bookmark is taken
    bool gone;        // deleted after its bookmark was taken
    uint32_t lands;
    bool bof;
    bool eof;
  };
  const Case cases[] = {
      {Edge::kBof, 1, false, 1, true, false},      {Edge::kBof, 2, false, 2, false, false},
      {Edge::kBof, 3, false, 3, false, false},     {Edge::kEof, 3, false, 3, false, true},
      {Edge::kEof, 2, false, 2, false, false},     {Edge::kEof, 1, false, 1, false, false},
      {Edge::kNeither, 1, false, 1, false, false}, {Edge::kNeither, 3, false, 3, false, false},
      {Edge::kBof, 1, true, 2, true, false},       {Edge::kBof, 2, true, 3, false, false},
      {Edge::kEof, 3, true, 2, false, true},       {Edge::kEof, 2, true, 3, false, true},
      {Edge::kNeither, 2, true, 3, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "edge " << static_cast<int>(c.before) << " target "
                                      << c.target << (c.gone ? " gone" : ""));
    CursorFixture fixture({10, 20, 30}, GetParam());
    TDataCursor& cursor = fixture.cursor();
    std::vector<uint8_t> record(cursor.RecordSize());
    cursor.FirstRecord();
    for (uint32_t at = 0; at < c.target; ++at) {
      ASSERT_EQ(cursor.GetNextRecord(record), 0);
    }
    const std::vector<uint8_t> bookmark = cursor.GetBookmark();
    if (c.gone) testing::DeleteRecord(cursor.table(), c.target, static_cast<int32_t>(c.target));
    if (c.before == Edge::kEof) {
      cursor.LastRecord();
    } else {
      cursor.FirstRecord();
      if (c.before == Edge::kNeither) {
        ASSERT_EQ(cursor.GetNextRecord(record), 0);
      }
    }
    EXPECT_TRUE(cursor.GotoBookmark(bookmark, true));
    EXPECT_EQ(cursor.CurrentRecordNumber(), c.lands);
    EXPECT_EQ(cursor.bof(), c.bof);
    EXPECT_EQ(cursor.eof(), c.eof);
  }
}

TEST_P(CursorPositions, ACursorStandingNowhereGivesAZeroBookmark) {
  CursorFixture fixture({}, GetParam());
  fixture.cursor().FirstRecord();
  const std::vector<uint8_t> bookmark = fixture.cursor().GetBookmark();
  EXPECT_EQ(bookmark, std::vector<uint8_t>(fixture.cursor().BookmarkSize(), 0));
  EXPECT_EQ(fixture.cursor().GetRecordNumber(), 0u);
  EXPECT_EQ(fixture.cursor().GetRecordCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Orders, CursorPositions, ::testing::Values(Order::kNatural, Order::kIndex),
                         [](const auto& info) { return OrderName(info.param); });

// ---- Changes made by another session ------------------------------------------------------------

enum class Detection { kStrict, kRefresh, kRetryAnswer };

struct ChangeCase {
  Order order;
  Detection detection;
};

class CursorOtherSession : public ::testing::TestWithParam<ChangeCase> {};

// Another session deletes the record this cursor stands on: the cursor follows to the next one.
// Strict detection notices at the next operation, RefreshCursor in either mode, and the default
// mode when a record has to be read from disk (the retry answer, after the cache is gone).
TEST_P(CursorOtherSession, ADeletedCurrentRecordIsReplacedByItsFollower) {
  const ChangeCase test = GetParam();
  CursorFixture fixture({10, 20, 30}, test.order, test.detection == Detection::kStrict);
  TDataCursor& cursor = fixture.cursor();
  cursor.FirstRecord();
  ASSERT_EQ(cursor.GetNextRecord(), 0);
  ASSERT_EQ(cursor.GetNextRecord(), 0);
  ASSERT_EQ(fixture.CurrentGame(), 20);

  {
    TableSession other(fixture.path());
    testing::DeleteRecord(other.Open("draws"), 2, 2);
  }

  switch (test.detection) {
    case Detection::kStrict:
      break;
    case Detection::kRefresh:
      cursor.RefreshCursor();
      break;
    case Detection::kRetryAnswer:
      // Without the read lock the in-memory headers are the old ones: only a read from disk
      // finds the change.
      cursor.table().DiscardBuffers(false);
      break;
  }
  EXPECT_EQ(fixture.CurrentGame(), 30);
  EXPECT_EQ(cursor.GetRecordCount(), 2u);
  int end_code = 0;
  cursor.FirstRecord();
  EXPECT_EQ(fixture.Forward(&end_code), (std::vector<int16_t>{10, 30}));
}

std::vector<ChangeCase> ChangeCases() {
  std::vector<ChangeCase> cases;
  for (const Order order : {Order::kNatural, Order::kIndex}) {
    for (const Detection detection :
         {Detection::kStrict, Detection::kRefresh, Detection::kRetryAnswer}) {
      cases.push_back({order, detection});
    }
  }
  return cases;
}

std::string ChangeCaseName(const ::testing::TestParamInfo<ChangeCase>& info) {
  static constexpr std::array<const char*, 3> kNames = {"Strict", "Refresh", "RetryAnswer"};
  return OrderName(info.param.order) + kNames.at(static_cast<size_t>(info.param.detection));
}

INSTANTIATE_TEST_SUITE_P(Modes, CursorOtherSession, ::testing::ValuesIn(ChangeCases()),
                         ChangeCaseName);

// ---- Damaged files ------------------------------------------------------------------------------

// An index entry that names a record the data file does not have is a clean engine error.
TEST(CursorDamage, AnIndexEntryBeyondTheDataFileIsACorruptionError) {
  CursorFixture fixture({10, 20}, Order::kIndex);
  TDataTable& table = fixture.cursor().table();
  testing::ChangeTable(table, [&] {
    testing::RecordIdKeys keys;
    TIndexTree tree(table.files().Index(), kPrimarySlot, keys.layout());
    ASSERT_EQ(tree.InsertKey(keys.Key(3), 999), TTreeStatus::tsDone);
  });
  TDataCursor& cursor = fixture.cursor();
  cursor.FirstRecord();
  ASSERT_EQ(cursor.GetNextRecord(), 0);
  ASSERT_EQ(cursor.GetNextRecord(), 0);
  EXPECT_EQ(testing::CodeRaisedBy([&] { (void)cursor.GetNextRecord(); }), kErrDataRecordCorrupt);
  EXPECT_EQ(testing::CodeRaisedBy([&] { cursor.LastRecord(); }), kErrDataRecordCorrupt);
}

// ---- Opening ------------------------------------------------------------------------------------

TEST(CursorOpen, TheNameCannotChangeWhileOpen) {
  TempDir dir;
  TableSession session(dir.path());
  session.Create("draws");
  TDataCursor cursor(*session.directory);
  cursor.SetTableName("some/where/draws.DAT");
  EXPECT_EQ(cursor.table_name(), "draws");
  cursor.OpenCursor();
  EXPECT_TRUE(cursor.opened());
  EXPECT_EQ(cursor.CurrentIndex(), kPrimarySlot);
  EXPECT_THROW(cursor.SetTableName("other"), EVELTRAEngineError);
  cursor.CloseCursor();
  EXPECT_FALSE(cursor.opened());
  cursor.options().result_table = true;
  cursor.OpenCursor();
  EXPECT_EQ(cursor.CurrentIndex(), kNaturalOrder);
}

TEST(CursorOpen, AFailedOpenLeavesTheCursorClosed) {
  TempDir dir;
  TableSession session(dir.path());
  TDataCursor cursor(*session.directory);
  cursor.SetTableName("missing");
  EXPECT_THROW(cursor.OpenCursor(), EVELTRAEngineError);
  EXPECT_FALSE(cursor.opened());
}

}  // namespace
}  // namespace veltra
