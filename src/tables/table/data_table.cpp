/*
 * Runs the open table's lifecycle over its file set and lock state. OpenTable opens the files once
 * and counts later opens. CloseTable counts them down and closes the files only when no user,
 * transaction or directory setting keeps them. Opening attaches a shared lock entry only for
 * shared tables on writable media, then reads the headers under that entry's read lock.
 * Transactions set in_transaction_ on the table and its lock state together, and commits and
 * rollbacks end through EndTransactionLocks. Cleanup paths collect failures with FirstError, so
 * every step runs and the first failure is rethrown.
 */
#include "tables/table/data_table.h"

#include <exception>
#include <utility>

#include "core/data_engine.h"
#include "core/engine_error.h"
#include "core/first_error.h"
#include "tables/sessions/data_directory.h"
#include "tables/sessions/data_session.h"

namespace veltra {

// What the data file asks of the table: the lock state's answers, and the password.
class TDataTable::DataOwner final : public DataFileOwner {
 public:
  // The nested owner holds only a reference back to the table and forwards each question from the
  // data file to the table's lock state or to CheckPassword; data_owner_ is a member, so it cannot
  // outlive the table.
  explicit DataOwner(TDataTable& table) : table_(table) {}
  TCipherContext& PasswordFor(const crypto::TPasswordCheckValue& check_value) override {
    return table_.CheckPassword(check_value);
  }
  ReadLockOutcome TakeReadLock() override { return table_.locks_.TakeReadLock(); }
  bool InTransaction() const override { return table_.locks_.InTransaction(); }
  bool Exclusive() const override { return table_.locks_.Exclusive(); }
  bool StrictChangeDetection() const override { return table_.locks_.StrictChangeDetection(); }
  bool WrittenSinceOpen() const override { return table_.locks_.WrittenSinceOpen(); }
  void MarkWritten() override { table_.locks_.MarkWritten(); }
  EngineErrorContext ErrorContext() const override { return table_.locks_.ErrorContext(); }

