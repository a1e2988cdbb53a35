// The filter list's errors, the ordered key list, and how a cursor's filters follow its own record
// changes and other cursors' changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/engine_error.h"
#include "tables/filters/filters_test_support.h"
#include "tables/keys/cursor_keys.h"

namespace veltra::testing {
namespace {

// Each test gets its own temporary directory, session and "items" table; the cursor is optional so
// that SetUp can build it after the table exists.
class CursorFiltersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateItemTable(session_, "items");
    cursor_.emplace(session_);
  }

  // Inserts `count` items whose amounts are 1 to `count` and codes cycle 1 to 5.
  void Fill(int count) {
    // Item i has amount i, code i % 5 + 1 (code 1 for amounts 5, 10, …; code 2 for 1, 6, 11, …)
    // and name "n" plus i % 17; the tests below treat record number i as the item with amount i.
    for (int i = 1; i <= count; ++i) {
      cursor_->Insert({.name = "n" + std::to_string(i % 17),
                       .amount = i,
                       .code = static_cast<int16_t>(i % 5 + 1),
                       .note = std::nullopt,
                       .words = std::nullopt});
    }
  }

  TempDir dir_;
  TableSession session_{dir_.path()};
  std::optional<ItemCursor> cursor_;
};

// Returns the engine code, a blank and the message of an EVELTRAEngineError, or "no error" when
// the call throws nothing; any other exception passes through.
std::string MessageOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const EVELTRAEngineError& error) {
    return std::to_string(error.EngineCode()) + " " + error.what();
  }
  return "no error";
}

// Each refused filter names the table in its message, and none of the refused ones stays in the
// list, so Count is 0 at the end.
TEST_F(CursorFiltersTest, ErrorsNameTheTable) {
  ItemCursor& cursor = *cursor_;
  const struct {
    std::function<void()> run;
    std::string message;
  } cases[] = {
      {[&] { AddFilter(*cursor, "Amount + 1"); },
       "10051 VELTRA Engine Error # 10051 Filter error for the table 'items' - filter expression "
       "must be a boolean expression at line 1, column 1"},
      {[&] { AddFilter(*cursor, "Amount >"); }, ""},
      {[&] { AddFilter(*cursor, "  "); },
       "10051 VELTRA Engine Error # 10051 Filter error for the table 'items' - invalid filter "
       "specified at line 0, column 0"},
      {[&] { AddFilter(*cursor, TFilterCallback{}, nullptr); },
       "10051 VELTRA Engine Error # 10051 Filter error for the table 'items' - invalid filter "
       "specified at line 0, column 0"},
  };
  for (const auto& each : cases) {
    const std::string message = MessageOf(each.run);
    // An empty expected message marks the syntax error, whose wording after the prefix is not
    // fixed; only the prefix and the position are checked, column 9 being just past the eight
    // characters of "Amount >".
    if (each.message.empty()) {
      // A syntax error at the end of the text: its position is reported.
      EXPECT_EQ(message.rfind("10051 VELTRA Engine Error # 10051 Filter error for the table "
                              "'items' - ",
                              0),
                0u)
          << message;
      EXPECT_NE(message.find("at line 1, column 9"), std::string::npos) << message;
    } else {
      EXPECT_EQ(message, each.message);
    }
  }
  EXPECT_EQ(cursor->Filters().Count(), 0u);
}

TEST_F(CursorFiltersTest, SixtyFifthFilterAndForeignHandlesAreRefused) {
  ItemCursor& cursor = *cursor_;
  // Once kMaxCursorFilters filters are in the list, the next one is refused with 9482, whether it
  // is a text or a callback.
  for (size_t i = 0; i < kMaxCursorFilters; ++i) AddFilter(*cursor, "Amount > 1");
  EXPECT_EQ(MessageOf([&] { AddFilter(*cursor, "Amount > 1"); }),
            "9482 VELTRA Engine Error # 9482 Too many filters defined for the table 'items'");
  EXPECT_EQ(MessageOf([&] {
              AddFilter(
                  *cursor, [](void*, auto, uint32_t) { return true; }, 0);
            }),
            "9482 VELTRA Engine Error # 9482 Too many filters defined for the table 'items'");
  // A filter of another cursor on the same table is refused with 10050 by activate, deactivate and
  // remove alike.
  ItemCursor other(session_);
  TFilter& foreign = AddFilter(*other, "Amount > 1");
  const std::string invalid =
      "10050 VELTRA Engine Error # 10050 Invalid filter handle specified for the table 'items'";
  EXPECT_EQ(MessageOf([&] { ActivateFilter(*cursor, &foreign); }), invalid);
  EXPECT_EQ(MessageOf([&] { DeactivateFilter(*cursor, &foreign); }), invalid);
  EXPECT_EQ(MessageOf([&] { RemoveFilter(*cursor, &foreign); }), invalid);
  // Without a handle RemoveFilter removes every filter of the cursor, here all kMaxCursorFilters
  // of them.
  RemoveFilter(*cursor);
  EXPECT_EQ(cursor->Filters().Count(), 0u);
}

