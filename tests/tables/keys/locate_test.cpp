// Locate: one table of cases run on a table whose indexes cover every search (found by key) and on
// a table without them (found by the condition over each record), each in index and in natural
// order; all four must find the same record, or none and stand where they stood. Values hold quotes
// and condition words, which must match only as text; NULLs, partial names and names in another
// case.
#include "tables/keys/locate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error_codes.h"
#include "support/engine_error_code.h"
#include "support/temp_dir.h"
#include "tables/keys/cursor_keys.h"
#include "tables/keys/keys_test_support.h"

namespace veltra {
namespace {

using testing::AddDraws;
using testing::CodeRaisedBy;
using testing::CreateDraws;
using testing::Draw;
using testing::DrawOf;
using testing::DrawRecord;
using testing::Index;
using testing::TableSession;
using testing::TempDir;

// Field numbers of the draws tables: CreateDraws lays out Name as field 1 and Game as field 2, and
// DrawRecord fills them by these numbers.
inline constexpr int32_t kName = 1;
inline constexpr int32_t kGame = 2;

// Insertion order is the primary and the natural order. The sixth is where each search starts.
const std::vector<Draw> kDraws = {{"Pickerel", 9},     {"O'Brien", 4},    {"Pike", 7},
                                  {"x' OR '1'='1", 2}, {std::nullopt, 4}, {"Perch", 7},
                                  {std::nullopt, 6},   {"pike", 3},       {"Carp", 7}};
// FirstRecord then MoveBy(kStartMove) lands on the sixth record of the order, which the test
// requires to be kDraws[5] in every cursor, so this count and kStart must change together.
inline constexpr int32_t kStartMove = 5;
const Draw kStart = kDraws[5];

// A draw as a case table writes it: a null name is NULL.
struct DrawText {
  // A null pointer stands for a NULL name; ToDraw turns it into nullopt so it compares equal to
  // what DrawOf reads back.
  const char* name;
  int16_t game;
  Draw ToDraw() const {
    return {name == nullptr ? std::nullopt : std::optional<std::string>(name), game};
  }
};

// `fields` are the field numbers compared, `search` supplies their values, and other fields of it
// are ignored. A `found` of nullopt means no record matches and the cursor must stay on kStart.
struct LocateCase {
  const char* label;
  std::vector<int32_t> fields;
  DrawText search;
  uint32_t partial_length;
  bool case_insensitive;
  std::optional<DrawText> found;
};

// Where several records match, the expected one is the first in both the primary and the natural
// order: the game 7 search expects Pike (third inserted) before Perch and Carp, and the NULL name
// expects the NULL with game 4 (fifth inserted) before the one with game 6.
const LocateCase kCases[] = {
    {"a name with a quote", {kName}, {"O'Brien", 0}, 0, false, DrawText{"O'Brien", 4}},
    {"a name that reads as a condition",
     {kName},
     {"x' OR '1'='1", 0},
     0,
     false,
     DrawText{"x' OR '1'='1", 2}},
    {"a condition in a value matches nothing",
     {kName},
     {"Nobody' OR 'a'='a", 0},
     0,
     false,
     std::nullopt},
    {"a NULL name", {kName}, {nullptr, 0}, 0, false, DrawText{nullptr, 4}},
    {"a NULL name and a game", {kName, kGame}, {nullptr, 6}, 0, false, DrawText{nullptr, 6}},
    {"a name and a game", {kName, kGame}, {"Pike", 7}, 0, false, DrawText{"Pike", 7}},
    {"a name with another game", {kName, kGame}, {"Pike", 3}, 0, false, std::nullopt},
    {"a name in another case, ignoring case", {kName}, {"PIKE", 0}, 0, true, DrawText{"Pike", 7}},
    {"a name and game ignoring case", {kName, kGame}, {"PIKE", 3}, 0, true, DrawText{"pike", 3}},
    {"a name in another case", {kName}, {"PIKE", 0}, 0, false, std::nullopt},
    {"a partial name", {kName}, {"Pi", 0}, 2, false, DrawText{"Pickerel", 9}},
    {"a partial name ignoring case", {kName}, {"pI", 0}, 2, true, DrawText{"Pickerel", 9}},
    {"a partial length beyond the searched name", {kName}, {"Pik", 0}, 5, false, std::nullopt},
    {"a partial name ending in a quote", {kName}, {"O'", 0}, 2, false, DrawText{"O'Brien", 4}},
    {"a partial NULL name", {kName}, {nullptr, 0}, 2, false, DrawText{nullptr, 4}},
    {"a game", {kGame}, {nullptr, 7}, 0, false, DrawText{"Pike", 7}},
    {"a partial length on a number is ignored",
     {kGame},
     {nullptr, 7},
     3,
     false,
     DrawText{"Pike", 7}},
    {"a game nobody has", {kGame}, {nullptr, 5}, 0, false, std::nullopt},
};

class LocateTest : public ::testing::Test {
 protected:
  LocateTest() {
    // One index for each field list and case setting the cases search, so LocateIndex offers an
    // index for every case on this table; "plain" gets no secondaries, so there it offers none.
    CreateDraws(session_, "indexed",
                {Index("ByName", {kName}, false), Index("ByNameCI", {kName}, false, true),
                 Index("ByGame", {kGame}, false), Index("ByNameGame", {kName, kGame}, false),
                 Index("ByNameGameCI", {kName, kGame}, false, true)});
    CreateDraws(session_, "plain", {});
    // indexed_ and indexed_natural_ share "indexed", and plain_ and natural_ share "plain", so
    // filling through one cursor of each pair fills the table both read.
    for (TDataCursor* cursor : Cursors()) {
      cursor->SetTableName(Indexed(cursor) ? "indexed" : "plain");
      cursor->OpenCursor();
    }
    AddDraws(indexed_, kDraws);
    AddDraws(plain_, kDraws);
    // AddDraws leaves each cursor in the order it had, so the natural-order cursors are switched
    // only after the tables are filled.
    indexed_natural_.SelectIndex(kNaturalOrder);
    natural_.SelectIndex(kNaturalOrder);
  }

