// Damaged headers of tables the engine created, each with what the checked open, verify and repair
// make of it, and what holds after the repair: verify reports only what repair could not fix, and
// an insert writes inside the record. A repair that cannot make a header sound changes nothing.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/data_engine.h"
#include "storage/data/data_file.h"
#include "storage/data/data_file_test_support.h"
#include "support/engine_error_code.h"

namespace veltra {
namespace {

using testing::FakeDataOwner;
using testing::Field;
using testing::MemoryDataStorage;
using veltra::testing::CodeRaisedBy;

constexpr size_t kDefinitionsStart = 512;
constexpr size_t kDefinitionBytes = 768;

size_t DefinitionAt(size_t field_index) {
  return kDefinitionsStart + field_index * kDefinitionBytes;
}

void PutU16(MemoryDataStorage& s, size_t offset, uint16_t value) {
  s.Put(offset, static_cast<uint8_t>(value));
  s.Put(offset + 1, static_cast<uint8_t>(value >> 8));
}

void PutName(MemoryDataStorage& s, size_t field_index, std::string_view name) {
  const size_t at = DefinitionAt(field_index) + 2;
  s.Put(at, static_cast<uint8_t>(name.size()));
  for (size_t i = 0; i < name.size(); ++i) s.Put(at + 1 + i, static_cast<uint8_t>(name[i]));
}

// "Name" string(10) and "Game" integer.
std::vector<TFieldDefinition> TwoFields() {
  return {Field("Name", TDataType::dtString, 10), Field("Game", TDataType::dtInteger)};
}

std::vector<TFieldDefinition> NamesXThenTaken() {
  return {Field("x", TDataType::dtInteger), Field("_3x", TDataType::dtInteger),
          Field("Y", TDataType::dtInteger)};
}

std::vector<TFieldDefinition> LongNames() {
  return {Field(std::string(60, 'A'), TDataType::dtInteger), Field("B", TDataType::dtInteger)};
}

// 127 strings of 512, "Tail" string(200) at 65,303 and "Notes" BLOB at 65,505: a record of
// 65,520 bytes, near the limit.
std::vector<TFieldDefinition> NearlyFullRecord() {
  std::vector<TFieldDefinition> fields;
  for (int i = 1; i <= 127; ++i) {
    fields.push_back(Field("S" + std::to_string(i), TDataType::dtString, 512));
  }
  fields.push_back(Field("Tail", TDataType::dtString, 200));
  fields.push_back(Field("Notes", TDataType::dtBlob));
  return fields;
}

// 128 BLOB fields, then "Prize" float (8 bytes, as wide as a BLOB reference).
std::vector<TFieldDefinition> AllBlobsThenFloat() {
  std::vector<TFieldDefinition> fields;
  for (int i = 1; i <= 128; ++i)
    fields.push_back(Field("B" + std::to_string(i), TDataType::dtBlob));
  fields.push_back(Field("Prize", TDataType::dtFloat));
  return fields;
}

// "Calc" is computed: no slot, so "Game" follows "Name" directly.
std::vector<TFieldDefinition> WithComputedField() {
  std::vector<TFieldDefinition> fields = {Field("Name", TDataType::dtString, 10),
                                          Field("Calc", TDataType::dtInteger),
                                          Field("Game", TDataType::dtInteger)};
  fields[1].computed = true;
  return fields;
}

using Messages = std::vector<std::string>;

struct DamageCase {
  const char* name;
  std::vector<TFieldDefinition> (*fields)();  // the table as the engine creates it
  std::function<void(MemoryDataStorage&)> damage;
  TEngineCode checked_open;  // what the checked open raises after the damage (0: opens)
  Messages verify;           // verify's findings
  Messages repair;           // repair's messages
  Messages after_repair;     // verify's findings after the repair: what repair could not fix
  TEngineCode checked_open_after_repair;
  bool repair_changes_nothing = false;  // the file's bytes stay as damaged
  std::vector<std::pair<size_t, std::string>> names_after_repair = {};  // field index, name
};

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

class DamagedHeader : public ::testing::TestWithParam<DamageCase> {
 protected:
  void Build(std::vector<TFieldDefinition> fields) {
    TDataFile file(engine_, storage_, owner_);
    file.CreateHeader();
    file.SetTableProperties({.description = "draws"});
    file.SetFieldDefinitions(std::move(fields));
    for (int i = 0; i < 2; ++i) Insert(file);
    file.WriteBack(false);
    file.WriteHeader(true);
    file.WriteDefinitions(false);
  }
  static uint32_t Insert(TDataFile& file) {
    const std::vector<uint8_t> image(file.RecordSize(), 0);
    return file.InsertRecord(image);
  }
  std::unique_ptr<TDataFile> Open(bool check) {
    auto file = std::make_unique<TDataFile>(engine_, storage_, owner_);
    file->Open(check);
    return file;
  }
  // Verifies (or repairs) through a maintenance open; the messages, and whether it was correct.
  std::pair<bool, Messages> Run(bool repair) {
    Messages log;
    auto file = Open(false);
    const bool correct =
        file->VerifyOrRepairHeader(repair, [&](std::string_view m) { log.emplace_back(m); });
    return {correct, log};
  }