TEST_F(CursorFiltersTest, FiltersCombineAndNarrowingFiltersStayLast) {
  ItemCursor& cursor = *cursor_;
  Fill(40);
  // The narrowing filter is added first, yet after two more it sits at position 2: narrowing
  // filters are kept behind the others.
  TFilter& narrowing = AddFilter(*cursor, "Note = NULL AND Code = 2", {.narrowing = true});
  TFilter& amounts = AddFilter(*cursor, "Amount <= 20");
  int judged = 0;
  TFilter& callback = AddFilter(
      *cursor,
      [&](void* owner, std::span<const uint8_t> record, uint32_t) {
        // The callback gets the owner pointer given to AddFilter; judged counts its calls.
        EXPECT_EQ(owner, &judged);
        ++judged;
        return cursor.Amount(record).value_or(0) % 2 == 0;
      },
      &judged);
  ASSERT_EQ(&cursor->Filters().At(2), &narrowing);
  // Without a handle ActivateFilter activates all three filters.
  ActivateFilter(*cursor);
  // Amounts 1 to 20, even, and code 2 (amount % 5 == 1): 6 and 16.
  EXPECT_EQ(cursor->GetRecordCount(), 2u);
  EXPECT_EQ(cursor.Visible(), (std::set<uint32_t>{6, 16}));
  DeactivateFilter(*cursor, &callback);
  // Without the callback the odd amounts 1 and 11 of code 2 come back.
  EXPECT_EQ(cursor.Visible(), (std::set<uint32_t>{1, 6, 11, 16}));
  DeactivateFilter(*cursor, &amounts);
  DeactivateFilter(*cursor, &narrowing);
  // Filtered is false once every filter is inactive, though all three are still in the list.
  EXPECT_FALSE(cursor->Filtered());
  EXPECT_EQ(cursor->GetRecordCount(), 40u);
}

// With 1000 items, code 1 means amounts divisible by 5: above 975 that is 980 to 1000, five
// records, which get the ordered key list; above 750 it is 755 to 1000, fifty records, which do
// not.
TEST_F(CursorFiltersTest, OrderedKeyListServesFewVisibleRecords) {
  ItemCursor& cursor = *cursor_;
  Fill(1000);
  cursor->SelectIndex(kByAmount);
  const struct {
    const char* text;
    size_t visible;
    bool ordered;
  } cases[] = {{"Code = 1 AND Amount > 975", 5, true}, {"Code = 1 AND Amount > 750", 50, false}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.text);
    TFilter& filter = AddFilter(*cursor, each.text);
    ActivateFilter(*cursor, &filter);
    EXPECT_EQ(cursor->UsesOrderedKeys(), each.ordered);
    // Descending amounts, both ways, with record numbers by ordinal.
    std::vector<uint32_t> forwards = cursor.Walk();
    ASSERT_EQ(forwards.size(), each.visible);
    EXPECT_TRUE(std::is_sorted(forwards.rbegin(), forwards.rend()));
    std::vector<uint32_t> backwards = cursor.Walk(true);
    std::reverse(backwards.begin(), backwards.end());
    EXPECT_EQ(backwards, forwards);
    // SetRecordNumber counts among the visible records in walk order: number 3 is forwards[2], and
    // GetRecordNumber gives 3 back.
    EXPECT_TRUE(cursor->SetRecordNumber(3));
    EXPECT_EQ(cursor->CurrentRecordNumber(), forwards[2]);
    EXPECT_EQ(cursor->GetRecordNumber(), 3u);
    // A bookmark taken while the ordered list serves the cursor leads back to the same record
    // after FirstRecord.
    const std::vector<uint8_t> bookmark = cursor->GetBookmark();
    cursor->FirstRecord();
    EXPECT_TRUE(cursor->GotoBookmark(bookmark));
    EXPECT_EQ(cursor->CurrentRecordNumber(), forwards[2]);
    RemoveFilter(*cursor, &filter);
    // Removing the filter leaves no ordered key list behind.
    EXPECT_FALSE(cursor->UsesOrderedKeys());
  }
}

