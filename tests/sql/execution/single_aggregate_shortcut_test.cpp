// The single-aggregate shortcut as the optimizer decides it: MIN and MAX from the ends of an
// index, where NULL keys sort lowest (first in an ascending index, last in a descending one) and
// are skipped; COUNT(*) from the driver's record count only when that count is exact.
#include <gtest/gtest.h>

#include "execution_test_support.h"
#include "sql/select/select_model.h"

namespace veltra {
namespace {

using testing::ExecutionDb;
using testing::Field;
using testing::RowsOf;
using testing::TextRow;

using Rows = std::vector<TextRow>;

constexpr uint8_t kUpSlot = 1;    // ascending index on num
constexpr uint8_t kDownSlot = 2;  // descending index on num

void CreateValues(ExecutionDb& db) {
  TTableCreateSpec spec;
  spec.fields = {Field("num", TDataType::dtInteger), Field("tag", TDataType::dtString, 4)};
  TIndexDefinition up;
  up.SetName("Up");
  up.AddField(1);
  TIndexDefinition down;
  down.SetName("Down");
  down.descending = true;
  down.AddField(1, true);
  spec.secondaries = {up, down};
  db.Create("vals", std::move(spec));
  db.Insert("vals", {{std::nullopt, "a"}, {"5", "b"}, {std::nullopt, "c"}, {"3", "d"}});
}

Rows WithShortcut(ExecutionDb& db, const std::string& sql, TAggregateShortcut shortcut) {
  TQueryStatement statement(db.directory());
  statement.Prepare(sql);
  statement.RootQuery().Select.Shortcut = shortcut;
  return RowsOf(*statement.Execute().Cursor, 1);
}

TEST(SingleAggregateShortcut, MinAndMaxSkipNullKeysAtEitherEndOfTheIndex) {
  ExecutionDb db;
  CreateValues(db);
  using K = TShortcutKind;
  const struct {
    const char* sql;
    TAggregateShortcut shortcut;
    const char* expected;
  } cases[] = {
      {"SELECT MIN(num) FROM vals", {.Kind = K::scMin, .IndexSlot = kUpSlot}, "3"},
      {"SELECT MAX(num) FROM vals", {.Kind = K::scMax, .IndexSlot = kUpSlot}, "5"},
      {"SELECT MIN(num) FROM vals",
       {.Kind = K::scMin, .IndexSlot = kDownSlot, .Descending = true},
       "3"},
      {"SELECT MAX(num) FROM vals",
       {.Kind = K::scMax, .IndexSlot = kDownSlot, .Descending = true},
       "5"},
      {"SELECT MIN(num) FROM vals WHERE tag = 'a'",
       {.Kind = K::scMin, .IndexSlot = kUpSlot},
       "NULL"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string(test.sql) + " slot " + std::to_string(test.shortcut.IndexSlot));
    EXPECT_EQ(WithShortcut(db, test.sql, test.shortcut), (Rows{{test.expected}}));
  }
}

TEST(SingleAggregateShortcut, CountTakesTheRecordCountOnlyWhenItIsExact) {
  ExecutionDb db;
  CreateValues(db);
  const TAggregateShortcut count{.Kind = TShortcutKind::scCount};
  EXPECT_EQ(WithShortcut(db, "SELECT COUNT(*) FROM vals", count), (Rows{{"4"}}));
  // The condition is not applied by the cursor's filters here: the rows are counted one by one.
  EXPECT_EQ(WithShortcut(db, "SELECT COUNT(*) FROM vals WHERE num > 3", count), (Rows{{"1"}}));
}

}  // namespace
}  // namespace veltra
