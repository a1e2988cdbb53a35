// The cursor's open BLOB values: opening (with the re-read of a record whose reference is older
// than its value), reading, writing, truncating, closing and freeing.
#include "tables/blob/cursor_blobs.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/engine_error.h"
#include "core/error_codes.h"
#include "storage/data/data_file.h"
#include "storage/data/data_record.h"
#include "storage/data/record_layout.h"
#include "storage/index/index_format.h"
#include "tables/blob/blob_field_slot.h"
#include "tables/blob/blob_stored_value.h"
#include "tables/cursor/cursor_operation.h"
#include "tables/sessions/data_directory.h"

namespace veltra {

namespace {

// Runs `step` as one cursor operation (between BeginOperation and EndOperation).
template <typename Step>
auto InCursorOperation(TDataCursor& cursor, Step&& step) {
  // The result is returned only after EndOperation succeeds; on failure EndOperation still runs,
  // so the cursor never stays inside an operation.
  cursor.BeginOperation();
  try {
    auto result = step();
    cursor.EndOperation();
    return result;
  } catch (...) {
    try {
      cursor.EndOperation();
    } catch (...) {
      // The step's failure is the one reported.
    }
    throw;
  }
}

}  // namespace

// ---- Opening ------------------------------------------------------------------------------------

uint32_t TCursorBlobs::OpenBlob(int32_t number, std::span<uint8_t> record, TBlobOpenMode mode,
                                bool temporary) {
  const TFieldDefinition& field = BlobField(number);
  // The field already holds a handle, so the existing open value is opened again rather than
  // loaded a second time.
  if (BlobSlotHoldsHandle(record, field)) {
    TBlobBuffer* open = Find(record, field);
    // A negative reference that matches no buffer, such as the handle of a value already freed,
    // cannot be resolved.
    if (open == nullptr) Raise(kErrInvalidBlobOffset);
    open->Reopen(mode, temporary);
    return open->size();
  }
  // The limit is checked only here, for a new open; reopening adds no buffer.
  if (buffers_.size() >= kMaxOpenBlobs) Raise(kErrTooManyBlobs);
  // The record the caller's buffer came from: taken before the operation starts, because a
  // resynchronisation may move the cursor off a record that another user deleted.
  const uint32_t record_number = cursor_.CurrentRecordNumber();
  std::vector<std::byte> value =
      InCursorOperation(cursor_, [&] { return LoadValue(field, record, record_number); });
  // Built after LoadValue, since a re-read may have replaced the slot's reference, and before
  // AddBuffer overwrites the slot with the handle, so `stored` is the reference the loaded value
  // came from.
  const TBlobBuffer::Opening opening{.handle = NewHandle(),
                                     .field_number = static_cast<uint16_t>(number),
                                     .stored = BlobSlotReference(record, field),
                                     .record_number = record_number,
                                     .mode = mode,
                                     .temporary = temporary,
                                     .keeps_old_value = KeepsOldValue(field)};
  return AddBuffer(opening, std::move(value), record, field).size();
}

TBlobBuffer& TCursorBlobs::AddBuffer(const TBlobBuffer::Opening& opening,
                                     std::vector<std::byte> value, std::span<uint8_t> record,
                                     const TFieldDefinition& field) {
  // The buffer is held through unique_ptr, so this reference stays valid while other buffers are
  // added or erased, until this one is freed.
  TBlobBuffer& buffer =
      *buffers_.emplace_back(std::make_unique<TBlobBuffer>(opening, std::move(value)));
  // The indicator follows the value's size, so an empty value reads as NULL even while open.
  StoreBlobSlotHandle(record, field, buffer.handle(), buffer.size());
  return buffer;
}

std::vector<std::byte> TCursorBlobs::LoadValue(const TFieldDefinition& field,
                                               std::span<uint8_t> record, uint32_t record_number) {
  const TDataEngine& engine = cursor_.directory().engine();
  bool reread = false;
  // Each pass reads the slot again, because TakeFreshReference may have replaced it in the
  // previous pass.
  for (int attempt = 0; attempt < kMaxCursorRetries; ++attempt) {
    const TBlobReference reference = BlobSlotReference(record, field);
    // A zero first block is the empty value, which has no chain to load.
    if (reference.first_block == 0) return {};
    TLoadedValue loaded = LoadBlobValue(BlobFile(), engine, field, reference);
    switch (loaded.status) {
      case TChainStatus::csDone:
        return std::move(loaded.value);
      case TChainStatus::csRetry:
        // Another process changed the table: the caches are gone and the headers fresh.
        break;
      case TChainStatus::csStale:
        // The value was rewritten or freed since the record was read.
        if (reread) Raise(kErrBlobBlockCorrupt);
        // A retry answer from the data file leaves `reread` false, so a later pass may take the
        // fresh reference again.
        if (TakeFreshReference(field, record, record_number)) reread = true;
        break;
    }
  }
  // Every attempt ended in a retry or an unresolved stale answer.
  Raise(kErrTableReadLock);
}

bool TCursorBlobs::TakeFreshReference(const TFieldDefinition& field, std::span<uint8_t> record,
                                      uint32_t record_number) {
  TDataFile& data = cursor_.table().files().Data();
  // Record numbers run from 1 to the physical count; anything else cannot be read again and is
  // reported as a changed record.
  if (record_number == 0 || record_number > data.PhysicalRecordCount()) {
    Raise(kErrRecordChanged);
  }
  const BufferPin pin = data.GetRecord(record_number);
  // The pin's retry answer sends LoadValue round again without counting it as a re-read.
  if (pin.Retry()) return false;
  const std::span<const uint8_t> stored = static_cast<const TRecord&>(*pin).Bytes();
  if (IsDeletedRecord(stored)) Raise(kErrRecordChanged);
  const TBlobReference fresh = BlobSlotReference(stored, field);
  // A stored record holds references only, so a handle here means damage.
  if (fresh.first_block < 0) Raise(kErrBlobBlockCorrupt);
  // Only this field's reference: the caller's other fields may hold edits not yet stored.
  StoreBlobSlotReference(record, field, fresh);
  return true;
}

bool TCursorBlobs::KeepsOldValue(const TFieldDefinition& field) const {
  const TTableFileSet& files = cursor_.table().files();
  // Without an open index file there is no full-text index, and no field keeps its old value.
  if (!files.index_open()) return false;
  const TIndexDefinition& full_text = files.Index().Definition(kFullTextSlot);
  // The count is clamped to the array's size, so a damaged definition cannot read past `fields`.
  const size_t count = std::min<size_t>(full_text.field_count, full_text.fields.size());
  const auto end = full_text.fields.begin() + static_cast<ptrdiff_t>(count);
  return std::find(full_text.fields.begin(), end, field.number) != end;
}

int32_t TCursorBlobs::NewHandle() {
  // At most kMaxOpenBlobs handles are in use, so a free one is soon found.
  for (;;) {
    // Handles count down from -1, and the step after the lowest int32 wraps back to -1, so a
    // handle is always negative and never 0, which would read as the empty value.
    last_handle_ =
        last_handle_ == std::numeric_limits<int32_t>::min() ? int32_t{-1} : last_handle_ - 1;
    // After a wrap the counter can meet a handle still in use, so each candidate is checked
    // against the open values.
    const bool in_use = std::any_of(buffers_.begin(), buffers_.end(), [&](const auto& buffer) {
      return buffer->handle() == last_handle_;
    });
    if (!in_use) return last_handle_;
  }
}

// ---- Access -------------------------------------------------------------------------------------

uint32_t TCursorBlobs::ReadBlob(int32_t number, std::span<const uint8_t> record, uint64_t offset,
                                std::span<std::byte> destination) const {
  return Resolve(record, BlobField(number)).Read(offset, destination);
}

void TCursorBlobs::WriteBlob(int32_t number, std::span<uint8_t> record, uint64_t offset,
                             std::span<const std::byte> source) {
  const TFieldDefinition& field = BlobField(number);
  TBlobBuffer& buffer = Resolve(record, field);
  if (buffer.mode() != TBlobOpenMode::bmReadWrite) return;
  // Written as two tests so that nothing overflows: with an offset 10 below the limit, a 20-byte
  // source passes the first test and fails the second, where adding offset and size could wrap.
  if (offset > kMaxBlobValueSize || source.size() > kMaxBlobValueSize - offset) {
    Raise(kErrInvalidBlobLength);
  }
  (void)buffer.Write(offset, source);
  // Rewritten after each write because the size may have grown from zero, which turns the
  // indicator from NULL to set.
  StoreBlobSlotHandle(record, field, buffer.handle(), buffer.size());
}

void TCursorBlobs::TruncateBlob(int32_t number, std::span<uint8_t> record, uint32_t size) {
  const TFieldDefinition& field = BlobField(number);
  TBlobBuffer& buffer = Resolve(record, field);
  // Only a true answer from Truncate rewrites the slot for the new size.
  if (!buffer.Truncate(size)) return;
  StoreBlobSlotHandle(record, field, buffer.handle(), buffer.size());
}

uint32_t TCursorBlobs::GetBlobSize(int32_t number, std::span<const uint8_t> record) const {
  return Resolve(record, BlobField(number)).size();
}

const TBlobBuffer* TCursorBlobs::OpenValue(int32_t number, std::span<const uint8_t> record) const {
  return Find(record, BlobField(number));
}

// ---- Closing and freeing ------------------------------------------------------------------------

void TCursorBlobs::CloseBlob(int32_t number, std::span<uint8_t> record) {
  const TFieldDefinition& field = BlobField(number);
  TBlobBuffer& buffer = Resolve(record, field);
  // Only when Close reports the value done is the handle in the field replaced.
  if (!buffer.Close()) return;
  // The reference is put back before Free destroys the buffer that `stored()` reads from.
  StoreBlobSlotReference(record, field, buffer.stored());
  Free(buffer);
}

// ---- Trigger events -----------------------------------------------------------------------------

void TCursorBlobs::OpenForTrigger(std::span<uint8_t> record) {
  // Field numbers run from 1 to FieldCount, the range BlobField accepts.
  for (uint16_t number = 1; number <= cursor_.FieldCount(); ++number) {
    const TFieldDefinition& field = *cursor_.FieldDefinition(number);
    if (!IsBlobSlot(field, cursor_.RecordSize())) continue;
    const TBlobReference reference = BlobSlotReference(record, field);
    // Zero is the empty value and a negative number an open value's handle; neither gets a trigger
    // open.
    if (reference.first_block <= 0) continue;
    (void)OpenBlob(number, record, TBlobOpenMode::bmInternalRead, true);
    trigger_opens_.push_back({.field_number = number,
                              .handle = BlobSlotReference(record, field).first_block,
                              .reference = reference});
  }
}

void TCursorBlobs::CloseTriggerValues(std::span<uint8_t> record) {
  for (const TriggerOpen& open : trigger_opens_) {
    const TFieldDefinition& field = *cursor_.FieldDefinition(open.field_number);
    // A slot that no longer holds this open's handle was changed or closed by the handler and is
    // left alone.
    if (BlobSlotReference(record, field).first_block != open.handle) continue;
    const TBlobBuffer* buffer = Find(record, field);
    if (buffer != nullptr) {
      // A value the handler opened again as read-write or lasting stays open, and its handle stays
      // in the field.
      if (!buffer->temporary() || buffer->mode() != TBlobOpenMode::bmInternalRead) continue;
      Free(*buffer);
    }
    // When no buffer matches, because the handler freed it, the slot still gets its old reference
    // back.
    StoreBlobSlotReference(record, field, open.reference);
  }
  // Cleared even when fields were skipped, so the next event starts with no opens recorded.
  trigger_opens_.clear();
}

void TCursorBlobs::FreeBlobBuffers(bool all) {
  // Handles left in record buffers are not rewritten; afterwards they resolve to nothing.
  std::erase_if(buffers_, [all](const auto& buffer) { return all || buffer->temporary(); });
}

void TCursorBlobs::Free(const TBlobBuffer& buffer) {
  // Erased by identity; `buffer` is destroyed and must not be used after this call.
  std::erase_if(buffers_, [&](const auto& held) { return held.get() == &buffer; });
}

// ---- Lookups ------------------------------------------------------------------------------------

const TFieldDefinition& TCursorBlobs::BlobField(int32_t number) const {
  // Numbers below 1 are refused before FieldDefinition sees them.
  const TFieldDefinition* field = number >= 1 ? cursor_.FieldDefinition(number) : nullptr;
  if (field == nullptr) Raise(kErrInvalidField);
  // Also refuses a computed BLOB field, or one whose slot is too short for a reference or does not
  // fit the record.
  if (!IsBlobSlot(*field, cursor_.RecordSize())) {
    RaiseEngineError(kErrInvalidBlobField, {.table = cursor_.DisplayName(), .field = field->name});
  }
  return *field;
}

TBlobBuffer* TCursorBlobs::Find(std::span<const uint8_t> record,
                                const TFieldDefinition& field) const {
  const int32_t handle = BlobSlotReference(record, field).first_block;
  // Only a negative value is a handle; a block number or the empty value names no open value.
  if (handle >= 0) return nullptr;
  const auto found = std::find_if(buffers_.begin(), buffers_.end(), [&](const auto& buffer) {
    // The field number must match too, so a handle copied into another BLOB field's slot does not
    // resolve there.
    return buffer->handle() == handle && buffer->field_number() == field.number;
  });
  return found == buffers_.end() ? nullptr : found->get();
}

TBlobBuffer& TCursorBlobs::Resolve(std::span<const uint8_t> record,
                                   const TFieldDefinition& field) const {
  TBlobBuffer* buffer = Find(record, field);
  if (buffer == nullptr) Raise(kErrInvalidBlobHandle);
  return *buffer;
}

TBlobFile& TCursorBlobs::BlobFile() const {
  TBlobFile* file = cursor_.table().files().Blob();
  // A table with BLOB fields has a BLOB file; a reference into a file that is not there is
  // damage.
  if (file == nullptr) Raise(kErrBlobBlockCorrupt);
  return *file;
}

void TCursorBlobs::Raise(TEngineCode code) const {
  // Every error is tagged with the cursor's table name.
  RaiseEngineError(code, {.table = cursor_.DisplayName()});
}

}  // namespace veltra
