/*
 * Reads and writes a BLOB field's slot in a record buffer: the indicator byte at the field's
 * offset, then the reference bytes that FieldValueBytes locates. IsBlobSlot is the guard the other
 * functions rely on. The two store functions differ in what sets the indicator and in whether the
 * revision bytes are rewritten.
 */
#include "tables/blob/blob_field_slot.h"

#include "core/byte_order.h"
#include "storage/data/record_layout.h"

namespace veltra {

bool IsBlobSlot(const TFieldDefinition& field, uint32_t record_size) {
  return DataTypeOfCode(field.data_type) == TDataType::dtBlob && !field.computed &&
         field.stored_size >= kBlobReferenceSize && SlotFitsRecord(field, record_size);
}

TBlobReference BlobSlotReference(std::span<const uint8_t> record, const TFieldDefinition& field) {
  return LoadBlobReference(FieldValueBytes(record, field).data());
}

bool BlobSlotHoldsHandle(std::span<const uint8_t> record, const TFieldDefinition& field) {
  // Handles are negative and block numbers are not, so the sign alone tells the two apart.
  return BlobSlotReference(record, field).first_block < 0;
}

void StoreBlobSlotReference(std::span<uint8_t> record, const TFieldDefinition& field,
                            const TBlobReference& reference) {
  // Any non-zero first block, a handle included, marks the field set; only zero reads as NULL.
  record[field.offset] = reference.first_block != 0 ? kIndicatorValue : kIndicatorNull;
  StoreBlobReference(FieldValueBytes(record, field).data(), reference);
}

void StoreBlobSlotHandle(std::span<uint8_t> record, const TFieldDefinition& field, int32_t handle,
                         uint32_t size) {
  record[field.offset] = size != 0 ? kIndicatorValue : kIndicatorNull;
  StoreI32Le(FieldValueBytes(record, field).data(), handle);
}

}  // namespace veltra
