/*
 * Decides a field's full-text kind in a fixed order: a slot that does not fit the record rules the
 * field out, a BLOB slot with the memo sub-type is a memo, and a string data type is a string.
 */
#include "tables/fulltext/full_text_fields.h"

#include "core/data_types.h"
#include "storage/data/record_layout.h"
#include "tables/blob/blob_field_slot.h"

namespace veltra {

TFullTextFieldKind FullTextFieldKind(const TFieldDefinition& field, uint32_t record_size) {
  if (!SlotFitsRecord(field, record_size)) return TFullTextFieldKind::fkNone;
  if (IsBlobSlot(field, record_size) && field.sub_type == CodeOf(TDataSubType::dsMemo)) {
    return TFullTextFieldKind::fkMemo;
  }
  if (DataTypeOfCode(field.data_type) == TDataType::dtString) return TFullTextFieldKind::fkString;
  return TFullTextFieldKind::fkNone;
}

}  // namespace veltra
