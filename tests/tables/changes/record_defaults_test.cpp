// InitRecord: a zeroed record with the default value of each field, read as the field's type;
// the CURRENT_* words give the local date and time now (checked loosely) and a new GUID.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/date_time.h"
#include "core/value_conversion.h"
#include "core/value_text.h"
#include "platform/clock.h"
#include "storage/data/record_layout.h"
#include "tables/changes/changes_test_support.h"

namespace veltra {
namespace {

using testing::Field;
using testing::TableSession;
using testing::TempDir;

// One field of the table with the default text stored on it, and the text TextOf should read back.
// The dtBytes case and the integer field with an empty default both expect an empty string,
// meaning NULL.
struct DefaultCase {
  TFieldDefinition field;
  std::string default_text;
  std::string expected;  // the value's text; empty: NULL
};

// Takes the field by value, so the definitions in FixedCases are left as they are; only the
// returned copy carries the default.
TFieldDefinition WithDefault(TFieldDefinition field, std::string text) {
  field.default_value = std::move(text);
  return field;
}

// Builds a fresh list on each call, and both tests read it twice. The order matters: field numbers
// in the test are the position here plus one. The expected texts show that a default is formatted
// by its field's type on the way back, for example "true" reads as "True".
std::vector<DefaultCase> FixedCases() {
  TFieldDefinition bcd = Field("Stake", TDataType::dtBcd);
  // The scale passed to ValueToText comes from decimals, so this is what makes "12.34" read back
  // with two places.
  bcd.decimals = 2;
  return {
      {Field("Name", TDataType::dtString, 10), "none", "none"},
      {Field("Drawn", TDataType::dtDate), "2026-12-01", "2026-12-01"},
      {Field("At", TDataType::dtTime), "12:30", "12:30"},
      {Field("Stamp", TDataType::dtTimestamp), "2026-12-01 12:30", "2026-12-01 12:30"},
      {Field("Checked", TDataType::dtBoolean), "true", "True"},
      {Field("Game", TDataType::dtSmallInt), "-5", "-5"},
      {Field("Count", TDataType::dtInteger), "42", "42"},
      {Field("Ball", TDataType::dtWord), "7", "7"},
      {Field("Total", TDataType::dtLargeInt), "1234567890123", "1234567890123"},
      {Field("Prize", TDataType::dtFloat), "1.5", "1.5"},
      {bcd, "12.34", "12.34"},
      {Field("Code", TDataType::dtBytes, 4), "ab", ""},
      {Field("Plain", TDataType::dtInteger), "", ""},
  };
}

class DefaultsFixture {
 public:
  explicit DefaultsFixture(std::vector<TFieldDefinition> fields) {
    TTableCreateSpec spec;
    spec.fields = std::move(fields);
    spec.properties.index_page_size = 1024;
    spec.properties.blob_block_size = 512;
    testing::CreateTable(session_, "defaults", spec);
    // The table is created in the constructor before the cursor is named and opened, so OpenCursor
    // finds it.
    cursor_.SetTableName("defaults");
    cursor_.OpenCursor();
  }
  TDataCursor& cursor() { return cursor_; }

  // The text of field `number` of `record`, empty when NULL.
  std::string TextOf(std::span<const uint8_t> record, int32_t number) {
    // The definition is dereferenced unchecked, so `number` must name an existing field; the tests
    // pass 1-based positions.
    const TFieldDefinition& field = *cursor_.FieldDefinition(number);
    // Returns before decoding, so an empty result cannot tell a NULL from a value whose text is
    // empty.
    if (IsFieldNull(record, field)) return {};
    // The descriptor is built from the stored definition, so decoding uses the type, sub type,
    // stored size and scale the table keeps. DataTypeOfCode's result is dereferenced without a
    // check.
    const TValueDesc desc{.type = *DataTypeOfCode(field.data_type),
                          .sub_type = static_cast<TDataSubType>(field.sub_type),
                          .size = field.stored_size,
                          .scale = field.decimals};
    // "?" stands for a value ValueToText could not render, and it fails the comparison with any
    // expected text.
    return ValueToText(desc, FieldValueBytes(record, field).data()).value_or("?");
  }

