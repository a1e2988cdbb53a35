#include "tables/table/table_lock_state.h"

#include <exception>

#include "core/engine_error.h"
#include "core/first_error.h"
#include "core/storage_limits.h"
#include "storage/locks/directory_locks.h"
#include "tables/table/table_file_set.h"

namespace veltra {

TTableLockState::TTableLockState(TTableFileSet& files, const TStorageLimits& limits,
                                 const TTableLockSettings& settings,
                                 const std::string& display_name, const std::string& database_name)
    : files_(files),
      limits_(limits),
      settings_(settings),
      display_name_(display_name),
      database_name_(database_name) {}

void TTableLockState::Raise(uint16_t code) const { RaiseEngineError(code, ErrorContext()); }

void TTableLockState::Attach(TDataTableLocks* entry, bool exclusive) {
  entry_ = entry;
  exclusive_ = exclusive;
  written_ = false;
}

bool TTableLockState::ReloadHeaders() { return files_.ReloadHeaders(); }

// ---- The lock file's locks ----------------------------------------------------------------------

bool TTableLockState::ReadLock() {
  if (entry_ == nullptr || table_locked_) return false;
  if (!entry_->LockRead()) return false;
  try {
    return ReloadHeaders();
  } catch (...) {
    try {
      entry_->UnlockRead();
    } catch (...) {
      // The reload's failure is the one reported.
    }
    throw;
  }
}

void TTableLockState::ReadUnlock() {
  if (entry_ == nullptr || table_locked_) return;
  entry_->UnlockRead();
}

bool TTableLockState::WriteLock() {
  if (entry_ == nullptr || table_locked_) return false;
  const bool held_any = entry_->holds_any();
  entry_->LockWrite(!in_transaction_);
  // Only a lock this call newly took can find the table changed by someone else.
  if (held_any) return false;
  try {
    return ReloadHeaders();
  } catch (...) {
    try {
      entry_->UnlockWrite(!in_transaction_);
    } catch (...) {
      // The reload's failure is the one reported.
    }
    throw;
  }
}

void TTableLockState::WriteUnlock() {
  if (entry_ == nullptr || table_locked_) return;
  entry_->UnlockWrite(!in_transaction_);
}

ReadLockOutcome TTableLockState::TakeReadLock() {
  return ReadLock() ? ReadLockOutcome::roChanged : ReadLockOutcome::roUnchanged;
}

// ---- Byte-range locks on the data file ----------------------------------------------------------

bool TTableLockState::LockByte(uint64_t offset, uint64_t length) {
  return files_.DataEngineFile().LockRange(offset, length);
}

bool TTableLockState::UnlockByte(uint64_t offset, uint64_t length) {
  return files_.DataEngineFile().UnlockRange(offset, length);
}

bool TTableLockState::LockRecord(uint32_t record) {
  if (table_locked_ || table_lock_deferred_) return false;
  if (record == 0 || record > limits_.MaxTableRecords || record_locks_.contains(record)) {
    Raise(kErrRecordLock);
  }
  bool changed = false;
  if (!deferred_record_locks_.contains(record)) {
    const uint64_t offset = limits_.RecordLockOffset(record);
    const bool locked = Retry([&] {
      // The read lock is taken for each attempt so that a change by the holder of the record is
      // seen; one this attempt newly took is given back when the byte is busy.
      const bool newly_read = entry_ != nullptr && !entry_->holds_any();
      if (!settings_.strict_change_detection) changed |= ReadLock();
      if (LockByte(offset, 1)) return true;
      if (newly_read) ReadUnlock();
      return false;
    });
    if (!locked) Raise(kErrRecordLock);
  }
  record_locks_.insert(record);
  deferred_record_locks_.erase(record);
  return changed;
}

void TTableLockState::UnlockRecord(uint32_t record) {
  // The table lock covers every record: what was locked under it has no byte of its own. This is
  // tested before the bitmaps, which hold nothing under the table lock.
  if (table_locked_ || table_lock_deferred_) return;
  if (record == 0 ||
      (!record_locks_.contains(record) && !deferred_record_locks_.contains(record))) {
    Raise(kErrTableUnlock);
  }
  if (in_transaction_) {
    record_locks_.erase(record);
    deferred_record_locks_.insert(record);
    return;
  }
  if (!UnlockByte(limits_.RecordLockOffset(record), 1)) Raise(kErrTableUnlock);
  record_locks_.erase(record);
  deferred_record_locks_.erase(record);
}

bool TTableLockState::ReleaseTableRange() {
  return UnlockByte(limits_.RecordLockBase, limits_.MaxTableRecords);
}

void TTableLockState::UnlockAllRecords(bool at_transaction_end) {
  bool refused = false;
  auto release = [&](std::set<uint32_t>& records) {
    for (auto it = records.begin(); it != records.end();) {
      if (UnlockByte(limits_.RecordLockOffset(*it), 1)) {
        it = records.erase(it);
      } else {
        refused = true;
        ++it;
      }
    }
  };
  release(deferred_record_locks_);
  if (!at_transaction_end) release(record_locks_);
  // At a transaction's end only a table lock given up inside it goes; otherwise any held one.
  if (at_transaction_end ? table_lock_deferred_ : table_locked_) {
    if (ReleaseTableRange()) {
      table_locked_ = table_lock_deferred_ = false;
    } else {
      refused = true;
    }
  }
  if (refused) Raise(kErrTableUnlock);
}

bool TTableLockState::LockTable() {
  if (table_locked_ && !table_lock_deferred_) Raise(kErrTableLock);
  if (!record_locks_.empty() || !deferred_record_locks_.empty()) Raise(kErrTableLock);
  bool changed = false;
  if (!table_lock_deferred_) {
    if (!Retry([&] { return LockByte(limits_.RecordLockBase, limits_.MaxTableRecords); })) {
      Raise(kErrTableLock);
    }
    if (entry_ == nullptr || !entry_->holds_any()) changed = ReloadHeaders();
  }
  table_locked_ = true;
  table_lock_deferred_ = false;
  return changed;
}

void TTableLockState::UnlockTable() {
  if (!table_locked_) Raise(kErrTableUnlock);
  if (in_transaction_) {
    table_lock_deferred_ = true;
    return;
  }
  if (!ReleaseTableRange()) Raise(kErrTableUnlock);
  table_locked_ = table_lock_deferred_ = false;
}

bool TTableLockState::LockSemaphore(uint32_t semaphore) {
  if (semaphore == 0 || semaphore > limits_.SemaphoreLimit) return false;
  if (semaphores_.contains(semaphore)) return false;
  const uint64_t offset = limits_.SemaphoreLockOffset(semaphore);
  if (!Retry([&] { return LockByte(offset, 1); })) return false;
  semaphores_.insert(semaphore);
  return true;
}

bool TTableLockState::UnlockSemaphore(uint32_t semaphore) {
  if (!semaphores_.contains(semaphore)) return false;
  if (!UnlockByte(limits_.SemaphoreLockOffset(semaphore), 1)) return false;
  semaphores_.erase(semaphore);
  return true;
}

void TTableLockState::ReleaseAll() {
  FirstError cleanup;
  if (files_.is_open()) {
    in_transaction_ = false;
    cleanup.Run([&] { UnlockAllRecords(false); });
    for (auto it = semaphores_.begin(); it != semaphores_.end();) {
      UnlockByte(limits_.SemaphoreLockOffset(*it), 1);
      it = semaphores_.erase(it);
    }
  }
  record_locks_.clear();
  deferred_record_locks_.clear();
  semaphores_.clear();
  table_locked_ = table_lock_deferred_ = false;
  if (entry_ != nullptr) {
    cleanup.Run([&] { entry_->UnlockRead(); });
    // The transaction byte goes with the write lock unless the directory's database transaction
    // lock covers it.
    if (entry_->holds_write()) {
      cleanup.Run([&] { entry_->UnlockWrite(!entry_->owner().holds_all_trans()); });
    }
  }
  entry_ = nullptr;
  cleanup.Rethrow();
}

}  // namespace veltra
