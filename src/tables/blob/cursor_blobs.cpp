// The cursor's open BLOB values. Until values can be opened, a cursor holds none: nothing is
// written, and every BLOB field takes the stored record's reference.
#include "tables/blob/cursor_blobs.h"

#include <algorithm>

#include "core/data_types.h"
#include "storage/data/record_layout.h"
#include "tables/cursor/data_cursor.h"

namespace veltra {

void TCursorBlobs::CheckOpenValues() const {}

bool TCursorBlobs::StoreOpenValues(std::span<uint8_t> /*record*/, uint32_t /*record_number*/) {
  return false;
}

void TCursorBlobs::TakeStoredReferences(std::span<uint8_t> work,
                                        std::span<const uint8_t> stored) const {
  for (uint16_t number = 1; number <= cursor_.FieldCount(); ++number) {
    const TFieldDefinition& field = *cursor_.FieldDefinition(number);
    if (DataTypeOfCode(field.data_type) != TDataType::dtBlob) continue;
    // The slot is the null indicator followed by the reference.
    std::copy_n(stored.begin() + field.offset, field.stored_size + 1, work.begin() + field.offset);
  }
}

bool TCursorBlobs::FreeRecordValues(std::span<const uint8_t> /*record*/) { return false; }

}  // namespace veltra
