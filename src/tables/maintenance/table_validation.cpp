// The structure check of a new table (ValidateTableDefinition): the rules in the order they are
// tested, the first failing one raising its code, and the completion of the definition that the
// files are then created from.
//
// Order: the table limits (field count 9492; index page size and secondary count 9487; BLOB
// block size 9498; the password of an encrypted table 10015; the locale 15878), then each field
// in turn (name 10038, type and size 10000, default, minimum and maximum texts 10006), the record
// layout (the data file's own rule: offsets from 25, BLOB count 9498, record size 9477), then the
// primary index and the secondary indexes in turn (name 10022, duplicate name 10027, key fields
// 10023 and 12292, key size 10026), and last the full-text index (key fields 10023 and 12292).
#include <algorithm>
#include <string>
#include <unordered_set>

#include "core/data_types.h"
#include "core/engine_error.h"
#include "core/error_codes.h"
#include "core/locale_list.h"
#include "core/value_conversion.h"
#include "platform/ascii_text.h"
#include "storage/data/data_file_header.h"
#include "storage/data/record_layout.h"
#include "storage/index/index_definition.h"
#include "storage/index/index_key.h"
#include "tables/maintenance/table_files.h"

namespace veltra {

namespace {

inline constexpr uint32_t kMinBlobBlockSize = 64;
inline constexpr uint32_t kMaxBlobBlockSize = 65536;
inline constexpr size_t kMaxTablePasswordLength = 128;
inline constexpr uint8_t kMaxCompressionLevel = 9;
inline constexpr std::string_view kPrimaryIndexName = "Primary";

std::string_view TrimmedName(std::string_view name) {
  return platform::Trim(name, platform::IsSpace);
}

// The name a field or index keeps: trimmed and cut to 60 characters.
std::string KeptName(std::string_view name) {
  std::string kept(TrimmedName(name));
  if (kept.size() > kFieldNameCapacity) kept.resize(kFieldNameCapacity);
  return kept;
}

class DefinitionCheck {
 public:
  explicit DefinitionCheck(std::string_view table_name) : table_(table_name) {}

  void TableLimits(const TTableDefinition& definition) const {
    if (definition.fields.empty() || definition.fields.size() > kMaxFieldCount) {
      Raise(kErrFieldLimits);
    }
    if (definition.index_page_size < kMinIndexPageSize ||
        definition.index_page_size > kMaxIndexPageSize ||
        definition.secondaries.size() > kMaxSecondaryIndexes) {
      Raise(kErrIndexLimits);
    }
    if (definition.blob_block_size < kMinBlobBlockSize ||
        definition.blob_block_size > kMaxBlobBlockSize) {
      Raise(kErrBlobFieldLimits);
    }
    if (definition.encrypted) {
      const std::string_view password = platform::Trim(definition.password, platform::IsSpace);
      if (password.empty() || password.size() > kMaxTablePasswordLength) {
        Raise(kErrInvalidPassword);
      }
    }
    if (!TLocaleList::IsValidLocaleId(definition.locale)) Raise(kErrLocaleNotAvailable);
  }

  void Fields(std::vector<TFieldDefinition>& fields) {
    std::unordered_set<std::string> names;
    for (TFieldDefinition& field : fields) {
      field.name = KeptName(field.name);
      Name(field.name, names);
      TypeAndSize(field);
      ValueTexts(field);
      field.computed = false;
    }
    // Numbers and offsets as the data file places them (its limits raise here too).
    for (size_t at = 0; at < fields.size(); ++at) fields[at].number = static_cast<int32_t>(at + 1);
    AssignRecordLayout(fields, {.table = table_});
  }

  // A secondary index's name: its first character and length (10022), then whether an earlier
  // secondary index has it (10027).
  void IndexName(TIndexDefinition& index, std::vector<std::string>& taken) const {
    const std::string name(TrimmedName(index.name));
    if (name.empty() || !IsIndexNameStart(static_cast<uint8_t>(name[0])) ||
        name.size() > kMaxIndexNameLength) {
      Raise(kErrInvalidIndexName, {}, name);
    }
    for (const std::string& other : taken) {
      if (SameIndexName(other, name)) Raise(kErrIndexExists, {}, name);
    }
    taken.push_back(name);
    index.SetName(name);
  }

  // The key fields (10023, 12292) and the key size (10026) of an ordinary index; sets its key
  // size. `shape` holds the completed fields.
  void IndexKey(TIndexDefinition& index, std::string_view display_name,
                const TIndexTableShape& shape, const std::vector<TFieldDefinition>& fields) const {
    if (index.field_count > kMaxKeyFields) Raise(kErrIndexLimits);
    KeyFields(index, display_name, shape, fields, [](const TKeyFieldType& type) {
      return type.type != TDataType::dtBlob && type.type != TDataType::dtUnknown;
    });
    const uint32_t key_size = ComputedKeySize(index, shape).value_or(0);
    const uint32_t key_part = key_size - (index.unique ? 0 : kRecordIdKeySize);
    if (index.field_count == 0 || key_part < 1 || key_part > MaxKeyPartSizeFor(shape.page_size)) {
      Raise(kErrInvalidKeySize, {}, display_name);
    }
    index.key_size = static_cast<uint16_t>(key_size);
    index.stored_name_length = static_cast<uint8_t>(index.name.size());
  }

