// GetField and SetField in a caller's record buffer: the value rules per type, NULLs, and the
// pseudo-fields RecordID and RecordHash.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "core/engine_error.h"
#include "core/error_codes.h"
#include "storage/data/record_layout.h"
#include "support/engine_error_code.h"
#include "support/temp_dir.h"
#include "tables/cursor/data_cursor.h"
#include "tables/table/table_test_support.h"

namespace veltra {
namespace {

using testing::Field;
using testing::TableSession;
using testing::TempDir;

constexpr int32_t kName = 1;   // string of 10
constexpr int32_t kGame = 2;   // small integer
constexpr int32_t kFlag = 3;   // Boolean
constexpr int32_t kUpper = 4;  // string of 6, stored upper-cased

class CursorFields : public ::testing::Test {
 protected:
  // The table is created and closed inside its own scope, so the cursor then opens the files by
  // the display name "draws"; record_ starts zeroed at the cursor's record size and is the
  // caller's buffer every test reads and writes.
  void SetUp() override {
    TTableCreateSpec spec = testing::SampleTable(false);
    spec.fields.push_back(Field("Flag", TDataType::dtBoolean));
    TFieldDefinition upper = Field("Code", TDataType::dtString, 6);
    upper.character_case = static_cast<uint8_t>(TCharacterCase::ccUpper);
    spec.fields.push_back(upper);
    {
      TDataTable table(*session_.directory, {.name = "draws.dat", .display_name = "draws"});
      table.CreateTableFiles(spec);
      table.CloseTable(false, false);
    }
    cursor_.SetTableName("draws");
    cursor_.OpenCursor();
    record_.assign(cursor_.RecordSize(), 0);
  }

  std::vector<uint8_t> Get(int32_t number, bool* null) {
    // The value starts filled with 0xEE at the field's own width (2 for kGame), so a test sees
    // which bytes GetField writes; a NULL read comes back all zeros, as the last check of
    // NumbersBooleansAndNulls expects.
    std::vector<uint8_t> value(cursor_.FieldWidth(number), 0xEE);
    *null = cursor_.GetField(number, record_, value);
    return value;
  }
  void SetText(int32_t number, const std::string& text) {
    cursor_.SetField(
        number, record_,
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }
  std::string Text(int32_t number, bool* null) {
    const std::vector<uint8_t> value = Get(number, null);
    // The text ends at the first zero byte in the value.
    return std::string(reinterpret_cast<const char*>(value.data()));
  }

  TempDir dir_;
  TableSession session_{dir_.path()};
  TDataCursor cursor_{*session_.directory};
  std::vector<uint8_t> record_;
};

TEST_F(CursorFields, StringsFollowTheStoredValueRules) {
  struct Case {
    int32_t field;
    std::string given;
    std::optional<std::string> stored;  // nullopt: NULL
  };
  // Trailing blanks are dropped, 13 characters are cut to the declared 10, an empty or all-blank
  // string stores NULL, and kUpper stores "ab cd" as "AB CD".
  const Case cases[] = {
      {kName, "Lotto  ", "Lotto"},
      {kName, "0123456789abc", "0123456789"},  // the declared size of characters
      {kName, "", std::nullopt},
      {kName, "   ", std::nullopt},
      {kUpper, "ab cd", "AB CD"},
  };
  // The cases share one record buffer, so each SetText overwrites the value the previous case left
  // in that field.
  for (const Case& test : cases) {
    SetText(test.field, test.given);
    bool null = false;
    const std::string text = Text(test.field, &null);
    EXPECT_EQ(null, !test.stored.has_value()) << test.given;
    if (test.stored) {
      EXPECT_EQ(text, *test.stored) << test.given;
    }
  }
}

TEST_F(CursorFields, NumbersBooleansAndNulls) {
  uint8_t game[2];
  StoreU16Le(game, 4711);
  cursor_.SetField(kGame, record_, std::span<const uint8_t>(game, 2));
  bool null = true;
  EXPECT_EQ(LoadU16Le(Get(kGame, &null).data()), 4711);
  EXPECT_FALSE(null);

  // A Boolean field given two bytes whose first is 7 reads back as 1.
  const uint8_t seven[2] = {7, 0};
  cursor_.SetField(kFlag, record_, std::span<const uint8_t>(seven, 2));
  EXPECT_EQ(Get(kFlag, &null)[0], 1);
  EXPECT_FALSE(null);

  // A nullopt value stores NULL: the read gives two zero bytes and reports null.
  cursor_.SetField(kGame, record_, std::nullopt);
  EXPECT_EQ(Get(kGame, &null), std::vector<uint8_t>(2, 0));
  EXPECT_TRUE(null);
}

TEST_F(CursorFields, PseudoFieldsAreReadNeverNullAndNeverSet) {
  // The pseudo-fields are written straight into the buffer with the record layout helpers, not
  // through SetField; GetField then reads RecordID as four little-endian bytes and the hash as 16
  // bytes.
  SetRecordId(record_, 1234);
  crypto::TDigest hash{};
  hash[0] = 0xAB;
  SetRecordHash(record_, hash);
  bool null = true;
  EXPECT_EQ(LoadU32Le(Get(kRecordIdField, &null).data()), 1234u);
  EXPECT_FALSE(null);
  const std::vector<uint8_t> read_hash = Get(kRecordHashField, &null);
  ASSERT_EQ(read_hash.size(), 16u);
  EXPECT_EQ(read_hash[0], 0xAB);
  EXPECT_FALSE(null);

  // The snapshot shows that SetField on either pseudo-field, with a value or with nullopt, leaves
  // every byte of the record as it was.
  const std::vector<uint8_t> before = record_;
  const uint8_t value[4] = {9, 9, 9, 9};
  cursor_.SetField(kRecordIdField, record_, std::span<const uint8_t>(value, 4));
  cursor_.SetField(kRecordHashField, record_, std::nullopt);
  EXPECT_EQ(record_, before);
}

TEST_F(CursorFields, AFieldNumberWithoutAFieldIsRefused) {
  // 5 is one past the last field the table has and 0 is below the first; both raise
  // kErrInvalidField.
  EXPECT_EQ(testing::CodeRaisedBy([&] { (void)cursor_.FieldWidth(5); }), kErrInvalidField);
  EXPECT_EQ(testing::CodeRaisedBy([&] { cursor_.SetField(0, record_, std::nullopt); }),
            kErrInvalidField);
}

}  // namespace
}  // namespace veltra
