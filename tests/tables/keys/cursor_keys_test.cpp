// Keys, search and ranges on a cursor: a table of draws (name, game) with a non-unique index on
// the game, a unique one on the name and a non-unique one on (name, game). Searches by whole keys,
// field prefixes and partial names are checked against a plain walk of the index order; ranges
// with both, one or no bounds by the records they show and their counts.
#include "tables/keys/cursor_keys.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error_codes.h"
#include "support/engine_error_code.h"
#include "support/temp_dir.h"
#include "tables/keys/keys_test_support.h"

namespace veltra {
namespace {

using testing::TableSession;
using testing::TempDir;

inline constexpr uint8_t kByGame = 1;
inline constexpr uint8_t kByName = 2;
inline constexpr uint8_t kByNameGame = 3;

struct Draw {
  std::string name;
  int16_t game;
  bool operator==(const Draw&) const = default;
};

// The draws in insertion order; names are unique.
const std::vector<Draw> kDraws = {{"Perch", 7}, {"Carp", 3},     {"Pike", 7}, {"Bream", 5},
                                  {"Roach", 3}, {"Pickerel", 9}, {"Chub", 7}, {"Dace", 1}};

class KeysFixture {
 public:
  KeysFixture() {
    testing::CreateDraws(session_, "draws",
                         {testing::Index("ByGame", {2}, false), testing::Index("ByName", {1}, true),
                          testing::Index("ByNameGame", {1, 2}, false)},
                         10);
    cursor_.SetTableName("draws");
    cursor_.OpenCursor();
    std::vector<testing::Draw> draws;
    for (const Draw& draw : kDraws) draws.push_back(Stored(draw));
    testing::AddDraws(cursor_, draws);
  }

  TDataCursor& cursor() { return cursor_; }

  std::vector<uint8_t> Record(const Draw& draw) const {
    return testing::DrawRecord(cursor_, Stored(draw));
  }
  // The key of the current index for a record holding `draw`.
  std::vector<uint8_t> Key(const Draw& draw) { return cursor_.BuildKey(Record(draw)); }

  Draw Current() {
    std::vector<uint8_t> record(cursor_.RecordSize());
    EXPECT_EQ(cursor_.GetCurrentRecord(record), 0);
    return DrawOf(record);
  }
  Draw DrawOf(std::span<const uint8_t> record) const {
    const testing::Draw stored = testing::DrawOf(cursor_, record);
    return {stored.name.value_or(""), stored.game};
  }
  // Every record the order shows, first to last.
  std::vector<Draw> Walk() {
    std::vector<Draw> draws;
    std::vector<uint8_t> record(cursor_.RecordSize());
    cursor_.FirstRecord();
    while (cursor_.GetNextRecord(record) == 0 && draws.size() <= kDraws.size()) {
      draws.push_back(DrawOf(record));
    }
    return draws;
  }

 private:
  // An empty name is stored as NULL.
  static testing::Draw Stored(const Draw& draw) {
    return {draw.name.empty() ? std::nullopt : std::optional<std::string>(draw.name), draw.game};
  }

