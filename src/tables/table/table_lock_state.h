// The lock state of one open table: what this table object holds of the table's locks, and the
// answers its buffered files ask for (BufferedFileOwner).
//
// Two kinds of locks. The table's read, write and transaction locks live in the directory's lock
// file, through the table's lock entry (storage/locks/table_locks.h); a table opened exclusively,
// or on read-only media, has no entry and takes none of them. Record, whole-table and semaphore
// locks are byte-range locks on the table's data file, far beyond any real file size:
//
//   record n (1..MaxTableRecords)     the byte RecordLockTop - n
//   the whole table                   MaxTableRecords bytes from RecordLockBase
//   semaphore s (1..SemaphoreLimit)   the byte RecordLockBase - s
//
// so a table lock and any record lock exclude each other across processes and sessions.
//
// Whenever a lock is newly taken, the data file's change counter is looked at again
// (ReloadHeaders): it stands for the whole table, so when it moved every file's header is read
// again and every cache dropped. Inside a transaction record and table unlocks are deferred: the
// bytes stay locked until the transaction ends (UnlockAllRecords at its end).
//
// Threads: as the open table, one thread at a time.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "storage/cache/buffered_file.h"
#include "storage/locks/lock_retry.h"
#include "storage/locks/table_locks.h"

namespace veltra {

class TTableFileSet;
struct TStorageLimits;

// The session's lock settings as the table uses them.
struct TTableLockSettings {
  uint8_t retry_count = 15;  // attempts after the first
  uint16_t wait_time = 100;  // milliseconds between attempts
  bool strict_change_detection = false;
  TLockSleeper sleeper;  // empty: the platform's sleep
};

class TTableLockState final : public BufferedFileOwner {
 public:
  // REQUIRES: every argument outlives the object.
  TTableLockState(TTableFileSet& files, const TStorageLimits& limits,
                  const TTableLockSettings& settings, const std::string& display_name,
                  const std::string& database_name);
  TTableLockState(const TTableLockState&) = delete;
  TTableLockState& operator=(const TTableLockState&) = delete;

  // At open: the table's lock entry (null: exclusive or read-only media) and exclusive flag.
  void Attach(TDataTableLocks* entry, bool exclusive);
  // At close: releases every record, table and semaphore lock and the read and write locks,
  // trying each even when one fails; the first failure propagates. Forgets the entry.
  void ReleaseAll();
  TDataTableLocks* entry() const { return entry_; }

  // ---- Headers --------------------------------------------------------------------------------
  // Re-reads the data header; when its change counter moved, every header is read again and every
  // cache dropped. Whether it moved.
  bool ReloadHeaders();

  // ---- The lock file's locks --------------------------------------------------------------------
  // False at once without an entry or while this object holds the table lock; otherwise the
  // table read lock, reloading the headers when it was newly taken: whether they changed.
  // Raises kErrTableReadLock (10225) when the retries run out.
  bool ReadLock();
  void ReadUnlock();
  // As ReadLock with the write lock (outside a transaction the transaction byte with it). Raises
  // kErrTableWriteLock (10227).
  bool WriteLock();
  void WriteUnlock();

  // ---- Record, table and semaphore locks --------------------------------------------------------
  // Locks record `record`: false at once under the table lock; kErrRecordLock (10258) for record
  // 0, a record this object holds, or when the retries run out. Whether the headers changed.
  bool LockRecord(uint32_t record);
  // Unlocks record `record`; nothing under a held or deferred table lock; inside a transaction
  // the byte stays locked until its end. kErrTableUnlock (10242) for record 0, a record not
  // held, or when the system refuses.
  void UnlockRecord(uint32_t record);
  // Releases every record lock (at a transaction's end: every deferred one), then a held (or
  // deferred) table lock. kErrTableUnlock (10242) when the system refuses.
  void UnlockAllRecords(bool at_transaction_end);
  // Locks the whole table: kErrTableLock (10241) while it or any record lock is held, or when
  // the retries run out. Whether the headers changed.
  bool LockTable();
  // kErrTableUnlock (10242) when no table lock is held; deferred inside a transaction.
  void UnlockTable();
  // Application locks 1..SemaphoreLimit: false outside the range or when the retries run out.
  bool LockSemaphore(uint32_t semaphore);
  bool UnlockSemaphore(uint32_t semaphore);

  bool table_locked() const { return table_locked_; }
  bool table_lock_deferred() const { return table_lock_deferred_; }
  bool HoldsRecord(uint32_t record) const { return record_locks_.contains(record); }
  bool DefersRecord(uint32_t record) const { return deferred_record_locks_.contains(record); }

  // ---- Transactions ---------------------------------------------------------------------------
  void SetInTransaction(bool in_transaction) { in_transaction_ = in_transaction; }
  // Opened, created or written by this process since open.
  void ClearWritten() { written_ = false; }

  // ---- BufferedFileOwner ------------------------------------------------------------------------
  ReadLockOutcome TakeReadLock() override;
  bool InTransaction() const override { return in_transaction_; }
  bool Exclusive() const override { return exclusive_; }
  bool StrictChangeDetection() const override { return settings_.strict_change_detection; }
  bool WrittenSinceOpen() const override { return written_; }
  void MarkWritten() override { written_ = true; }
  EngineErrorContext ErrorContext() const override {
    return {.database = database_name_, .table = display_name_};
  }

 private:
  // Tries `attempt` up to retry count + 1 times, sleeping the wait time between attempts.
  template <typename Attempt>
  bool Retry(Attempt&& attempt) {
    return RetryLock({.WaitTime = settings_.wait_time, .RetryCount = settings_.retry_count},
                     settings_.sleeper, attempt);
  }
  bool LockByte(uint64_t offset, uint64_t length);
  bool UnlockByte(uint64_t offset, uint64_t length);
  bool ReleaseTableRange();
  [[noreturn]] void Raise(uint16_t code) const;

  TTableFileSet& files_;
  const TStorageLimits& limits_;
  const TTableLockSettings& settings_;
  const std::string& display_name_;
  const std::string& database_name_;

  TDataTableLocks* entry_ = nullptr;
  bool exclusive_ = false;
  bool in_transaction_ = false;
  bool written_ = false;
  std::set<uint32_t> record_locks_;
  std::set<uint32_t> deferred_record_locks_;
  bool table_locked_ = false;
  bool table_lock_deferred_ = false;
  std::set<uint32_t> semaphores_;
};

}  // namespace veltra