TEST_F(CursorFiltersTest, OwnChangesKeepTheFilterUpInBothOrders) {
  ItemCursor& cursor = *cursor_;
  Fill(30);
  for (const uint8_t index : {kNaturalOrder, kByAmount}) {
    SCOPED_TRACE(int{index});
    cursor->SelectIndex(index);
    TFilter& filter = AddFilter(*cursor, "Amount > 25");
    ActivateFilter(*cursor, &filter);
    std::set<uint32_t> expected = RecordByRecord(cursor, "Amount > 25");
    cursor->SelectIndex(index);
    ASSERT_EQ(cursor.Visible(), expected);
    // The reads and seconds of the evaluation made at activation, compared again after the
    // inserts, the modify and the delete.
    const uint64_t reads = cursor->Filters().LastEvaluationReads();
    const double seconds = cursor->Filters().LastEvaluationSeconds();

    // The item with amount 700 passes the filter and joins the visible set; the one with amount 7
    // does not.
    const uint32_t added = cursor.Insert(WithAmount(700));
    cursor.Insert(WithAmount(7));
    expected.insert(added);
    cursor->SelectIndex(index);
    EXPECT_EQ(cursor.Visible(), expected);
    EXPECT_EQ(cursor->GetRecordCount(), expected.size());

    // Changed to amount 8, the record leaves the visible set.
    cursor.Modify(added, WithAmount(8));
    expected.erase(added);
    cursor->SelectIndex(index);
    EXPECT_EQ(cursor.Visible(), expected);

    // The smallest visible record number is the one deleted.
    const uint32_t gone = *expected.begin();
    cursor.Delete(gone);
    expected.erase(gone);
    cursor->SelectIndex(index);
    EXPECT_EQ(cursor.Visible(), expected);
    EXPECT_EQ(cursor->GetRecordCount(), expected.size());
    EXPECT_EQ(RecordByRecord(cursor, "Amount > 25"), expected);
    // Kept up record by record, not evaluated again.
    EXPECT_EQ(cursor->Filters().LastEvaluationReads(), reads);
    EXPECT_EQ(cursor->Filters().LastEvaluationSeconds(), seconds);
    RemoveFilter(*cursor);
  }
}

TEST_F(CursorFiltersTest, AnotherCursorsChangesArePickedUpAtResynchronisation) {
  ItemCursor& cursor = *cursor_;
  Fill(30);
  cursor->SelectIndex(kByAmount);
  // Of amounts 1 to 30, only 29 and 30 pass.
  TFilter& filter = AddFilter(*cursor, "Amount > 28");
  ActivateFilter(*cursor, &filter);
  ASSERT_EQ(cursor->GetRecordCount(), 2u);

  ItemCursor other(session_);
  const uint32_t added = other.Insert(WithAmount(900));
  other.Delete(30);
  // The count stays 2: record 30 went and the 900 item came; in kByAmount order the 900 item walks
  // before 29.
  EXPECT_EQ(cursor->GetRecordCount(), 2u);
  EXPECT_EQ(cursor.Walk(), (std::vector<uint32_t>{added, 29}));

  // Another cursor's change followed by this cursor's own, with nothing between them that
  // resynchronises: the own change is not kept up alone, the filter is evaluated again whole.
  const uint32_t second = other.Insert(WithAmount(800));
  std::vector<uint8_t> record = cursor.Record(WithAmount(850));
  // With reposition false the cursor does not move to the new record; its record number is read
  // from the buffer's free-link field.
  cursor->InsertRecord(record, {.reposition = false});
  const auto own = static_cast<uint32_t>(RecordFreeLink(record));
  EXPECT_EQ(cursor->GetRecordCount(), 4u);
  // Four records are visible: amounts 900, 850, 800 and 29.
  EXPECT_EQ(cursor.Walk(), (std::vector<uint32_t>{added, own, second, 29}));
}