  TDataEngine engine_;
  MemoryDataStorage storage_;
  FakeDataOwner owner_{engine_};
};

TEST_P(DamagedHeader, OpenVerifyAndRepairAgreeAndRepairLeavesItSafe) {
  const DamageCase& c = GetParam();
  Build(c.fields());
  c.damage(storage_);
  EXPECT_EQ(CodeRaisedBy([&] { Open(true); }), c.checked_open);

  const auto [verified, verify_log] = Run(false);
  EXPECT_EQ(verified, c.verify.empty());
  EXPECT_EQ(verify_log, c.verify);

  const std::vector<std::byte> damaged = storage_.bytes;
  const auto [repaired, repair_log] = Run(true);
  EXPECT_EQ(repaired, c.verify.empty());
  EXPECT_EQ(repair_log, c.repair);
  if (c.repair_changes_nothing) {
    EXPECT_EQ(storage_.bytes, damaged);
  }

  const auto [clean, after_log] = Run(false);
  EXPECT_EQ(clean, c.after_repair.empty());
  EXPECT_EQ(after_log, c.after_repair);
  EXPECT_EQ(CodeRaisedBy([&] { Open(true); }), c.checked_open_after_repair);

  auto file = Open(false);
  for (const auto& [index, name] : c.names_after_repair) {
    EXPECT_EQ(file->Definitions()[index].name, name);
  }
  // Every slot lies inside the record, so the insert (and its record hash) stays inside it.
  for (const TFieldDefinition& definition : file->Definitions()) {
    if (definition.computed) continue;
    ASSERT_TRUE(SlotFitsRecord(definition, file->RecordSize())) << definition.name;
  }
  const uint32_t inserted = Insert(*file);
  EXPECT_EQ(inserted, file->PhysicalRecordCount());
}

const Messages kLocale = {"Invalid locale in table header (12345)"};

INSTANTIATE_TEST_SUITE_P(
    DataFile, DamagedHeader,
    ::testing::Values(
        DamageCase{.name = "duplicate_name",
                   .fields = TwoFields,
                   .damage = [](MemoryDataStorage& s) { PutName(s, 1, "NAME"); },
                   .checked_open = kErrHeaderCorrupt,
                   .verify = {"Invalid field name (duplicate) for field NAME in table header"},
                   .repair = {"Invalid field name (duplicate) for field NAME in table header, "
                              "error fixed"},
                   .after_repair = {},
                   .checked_open_after_repair = 0,
                   .names_after_repair = {{1, "_2NAME"}}},
        DamageCase{.name = "duplicate_whose_repaired_name_is_taken",
                   .fields = NamesXThenTaken,
                   .damage = [](MemoryDataStorage& s) { PutName(s, 2, "X"); },
                   .checked_open = kErrHeaderCorrupt,
                   .verify = {"Invalid field name (duplicate) for field X in table header"},
                   .repair = {"Invalid field name (duplicate) for field X in table header, "
                              "error fixed"},
                   .after_repair = {},
                   .checked_open_after_repair = 0,
                   .names_after_repair = {{1, "_3x"}, {2, "_3_1X"}}},
        DamageCase{.name = "duplicate_of_a_60_character_name",
                   .fields = LongNames,
                   .damage = [](MemoryDataStorage& s) { PutName(s, 1, std::string(60, 'a')); },
                   .checked_open = kErrHeaderCorrupt,
                   .verify = {"Invalid field name (duplicate) for field " + std::string(60, 'a') +
                              " in table header"},
                   .repair = {"Invalid field name (duplicate) for field " + std::string(60, 'a') +
                              " in table header, error fixed"},
                   .after_repair = {},
                   .checked_open_after_repair = 0,
                   .names_after_repair = {{1, "_2" + std::string(58, 'a')}}},
        // "Tail" made a wide string (401 bytes) moved to offset 25: its slot still lies in the
        // record, but in place the fields would need 65,720 bytes.
        DamageCase{.name = "record_length_beyond_repair",
                   .fields = NearlyFullRecord,
                   .damage =
                       [](MemoryDataStorage& s) {
                         s.Put(DefinitionAt(127) + 165, 32);
                         PutU16(s, DefinitionAt(127) + 169, 401);
                         PutU16(s, DefinitionAt(127) + 172, 25);
                       },
                   .checked_open = kErrHeaderCorrupt,
                   .verify = {"Invalid field offset for field Tail in table header",
                              "Invalid field offset for field Notes in table header",
                              "Invalid physical record length in table header"},
                   .repair = {"Invalid field offset for field Tail in table header",
                              "Invalid field offset for field Notes in table header",
                              "Invalid physical record length in table header, error cannot be "
                              "fixed"},
                   .after_repair = {"Invalid field offset for field Tail in table header",
                                    "Invalid field offset for field Notes in table header",
                                    "Invalid physical record length in table header"},
                   .checked_open_after_repair = kErrHeaderCorrupt,
                   .repair_changes_nothing = true},
        // A float turned BLOB keeps its width, but makes the 129th BLOB field.
        DamageCase{.name = "blob_field_count_beyond_repair",
                   .fields = AllBlobsThenFloat,
                   .damage = [](MemoryDataStorage& s) { s.Put(DefinitionAt(128) + 164, 3); },
                   .checked_open = kErrHeaderCorrupt,
                   .verify = {"Invalid BLOB field count in table header"},
                   .repair = {"Invalid BLOB field count in table header, error cannot be fixed"},
                   .after_repair = {"Invalid BLOB field count in table header"},
                   .checked_open_after_repair = kErrHeaderCorrupt,
                   .repair_changes_nothing = true},
        DamageCase{.name = "computed_field_as_created",
                   .fields = WithComputedField,
                   .damage = [](MemoryDataStorage&) {},
                   .checked_open = 0,
                   .verify = {},
                   .repair = {},
                   .after_repair = {},
                   .checked_open_after_repair = 0},
        // The locale orders the index keys; no other can stand in for it, so repair leaves it.
        DamageCase{.name = "locale_id",
                   .fields = TwoFields,
                   .damage =
                       [](MemoryDataStorage& s) {
                         s.Put(189, 0x39);
                         s.Put(190, 0x30);
                       },
                   .checked_open = kErrLocaleNotAvailable,
                   .verify = kLocale,
                   .repair = {"Invalid locale in table header (12345), error cannot be fixed"},
                   .after_repair = kLocale,
                   .checked_open_after_repair = kErrLocaleNotAvailable}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veltra
