// Field access in a caller's record buffer: GetField and SetField, with the pseudo-fields RecordID
// (4 bytes at offset 5) and RecordHash (16 bytes at offset 9), which are never NULL and cannot be
// set this way.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/data_types.h"
#include "core/engine_error.h"
#include "expressions/exp_token.h"
#include "storage/data/record_layout.h"
#include "tables/cursor/data_cursor.h"

namespace veltra {

namespace {

// The bytes a BLOB field hands out: its reference (or, once opened, its handle).
inline constexpr uint32_t kBlobValueWidth = 4;
inline constexpr uint32_t kRecordIdWidth = 4;
inline constexpr uint32_t kRecordHashWidth = 16;

bool IsBlob(const TFieldDefinition& field) {
  return DataTypeOfCode(field.data_type) == TDataType::dtBlob;
}

}  // namespace

uint32_t TDataCursor::FieldWidth(int32_t number) const {
  if (number == kRecordIdField) return kRecordIdWidth;
  if (number == kRecordHashField) return kRecordHashWidth;
  const TFieldDefinition* field = FieldDefinition(number);
  if (field == nullptr) RaiseEngineError(kErrInvalidField, {.table = DisplayName()});
  if (IsBlob(*field)) return std::min<uint32_t>(kBlobValueWidth, field->stored_size);
  return field->stored_size;
}

bool TDataCursor::GetField(int32_t number, std::span<const uint8_t> record,
                           std::span<uint8_t> value) const {
  // Scans read fields by the million: an ordinary field is found with one lookup.
  if (number >= 1 && static_cast<size_t>(number) <= fields_.size()) [[likely]] {
    const TFieldDefinition& field = fields_[static_cast<size_t>(number) - 1];
    const uint32_t width =
        IsBlob(field) ? std::min<uint32_t>(kBlobValueWidth, field.stored_size) : field.stored_size;
    if (field.computed || IsFieldNull(record, field)) {
      std::fill_n(value.begin(), width, uint8_t{0});
      return true;
    }
    std::memcpy(value.data(), FieldValueBytes(record, field).data(), width);
    return false;
  }
  const uint32_t width = FieldWidth(number);  // raises for a number without a field
  const size_t offset = number == kRecordIdField ? kRecordIdOffset : kRecordHashOffset;
  std::memcpy(value.data(), record.data() + offset, width);
  return false;
}

void TDataCursor::FetchColumn(TExpToken& column, TEvaluationContext& context) {
  const std::span<const uint8_t> record(context.Record, record_size_);
  column.IsNull = GetField(column.FieldNumber, record, {column.Data(), column.DataSize()});
}

void TDataCursor::SetField(int32_t number, std::span<uint8_t> record,
                           std::optional<std::span<const uint8_t>> value) const {
  if (number == kRecordIdField || number == kRecordHashField) return;
  const TFieldDefinition* found = FieldDefinition(number);
  if (found == nullptr) RaiseEngineError(kErrInvalidField, {.table = DisplayName()});
  const TFieldDefinition& field = *found;
  if (field.computed) return;
  if (!value) {
    SetFieldNull(record, field);
    return;
  }
  switch (DataTypeOfCode(field.data_type).value_or(TDataType::dtUnknown)) {
    case TDataType::dtString: {
      // The text ends at its first zero byte, as a caller's zero-terminated value does.
      const auto* text = reinterpret_cast<const char*>(value->data());
      const size_t length = std::find(value->begin(), value->end(), uint8_t{0}) - value->begin();
      StoreStringValue(record, field, std::string_view(text, length), locale_);
      return;
    }
    case TDataType::dtBoolean: {
      const bool set = std::any_of(value->begin(), value->end(), [](uint8_t b) { return b != 0; });
      const uint8_t flag = set ? 1 : 0;
      SetFieldValueBytes(record, field, std::span<const uint8_t>(&flag, 1));
      return;
    }
    case TDataType::dtBlob: {
      const bool empty =
          std::all_of(value->begin(), value->end(), [](uint8_t b) { return b == 0; });
      if (empty) {
        SetFieldNull(record, field);
      } else {
        SetFieldValueBytes(record, field, *value);
      }
      return;
    }
    default:
      SetFieldValueBytes(record, field, *value);
      return;
  }
}

}  // namespace veltra