TEST_F(CursorFiltersTest, RangeAndFiltersCombine) {
  ItemCursor& cursor = *cursor_;
  Fill(40);
  cursor->SelectIndex(kByCode);
  // Builds a kByCode key from a blank record with only the code field set.
  const auto code_key = [&](int16_t code) {
    std::vector<uint8_t> record = cursor.Record({});
    std::array<uint8_t, 2> value{};
    StoreU16Le(value.data(), static_cast<uint16_t>(code));
    cursor->SetField(kCodeField, record, std::span<const uint8_t>(value));
    return cursor->BuildKey(record);
  };
  const std::vector<uint8_t> low = code_key(2);
  const std::vector<uint8_t> high = code_key(3);
  // A filter activated inside a range, and a range set while a filter is active.
  for (const bool range_first : {true, false}) {
    SCOPED_TRACE(range_first);
    TFilter& filter = AddFilter(*cursor, "Amount > 20");
    if (range_first) SetRange(*cursor, TKeyBound{low, 1}, TKeyBound{high, 1});
    ActivateFilter(*cursor, &filter);
    if (!range_first) SetRange(*cursor, TKeyBound{low, 1}, TKeyBound{high, 1});
    const std::set<uint32_t> expected =
        RecordByRecord(cursor, "Amount > 20 AND Code >= 2 AND Code <= 3");
    // The walk runs with kByCode selected and the range set anew after RecordByRecord worked out
    // the expected set.
    cursor->SelectIndex(kByCode);
    SetRange(*cursor, TKeyBound{low, 1}, TKeyBound{high, 1});
    const std::vector<uint32_t> walked = cursor.Walk();
    EXPECT_EQ(std::set<uint32_t>(walked.begin(), walked.end()), expected);
    EXPECT_EQ(cursor->GetRecordCount(), expected.size());
    CancelRange(*cursor);
    // With the range cancelled, only the filter limits the count.
    EXPECT_EQ(cursor->GetRecordCount(), RecordByRecord(cursor, "Amount > 20").size());
    cursor->SelectIndex(kByCode);
    RemoveFilter(*cursor, &filter);
  }
}

TEST_F(CursorFiltersTest, RefreshTakesTheTreesNewValues) {
  ItemCursor& cursor = *cursor_;
  Fill(40);
  ItemColumns columns(*cursor);
  // The tree is compiled once, kept here and given to AddFilter, so a value stored into it later
  // is seen by RefreshFilter.
  const std::unique_ptr<TExpToken> tree =
      CompileExpression("Amount > 10", FilterErrors({}, "items"),
                        {.Resolver = &columns, .NullAllowed = true, .BooleanContext = false});
  TFilter& filter = AddFilter(*cursor, *tree);
  ActivateFilter(*cursor, &filter);
  EXPECT_EQ(cursor->GetRecordCount(), 30u);
  // The constant's new value, as a parameter's owner stores it.
  StoreU32Le(tree->Right->Data(), 35);
  // Changing the tree alone does not change what the cursor shows: amounts 11 to 40 stay visible.
  EXPECT_EQ(cursor->GetRecordCount(), 30u);
  RefreshFilter(*cursor, filter);
  // After the refresh, amounts 36 to 40 are visible.
  EXPECT_EQ(cursor->GetRecordCount(), 5u);
  EXPECT_EQ(cursor.Visible(), RecordByRecord(cursor, "Amount > 35"));
}

TEST_F(CursorFiltersTest, RefreshEvaluatesTheOtherFiltersAgainOnlyAfterATableChange) {
  ItemCursor& cursor = *cursor_;
  Fill(40);
  ItemColumns columns(*cursor);
  const std::unique_ptr<TExpToken> tree =
      CompileExpression("Amount > 10", FilterErrors({}, "items"),
                        {.Resolver = &columns, .NullAllowed = true, .BooleanContext = false});
  TFilter& other = AddFilter(*cursor, "Code < 3");
  ActivateFilter(*cursor, &other);
  // The narrowing filter is activated after "Code < 3", whose result the refresh below keeps while
  // the table is unchanged.
  TFilter& filter = AddFilter(*cursor, *tree, {.narrowing = true});
  ActivateFilter(*cursor, &filter);
  EXPECT_EQ(cursor.Visible(), RecordByRecord(cursor, "Amount > 10 AND Code < 3"));
  StoreU32Le(tree->Right->Data(), 35);
  RefreshFilter(*cursor, filter);
  EXPECT_EQ(cursor.Visible(), RecordByRecord(cursor, "Amount > 35 AND Code < 3"));
  // Another cursor's insert makes every filter stale: the refresh evaluates them all.
  ItemCursor second(session_);
  // Amount 50 with code 1 passes both filters; with amounts 36 (code 2) and 40 (code 1) that makes
  // the three visible records.
  second.Insert(
      {.name = "x", .amount = 50, .code = 1, .note = std::nullopt, .words = std::nullopt});
  RefreshFilter(*cursor, filter);
  EXPECT_EQ(cursor.Visible(), RecordByRecord(cursor, "Amount > 35 AND Code < 3"));
  EXPECT_EQ(cursor->GetRecordCount(), 3u);
}

}  // namespace
}  // namespace veltra::testing
