// A BLOB field's slot in a record buffer: the indicator byte, then the reference (first block,
// 4 bytes; revision, 4 bytes). While the value is open in a cursor, the first-block bytes hold the
// value's negative handle instead and the revision bytes stay as they were; the indicator then
// says NULL when the open value is empty.
//
// REQUIRES for each but IsBlobSlot: IsBlobSlot(field, record.size()).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/data_types.h"
#include "storage/data/field_definition.h"

namespace veltra {

// Whether `field` is a BLOB field with a slot in a record of `record_size` bytes that holds a
// reference (a computed field has none; a damaged definition may give a short one).
bool IsBlobSlot(const TFieldDefinition& field, uint32_t record_size);

// The slot's reference as it stands (a negative first block is an open value's handle).
TBlobReference BlobSlotReference(std::span<const uint8_t> record, const TFieldDefinition& field);
// Whether the slot holds a handle.
bool BlobSlotHoldsHandle(std::span<const uint8_t> record, const TFieldDefinition& field);
// The stored reference: NULL when it names no chain (the empty value).
void StoreBlobSlotReference(std::span<uint8_t> record, const TFieldDefinition& field,
                            const TBlobReference& reference);
// The handle of an open value of `size` bytes: NULL when the value is empty.
void StoreBlobSlotHandle(std::span<uint8_t> record, const TFieldDefinition& field, int32_t handle,
                         uint32_t size);

}  // namespace veltra