 private:
  TDataTable& table_;
};

// Members are built in declaration order, so display_name_ and lock_settings_ exist before files_
// and locks_ take them; an empty requested display name falls back to the table name, and
// lock_settings_ stays default until OpenFiles fills it.
TDataTable::TDataTable(TDataDirectory& directory, const TTableOpenRequest& request)
    : directory_(directory),
      name_(request.name),
      display_name_(request.display_name.empty() ? request.name : request.display_name),
      database_name_(directory.DisplayName()),
      files_(directory.engine(), directory.path(), directory.in_memory(), request.name,
             display_name_),
      locks_(files_, directory.engine().Limits(), lock_settings_, display_name_, database_name_),
      data_owner_(std::make_unique<DataOwner>(*this)),
      exclusive_(request.exclusive),
      temporary_(request.temporary) {}

TDataTable::~TDataTable() {
  try {
    // Forced and discarding: the count is zeroed and nothing is flushed, but a directory that
    // keeps tables open still keeps an exclusive table open here (see CloseTable).
    CloseTable(true, true);
  } catch (...) {
    // Freed whatever happens; the files close with the file set.
  }
}

int32_t TDataTable::LockTableId() const {
  const TDataTableLocks* entry = locks_.entry();
  // Exclusive tables and tables on read-only media have no lock entry and report 0.
  return entry == nullptr ? 0 : entry->table_id();
}

bool TDataTable::ForceBufferFlush() const { return directory_.session().ForceBufferFlush(); }

// ---- Opening and closing ------------------------------------------------------------------------

void TDataTable::Open(const TTableOpenRequest& request) {
  // An already open table keeps the mode it was opened with; only the first open takes the
  // request's exclusive and temporary flags.
  if (!opened_) {
    exclusive_ = request.exclusive;
    temporary_ = request.temporary;
  }
  OpenTable(request.no_open_count, request.check_headers);
}

void TDataTable::OpenTable(bool no_count, bool check_headers) {
  if (!opened_) {
    try {
      OpenFiles(check_headers);
    } catch (...) {
      try {
        // OpenFiles may fail after opening some files or registering a lock entry; closing with
        // discard releases them without flushing and resets opened_ and the count.
        CloseFiles(true);
      } catch (...) {
        // The open's failure is the one reported.
      }
      throw;
    }
  }
  // Example: two counted opens leave open_count_ at 2, so the first Close only lowers it to 1 and
  // the files stay open.
  if (!no_count) ++open_count_;
}

void TDataTable::OpenFiles(bool check_headers) {
  const TDataSession& session = directory_.session();
  // The session's retry, wait and change-detection settings are read afresh each time the files
  // are opened.
  lock_settings_ = {.retry_count = session.LockRetryCount(),
                    .wait_time = session.LockWaitTime(),
                    .strict_change_detection = session.StrictChangeDetection(),
                    .sleeper = directory_.Locks().options().sleeper};
  opened_ = true;
  const bool index_present = files_.OpenFiles(exclusive_, temporary_, *data_owner_, locks_);
  read_only_media_ = files_.ReadOnlyMedia();
  // Read-only media implies read-only, and a single read-only file makes the whole table
  // read-only.
  read_only_ = read_only_media_ || files_.ReadOnly();
  TDataTableLocks* entry = nullptr;
  // Only shared tables on writable media register in the directory's lock table; the others run
  // with no entry and skip every lock step here and in the transactions.
  if (!exclusive_ && !read_only_media_) {
    entry = &directory_.Locks().RegisterTable(files_.table_name());
  }
  // Attached before RecoverMissingIndex, which finds the entry through locks_.
  locks_.Attach(entry, exclusive_);
  if (!index_present) RecoverMissingIndex();

  // The headers are read under the read lock, which is released on success and on failure alike.
  const bool took_read = entry != nullptr && entry->LockRead();
  try {
    files_.ReadHeaders(check_headers);
  } catch (...) {
    if (took_read) entry->UnlockRead();
    throw;
  }
  if (took_read) entry->UnlockRead();
}

void TDataTable::RecoverMissingIndex() {
  // The write lock keeps every other opener (who reads the headers under the read lock) out
  // while this one looks again and decides; a process that put an index file in place under
  // this lock has left it whole.
  TDataTableLocks* entry = locks_.entry();
  // The comma expression takes the write lock and then yields true; a table with no entry or a
  // read-only one looks again without locking, and took_write stays false.
  const bool took_write = entry != nullptr && !read_only_ && (entry->LockWrite(true), true);
  auto release = [&] {
    if (took_write) entry->UnlockWrite(true);
  };
  try {
    // The index turned up meanwhile: the lock is dropped and the open carries on.
    if (files_.OpenIndexIfPresent(locks_)) {
      release();
      return;
    }
    // The definitions of the lost indexes are in no other file: refuse rather than guess.
    const std::string index_name =
        files_.Names(temporary_ ? TTableFileKind::fkTemporary : TTableFileKind::fkTable).index;
    RaiseEngineError(kErrTableNotFound, {.database = database_name_, .table = index_name});
  } catch (...) {
    try {
      release();
    } catch (...) {
      // The first failure is the one reported.
    }
    throw;
  }
}

void TDataTable::CloseTable(bool discard, bool force) {
  if (!opened_) return;
  if (force) {
    // A forced close drops every user at once.
    open_count_ = 0;
  } else if (open_count_ > 0) {
    --open_count_;
  }
  // An unforced close leaves a table in a transaction open so the transaction can still end; the
  // count has already been lowered.
  if (in_transaction_ && !force) return;
  if (open_count_ > 0) return;
  // A directory that keeps tables open keeps them after the last close too, except on a forced
  // close of a shared table; an exclusive table stays open even when forced.
  if (directory_.keep_tables_open() && !(force && !exclusive_)) return;
  CloseFiles(discard);
}

void TDataTable::CloseFiles(bool discard) {
  FirstError cleanup;
  // Rolled back first, so the open transaction's buffers are discarded rather than flushed below.
  if (in_transaction_) cleanup.Run([&] { RollbackTransaction(); });
  // Only an exclusive, writable table with its index open flushes or discards here; with discard
  // on an ordinary table nothing is written, and the buffers go with the files.
  if (files_.is_open() && files_.index_open() && exclusive_ && !read_only_) {
    if (discard && temporary_) {
      cleanup.Run([&] { files_.DiscardBuffers(false); });
    } else if (!discard) {
      cleanup.Run([&] { FlushTable({.release_cache = true}); });
    }
  }
  cleanup.Run([&] { locks_.ReleaseAll(); });
  cleanup.Run([&] { files_.Close(); });
  // The state is reset even when a step above failed, so the object counts as closed before the
  // first failure is rethrown.
  opened_ = false;
  in_transaction_ = false;
  locks_.SetInTransaction(false);
  open_count_ = 0;
  cleanup.Rethrow();
}

// ---- Creating, deleting, renaming ---------------------------------------------------------------

void TDataTable::CreateTableFiles(TTableCreateSpec spec, std::string_view password) {
  TDataSession& session = directory_.session();
  // With a password, it is added to the session and the session's entry is copied into password_;
  // the spec is then marked encrypted with that copy's check value and cipher, while without one
  // any encryption settings in the spec are cleared.
  if (!password.empty()) {
    session.AddPassword(password);
    password_ = session.FindPassword(password)->SharedCopy();
    spec.properties.encrypted = true;
    spec.properties.check_value = password_->CheckValue();
    spec.cipher = &password_->cipher_state();
  } else {
    spec.properties.encrypted = false;
    spec.properties.check_value = {};
    spec.cipher = nullptr;
  }
  // A new table is always exclusive and ordinary, with no shared lock entry.
  exclusive_ = true;
  temporary_ = false;
  opened_ = true;
  locks_.Attach(nullptr, true);
  try {
    files_.Create(spec, *data_owner_, locks_);
  } catch (...) {
    // The count and read-only flags stay as they were; files_.Create has done its own cleanup.
    opened_ = false;
    throw;
  }
  read_only_ = read_only_media_ = false;
  ++open_count_;
}

void TDataTable::DeleteTableFiles() { files_.DeleteFiles(); }

void TDataTable::RenameTableFiles(std::string_view target_directory, std::string_view new_name,
                                  bool backup) {
  files_.RenameFiles(target_directory, new_name, backup);
}

// ---- Flushing -----------------------------------------------------------------------------------

void TDataTable::FlushTable(const FlushRequest& request) {
  // Nothing is written while closed or before the index is open. Otherwise the namespace-qualified
  // call reaches the free FlushTable, which this member's name would hide, and it works through
  // this object's FlushableTable overrides.
  if (!opened_ || !files_.index_open()) return;
  ::veltra::FlushTable(*this, request);
}

void TDataTable::FlushToDisk() {
  if (!opened_ || read_only_ || ForceBufferFlush()) return;
  files_.FlushToDisk();
}

void TDataTable::EncryptBlock(std::span<uint8_t> area) {
  if (password_) TDataEngine::EncryptBuffer(password_->cipher_state(), area);
}

void TDataTable::DecryptBlock(std::span<uint8_t> area) {
  if (password_) TDataEngine::DecryptBuffer(password_->cipher_state(), area);
}

TCipherContext& TDataTable::CheckPassword(const crypto::TPasswordCheckValue& check_value) {
  // The password already held is tried first, without searching the session.
  if (password_ && password_->MatchesCheckValue(check_value)) return password_->cipher_state();
  TDataSession& session = directory_.session();
  // Example: with kMaxPasswordRequests at 16 the session is searched at requests 0 to 16 and asked
  // for a password after each of the first 16 misses; a refused request ends the loop at once.
  for (int requests = 0;; ++requests) {
    if (const TDataPassword* found = session.FindPasswordByCheck(check_value)) {
      password_ = found->SharedCopy();
      return password_->cipher_state();
    }
    if (requests >= kMaxPasswordRequests || !session.AskForPassword()) break;
  }
  RaiseEngineError(kErrPasswordRequired, locks_.ErrorContext());
}

// ---- Transactions -------------------------------------------------------------------------------

void TDataTable::StartTransaction() {
  if (read_only_ || in_transaction_) return;
  // An exclusive table writes its pending changes first, because a rollback discards every buffer
  // and would otherwise also lose changes made before the transaction.
  if (exclusive_) FlushTable({});
  TDataTableLocks* entry = locks_.entry();
  restricted_ = false;
  if (entry != nullptr) {
    // Under the directory's all-tables transaction lock the table takes no byte of its own, so
    // restricted_ stays false and EndTransactionLocks leaves the directory's locks alone.
    if (entry->owner().holds_all_trans()) {
      // The directory's database transaction lock covers this table's byte.
      entry->MarkHeld(THeldLock::hlTrans, true);
      locks_.ReloadHeaders();
    } else {
      // LockTrans reports whether the byte was newly taken, and only then are the headers
      // reloaded; a failing reload gives the byte back.
      const bool newly = entry->LockTrans();
      restricted_ = true;
      try {
        if (newly) locks_.ReloadHeaders();
      } catch (...) {
        restricted_ = false;
        entry->UnlockTrans();
        throw;
      }
    }
  }
  // Set only once the locks are in place, so a failure above leaves the table outside any
  // transaction.
  in_transaction_ = true;
  locks_.SetInTransaction(true);
}

void TDataTable::EndTransactionLocks(bool write_taken) {
  TDataTableLocks* entry = locks_.entry();
  FirstError cleanup;
  // Only a restricted transaction owns this table's write and transaction locks; write_taken
  // covers a write lock that CommitTransaction has just taken.
  if (entry != nullptr && restricted_) {
    if (write_taken || entry->holds_write()) cleanup.Run([&] { entry->UnlockWrite(false); });
    cleanup.Run([&] { entry->UnlockTrans(); });
  }
  restricted_ = false;
  // Record locks taken during the transaction are released in every case.
  cleanup.Run([&] { locks_.UnlockAllRecords(true); });
  cleanup.Rethrow();
}

void TDataTable::CommitTransaction(bool force_flush, bool end_transaction) {
  if (!in_transaction_) return;
  // The buffered files write through only outside a transaction.
  in_transaction_ = false;
  locks_.SetInTransaction(false);
  TDataTableLocks* entry = locks_.entry();
  FirstError commit;
  bool write_taken = false;
  commit.Run([&] {
    // The write range is held while the changes are written, so no reader can read between the
    // writes of the index or BLOB file and that of the data header. An unrestricted transaction's
    // commit holds the directory's all-tables write lock already.
    if (entry != nullptr && restricted_ && !entry->holds_write()) {
      entry->LockWrite(false);
      write_taken = true;
    }
    // The cache is released only when the transaction ends, and force_flush is passed on as the
    // request's os_flush.
    FlushTable({.release_cache = end_transaction, .os_flush = force_flush});
  });
  // On a final commit in_transaction_ stays false and the locks end even after a failed flush,
  // whose error is the one rethrown.
  if (end_transaction) {
    commit.Run([&] { EndTransactionLocks(write_taken); });
  } else {
    // An intermediate commit: the transaction goes on with its transaction and record locks.
    if (write_taken) commit.Run([&] { entry->UnlockWrite(false); });
    // Restored only after the flush, which had to run outside the transaction.
    in_transaction_ = true;
    locks_.SetInTransaction(true);
  }
  commit.Rethrow();
}

void TDataTable::RollbackTransaction() {
  if (!in_transaction_) return;
  in_transaction_ = false;
  locks_.SetInTransaction(false);
  FirstError rollback;
  rollback.Run([&] {
    // Discarding with a header reload drops the transaction's unwritten changes and rereads the
    // headers from the files.
    if (files_.is_open() && files_.index_open()) files_.DiscardBuffers(true);
  });
  rollback.Run([&] { EndTransactionLocks(false); });
  rollback.Rethrow();
}

}  // namespace veltra
