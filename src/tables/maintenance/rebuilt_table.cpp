/*
 * Builds a replacement table beside an existing one and then either swaps it in or removes it. The
 * constructor picks the work directory, takes a unique name, deletes the reserved file, creates
 * the table and opens it; any throw runs Discard and rethrows. Callers fill cursor() and then call
 * ReplaceTable, which flushes, closes and swaps the files and marks the object placed. Otherwise
 * the destructor runs Discard, which removes each of the table's files that exists. A private work
 * directory is released by whichever of Discard or ReplaceTable runs.
 */
#include "tables/maintenance/rebuilt_table.h"

#include <algorithm>

#include "core/data_engine.h"
#include "core/engine_error.h"
#include "core/file_registry.h"
#include "tables/maintenance/table_files.h"
#include "tables/maintenance/table_swap.h"
#include "tables/sessions/data_directory.h"
#include "tables/sessions/data_session.h"
#include "tables/table/data_table.h"
#include "tables/table/table_file_set.h"

namespace veltra {

TWorkDirectory AlterWorkDirectory(const TDataDirectory& table_directory) {
  if (table_directory.in_memory() || table_directory.engine().CreateTempTablesInDatabase()) {
    return TWorkDirectory::wdTableDirectory;
  }
  return TWorkDirectory::wdPrivateDirectory;
}

TCloseAtEnd::~TCloseAtEnd() {
  try {
    cursor_.CloseCursor();
  } catch (...) {
    // A failure of the operation itself is the one reported.
  }
}

TRebuiltTable::TRebuiltTable(TDataDirectory& table_directory, TWorkDirectory work,
                             const TTableDefinition& definition)
    : table_directory_(table_directory), work_directory_(&table_directory) {
  try {
    // An in-memory table never uses a private directory, even when one is asked for.
    if (work == TWorkDirectory::wdPrivateDirectory && !table_directory.in_memory()) {
      TDataSession& session = table_directory.session();
      const std::string path = session.PrivateDirectory();
      work_directory_ = &session.OpenDirectory(path, path, false);
      // The ownership flag is set only after OpenDirectory returns, so Discard releases only a
      // directory that was actually opened.
      owns_work_directory_ = true;
    }
    file_name_ = work_directory_->UniqueTableName();
    // Only the last extension is stripped: "a.b.ext" gives "a.b". A name without a dot is kept
    // whole.
    name_ = file_name_.substr(0, file_name_.rfind('.'));
    cursor_ = std::make_unique<TDataCursor>(*work_directory_);
    cursor_->SetTableName(name_);
    cursor_->options().exclusive = true;
    // The reservation holds the name until here; creating the table needs it free.
    TDataEngine& engine = work_directory_->engine();
    const std::string reserved = work_directory_->path() + file_name_;
    if (engine.FileRegistry().Exists(reserved, work_directory_->in_memory())) {
      const platform::FileStatus removed =
          engine.FileRegistry().Delete(reserved, work_directory_->in_memory());
      if (!removed.ok()) RaiseEngineError(removed.failure(), {.table = name_});
    }
    CreateTable(*cursor_, definition);
    // These options are set after CreateTable and before OpenCursor, so they apply to the cursor
    // the rows are inserted through.
    cursor_->options().keep_record_ids = true;
    cursor_->options().no_triggers = true;
    cursor_->OpenCursor();
  } catch (...) {
    // Discard copes with partial state: it skips a null cursor_ and an empty file_name_.
    Discard();
    throw;
  }
}

TRebuiltTable::~TRebuiltTable() {
  if (!placed_) Discard();
}

void TRebuiltTable::Discard() noexcept {
  try {
    if (cursor_) cursor_->CloseCursor(true);
  } catch (...) {
    // The failure that discards the table is the one reported.
  }
  if (!file_name_.empty()) {
    TDataEngine& engine = work_directory_->engine();
    const bool in_memory = work_directory_->in_memory();
    // Each data, index and BLOB file name is deleted, and the reserved file too, but only when it
    // exists; a failed delete is ignored.
    const TTableFileNames names =
        ComposeTableFileNames(engine, work_directory_->path(), name_, TTableFileKind::fkTable);
    for (const std::string& name :
         {names.data, names.index, names.blob, work_directory_->path() + file_name_}) {
      if (engine.FileRegistry().Exists(name, in_memory)) {
        (void)engine.FileRegistry().Delete(name, in_memory);
      }
    }
  }
  if (owns_work_directory_) work_directory_->session().ReleaseDirectory(*work_directory_);
  // The flag is cleared so that a second Discard does not release the directory again.
  owns_work_directory_ = false;
}

void TRebuiltTable::ReplaceTable(TDataCursor& old, int32_t last_autoinc, bool no_backup) {
  const TCloseAtEnd close_old(old);
  TDataFile& data = cursor_->table().files().Data();
  // The higher value is kept. If the new table reached 120 and the old one had 100, the counter
  // stays at 120.
  data.SetLastAutoIncrement(std::max(data.LastAutoIncrement(), last_autoinc));
  // Record IDs given to later inserts follow on from the old table's.
  data.SetLastRecordId(old.table().files().Data().LastRecordId());
  // Headers and data are flushed before the close, so the swap moves complete files.
  cursor_->table().FlushTable(
      {.data_header = true, .os_flush = true, .blob_header = true, .index_header = true});
  cursor_->table().files().FlushToDisk();
  cursor_->CloseCursor();
  const TTableSwap swap{.new_directory = work_directory_->path(),
                        .new_table_name = name_,
                        .table_name = old.table().files().table_name(),
                        .no_backup = no_backup};
  // On the in-memory path the old cursor is closed before the swap. On the disk path it stays open
  // through the swap and close_old closes it on exit.
  if (table_directory_.in_memory()) {
    old.CloseCursor();
    SwapMemoryTableFiles(table_directory_, swap);
  } else {
    SwapTableFiles(table_directory_, swap);
  }
  // The object is marked placed only after the swap returns. A throwing swap leaves it unplaced,
  // so the destructor still discards the new table.
  placed_ = true;
  if (owns_work_directory_) work_directory_->session().ReleaseDirectory(*work_directory_);
  owns_work_directory_ = false;
}

}  // namespace veltra
