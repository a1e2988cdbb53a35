// The memo texts of a record change's full-text words: loaded from the cursor's BLOB values among
// the change's checks, so that a value that cannot be read fails the change before it writes.
#include <optional>
#include <string>

#include "storage/data/record_layout.h"
#include "tables/blob/blob_field_slot.h"
#include "tables/blob/cursor_blobs.h"
#include "tables/changes/change_indexes.h"
#include "tables/cursor/data_cursor.h"

namespace veltra {

namespace {

std::optional<std::string> TextOf(std::span<const std::byte> value) {
  if (value.empty()) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(value.data()), value.size());
}

}  // namespace

std::optional<std::string> TChangeIndexes::MemoText(const FullTextField& field,
                                                    std::span<const uint8_t> record,
                                                    bool stored) const {
  const TCursorBlobs& blobs = cursor_.Blobs();
  const std::optional<std::vector<std::byte>> value =
      stored ? blobs.StoredValue(field.number, record) : blobs.RecordValue(field.number, record);
  // A chain that is no longer the reference's holds no words of this record.
  return value ? TextOf(*value) : std::nullopt;
}

TMemoTexts TChangeIndexes::InsertedMemos(std::span<const uint8_t> record) {
  TMemoTexts memos;
  for (const FullTextField& field : full_text_fields_) {
    if (!field.memo) continue;
    memos.push_back({.field_number = field.number,
                     .old_text = std::nullopt,
                     .new_text = MemoText(field, record, false)});
  }
  return memos;
}

TMemoTexts TChangeIndexes::DeletedMemos(std::span<const uint8_t> record) {
  TMemoTexts memos;
  for (const FullTextField& field : full_text_fields_) {
    if (!field.memo) continue;
    memos.push_back({.field_number = field.number,
                     .old_text = MemoText(field, record, true),
                     .new_text = std::nullopt});
  }
  return memos;
}

TMemoTexts TChangeIndexes::UpdatedMemos(std::span<const uint8_t> stored,
                                        std::span<const uint8_t> work, uint32_t record_number) {
  const TCursorBlobs& blobs = cursor_.Blobs();
  const bool every_memo = RecordIdOf(stored) != RecordIdOf(work);
  TMemoTexts memos;
  for (const FullTextField& field : full_text_fields_) {
    if (!field.memo) continue;
    const TBlobBuffer* replacing = blobs.ReplacingValue(field.number, work, record_number);
    if (replacing == nullptr && !every_memo) continue;
    TMemoText& memo = memos.emplace_back(TMemoText{
        .field_number = field.number, .old_text = std::nullopt, .new_text = std::nullopt});
    // The copy kept as read names the words the index holds only while the value read is still
    // the stored record's: another user may have rewritten it since.
    const bool kept_is_stored = replacing != nullptr && replacing->old_value() &&
                                replacing->record_number() == record_number &&
                                replacing->stored() == BlobSlotReference(stored, *field.definition);
    memo.old_text =
        kept_is_stored ? TextOf(*replacing->old_value()) : MemoText(field, stored, true);
    memo.new_text = replacing != nullptr ? TextOf(replacing->value()) : memo.old_text;
  }
  return memos;
}

}  // namespace veltra
