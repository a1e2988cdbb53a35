/*
 * Copies one field value at a time into a record being built for an insert. StoredValueDesc turns
 * a field definition into the description the conversion routines take. CopyFieldValue takes one
 * of five paths: computed target, NULL, BLOB to BLOB, scalar to BLOB as text, and scalar to scalar
 * through ConvertValue. BLOB values go through PutBlobValue, which opens a temporary value on the
 * target cursor rather than writing the target record's BLOB file directly.
 */
#include "tables/maintenance/record_copy.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/data_types.h"
#include "core/value_conversion.h"
#include "storage/data/record_layout.h"
#include "tables/blob/cursor_blobs.h"
#include "tables/cursor/data_cursor.h"

namespace veltra {
TValueDesc StoredValueDesc(const TFieldDefinition& field) {
  // An unknown type code maps to dtUnknown here instead of raising; the conversion routines then
  // decide what to do with it.
  return {.type = DataTypeOfCode(field.data_type).value_or(TDataType::dtUnknown),
          .sub_type = static_cast<TDataSubType>(field.sub_type),
          .size = field.stored_size,
          .scale = field.decimals};
}

namespace {

bool IsBlob(const TFieldDefinition& field) {
  return DataTypeOfCode(field.data_type) == TDataType::dtBlob;
}

// Makes `value` the new BLOB value of `field` in `record`; an empty value is NULL. The value is
// opened as a temporary value of `cursor`, which the insert writes and frees.
void PutBlobValue(TDataCursor& cursor, int32_t field, std::span<uint8_t> record,
                  std::span<const std::byte> value) {
  // The field is set to NULL first, so an empty value leaves it NULL and any reference the record
  // already held is cleared.
  cursor.SetField(field, record, std::nullopt);
  if (value.empty()) return;
  TCursorBlobs& blobs = cursor.Blobs();
  blobs.OpenBlob(field, record, TBlobOpenMode::bmReadWrite, true);
  blobs.WriteBlob(field, record, 0, value);
}

}  // namespace

bool CopyFieldValue(TDataCursor& from, int32_t from_field, std::span<const uint8_t> from_record,
                    TDataCursor& to, int32_t to_field, std::span<uint8_t> to_record) {
  const TFieldDefinition& source = *from.FieldDefinition(from_field);
  const TFieldDefinition& target = *to.FieldDefinition(to_field);
  // A computed target is left untouched and counts as success, not as lost data.
  if (target.computed) return true;
  // A computed source has no stored value to carry over, so the target becomes NULL.
  if (source.computed || IsFieldNull(from_record, source)) {
    to.SetField(to_field, to_record, std::nullopt);
    return true;
  }
  const std::span<const uint8_t> bytes = FieldValueBytes(from_record, source);
  if (IsBlob(source)) {
    // A BLOB cannot go into a non-BLOB field: the target becomes NULL and false reports the loss.
    if (!IsBlob(target)) {
      to.SetField(to_field, to_record, std::nullopt);
      return false;
    }
    // A chain that is not the reference's any more holds no value of this record.
    const std::optional<std::vector<std::byte>> value =
        from.Blobs().StoredValue(from_field, from_record);
    // When StoredValue yields nothing, the empty span makes PutBlobValue leave the target NULL.
    PutBlobValue(to, to_field, to_record,
                 value ? std::span<const std::byte>(*value) : std::span<const std::byte>());
    return true;
  }
  if (IsBlob(target)) {
    // A scalar going into a BLOB field is stored as its text form; a value with no text form gives
    // NULL and false.
    const std::optional<std::string> text = ValueToText(StoredValueDesc(source), bytes.data());
    if (!text) {
      to.SetField(to_field, to_record, std::nullopt);
      return false;
    }
    PutBlobValue(to, to_field, to_record, std::as_bytes(std::span(*text)));
    return true;
  }
  const TValueDesc target_desc = StoredValueDesc(target);
  // The buffer takes the larger of the conversion width and the stored size, so ConvertValue has
  // room for its output and SetField receives at least the field's stored size.
  std::vector<uint8_t> converted(std::max<uint32_t>(ValueWidth(target_desc), target.stored_size));
  // A failed conversion gives NULL and false, and the caller decides whether that counts as a data
  // loss.
  if (!ConvertValue(StoredValueDesc(source), bytes.data(), target_desc, converted.data())) {
    to.SetField(to_field, to_record, std::nullopt);
    return false;
  }
  to.SetField(to_field, to_record, std::span<const uint8_t>(converted));
  return true;
}

}  // namespace veltra