  TempDir dir_;
  TableSession session_{dir_.path()};
  TDataCursor cursor_{*session_.directory};
};

// Draws of the walk of the current order that `keep` accepts, in order.
template <typename Keep>
std::vector<Draw> Where(KeysFixture& fixture, Keep keep) {
  std::vector<Draw> kept;
  for (const Draw& draw : fixture.Walk()) {
    if (keep(draw)) kept.push_back(draw);
  }
  return kept;
}

TEST(CursorKeysTest, FindKeyStandsOnTheFirstMatchOrTheNearestAfterIt) {
  struct Case {
    const char* what;
    uint8_t slot;
    Draw search;
    uint32_t fields;
    uint32_t partial;
    bool found;
    Draw stands_on;
  };
  const std::vector<Case> cases = {
      // Non-unique: the first record with the game, whatever its RecordID.
      {"game 7, first of three", kByGame, {"", 7}, 0, 0, true, {"Perch", 7}},
      {"game 3, first of two", kByGame, {"", 3}, 0, 0, true, {"Carp", 3}},
      {"game 4, missing", kByGame, {"", 4}, 0, 0, false, {"Bream", 5}},
      {"game 10, above all", kByGame, {"", 10}, 0, 0, false, {"Pickerel", 9}},
      // Unique: an exact key.
      {"name Pike", kByName, {"Pike", 0}, 0, 0, true, {"Pike", 7}},
      {"name Pik, whole", kByName, {"Pik", 0}, 0, 0, false, {"Pike", 7}},
      // Partial names: every value beginning with the given characters, the first in order.
      {"name Pi..", kByName, {"Pi", 0}, 0, 2, true, {"Pickerel", 9}},
      {"name Pik..", kByName, {"Pik", 0}, 0, 3, true, {"Pike", 7}},
      {"name Q..", kByName, {"Q", 0}, 0, 1, false, {"Roach", 3}},
      // The first field of two: the game is no part of the search.
      {"name Chub, any game", kByNameGame, {"Chub", 99}, 1, 0, true, {"Chub", 7}},
      {"name Chub game 7", kByNameGame, {"Chub", 7}, 2, 0, true, {"Chub", 7}},
      {"name Chub game 8", kByNameGame, {"Chub", 8}, 2, 0, false, {"Dace", 1}},
      {"name C.. of two", kByNameGame, {"C", 0}, 0, 1, true, {"Carp", 3}},
  };
  KeysFixture fixture;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SwitchIndex(fixture.cursor(), c.slot);
    EXPECT_EQ(FindKey(fixture.cursor(), fixture.Key(c.search), c.fields, c.partial), c.found);
    EXPECT_EQ(fixture.Current(), c.stands_on);
    EXPECT_EQ(FindRecordKey(fixture.cursor(), fixture.Record(c.search), c.fields, c.partial),
              c.found);
  }
}

TEST(CursorKeysTest, CompareKeysOverFieldsAndPartialLengths) {
  KeysFixture fixture;
  TDataCursor& cursor = fixture.cursor();
  SwitchIndex(cursor, kByNameGame);
  const std::vector<uint8_t> pike7 = fixture.Key({"Pike", 7});
  struct Case {
    Draw other;
    uint32_t fields;
    uint32_t partial;
    int order;  // of Pike 7 against the other
  };
  const std::vector<Case> cases = {
      {{"Pike", 7}, 0, 0, 0}, {{"Pike", 9}, 0, 0, -1}, {{"Pike", 9}, 1, 0, 0},
      {{"Pick", 1}, 1, 0, 1}, {{"Pick", 1}, 0, 2, 0},  {{"Pick", 1}, 0, 3, 1},
      {{"Pike", 3}, 2, 0, 1}, {{"Q", 0}, 0, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.other.name + " " + std::to_string(c.other.game) + " fields " +
                 std::to_string(c.fields) + " partial " + std::to_string(c.partial));
    // Non-unique keys carry a RecordID: compare over the fields only.
    const std::vector<uint8_t> other = fixture.Key(c.other);
    const uint32_t fields = c.fields == 0 && c.partial == 0 ? 2 : c.fields;
    EXPECT_EQ(CompareKeys(cursor, pike7, other, fields, c.partial), c.order);
    EXPECT_EQ(CompareKeys(cursor, other, pike7, fields, c.partial), -c.order);
  }
}

TEST(CursorKeysTest, PaddingFillsEachFieldByItsDirection) {
  // Two small integers, the second descending, and a RecordID suffix: 3 + 3 + 4 bytes.
  const std::array<TKeyFieldDefinition, 2> fields = {
      TKeyFieldDefinition{{TDataType::dtSmallInt, TDataSubType::dsNone, 2}, false},
      TKeyFieldDefinition{{TDataType::dtSmallInt, TDataSubType::dsNone, 2}, true}};
  const TKeyLayout keys(fields, false, false, nullptr);
  ASSERT_EQ(keys.KeySize(), 10u);
  struct Case {
    uint32_t length;
    bool upper;
    std::vector<uint8_t> padded;
  };
  const std::vector<Case> cases = {
      {3, false, {1, 1, 1, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
      {3, true, {1, 1, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {0, false, {0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
      {0, true, {0xFF, 0xFF, 0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {6, true, {1, 1, 1, 1, 1, 1, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> key(keys.KeySize(), 1);
    PadKey(keys, key, c.length, c.upper);
    EXPECT_EQ(key, c.padded) << "length " << c.length << (c.upper ? " upper" : " lower");
  }
}

TEST(CursorKeysTest, KeyExistsFindsWholeKeysOnly) {
  KeysFixture fixture;
  SwitchIndex(fixture.cursor(), kByName);
  EXPECT_TRUE(KeyExists(fixture.cursor(), fixture.Key({"Roach", 0})));
  EXPECT_FALSE(KeyExists(fixture.cursor(), fixture.Key({"Roa", 0})));
  EXPECT_FALSE(KeyExists(fixture.cursor(), fixture.Key({"Zander", 0})));
  // A key of the wrong size is refused, never read past its end.
  const std::vector<uint8_t> short_key(3, 0xFF);
  EXPECT_EQ(testing::CodeRaisedBy([&] { KeyExists(fixture.cursor(), short_key); }),
            kErrIndexLimits);
  EXPECT_EQ(testing::CodeRaisedBy([&] { FindKey(fixture.cursor(), short_key); }), kErrIndexLimits);
}

TEST(CursorKeysTest, SwitchIndexKeepsTheCurrentRecord) {
  KeysFixture fixture;
  TDataCursor& cursor = fixture.cursor();
  SwitchIndex(cursor, kByName);
  ASSERT_TRUE(FindKey(cursor, fixture.Key({"Pike", 0})));
  for (const uint8_t slot : {kByGame, kNaturalOrder, kByNameGame, kPrimarySlot}) {
    SwitchIndex(cursor, slot);
    EXPECT_EQ(cursor.CurrentIndex(), slot);
    EXPECT_EQ(fixture.Current(), (Draw{"Pike", 7})) << int{slot};
  }
  SwitchIndexByName(cursor, "bygame");
  EXPECT_EQ(cursor.CurrentIndex(), kByGame);
  EXPECT_EQ(fixture.Current(), (Draw{"Pike", 7}));
  // The current index by its name in other letters: nothing happens, the range stays.
  SetRange(cursor, TKeyBound{.key = fixture.Key({"", 7}), .fields = 1}, std::nullopt);
  SwitchIndexByName(cursor, "BYGAME");
  EXPECT_TRUE(cursor.HasKeyRange());
  SwitchIndexByName(cursor, "");
  EXPECT_FALSE(cursor.HasKeyRange());
  EXPECT_EQ(cursor.CurrentIndex(), kPrimarySlot);
  EXPECT_EQ(testing::CodeRaisedBy([&] { SwitchIndexByName(cursor, "ByWeight"); }),
            kErrInvalidIndexName);
}

TEST(CursorKeysTest, RangesShowTheirKeysAndCountThem) {
  struct Case {
    const char* what;
    std::optional<int16_t> lower;
    std::optional<int16_t> upper;
  };
  const std::vector<Case> cases = {
      {"3 to 7", 3, 7},
      {"only a lower bound", 5, std::nullopt},
      {"only an upper bound", std::nullopt, 5},
      {"neither", std::nullopt, std::nullopt},
      {"one value", 7, 7},
      {"no keys inside", 4, 4},
      {"lower above upper", 7, 3},
      {"above all", 10, std::nullopt},
  };
  KeysFixture fixture;
  TDataCursor& cursor = fixture.cursor();
  SwitchIndex(cursor, kByGame);
  const uint32_t table_count = cursor.GetRecordCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Draw> expected = Where(fixture, [&](const Draw& d) {
      return (!c.lower || d.game >= *c.lower) && (!c.upper || d.game <= *c.upper);
    });
    const std::vector<uint8_t> lower = fixture.Key({"", c.lower.value_or(0)});
    const std::vector<uint8_t> upper = fixture.Key({"", c.upper.value_or(0)});
    SetRange(cursor, c.lower ? std::optional<TKeyBound>({.key = lower, .fields = 1}) : std::nullopt,
             c.upper ? std::optional<TKeyBound>({.key = upper, .fields = 1}) : std::nullopt);
    EXPECT_EQ(fixture.Walk(), expected);
    EXPECT_EQ(cursor.GetRecordCount(), expected.size());
    cursor.LastRecord();
    if (expected.empty()) {
      EXPECT_TRUE(cursor.bof() && cursor.eof());
      cursor.FirstRecord();
      EXPECT_TRUE(cursor.bof() && cursor.eof());
    } else {
      // The edges stand on their record with EOF / BOF set.
      EXPECT_EQ(fixture.DrawOf(cursor.CurrentRecord()), expected.back());
      cursor.FirstRecord();
      EXPECT_EQ(fixture.DrawOf(cursor.CurrentRecord()), expected.front());
      EXPECT_EQ(cursor.GetRecordNumber(), 1u);
    }
    CancelRange(cursor);
    EXPECT_EQ(cursor.GetRecordCount(), table_count);
  }
}

TEST(CursorKeysTest, SearchInsideARangeStaysInside) {
  KeysFixture fixture;
  TDataCursor& cursor = fixture.cursor();
  SwitchIndex(cursor, kByGame);
  const std::vector<uint8_t> lower = fixture.Key({"", 3});
  const std::vector<uint8_t> upper = fixture.Key({"", 5});
  SetRange(cursor, TKeyBound{.key = lower, .fields = 1}, TKeyBound{.key = upper, .fields = 1});
  EXPECT_FALSE(FindKey(cursor, fixture.Key({"", 1})));
  EXPECT_EQ(fixture.Current(), (Draw{"Carp", 3}));
  EXPECT_FALSE(FindKey(cursor, fixture.Key({"", 9})));
  EXPECT_EQ(fixture.Current(), (Draw{"Bream", 5}));
  EXPECT_TRUE(FindKey(cursor, fixture.Key({"", 5})));
  EXPECT_EQ(fixture.Current(), (Draw{"Bream", 5}));
}

}  // namespace
}  // namespace veltra
