// What a record change asks of the cursor's open BLOB values: the check before anything is
// written, writing the changed values when the record is stored, the stale-reference guard of a
// modify, and freeing the chains of a deleted record.
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "core/engine_error.h"
#include "storage/blob/blob_chain.h"
#include "storage/data/data_file.h"
#include "tables/blob/blob_field_slot.h"
#include "tables/blob/blob_stored_value.h"
#include "tables/blob/cursor_blobs.h"
#include "tables/cursor/data_cursor.h"
#include "tables/sessions/data_directory.h"
#include "tables/table/data_table.h"

namespace veltra {

namespace {

// Under the table's write lock no other process can change the table, so a block read never
// gives the retry answer; one that does means the BLOB file changed beneath the writer.
void RequireDone(TChainStatus status, const TDataCursor& cursor) {
  if (status == TChainStatus::csRetry) {
    RaiseEngineError(kErrBlobBlockCorrupt, {.table = cursor.DisplayName()});
  }
}

}  // namespace

void TCursorBlobs::CheckOpenValues() const {
  const TBlobBuffer* first = nullptr;
  for (const auto& buffer : buffers_) {
    if (!buffer->modified()) continue;
    if (first == nullptr) {
      first = buffer.get();
    } else if (buffer->record_number() != first->record_number()) {
      Raise(kErrBlobBlockCorrupt);
    }
  }
}

void TCursorBlobs::OpenCopiedValues(std::span<uint8_t> record) {
  for (uint16_t number = 1; number <= cursor_.FieldCount(); ++number) {
    const TFieldDefinition& field = *cursor_.FieldDefinition(number);
    if (!IsBlobSlot(field, cursor_.RecordSize())) continue;
    const TBlobReference reference = BlobSlotReference(record, field);
    if (reference.first_block <= 0) continue;
    if (buffers_.size() >= kMaxOpenBlobs) Raise(kErrTooManyBlobs);
    // The record the reference came from is not known, so a rewritten value cannot be followed:
    // the copy is refused rather than given a value its source no longer holds.
    std::optional<std::vector<std::byte>> value = LoadLocked(field, reference);
    if (!value) Raise(kErrRecordChanged);
    const TBlobBuffer::Opening opening{.handle = NewHandle(),
                                       .field_number = number,
                                       .stored = reference,
                                       .mode = TBlobOpenMode::bmRead,
                                       .temporary = true};
    (void)AddBuffer(opening, std::move(*value), record, field);
  }
}

bool TCursorBlobs::StoreOpenValues(std::span<uint8_t> record, uint32_t record_number,
                                   std::optional<std::span<const uint8_t>> stored) {
  CheckOpenValues();
  TDataFile& data = cursor_.table().files().Data();
  const TDataEngine& engine = cursor_.directory().engine();
  // The values are marked written only once every one is: a failure part-way fails the change,
  // and the open values must still describe the chains the stored records name.
  std::vector<std::pair<TBlobBuffer*, TBlobReference>> written;
  for (uint16_t number = 1; number <= cursor_.FieldCount(); ++number) {
    const TFieldDefinition& field = *cursor_.FieldDefinition(number);
    if (!IsBlobSlot(field, cursor_.RecordSize()) || !BlobSlotHoldsHandle(record, field)) continue;
    TBlobBuffer& buffer = Resolve(record, field);
    // An insert owns no chain yet; a modify writes over the stored record's own chain, never the
    // one the value was read from, which another user may have rewritten since.
    TBlobReference reference;
    bool write = !buffer.value().empty();
    if (stored) {
      reference = BlobSlotReference(*stored, field);
      if (reference.first_block < 0) Raise(kErrBlobBlockCorrupt);
      write = &buffer == ReplacingValue(number, record, record_number);
    }
    if (write) {
      const int32_t revision = data.IssueNextBlobRevision();
      const TWrittenChain chain =
          WriteBlobValue(BlobFile(), engine, field, reference, revision, buffer.value());
      RequireDone(chain.status, cursor_);
      reference = {.first_block = static_cast<int32_t>(chain.first_block), .revision = revision};
      written.emplace_back(&buffer, reference);
    }
    StoreBlobSlotReference(record, field, reference);
  }
  for (const auto& [buffer, reference] : written) buffer->MarkWritten(reference, record_number);
  FreeBlobBuffers(false);
  return !written.empty();
}

const TBlobBuffer* TCursorBlobs::ReplacingValue(int32_t number, std::span<const uint8_t> record,
                                                uint32_t record_number) const {
  const TBlobBuffer* buffer = Find(record, BlobField(number));
  if (buffer == nullptr) return nullptr;
  return buffer->modified() || buffer->record_number() != record_number ? buffer : nullptr;
}

std::optional<std::vector<std::byte>> TCursorBlobs::RecordValue(
    int32_t number, std::span<const uint8_t> record) const {
  const TFieldDefinition& field = BlobField(number);
  if (!BlobSlotHoldsHandle(record, field)) return StoredValue(number, record);
  const std::span<const std::byte> value = Resolve(record, field).value();
  return std::vector<std::byte>(value.begin(), value.end());
}

std::optional<std::vector<std::byte>> TCursorBlobs::StoredValue(
    int32_t number, std::span<const uint8_t> stored) const {
  const TFieldDefinition& field = BlobField(number);
  const TBlobReference reference = BlobSlotReference(stored, field);
  if (reference.first_block < 0) Raise(kErrBlobBlockCorrupt);
  return LoadLocked(field, reference);
}

TLoadedValue TCursorBlobs::ReadStoredValue(int32_t number, std::span<const uint8_t> stored) const {
  const TFieldDefinition& field = BlobField(number);
  const TBlobReference reference = BlobSlotReference(stored, field);
  if (reference.first_block < 0) Raise(kErrBlobBlockCorrupt);
  if (reference.first_block == 0) return {};
  return LoadBlobValue(BlobFile(), cursor_.directory().engine(), field, reference);
}

std::optional<std::vector<std::byte>> TCursorBlobs::LoadLocked(
    const TFieldDefinition& field, const TBlobReference& reference) const {
  if (reference.first_block == 0) return std::vector<std::byte>{};
  TLoadedValue loaded = LoadBlobValue(BlobFile(), cursor_.directory().engine(), field, reference);
  RequireDone(loaded.status, cursor_);
  if (loaded.status == TChainStatus::csStale) return std::nullopt;
  return std::move(loaded.value);
}

void TCursorBlobs::TakeStoredReferences(std::span<uint8_t> work,
                                        std::span<const uint8_t> stored) const {
  for (uint16_t number = 1; number <= cursor_.FieldCount(); ++number) {
    const TFieldDefinition& field = *cursor_.FieldDefinition(number);
    if (!IsBlobSlot(field, cursor_.RecordSize()) || Find(work, field) != nullptr) continue;
    // The slot is the indicator followed by the reference.
    std::copy_n(stored.begin() + field.offset, field.stored_size + 1, work.begin() + field.offset);
  }
}

bool TCursorBlobs::FreeRecordValues(std::span<const uint8_t> record) {
  TDataFile& data = cursor_.table().files().Data();
  bool freed = false;
  for (uint16_t number = 1; number <= cursor_.FieldCount(); ++number) {
    const TFieldDefinition& field = *cursor_.FieldDefinition(number);
    if (!IsBlobSlot(field, cursor_.RecordSize())) continue;
    const TBlobReference reference = BlobSlotReference(record, field);
    if (reference.first_block == 0) continue;
    // A chain of another revision is not this record's: it is left to its owner.
    const TChainStatus status = FreeBlobChain(BlobFile(), reference, data.IssueNextBlobRevision());
    RequireDone(status, cursor_);
    freed |= status == TChainStatus::csDone;
  }
  return freed;
}

}  // namespace veltra
