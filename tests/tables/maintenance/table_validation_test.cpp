// The structure check of a new table: each rule's code and exact message, the first failing rule
// winning, and how a passing definition is completed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/data_engine.h"
#include "core/engine_error.h"
#include "storage/data/data_file_test_support.h"
#include "storage/index/index_definition.h"
#include "tables/maintenance/table_files.h"

namespace veltra {
namespace {

using testing::Field;

// 1-based field numbers of the sample definition's three fields.
constexpr int16_t kName = 1;
constexpr int16_t kGame = 2;
constexpr int16_t kNotes = 3;

// Name (string 10), Game (small integer), Notes (memo); page size 1,024.
TTableDefinition Sample() {
  TTableDefinition definition;
  definition.fields = {Field("Name", TDataType::dtString, 10), Field("Game", TDataType::dtSmallInt),
                       Field("Notes", TDataType::dtBlob, 0, TDataSubType::dsMemo)};
  // 1,024 is the smallest page size that passes; 1,023 is refused.
  definition.index_page_size = 1024;
  return definition;
}

// Builds an index over the given field numbers in key order.
TIndexDefinition Index(std::string name, std::vector<int16_t> fields, bool unique = false) {
  TIndexDefinition index;
  index.SetName(name);
  index.unique = unique;
  for (const int16_t field : fields) index.AddField(field);
  return index;
}

struct Case {
  std::string title;
  std::function<void(TTableDefinition&)> change;
  TEngineCode code;  // 0: the definition passes
  std::string message;
};

// Returns "<code> <message>", or "0 " when the definition passes, so it compares directly with a
// case's code and message joined by a space. The prefix "# <code> " takes code.size() + 3
// characters, 8 for 10038. When the prefix is missing, the whole text is kept.
std::string Outcome(TTableDefinition definition) {
  TDataEngine engine;
  try {
    ValidateTableDefinition(engine, "draws", definition);
  } catch (const EVELTRAEngineError& error) {
    // The message follows the engine's "# code " prefix.
    const std::string code = std::to_string(error.EngineCode());
    const std::string text = error.what();
    const size_t at = text.find("# " + code + " ");
    return code + " " + (at == std::string::npos ? text : text.substr(at + code.size() + 3));
  }
  return "0 ";
}

// Built once. Each change applies to a fresh Sample(); a case with code 0 expects the changed
// definition to pass.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"a field named RecordID", [](auto& d) { d.fields[0].name = "RecordID"; }, 10038,
       "Invalid or duplicate field name 'RecordID' specified for the table 'draws'"},
      {"a field named recordid, blanks around", [](auto& d) { d.fields[1].name = "  recordid "; },
       10038, "Invalid or duplicate field name 'recordid' specified for the table 'draws'"},
      {"a field named RECORDHASH", [](auto& d) { d.fields[1].name = "RECORDHASH"; }, 10038,
       "Invalid or duplicate field name 'RECORDHASH' specified for the table 'draws'"},
      {"a name beginning with a digit", [](auto& d) { d.fields[1].name = "1st"; }, 10038,
       "Invalid or duplicate field name '1st' specified for the table 'draws'"},
      {"a blank name", [](auto& d) { d.fields[1].name = "   "; }, 10038,
       "Invalid or duplicate field name '' specified for the table 'draws'"},
      {"the same name in other case", [](auto& d) { d.fields[2].name = "NAME"; }, 10038,
       "Invalid or duplicate field name 'NAME' specified for the table 'draws'"},
      {"names equal once cut to 60 characters",
       [](auto& d) {
         // Both names are cut to 60 characters before the duplicate check, which ignores case, so
         // the second is reported in its cut form.
         d.fields[0].name = std::string(60, 'a') + "x";
         d.fields[1].name = std::string(60, 'A') + "y";
       },
       10038,
       "Invalid or duplicate field name '" + std::string(60, 'A') +
           "' specified for the table 'draws'"},
      {"a string of size 0", [](auto& d) { d.fields[0].size = 0; }, 10000,
       "Invalid field definition specified for the field 'Name' in the table 'draws'"},
      {"a string of size 513", [](auto& d) { d.fields[0].size = 513; }, 10000,
       "Invalid field definition specified for the field 'Name' in the table 'draws'"},
      {"a string of size 512", [](auto& d) { d.fields[0].size = 512; }, 0, ""},
      {"a wide string of size 257",
       [](auto& d) {
         d.fields[0].sub_type = CodeOf(TDataSubType::dsWide);
         d.fields[0].size = 257;
       },
       10000, "Invalid field definition specified for the field 'Name' in the table 'draws'"},
      {"bytes of size 0", [](auto& d) { d.fields.push_back(Field("Code", TDataType::dtBytes)); },
       10000, "Invalid field definition specified for the field 'Code' in the table 'draws'"},
      {"an unknown type code", [](auto& d) { d.fields[1].data_type = 13; }, 10000,
       "Invalid field definition specified for the field 'Game' in the table 'draws'"},
      {"compression on a small integer", [](auto& d) { d.fields[1].compression = 1; }, 10000,
       "Invalid field definition specified for the field 'Game' in the table 'draws'"},
      {"compression 10 on a memo", [](auto& d) { d.fields[2].compression = 10; }, 10000,
       "Invalid field definition specified for the field 'Notes' in the table 'draws'"},
      {"compression 9 on a memo", [](auto& d) { d.fields[2].compression = 9; }, 0, ""},
      {"a default that is no number", [](auto& d) { d.fields[1].default_value = "abc"; }, 10006,
       "Invalid default expression or min/max constraint specified for the field 'Game' in the "
       "table 'draws'"},
      {"a maximum that is no number", [](auto& d) { d.fields[1].maximum = "1x"; }, 10006,
       "Invalid default expression or min/max constraint specified for the field 'Game' in the "
       "table 'draws'"},
      {"a default on a memo", [](auto& d) { d.fields[2].default_value = "x"; }, 10006,
       "Invalid default expression or min/max constraint specified for the field 'Notes' in the "
       "table 'draws'"},
      {"a default longer than its 100 stored characters",
       [](auto& d) { d.fields[0].default_value = std::string(101, 'x'); }, 10006,
       "Invalid default expression or min/max constraint specified for the field 'Name' in the "
       "table 'draws'"},
      {"a date default of CURRENT_DATE",
       [](auto& d) {
         d.fields.push_back(Field("Drawn", TDataType::dtDate));
         d.fields.back().default_value = "current_date";
       },
       0, ""},
      {"no fields", [](auto& d) { d.fields.clear(); }, 9492,
       "Maximum or minimum limits on number of fields exceeded in the table 'draws'"},
      {"1,025 fields",
       [](auto& d) {
         // Adds fields 3 to 1024, 1,022 in all, which with the sample's three makes 1,025.
         for (int n = 3; n < 1025; ++n) {
           d.fields.push_back(Field("F" + std::to_string(n), TDataType::dtBoolean));
         }
       },
       9492, "Maximum or minimum limits on number of fields exceeded in the table 'draws'"},
      {"page size 1,023", [](auto& d) { d.index_page_size = 1023; }, 9487,
       "Maximum or minimum limits on the index page size, the number of indexes, or the number of "
       "fields in an index exceeded in the table 'draws'"},
      {"page size 16,385", [](auto& d) { d.index_page_size = 16385; }, 9487,
       "Maximum or minimum limits on the index page size, the number of indexes, or the number of "
       "fields in an index exceeded in the table 'draws'"},
      {"31 secondary indexes",
       [](auto& d) {
         for (int n = 0; n < 31; ++n) d.secondaries.push_back(Index("I" + std::to_string(n), {1}));
       },
       9487,
       "Maximum or minimum limits on the index page size, the number of indexes, or the number of "
       "fields in an index exceeded in the table 'draws'"},
      {"30 secondary indexes",
       [](auto& d) {
         for (int n = 0; n < 30; ++n) d.secondaries.push_back(Index("I" + std::to_string(n), {1}));
       },
       0, ""},
      {"BLOB block size 63", [](auto& d) { d.blob_block_size = 63; }, 9498,
       "Too many BLOB fields or invalid BLOB block size specified for the table 'draws'"},
      {"BLOB block size 65,537", [](auto& d) { d.blob_block_size = 65537; }, 9498,
       "Too many BLOB fields or invalid BLOB block size specified for the table 'draws'"},
      {"129 BLOB fields",
       [](auto& d) {
         // Adds 128 BLOB fields to the sample's memo, 129 in all.
         for (int n = 0; n < 128; ++n) {
           d.fields.push_back(Field("B" + std::to_string(n), TDataType::dtBlob));
         }
       },
       9498, "Too many BLOB fields or invalid BLOB block size specified for the table 'draws'"},
      {"an encrypted table with a blank password",
       [](auto& d) {
         d.encrypted = true;
         d.password = "   ";
       },
       10015, "Password provided for the table 'draws' is invalid"},
      {"an encrypted table with a password of 129 characters",
       [](auto& d) {
         d.encrypted = true;
         d.password = std::string(129, 'p');
       },
       10015, "Password provided for the table 'draws' is invalid"},
      {"an unknown locale", [](auto& d) { d.locale = 0x7FFF0000; }, 15878,
       "The locale support for the table 'draws' is not available or installed"},
      {"a secondary name beginning with a digit",
       [](auto& d) { d.secondaries = {Index("2nd", {kGame})}; }, 10022,
       "Invalid secondary index name '2nd' specified for the table 'draws'"},
      {"a secondary name of 61 characters",
       [](auto& d) {
         d.secondaries = {Index("ByGame", {kGame})};
         d.secondaries[0].name += std::string(55, 'x');
       },
       10022,
       "Invalid secondary index name 'ByGame" + std::string(55, 'x') +
           "' specified for the table 'draws'"},
      {"two secondary indexes of one name in other case",
       [](auto& d) {
         d.secondaries = {Index("ByGame", {kGame}), Index("BYGAME", {kName})};
       },
       10027, "The secondary index 'BYGAME' already exists for the table 'draws'"},
      {"a BLOB key field", [](auto& d) { d.secondaries = {Index("ByNotes", {kNotes})}; }, 12292,
       "Invalid field 'Notes' specified for the index 'ByNotes' in the table 'draws'"},
      {"an unknown key field",
       [](auto& d) {
         d.secondaries = {Index("ByX", {kGame, 9})};
       },
       10023, "Invalid field number '9' specified in the index 'ByX' for the table 'draws'"},
      {"an unknown primary key field", [](auto& d) { d.primary = Index("", {0}, true); }, 10023,
       "Invalid field number '0' specified in the index 'Primary' for the table 'draws'"},
      {"a primary key of 338 bytes at page size 1,024",
       [](auto& d) {
         // A string of size 336 is stored in 337 bytes, one more than its size as the sample's 10
         // is stored in 11. Each key field adds one more byte, giving 338, which is over the limit
         // at page size 1,024; size 335 gives 337 and passes.
         d.fields[0].size = 336;
         d.primary = Index("", {kName}, true);
       },
       10026, "Invalid key size specified in the index 'Primary' for the table 'draws'"},
      {"a primary key of 337 bytes at page size 1,024",
       [](auto& d) {
         d.fields[0].size = 335;
         d.primary = Index("", {kName}, true);
       },
       0, ""},
      {"a non-unique key of 338 bytes before its RecordID",
       [](auto& d) {
         // The same 338 bytes fail in a non-unique index, since only the part before the RecordID
         // suffix counts against the limit.
         d.fields[0].size = 336;
         d.secondaries = {Index("Wide", {kName})};
       },
       10026, "Invalid key size specified in the index 'Wide' for the table 'draws'"},
      {"a full-text index over a small integer", [](auto& d) { d.text_index = Index("", {kGame}); },
       12292, "Invalid field 'Game' specified for the index 'Sys Text' in the table 'draws'"},
      {"a full-text index over an unknown field", [](auto& d) { d.text_index = Index("", {7}); },
       10023, "Invalid field number '7' specified in the index 'Sys Text' for the table 'draws'"},
      {"the table limits are tested before the fields",
       [](auto& d) {
         // Both the field name and the block size are wrong, but the block size is the one
         // reported.
         d.fields[0].name = "RecordID";
         d.blob_block_size = 8;
       },
       9498, "Too many BLOB fields or invalid BLOB block size specified for the table 'draws'"},
      {"the fields are tested in order",
       [](auto& d) {
         d.fields[0].size = 0;
         d.fields[1].name = "9";
       },
       10000, "Invalid field definition specified for the field 'Name' in the table 'draws'"},
      {"the primary index is tested before the secondary ones",
       [](auto& d) {
         // Both the secondary's name and the primary key field are wrong, but the primary's BLOB
         // key field is reported.
         d.secondaries = {Index("9", {kGame})};
         d.primary = Index("", {kNotes}, true);
       },
       12292, "Invalid field 'Notes' specified for the index 'Primary' in the table 'draws'"},
  };
  return cases;
}