  // The full-text index: string or memo fields only.
  void TextIndex(TIndexDefinition& index, const TIndexTableShape& shape,
                 const std::vector<TFieldDefinition>& fields) const {
    if (index.field_count > kMaxKeyFields) Raise(kErrIndexLimits);
    KeyFields(index, kFullTextIndexName, shape, fields,
              [](const TKeyFieldType& type) { return IsTextType(type.type, type.sub_type); });
    index = FullTextDefinition(std::span(index.fields).first(index.field_count));
  }

 private:
  [[noreturn]] void Raise(TEngineCode code, std::string_view field = {},
                          std::string_view index = {}) const {
    RaiseEngineError(code, {.table = table_, .field = field, .index = index});
  }

  void Name(const std::string& name, std::unordered_set<std::string>& names) const {
    const bool starts_well = !name.empty() && IsIndexNameStart(static_cast<uint8_t>(name[0]));
    const bool system_name = platform::EqualsIgnoringAsciiCase(name, kRecordIdFieldName) ||
                             platform::EqualsIgnoringAsciiCase(name, kRecordHashFieldName);
    if (!starts_well || system_name || !names.insert(platform::AsciiUpperCase(name)).second) {
      Raise(kErrInvalidFieldName, name);
    }
  }

  void TypeAndSize(TFieldDefinition& field) const {
    const std::optional<TDataType> type = DataTypeOfCode(field.data_type);
    if (!type) Raise(kErrInvalidFieldDefinition, field.name);
    if (HasDeclaredSize(*type)) {
      const uint16_t most = MaxDeclaredSize(*type, static_cast<TDataSubType>(field.sub_type));
      if (field.size < 1 || field.size > most) Raise(kErrInvalidFieldDefinition, field.name);
    } else {
      field.size = 0;
    }
    if (field.compression != 0 &&
        (*type != TDataType::dtBlob || field.compression > kMaxCompressionLevel)) {
      Raise(kErrInvalidFieldDefinition, field.name);
    }
    if (*type != TDataType::dtBcd) field.decimals = 0;
  }

  // A text longer than its stored capacity would be cut on the way into the file: it is refused
  // like a text the type cannot read.
  void ValueTexts(const TFieldDefinition& field) const {
    const TDataType type = *DataTypeOfCode(field.data_type);
    for (const std::string* text : {&field.default_value, &field.minimum, &field.maximum}) {
      if (text->size() > kFieldValueTextCapacity ||
          !IsValidFieldValueText(*text, type, field.decimals)) {
        Raise(kErrInvalidDefaultOrLimit, field.name);
      }
    }
  }

  template <typename Admits>
  void KeyFields(const TIndexDefinition& index, std::string_view display_name,
                 const TIndexTableShape& shape, const std::vector<TFieldDefinition>& fields,
                 Admits admits) const {
    for (size_t at = 0; at < index.field_count; ++at) {
      const int16_t number = index.fields[at];
      const std::optional<TKeyFieldType> type = KeyFieldTypeOf(shape, number);
      if (!type) Raise(kErrInvalidIndexFieldNumber, std::to_string(number), display_name);
      if (!admits(*type)) {
        const std::string_view name = number > 0 ? std::string_view(fields[number - 1].name)
                                      : number == kRecordIdFieldNumber ? kRecordIdFieldName
                                                                       : kRecordHashFieldName;
        Raise(kErrInvalidIndexField, name, display_name);
      }
    }
  }

  std::string_view table_;
};

std::vector<TKeyFieldType> KeyFieldTypes(const std::vector<TFieldDefinition>& fields) {
  std::vector<TKeyFieldType> types;
  types.reserve(fields.size());
  for (const TFieldDefinition& field : fields) {
    types.push_back({.type = DataTypeOfCode(field.data_type).value_or(TDataType::dtUnknown),
                     .sub_type = static_cast<TDataSubType>(field.sub_type),
                     .stored_size = field.stored_size});
  }
  return types;
}

}  // namespace

void ValidateTableDefinition(const TDataEngine& /*engine*/, std::string_view table_name,
                             TTableDefinition& definition) {
  DefinitionCheck check(table_name);
  check.TableLimits(definition);
  check.Fields(definition.fields);

  const std::vector<TKeyFieldType> types = KeyFieldTypes(definition.fields);
  const TIndexTableShape shape{.fields = types, .page_size = definition.index_page_size};
  if (definition.primary && definition.primary->field_count == 0) definition.primary.reset();
  if (definition.primary) {
    definition.primary->SetName("");
    check.IndexKey(*definition.primary, kPrimaryIndexName, shape, definition.fields);
  }
  std::vector<std::string> taken;
  for (TIndexDefinition& index : definition.secondaries) {
    check.IndexName(index, taken);
    check.IndexKey(index, index.name, shape, definition.fields);
  }
  if (definition.text_index && definition.text_index->field_count == 0) {
    definition.text_index.reset();
  }
  if (definition.text_index) check.TextIndex(*definition.text_index, shape, definition.fields);
}

}  // namespace veltra
