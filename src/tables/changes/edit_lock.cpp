// Record locking for changes and edits: the write and record locks a change holds, the editing
// protocol of GetCurrentRecord with lock, and CancelEdit.
//
// Pessimistic protocol (the session's LockProtocol 0): reading a record for editing locks it, and
// the lock stays until ModifyRecord (with unlock-after) or CancelEdit; another session's edit of
// the record then waits its lock retries and fails with 10258. Optimistic protocol (1): reading
// takes no lock; ModifyRecord checks under the write lock that the record is still the one read
// (its hash and status) and fails with 8708 otherwise. Both compare the caller's copy with the
// stored record when reading, so a stale copy fails at once.
//
// No lock is taken on an exclusive table or one without a lock entry; an exclusive cursor does
// not compare record versions either (nobody else can change the table).
#include <algorithm>

#include "core/engine_error.h"
#include "core/first_error.h"
#include "storage/data/record_layout.h"
#include "tables/changes/record_change.h"
#include "tables/cursor/cursor_operation.h"
#include "tables/sessions/data_directory.h"
#include "tables/sessions/data_session.h"
#include "tables/table/data_table.h"

namespace veltra {

// ---- A change's locks ---------------------------------------------------------------------------

void TRecordChange::TakeWriteLock(bool refind) {
  if (!cursor_.SkipsChangeDetection()) {
    const bool changed = cursor_.table().locks().WriteLock();
    write_locked_ = true;
    if (changed || cursor_.seen_ != cursor_.TableCounters()) cursor_.resync_pending_ = true;
  }
  if (refind && cursor_.resync_pending_) cursor_.Repeating([] {});
}

uint32_t TRecordChange::TakeWriteLockOnCurrent() {
  const uint32_t number = cursor_.record_;
  const bool on_record = number != 0 && !(cursor_.bof_ && cursor_.eof_);
  TakeWriteLock();
  if (!on_record) RaiseEngineError(kErrNoCurrentRecord, Context());
  // Catching up with another writer re-finds the record by its number or key: standing anywhere
  // else now, the record went or moved, and a neighbour must not be changed in its place (two
  // records of equal values carry one hash).
  if (cursor_.record_ != number || (cursor_.bof_ && cursor_.eof_)) {
    RaiseEngineError(kErrRecordChanged, Context());
  }
  return number;
}

void TRecordChange::SettleCursor(bool reposition) {
  if (reposition) {
    cursor_.Resynchronise();
  } else if (cursor_.index_ != kNaturalOrder) {
    cursor_.resync_pending_ = true;
  }
}

void TRecordChange::LockRecord(uint32_t number) {
  if (cursor_.SkipsChangeDetection() || number == cursor_.edit_lock_) return;
  // Under the write lock the headers are current: a "changed" answer cannot arise.
  (void)cursor_.table().locks().LockRecord(number);
  record_locked_ = number;
}

void TRecordChange::ReleaseLocks() {
  TTableLockState& locks = cursor_.table().locks();
  FirstError release;
  if (record_locked_ != 0) {
    release.Run([&] { locks.UnlockRecord(std::exchange(record_locked_, 0)); });
  }
  if (write_locked_) {
    write_locked_ = false;
    release.Run([&] { locks.WriteUnlock(); });
  }
  release.Rethrow();
}

void TRecordChange::RequireUnchanged(std::span<const uint8_t> stored,
                                     std::optional<crypto::TDigest> expected) const {
  // A deleted slot is never changed again, also on an exclusive table (another cursor of the
  // session may have deleted it): its link word belongs to the free-slot chain.
  if (IsDeletedRecord(stored) || (expected && !Exclusive() && RecordHashOf(stored) != *expected)) {
    RaiseEngineError(kErrRecordChanged, Context());
  }
}

// ---- Editing ------------------------------------------------------------------------------------

void TDataCursor::ReleaseEditLock() {
  const uint32_t record = std::exchange(edit_lock_, 0);
  if (record == 0 || table_ == nullptr) return;
  // A table lock taken since covers the record: the record's own lock is gone then.
  if (table_->locks().HoldsRecord(record)) table_->locks().UnlockRecord(record);
}

void TDataCursor::ReleaseEditLockQuietly() noexcept {
  try {
    ReleaseEditLock();
  } catch (...) {
    // The table's close releases what is left.
  }
}

int TDataCursor::GetCurrentRecordLocked(std::span<uint8_t> record) {
  if (read_only_) RaiseEngineError(kErrAccessDenied, table_->locks().ErrorContext());
  return InOperation([&] {
    const uint32_t wanted = record_;
    if (wanted == 0 || bof_ || eof_) return CurrentResult(record);
    const bool pessimistic = directory_.session().LockProtocol() == TLockProtocol::lpPessimistic;
    bool locked_now = false;
    if (pessimistic && !SkipsChangeDetection() && edit_lock_ != wanted) {
      ReleaseEditLockQuietly();
      if (table_->locks().LockRecord(wanted)) Resynchronise();
      edit_lock_ = wanted;
      locked_now = true;
    }
    // The record as stored now; one that went is replaced by its neighbour, which is no match.
    const int result = CurrentResult(scratch_);
    const bool stale = result != 0 || record_ != wanted ||
                       (!table_->Exclusive() && (record.size() != current_.size() ||
                                                 RecordHashOf(record) != RecordHashOf(current_)));
    if (stale) {
      if (locked_now) ReleaseEditLockQuietly();
      std::fill(before_image_.begin(), before_image_.end(), uint8_t{0});
      editing_ = false;
      RaiseEngineError(kErrRecordChanged, table_->locks().ErrorContext());
    }
    before_image_ = current_;
    editing_ = true;
    std::copy(current_.begin(), current_.end(), record.begin());
    return 0;
  });
}

void TDataCursor::CancelEdit() {
  if (read_only_) RaiseEngineError(kErrAccessDenied, table_->locks().ErrorContext());
  std::fill(before_image_.begin(), before_image_.end(), uint8_t{0});
  editing_ = false;
  ReleaseEditLock();
}

}  // namespace veltra
