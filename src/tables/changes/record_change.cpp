// What the record changes share: the cursor's table and indexes, undoing after a failure, pinning
// records and publishing the change.
#include "tables/changes/record_change.h"

#include <algorithm>

#include "core/error_codes.h"
#include "storage/data/data_record.h"
#include "tables/blob/cursor_blobs.h"
#include "tables/changes/change_indexes.h"
#include "tables/cursor/cursor_operation.h"
#include "tables/table/data_table.h"

namespace veltra {

TRecordChange::TRecordChange(TDataCursor& cursor, TErrorEventKind kind, std::span<uint8_t> record)
    : cursor_(cursor), kind_(kind), record_(record) {
  if (cursor.read_only()) RaiseEngineError(kErrAccessDenied, Context());
  if (record.size() != cursor.RecordSize()) {
    RaiseEngineError(kErrDataRecordCorrupt, Context());
  }
}

EngineErrorContext TRecordChange::Context() const { return cursor_.table().locks().ErrorContext(); }

TDataFile& TRecordChange::data() { return cursor_.table().files().Data(); }

TChangeIndexes& TRecordChange::indexes() {
  if (!cursor_.change_indexes_) cursor_.change_indexes_ = std::make_unique<TChangeIndexes>(cursor_);
  return *cursor_.change_indexes_;
}

bool TRecordChange::Exclusive() const { return cursor_.table().Exclusive(); }

BufferPin TRecordChange::PinRecord(uint32_t number) {
  BufferPin pin = data().GetRecord(number);
  // Under the write lock no other writer can have moved the table.
  if (pin.Retry()) RaiseEngineError(kErrTableReadLock, Context());
  return pin;
}

void TRecordChange::Publish(bool index_header, bool blob_header) {
  TDataTable& table = cursor_.table();
  if (Exclusive()) {
    // Nobody else can look: the buffers reach the files when the cache needs room, at a flush or
    // when the table closes. The counters still move for the session's other cursors.
    TTableFileSet& files = table.files();
    files.DataFlush().MarkHeaderChanged();
    if (index_header) files.IndexFlush().MarkHeaderChanged();
    if (blob_header && files.BlobFlush() != nullptr) files.BlobFlush()->MarkHeaderChanged();
  } else {
    table.FlushTable(
        {.data_header = true, .blob_header = blob_header, .index_header = index_header});
  }
  cursor_.seen_ = cursor_.TableCounters();
}

void TRecordChange::CutUndescribedRecords() {
  // A new slot's record may have reached the file before the data header failed to: an open
  // refuses a data file longer than its header describes, so the record goes.
  TTableFileSet& files = cursor_.table().files();
  const TDataFile& file = files.Data();
  const uint64_t described =
      file.HeaderSize() + uint64_t{file.PhysicalRecordCount()} * file.RecordSize();
  TEngineFile& handle = files.DataEngineFile();
  if (handle.Size() > described) handle.SetEnd(described);
}

void TRecordChange::Undo() noexcept {
  TDataTable& table = cursor_.table();
  if (writing_ && !table.InTransaction() && !Exclusive()) {
    try {
      // Every earlier change was flushed when it ended: what the caches hold unwritten is this
      // change's alone.
      table.DiscardBuffers(true);
      CutUndescribedRecords();
    } catch (...) {
      // The change's own failure is the one reported; the caches are gone either way.
    }
    cursor_.resync_pending_ = true;
  }
  try {
    ReleaseLocks();
  } catch (...) {
    // As above.
  }
  if (kind_ != TErrorEventKind::ekInsert) cursor_.ReleaseEditLockQuietly();
  // The temporary values go as a stored change would free them: among them the copies an insert
  // loaded, whose handles only the change's own work record holds.
  cursor_.Blobs().FreeBlobBuffers(false);
  std::fill(cursor_.before_image_.begin(), cursor_.before_image_.end(), uint8_t{0});
  cursor_.editing_ = false;
}

}  // namespace veltra
