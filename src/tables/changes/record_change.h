// One record change of a cursor (TRecordChange): the steps that InsertRecord, ModifyRecord and
// DeleteRecord share, in the order they run.
//
//   1. the before event; then, under the table's write lock (resynchronising the cursor when
//      another writer moved the table) and the record's lock:
//   2. the checks of the caller's data: constraints, auto-increment values, RecordIDs, the
//      record hash, the open BLOB values, duplicate keys. Nothing in the table has changed yet.
//   3. BeginWrites, the point of no return; the record, its keys, full-text words and BLOB values
//      are written into the caches, then Publish makes the change visible (the table flush, or
//      for an exclusive table the headers' change counters raised in memory).
//   4. the locks released (record first), then the after event.
//
// A failure anywhere in 2 to 4 releases the locks and raises the error event. A failure after
// the point of no return outside a transaction also drops the table's caches unwritten and reads
// the headers again, so no half-made change is ever written by a later flush (inside a
// transaction the rollback does the same; an exclusive table keeps its unwritten earlier changes
// in the caches and cannot drop them), and cuts off a new record that reached the data file
// before its header did, since an open refuses a data file longer than its header says. The error
// event's Retry runs the change again only before the point of no return; after it a Retry is taken
// as Fail, so a change is never made twice.
//
// Threads: as the cursor, one thread at a time.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <span>

#include "core/engine_hooks.h"
#include "storage/cache/buffered_file.h"
#include "storage/data/record_layout.h"
#include "tables/changes/change_events.h"
#include "tables/cursor/data_cursor.h"

namespace veltra {

class TChangeIndexes;
class TDataFile;

class TRecordChange {
 public:
  // A change of `kind` asked for with the caller's buffer `record` (what the error event gets).
  // kErrAccessDenied (11013) on a read-only cursor. REQUIRES: the cursor is open.
  TRecordChange(TDataCursor& cursor, TErrorEventKind kind, std::span<uint8_t> record);
  TRecordChange(const TRecordChange&) = delete;
  TRecordChange& operator=(const TRecordChange&) = delete;

  // Runs before(), then body() as the change, then after(), repeating from before() while the
  // error event asks for Retry before the point of no return (see the top of the file).
  template <typename Before, typename Body, typename After>
  void Run(Before&& before, Body&& body, After&& after);

  TDataCursor& cursor() { return cursor_; }
  TDataFile& data();
  TChangeIndexes& indexes();
  bool Exclusive() const;

  // ---- Locks (edit_lock.cpp) ---------------------------------------------------------------
  // The table's write lock; the cursor resynchronises when the table moved since it last looked.
  // Without `refind` (an insert, which does not depend on where the cursor stands) the cursor is
  // left to resynchronise at its next use. Nothing is locked for an exclusive table or one
  // without a lock entry.
  void TakeWriteLock(bool refind = true);
  // As TakeWriteLock for a change of the record the cursor stands on, whose number it returns:
  // kErrNoCurrentRecord (8709) when it stands on none, kErrRecordChanged (8708) when the record
  // went or moved while the cursor caught up with another writer.
  uint32_t TakeWriteLockOnCurrent();
  // Where the cursor stands once the change is published: with `reposition` its place is found
  // again now (on the changed record, or the one after a deleted one); otherwise in index order
  // at its next use, since the change may have moved the leaf entries. In natural order its place
  // is its record number, which no change moves: a re-find there would stand on the record after
  // a deleted one, and the next step would pass it.
  void SettleCursor(bool reposition);
  // Locks record `number` unless the running edit holds it.
  void LockRecord(uint32_t number);
  // Releases the record lock this change took, then the write lock.
  void ReleaseLocks();
  // kErrRecordChanged (8708) when `stored` (the record as the data file holds it) is deleted or,
  // unless the table is exclusive, its hash differs from `expected` (the hash of the copy the
  // caller read); without `expected` only the deletion is looked at.
  void RequireUnchanged(std::span<const uint8_t> stored,
                        std::optional<crypto::TDigest> expected) const;

  // ---- Checks (record_checks.cpp) ----------------------------------------------------------
  // NULL auto-increment fields of `record` take the next value; that value when a field took it.
  std::optional<int32_t> AssignAutoIncrements(std::span<uint8_t> record);
  // The first required field that is NULL, value below its minimum or above its maximum.
  void CheckConstraints(std::span<const uint8_t> record);
  // The next RecordID not in use (see record_checks.cpp for the counter's wrap).
  int32_t IssueRecordId();
  // Every unique index: the key of `record` must not be in the index, unless it equals the key
  // of `stored` (the record as it is before an update).
  void CheckDuplicates(std::span<const uint8_t> record,
                       std::optional<std::span<const uint8_t>> stored);
  // Raises the header's last auto-increment value to the values of `record`'s auto-increment
  // fields.
  void RaiseAutoIncrement(std::span<const uint8_t> record);
  // For a RecordID the change issued, the header keeps that ID; else it is raised to the record's.
  void RaiseRecordId(std::span<const uint8_t> record, bool issued);

  // ---- Writing (record_change.cpp) ---------------------------------------------------------
  // The point of no return: from here a failure drops the change's caches and refuses Retry.
  void BeginWrites() { writing_ = true; }
  // The pinned buffer of record `number`.
  BufferPin PinRecord(uint32_t number);
  // Makes the change visible: the table flush with the data header (and the index and BLOB
  // headers as asked), or the counters raised in memory for an exclusive table; the cursor
  // notes the new counters.
  void Publish(bool index_header, bool blob_header);

  // ---- Events (change_events.cpp) ----------------------------------------------------------
  // The trigger hook with `record` as the event's record; nothing without a hook or with the
  // cursor's no-triggers option.
  void RaiseTrigger(TTriggerPoint point, std::span<uint8_t> record);

 private:
  // After a failure: drops the caches past the point of no return, releases the locks, clears
  // the before-image; failures here are not reported (the change's own failure is).
  void Undo() noexcept;
  // Cuts the data file back to the records its header (as reloaded) describes.
  void CutUndescribedRecords();
  TDataAction RaiseErrorEvent(std::exception_ptr error);
  EngineErrorContext Context() const;

  TDataCursor& cursor_;
  TErrorEventKind kind_;
  std::span<uint8_t> record_;
  bool write_locked_ = false;
  uint32_t record_locked_ = 0;
  bool writing_ = false;
};

template <typename Before, typename Body, typename After>
void TRecordChange::Run(Before&& before, Body&& body, After&& after) {
  for (;;) {
    before();
    writing_ = false;
    try {
      body();
    } catch (...) {
      Undo();
      const TDataAction action = RaiseErrorEvent(std::current_exception());
      if (action == TDataAction::daRetry && !writing_) continue;
      if (action == TDataAction::daAbort) throw EAbort();
      throw;
    }
    after();
    return;
  }
}

}  // namespace veltra
