// The open table (TDataTable): one table of one directory object, shared by every cursor of the
// session on that name. It owns the table's file set (its data, index and BLOB files), its lock
// state, and the copy of the password that opened an encrypted table; it counts its opens, and
// it is the table side of the directory's transactions.
//
// Opening reads every header under the table's read lock. An index file found missing is looked
// for again under the table's write lock, which keeps every other opener out: an opener waiting
// there finds the whole file that the lock's holder put in place. When it is still missing the open
// is refused (kErrTableNotFound naming the index file) and nothing is made. The index definitions
// live in the index file alone (the data file keeps only the index page size), so no open can
// know which secondary, unique or full-text indexes are gone; rebuilding a RecordID primary in
// their place would open the table with its unique constraints silently lost.
//
// Commit writes the table's changes while holding the table's write range, the data header last
// (table_flush.h): a reader that sees the data file's new change counter finds every other file
// of the table written, and no reader can read between the writes.
//
// Threads: one thread at a time (the session's); the object takes no locks of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/safe_object.h"
#include "storage/cache/table_flush.h"
#include "tables/sessions/data_password.h"
#include "tables/sessions/directory_table.h"
#include "tables/table/table_file_set.h"
#include "tables/table/table_lock_state.h"

namespace veltra {

class TDataDirectory;

class TDataTable final : public TSafeObject, public TDirectoryTable, private FlushableTable {
 public:
  // A closed table object for `request.name` in `directory`; opens nothing.
  TDataTable(TDataDirectory& directory, const TTableOpenRequest& request);
  // Closes the table by force, discarding what is not written; failures are not reported.
  ~TDataTable() override;

  // ---- TDirectoryTable --------------------------------------------------------------------------
  const std::string& TableName() const override { return name_; }
  void Open(const TTableOpenRequest& request) override;
  void Close() override { CloseTable(false, false); }
  void ForceClose(bool discard) override { CloseTable(discard, true); }
  bool IsOpen() const override { return open_count_ > 0; }
  bool Exclusive() const override { return exclusive_; }
  int32_t LockTableId() const override;
  bool InTransaction() const override { return in_transaction_; }
  void StartTransaction() override;
  void CommitTransaction(bool force_flush, bool end_transaction) override;
  void RollbackTransaction() override;

  // ---- Opening and closing ----------------------------------------------------------------------
  // Opens the files (see the top of the file) unless they are open; unless `no_count` raises the
  // open count. A failure closes the files again and propagates; the count is then unchanged.
  void OpenTable(bool no_count, bool check_headers);
  // Lowers the open count (unless `force`) and closes the files when the last user leaves, the
  // table is in no transaction and the directory does not keep it (a forced close of a shared
  // table closes it whatever the directory keeps).
  void CloseTable(bool discard, bool force);
  int16_t open_count() const { return open_count_; }
  bool opened() const { return opened_; }
  bool read_only() const { return read_only_; }
  bool temporary() const { return temporary_; }
  const std::string& display_name() const { return display_name_; }

  // Creates the files of a new table and leaves it open (exclusively, counted once). With a
  // password the table is encrypted: the password is put into force in the session and its check
  // value stored. Any failure deletes the new files and propagates.
  void CreateTableFiles(TTableCreateSpec spec, std::string_view password = {});
  // REQUIRES for both: the table is closed.
  void DeleteTableFiles();
  void RenameTableFiles(std::string_view target_directory, std::string_view new_name, bool backup);

  // ---- Flushing and caches ----------------------------------------------------------------------
  // Writes the dirty buffers and the headers asked for (table_flush.h). Nothing when closed.
  void FlushTable(const FlushRequest& request);
  void DiscardBuffers(bool reload_headers) { files_.DiscardBuffers(reload_headers); }
  bool ReloadHeaders() { return locks_.ReloadHeaders(); }

  // Asks the operating system to write the table's files to the disk, unless the session forces
  // that after every flush already.
  void FlushToDisk();
  // Encrypts or decrypts `area` (a whole number of 8-byte units; a shorter tail stays as it is)
  // with the table's key; nothing for a plain table.
  void EncryptBlock(std::span<uint8_t> area);
  void DecryptBlock(std::span<uint8_t> area);

  // The cipher of the session's password whose check value is `check_value`; a copy of the
  // password is kept. While none matches the session is asked for more (up to
  // kMaxPasswordRequests times); kErrPasswordRequired (10498) when it gives none.
  TCipherContext& CheckPassword(const crypto::TPasswordCheckValue& check_value);

  TTableFileSet& files() { return files_; }
  TTableLockState& locks() { return locks_; }

 private:
  class DataOwner;

  // FlushableTable.
  bool ReadOnly() const override { return read_only_; }
  bool ForceBufferFlush() const override;
  TableFlushFile& DataFile() override { return files_.DataFlush(); }
  TableFlushFile& IndexFile() override { return files_.IndexFlush(); }
  TableFlushFile* BlobFile() override { return files_.BlobFlush(); }

  void OpenFiles(bool check_headers);
  // The index file was missing: looks again under the write lock, and refuses when it is still
  // missing (see the top of the file).
  void RecoverMissingIndex();
  void CloseFiles(bool discard);
  void EndTransactionLocks(bool write_taken);

  TDataDirectory& directory_;
  std::string name_;
  std::string display_name_;
  std::string database_name_;
  TTableLockSettings lock_settings_;
  TTableFileSet files_;
  TTableLockState locks_;
  std::unique_ptr<DataOwner> data_owner_;
  std::unique_ptr<TDataPassword> password_;

  int16_t open_count_ = 0;
  bool opened_ = false;
  bool exclusive_ = false;
  bool temporary_ = false;
  bool read_only_ = false;
  bool read_only_media_ = false;
  bool in_transaction_ = false;
  bool restricted_ = false;  // the transaction took this table's own transaction byte
};

// Makes TDataTable objects for a session's directories.
class TDataTableFactory final : public TTableFactory {
 public:
  std::unique_ptr<TDirectoryTable> MakeTable(TDataDirectory& directory,
                                             const TTableOpenRequest& request) override {
    return std::make_unique<TDataTable>(directory, request);
  }
};

// How often CheckPassword asks the session for another password before it gives up.
inline constexpr int kMaxPasswordRequests = 16;

}  // namespace veltra