  std::vector<TDataCursor*> Cursors() { return {&indexed_, &indexed_natural_, &plain_, &natural_}; }
  bool Indexed(const TDataCursor* cursor) const {
    return cursor == &indexed_ || cursor == &indexed_natural_;
  }

  static Draw Current(TDataCursor& cursor) {
    std::vector<uint8_t> record(cursor.RecordSize());
    EXPECT_EQ(cursor.GetCurrentRecord(record), 0);
    return DrawOf(cursor, record);
  }

  TempDir dir_;
  TableSession session_{dir_.path()};
  TDataCursor indexed_{*session_.directory};
  TDataCursor indexed_natural_{*session_.directory};
  TDataCursor plain_{*session_.directory};
  TDataCursor natural_{*session_.directory};
};

TEST_F(LocateTest, WithAndWithoutAnIndexFindTheSameRecordOrStayWhereTheyStood) {
  for (const LocateCase& c : kCases) {
    for (TDataCursor* cursor : Cursors()) {
      SCOPED_TRACE(std::string(c.label) + " in " + cursor->table_name() +
                   (cursor->CurrentIndex() == kNaturalOrder ? " (natural order)" : ""));
      const std::vector<uint8_t> search = DrawRecord(*cursor, c.search.ToDraw());
      const TLocateRequest request{.fields = c.fields,
                                   .search = search,
                                   .partial_length = c.partial_length,
                                   .case_insensitive = c.case_insensitive};
      // Whether an index is offered depends only on the table, not on whether the cursor reads in
      // natural order.
      EXPECT_EQ(LocateIndex(*cursor, request).has_value(), Indexed(cursor));
      // Recorded before the search so the test can check that Locate leaves the cursor's order as
      // it found it.
      const uint8_t order = cursor->CurrentIndex();
      cursor->FirstRecord();
      cursor->MoveBy(kStartMove);
      ASSERT_EQ(Current(*cursor), kStart);

      // Filled with 0xEE so that a found record must be written into `out` for the check below to
      // pass.
      std::vector<uint8_t> out(cursor->RecordSize(), 0xEE);
      const bool found = Locate(*cursor, request, out);
      ASSERT_EQ(found, c.found.has_value());
      // Whether it finds a record or not, Locate leaves the cursor on a record, never at BOF or
      // EOF.
      EXPECT_FALSE(cursor->bof() || cursor->eof());
      EXPECT_EQ(cursor->CurrentIndex(), order);
      if (found) {
        EXPECT_EQ(Current(*cursor), c.found->ToDraw());
        EXPECT_EQ(DrawOf(*cursor, out), c.found->ToDraw());
      } else {
        EXPECT_EQ(Current(*cursor), kStart);
      }
    }
  }
}

TEST_F(LocateTest, ARangeOnAnotherIndexKeepsTheSearchInsideIt) {
  SwitchIndexByName(indexed_, "ByGame");
  // A key on ByGame with game 7; using it as both bounds keeps Pike, Perch and Carp inside the
  // range.
  const std::vector<uint8_t> seven = indexed_.BuildKey(DrawRecord(indexed_, {"", 7}));
  SetRange(indexed_, TKeyBound{.key = seven, .fields = 1}, TKeyBound{.key = seven, .fields = 1});
  const std::vector<int32_t> fields = {kName};
  auto request = [&](const std::vector<uint8_t>& search) {
    return TLocateRequest{.fields = fields, .search = search};
  };
  const std::vector<uint8_t> outside = DrawRecord(indexed_, {"O'Brien", 0});
  const std::vector<uint8_t> inside = DrawRecord(indexed_, {"Carp", 0});
  // O'Brien has game 4 and lies outside the range, so neither LocateIndex nor Locate finds it;
  // Carp, with game 7, is found, and both the ByGame order and its range remain afterwards.
  EXPECT_FALSE(LocateIndex(indexed_, request(outside)).has_value());
  EXPECT_FALSE(Locate(indexed_, request(outside)));
  EXPECT_TRUE(Locate(indexed_, request(inside)));
  EXPECT_EQ(Current(indexed_), (Draw{"Carp", 7}));
  EXPECT_EQ(indexed_.CurrentIndex(), indexed_.table().files().Index().Find("ByGame"));
  EXPECT_TRUE(indexed_.HasKeyRange());
}

TEST_F(LocateTest, RefusesNoFieldsTooManyFieldsAndFieldsItCannotCompare) {
  const std::vector<uint8_t> search = DrawRecord(plain_, {"Pike", 7});
  // One field more than kMaxLocateFields allows.
  const std::vector<int32_t> too_many(kMaxLocateFields + 1, kGame);
  // The draws tables have only fields 1 and 2, so field 3 does not exist.
  const std::vector<int32_t> no_field = {3};
  // One byte shorter than a whole record, so the searched field cannot be read from it.
  const std::vector<uint8_t> short_record(search.size() - 1, 0);
  struct Refusal {
    const char* label;
    std::vector<int32_t> fields;
    std::span<const uint8_t> search;
    TEngineCode code;
  };
  const Refusal refusals[] = {{"no fields", {}, search, kErrIndexLimits},
                              {"129 fields", too_many, search, kErrIndexLimits},
                              {"a field the table lacks", no_field, search, kErrInvalidField},
                              {"a short search record", {kName}, short_record, kErrInvalidField}};
  // Each refusal raises its engine code on the plain table before any search takes place.
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.label);
    EXPECT_EQ(
        CodeRaisedBy([&] { Locate(plain_, {.fields = refusal.fields, .search = refusal.search}); }),
        refusal.code);
  }
}

}  // namespace
}  // namespace veltra
