// What a record change asks of the cursor's open BLOB values: the check before anything is
// written, writing the changed values when the record is stored, the stale-reference guard of a
// modify, and freeing the chains of a deleted record.
#include <algorithm>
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

bool TCursorBlobs::StoreOpenValues(std::span<uint8_t> record, uint32_t record_number) {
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
    TBlobReference reference = buffer.stored();
    if (buffer.modified()) {
      reference.revision = data.IssueNextBlobRevision();
      const TWrittenChain chain = WriteBlobValue(BlobFile(), engine, field, buffer.stored(),
                                                 reference.revision, buffer.value());
      RequireDone(chain.status, cursor_);
      reference.first_block = static_cast<int32_t>(chain.first_block);
      written.emplace_back(&buffer, reference);
    }
    StoreBlobSlotReference(record, field, reference);
  }
  for (const auto& [buffer, reference] : written) buffer->MarkWritten(reference, record_number);
  FreeBlobBuffers(false);
  return !written.empty();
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