 private:
  // Declared in this order because each member's initializer uses the one before it: the session
  // needs the directory path, and the cursor needs the session's directory.
  TempDir dir_;
  TableSession session_{dir_.path()};
  TDataCursor cursor_{*session_.directory};
};

TEST(InitRecord, EachFieldTakesItsDefaultAsItsType) {
  std::vector<TFieldDefinition> fields;
  for (const DefaultCase& each : FixedCases()) {
    fields.push_back(WithDefault(each.field, each.default_text));
  }
  DefaultsFixture fixture(fields);
  // Filling with 0xEE makes any byte InitRecord leaves unset stand out. The status byte and
  // RecordID must then read 0.
  std::vector<uint8_t> record(fixture.cursor().RecordSize(), 0xEE);
  fixture.cursor().InitRecord(record);
  EXPECT_EQ(RecordStatusByte(record), 0);
  EXPECT_EQ(RecordIdOf(record), 0);
  const std::vector<DefaultCase> cases = FixedCases();
  for (size_t at = 0; at < cases.size(); ++at) {
    EXPECT_EQ(fixture.TextOf(record, static_cast<int32_t>(at + 1)), cases[at].expected)
        << cases[at].field.name;
  }
}

TEST(InitRecord, CurrentWordsGiveNowAndANewGuid) {
  // The words are written in mixed case, so their matching must ignore case. CURRENT_DATE on a
  // Timestamp field must give today at midnight.
  DefaultsFixture fixture({WithDefault(Field("Drawn", TDataType::dtDate), "current_date"),
                           WithDefault(Field("At", TDataType::dtTime), "CURRENT_TIME"),
                           WithDefault(Field("Stamp", TDataType::dtTimestamp), "Current_Timestamp"),
                           WithDefault(Field("Day", TDataType::dtTimestamp), "CURRENT_DATE"),
                           WithDefault(Field("Key", TDataType::dtString, 38), "CURRENT_GUID")});
  TDataCursor& cursor = fixture.cursor();
  std::vector<uint8_t> first(cursor.RecordSize());
  std::vector<uint8_t> second(cursor.RecordSize());
  // Two records are initialised so their GUIDs can be compared: each InitRecord must produce a new
  // one.
  cursor.InitRecord(first);
  cursor.InitRecord(second);

  const platform::LocalDateTime now = platform::CurrentLocalDateTime();
  const TDate today = *EncodeDate(now.year, now.month, now.day);
  // Reads the date straight from the stored bytes. It may differ from `today` by one day, since
  // the clock can pass midnight between InitRecord and CurrentLocalDateTime.
  const TDate drawn =
      LoadDate(FieldValueBytes(std::span<const uint8_t>(first), *cursor.FieldDefinition(1)).data());
  EXPECT_LE(std::abs(drawn - today), 1);
  // The time depends on the moment, so it is only required to parse.
  const std::optional<TTime> at = TextToTime(fixture.TextOf(first, 2));
  ASSERT_TRUE(at.has_value());
  const std::optional<TTimestamp> stamp = TextToTimestamp(fixture.TextOf(first, 3));
  ASSERT_TRUE(stamp.has_value());
  EXPECT_LE(std::abs(*DateOfTimestamp(*stamp) - today), 1);
  const std::string day = fixture.TextOf(first, 4);
  EXPECT_TRUE(day.ends_with(" 00:00")) << day << ": today at midnight";

  const std::string guid = fixture.TextOf(first, 5);
  // Only the length and the braces are checked, not the characters inside.
  ASSERT_EQ(guid.size(), 38u);
  EXPECT_EQ(guid.front(), '{');
  EXPECT_EQ(guid.back(), '}');
  EXPECT_NE(guid, fixture.TextOf(second, 5));
}

}  // namespace
}  // namespace veltra