TEST(ValidateTableDefinition, EachRuleRaisesItsCodeAndMessage) {
  // Every case starts from a fresh sample, so no change leaks into the next case.
  for (const Case& c : Cases()) {
    TTableDefinition definition = Sample();
    c.change(definition);
    const std::string expected = std::to_string(c.code) + " " + c.message;
    EXPECT_EQ(Outcome(definition), expected) << c.title;
  }
}

// A non-unique index's key is its fields plus the RecordID suffix; the page limit applies to
// the part before the suffix.
TEST(ValidateTableDefinition, NonUniqueKeyPartOf337BytesPassesWithItsSuffix) {
  TTableDefinition definition = Sample();
  definition.fields[0].size = 335;
  definition.secondaries = {Index("ByName", {kName})};
  TDataEngine engine;
  ValidateTableDefinition(engine, "draws", definition);
  // 337 bytes of key fields plus the 4-byte suffix.
  EXPECT_EQ(definition.secondaries[0].key_size, 337 + 4);
}

// A passing definition is changed in place: names are trimmed and cut, and numbers, offsets,
// stored sizes and key sizes are filled in.
TEST(ValidateTableDefinition, CompletesNamesNumbersLayoutAndKeySizes) {
  TTableDefinition definition = Sample();
  definition.fields[0].name = "  Name  ";
  definition.fields[1].size = 7;  // a size on a fixed-size type is dropped
  definition.fields.push_back(Field(std::string(70, 'L'), TDataType::dtBcd));
  definition.fields.back().decimals = 2;
  definition.primary = Index("", {});
  definition.secondaries = {Index(" ByGame ", {kGame, kName}, true), Index("ByName", {kName})};
  definition.text_index = Index("whatever", {kName, kNotes});
  TDataEngine engine;
  ValidateTableDefinition(engine, "draws", definition);

  EXPECT_EQ(definition.fields[0].name, "Name");
  // A 70-character name is cut to its first 60 characters.
  EXPECT_EQ(definition.fields[3].name, std::string(60, 'L'));
  std::vector<int32_t> numbers;
  std::vector<uint16_t> offsets;
  std::vector<uint16_t> stored;
  for (const TFieldDefinition& field : definition.fields) {
    numbers.push_back(field.number);
    offsets.push_back(field.offset);
    stored.push_back(field.stored_size);
  }
  EXPECT_EQ(numbers, (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(stored, (std::vector<uint16_t>{11, 2, 8, 34}));
  // Fields start at 25, and each takes its stored size plus one byte: 25 + 11 + 1 = 37, 37 + 2 + 1
  // = 40, 40 + 8 + 1 = 49.
  EXPECT_EQ(offsets, (std::vector<uint16_t>{25, 37, 40, 49}));
  EXPECT_EQ(definition.fields[1].size, 0);

  EXPECT_FALSE(definition.primary.has_value());  // no fields: the default primary index
  EXPECT_EQ(definition.secondaries[0].name, "ByGame");
  // Each key field counts its stored size plus one: (2 + 1) + (11 + 1) = 15. The index is unique,
  // so no suffix is added.
  EXPECT_EQ(definition.secondaries[0].key_size, (2 + 1) + (11 + 1));
  // Non-unique, so the 4-byte RecordID suffix follows the 12 bytes of its field.
  EXPECT_EQ(definition.secondaries[1].key_size, (11 + 1) + 4);
  ASSERT_TRUE(definition.text_index.has_value());
  // The full-text index takes the fixed name "Sys Text" whatever name it was given.
  EXPECT_EQ(definition.text_index->name, "Sys Text");
  EXPECT_EQ(definition.text_index->key_size, 68);
  EXPECT_EQ(definition.text_index->compression, 3);
  EXPECT_EQ(definition.text_index->field_count, 2);
}

}  // namespace
}  // namespace veltra
