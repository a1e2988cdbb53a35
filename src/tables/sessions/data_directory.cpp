/*
 * Keeps one registry of table objects per session and database directory, sorted by a trimmed,
 * upper-cased key, so that FindTable's binary search gives either the held object or the slot
 * where OpenTable inserts a new one. OpenTable and CloseTable count uses, and MayFree decides when
 * an object leaves the registry. StartTransaction, Commit and Rollback walk either every held
 * table or the restricted list kept in transaction_tables_. Every path that fails after a start
 * undoes it through FirstError, which runs each step and rethrows the first failure. The
 * destructor rolls back, force-closes and frees everything.
 */
#include "tables/sessions/data_directory.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "core/data_engine.h"
#include "core/engine_error.h"
#include "core/file_registry.h"
#include "core/first_error.h"
#include "core/temp_file_name.h"
#include "platform/ascii_text.h"
#include "platform/directory.h"
#include "tables/sessions/data_session.h"
#include "tables/sessions/directory_path.h"

namespace veltra {
namespace {

// An empty suffix never matches, so an engine with an empty extension strips nothing from a name.
bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  return !suffix.empty() && text.size() >= suffix.size() &&
         platform::EqualsIgnoringAsciiCase(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace

TDataDirectory::TDataDirectory(TDataSession& session, std::string_view name, std::string path,
                               bool in_memory, bool keep_tables_open,
                               const TDirectoryLockOptions& lock_options)
    : session_(session),
      name_(name.substr(0, kMaxDatabaseNameLength)),
      path_(std::move(path)),
      in_memory_(in_memory),
      keep_tables_open_(keep_tables_open) {
  // Built in the body, after name_ and path_ are set, because DisplayName reads both.
  locks_ = std::make_unique<TDataDirectoryLocks>(session_.engine(), path_, in_memory_,
                                                 DisplayName(), lock_options);
  locks_->OpenLockFile();
}

// Rollback runs first so that each table's transaction is undone before the table is force-closed
// with discard.
TDataDirectory::~TDataDirectory() {
  try {
    Rollback();
  } catch (...) {
    // The tables are closed with discard below; nothing of the transaction is written.
  }
  for (THeldTable& held : tables_) {
    try {
      held.table->ForceClose(true);
    } catch (...) {
      // The object is freed whatever its files answer.
    }
  }
  // The raw pointers in transaction_tables_ are dropped before tables_ frees the objects they
  // point to; the lock object goes last.
  transaction_tables_.clear();
  tables_.clear();
  locks_.reset();
}

TDataEngine& TDataDirectory::engine() const { return session_.engine(); }

std::string TDataDirectory::DisplayName() const {
  // Path "/data/db/" gives "/data/db"; a path of just the separator is kept whole, because of the
  // size check.
  if (path_.empty()) return name_;
  if (path_.size() > 1 && path_.back() == kPathSeparator) {
    return path_.substr(0, path_.size() - 1);
  }
  return path_;
}

// ---- Table registry -------------------------------------------------------------------------

std::string TDataDirectory::KeyOf(std::string_view name) {
  // "  Orders\t" gives the key "ORDERS".
  std::string key(platform::Trim(name, platform::IsControlOrSpace));
  std::transform(key.begin(), key.end(), key.begin(), platform::AsciiUpper);
  return key;
}

TDataDirectory::TFoundTable TDataDirectory::FindTable(std::string_view name) const {
  const std::string key = KeyOf(name);
  // Relies on tables_ staying sorted by key; every insertion uses the position this search
  // returns.
  const auto at = std::lower_bound(
      tables_.begin(), tables_.end(), key,
      [](const THeldTable& held, const std::string& wanted) { return held.key < wanted; });
  return {.found = at != tables_.end() && at->key == key,
          .position = static_cast<size_t>(at - tables_.begin())};
}

TDirectoryTable* TDataDirectory::HeldTable(std::string_view name) const {
  const TFoundTable found = FindTable(name);
  return found.found ? tables_[found.position].table.get() : nullptr;
}

size_t TDataDirectory::PositionOf(const TDirectoryTable& table) const {
  for (size_t i = 0; i < tables_.size(); ++i) {
    if (tables_[i].table.get() == &table) return i;
  }
  return tables_.size();
}

TDirectoryTable& TDataDirectory::OpenTable(const TTableOpenRequest& request, bool result_table) {
  // Only an unrestricted transaction pulls in tables opened later; result tables never join it.
  const bool join = in_transaction_ && !restricted_ && !result_table;
  const TFoundTable found = FindTable(request.name);
  if (found.found) {
    TDirectoryTable& table = *tables_[found.position].table;
    // A no_open_count request only finds or makes the object and leaves its open count alone.
    if (request.no_open_count) return table;
    if (table.IsOpen() && (request.exclusive || table.Exclusive())) {
      RaiseEngineError(kErrAccessDenied, {.table = request.display_name});
    }
    table.Open(request);
    // A table already in the transaction is not started twice.
    if (join && !table.InTransaction()) {
      try {
        table.StartTransaction();
      } catch (...) {
        table.Close();  // undoes the open above: the table is left as it was
        throw;
      }
    }
    return table;
  }

  TTableFactory* factory = session_.TableFactory();
  if (factory == nullptr) RaiseEngineError(kErrTableNotFound, {.table = request.display_name});
  std::unique_ptr<TDirectoryTable> made = factory->MakeTable(*this, request);
  // When Open throws, `made` is still owned here and is freed without ever being registered.
  made->Open(request);
  if (join) made->StartTransaction();
  TDirectoryTable& table = *made;
  // Inserting at the lower_bound position keeps tables_ sorted, so later FindTable calls stay
  // correct.
  tables_.insert(tables_.begin() + static_cast<std::ptrdiff_t>(found.position),
                 THeldTable{.key = KeyOf(request.name), .table = std::move(made)});
  return table;
}

// Kept tables that were opened exclusively are still freed, so an exclusive hold does not outlive
// its last use.
bool TDataDirectory::MayFree(const TDirectoryTable& table) const {
  if (table.IsOpen() || table.InTransaction()) return false;
  return !keep_tables_open_ || table.Exclusive();
}

void TDataDirectory::CloseTable(TDirectoryTable& table, bool discard, bool force) {
  const size_t position = PositionOf(table);
  if (position == tables_.size()) {
    RaiseEngineError(kErrTableNotFound, {.table = table.TableName()});
  }
  // A forced close frees the object as soon as ForceClose leaves it closed; a plain close frees it
  // only when MayFree allows.
  if (force) {
    table.ForceClose(discard);
    if (table.IsOpen()) return;
  } else {
    table.Close();
    if (!MayFree(table)) return;
  }
  tables_.erase(tables_.begin() + static_cast<std::ptrdiff_t>(position));
}

std::string TDataDirectory::WithDataExtension(std::string_view name, bool temporary) const {
  const TDataEngine& core = engine();
  std::string_view base = platform::Trim(name, platform::IsControlOrSpace);
  // At most one extension is stripped, whichever matches first, and the requested one is appended,
  // so a name given with the temporary extension but asked for as data ends in the data extension.
  for (const std::string& extension : {core.TableDataExtension(), core.TableDataTempExtension()}) {
    if (EndsWithIgnoringCase(base, extension)) {
      base.remove_suffix(extension.size());
      break;
    }
  }
  std::string result(base);
  result += temporary ? core.TableDataTempExtension() : core.TableDataExtension();
  return result;
}

bool TDataDirectory::TableExists(std::string_view name, bool only_registered,
                                 bool temporary) const {
  const std::string file_name = WithDataExtension(name, temporary);
  // A held table counts as existing even if its file is not on disk yet.
  if (FindTable(file_name).found) return true;
  if (only_registered) return false;
  TFileRegistry& registry = engine().FileRegistry();
  if (registry.Exists(path_ + file_name, in_memory_)) return true;
  if (in_memory_) return false;
  // An empty path means the current directory.
  return platform::ResolveName(path_.empty() ? std::string(".") : path_, file_name).ok();
}

std::vector<std::string> TDataDirectory::ListTables() const {
  const std::string pattern = path_ + "*" + engine().TableDataExtension();
  FileResult<std::vector<std::string>> list =
      engine().FileRegistry().List(in_memory_, pattern, false);
  if (!list.ok()) RaiseEngineError(list.failure(), {.table = DisplayName()});
  return std::move(*list);
}

std::string TDataDirectory::UniqueTableName() const {
  // The predicate asks about temporary names, so held temporary tables and existing temporary
  // files are both skipped.
  return FirstFreeTempName(
      path_, TempThreadDigits(), engine().TableDataTempExtension(), in_memory_,
      [this](const std::string& name) { return TableExists(name, false, true); });
}

// ---- Transactions ---------------------------------------------------------------------------

std::string TDataDirectory::TransactionNameOf(std::string_view name) const {
  std::string_view base = platform::Trim(name, platform::IsControlOrSpace);
  const std::string& extension = engine().TableDataExtension();
  if (EndsWithIgnoringCase(base, extension)) base.remove_suffix(extension.size());
  // The name is cut to kMaxTransactionTableNameLength before it is upper-cased, so two names that
  // differ only after that length count as the same table.
  return KeyOf(base.substr(0, kMaxTransactionTableNameLength));
}

void TDataDirectory::StartTransaction(std::span<const std::string> tables) {
  if (in_transaction_) return;
  // Both checks raise before any state changes, and in_transaction_ is set only after a start
  // succeeds, so a failed start leaves no transaction running.
  locks_->LookForLockFile();
  locks_->CheckChangesAllowed();
  if (tables.empty()) {
    StartUnrestricted();
  } else {
    StartRestricted(tables);
  }
  in_transaction_ = true;
}

void TDataDirectory::StartRestricted(std::span<const std::string> tables) {
  // Listed tables the directory does not hold yet are opened for the transaction; a failure
  // frees them again, so the directory is left as it was.
  std::vector<TDirectoryTable*> opened;
  // Started tables are rolled back newest first, then only those objects opened here that no
  // cursor or transaction still uses are force-closed and removed.
  auto undo = [&](const std::vector<TDirectoryTable*>& started) {
    FirstError cleanup;
    for (auto it = started.rbegin(); it != started.rend(); ++it) {
      TDirectoryTable* table = *it;
      cleanup.Run([table] { table->RollbackTransaction(); });
    }
    for (TDirectoryTable* table : opened) {
      if (!MayFree(*table)) continue;
      cleanup.Run([table] { table->ForceClose(true); });
      tables_.erase(tables_.begin() + static_cast<std::ptrdiff_t>(PositionOf(*table)));
    }
  };

  std::vector<std::string> wanted;
  // The wanted names are worked out before any open, so the member scan below compares each held
  // table in the same normalised form.
  for (const std::string& name : tables) wanted.push_back(TransactionNameOf(name));

  try {
    for (const std::string& name : tables) {
      const std::string file_name = WithDataExtension(name, false);
      if (FindTable(file_name).found) continue;
      // Opened as a result table with no_open_count, so the object is registered without an open
      // count and without joining any transaction.
      TDirectoryTable& table =
          OpenTable({.name = file_name,
                     .display_name = std::string(platform::Trim(name, platform::IsControlOrSpace)),
                     .no_open_count = true},
                    true);
      opened.push_back(&table);
    }
  } catch (...) {
    undo({});
    throw;
  }

  // Members are every held table whose normalised name was listed, including tables held before
  // this call.
  std::vector<TDirectoryTable*> members;
  for (const THeldTable& held : tables_) {
    const std::string name = TransactionNameOf(held.table->TableName());
    if (std::find(wanted.begin(), wanted.end(), name) != wanted.end()) {
      members.push_back(held.table.get());
    }
  }
  // Ascending table id, those without a lock entry (id 0) first: the engine's lock order.
  std::stable_sort(members.begin(), members.end(),
                   [](const TDirectoryTable* a, const TDirectoryTable* b) {
                     return a->LockTableId() < b->LockTableId();
                   });

  std::vector<TDirectoryTable*> started;
  try {
    for (TDirectoryTable* table : members) {
      table->StartTransaction();
      started.push_back(table);
    }
  } catch (...) {
    undo(started);
    throw;
  }
  restricted_ = true;
  transaction_tables_ = std::move(members);
}

void TDataDirectory::StartUnrestricted() {
  // The database transaction lock is taken before any table starts; a failure while starting rolls
  // back the started tables and releases it again.
  locks_->LockAllTrans();
  std::vector<TDirectoryTable*> started;
  try {
    for (THeldTable& held : tables_) {
      held.table->StartTransaction();
      started.push_back(held.table.get());
    }
  } catch (...) {
    FirstError cleanup;
    for (auto it = started.rbegin(); it != started.rend(); ++it) {
      TDirectoryTable* table = *it;
      cleanup.Run([table] { table->RollbackTransaction(); });
    }
    cleanup.Run([this] { locks_->UnlockAllTrans(); });
    throw;
  }
  restricted_ = false;
  transaction_tables_.clear();
}

void TDataDirectory::Commit(bool force_flush, bool end_transaction) {
  if (!in_transaction_) return;
  if (restricted_) {
    // A restricted commit stops at the first table that throws, with the transaction still marked
    // running.
    for (auto it = transaction_tables_.rbegin(); it != transaction_tables_.rend(); ++it) {
      (*it)->CommitTransaction(force_flush, end_transaction);
    }
  } else {
    // The write lock is released through FirstError even when a table's commit throws, and only
    // then is the first error rethrown; on that error the transaction lock stays held.
    locks_->LockAllWrite();
    FirstError commit;
    commit.Run([&] {
      for (auto it = tables_.rbegin(); it != tables_.rend(); ++it) {
        it->table->CommitTransaction(force_flush, end_transaction);
      }
    });
    commit.Run([this] { locks_->UnlockAllWrite(); });
    commit.Rethrow();
    if (end_transaction) locks_->UnlockAllTrans();
  }
  // An intermediate commit returns here, keeping the transaction, its locks and every table
  // object.
  if (!end_transaction) return;
  in_transaction_ = false;
  restricted_ = false;
  transaction_tables_.clear();
  FreeUnusedTables();
}

void TDataDirectory::Rollback() {
  if (!in_transaction_) return;
  FirstError rollback;
  if (restricted_) {
    for (auto it = transaction_tables_.rbegin(); it != transaction_tables_.rend(); ++it) {
      TDirectoryTable* table = *it;
      rollback.Run([table] { table->RollbackTransaction(); });
    }
  } else {
    for (auto it = tables_.rbegin(); it != tables_.rend(); ++it) {
      TDirectoryTable* table = it->table.get();
      rollback.Run([table] { table->RollbackTransaction(); });
    }
    if (locks_->holds_all_trans()) rollback.Run([this] { locks_->UnlockAllTrans(); });
  }
  // The state is reset even when a rollback step failed, so a second Rollback call does nothing.
  in_transaction_ = false;
  restricted_ = false;
  transaction_tables_.clear();
  rollback.Run([this] { FreeUnusedTables(); });
  rollback.Rethrow();
}

void TDataDirectory::CommitIfActive() {
  if (in_transaction_) Commit(true);
}

void TDataDirectory::FreeUnusedTables() {
  FirstError cleanup;
  // Walks backwards so that erasing entry i does not shift the entries still to be visited.
  for (size_t i = tables_.size(); i-- > 0;) {
    TDirectoryTable* table = tables_[i].table.get();
    if (!MayFree(*table)) continue;
    cleanup.Run([table] { table->ForceClose(false); });
    tables_.erase(tables_.begin() + static_cast<std::ptrdiff_t>(i));
  }
  cleanup.Rethrow();
}

}  // namespace veltra
