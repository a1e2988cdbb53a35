/*
 * Shared helpers for maintenance operations: they build a cursor's open request, refuse table
 * changes when the directory's locking is disabled, release or refuse a table object the directory
 * holds, probe each existing table file with an exclusive open, and load or store full-text
 * parameters. For the parameters, a failed read or write is turned into a tsRetry status passed to
 * RequireTreeDone.
 */
#include "tables/maintenance/table_file_access.h"

#include <string>

#include "core/data_engine.h"
#include "core/error_codes.h"
#include "core/file_registry.h"
#include "storage/index/index_file.h"
#include "tables/cursor/data_cursor.h"
#include "tables/fulltext/full_text_tree_target.h"
#include "tables/sessions/data_directory.h"
#include "tables/table/data_table.h"

namespace veltra {

TTableOpenRequest TableRequest(const TDataCursor& cursor) {
  // The registry name is the cursor's table name plus the engine's data file extension.
  return {.name = cursor.table_name() + cursor.directory().engine().Settings().TableDataExtension,
          .display_name = cursor.DisplayName(),
          .exclusive = cursor.options().exclusive};
}

void RequireTableChanges(const TDataDirectory& directory, const TTableOpenRequest& request) {
  if (directory.LockingDisabled()) {
    RaiseEngineError(kErrAccessDenied, {.table = request.display_name});
  }
}

void ReleaseHeldTable(TDataDirectory& directory, const TTableOpenRequest& request) {
  const EngineErrorContext context{.table = request.display_name};
  TDirectoryTable* held = directory.HeldTable(request.name);
  if (held == nullptr) return;
  // A table that is open or held by a transaction is refused; otherwise the held object is closed
  // through the directory.
  if (held->IsOpen() || held->InTransaction()) RaiseEngineError(kErrAccessDenied, context);
  directory.CloseTable(*held, false, true);
}

void RequireNoOtherUser(TDataDirectory& directory, TDataTable& table) {
  TDataEngine& engine = directory.engine();
  const bool in_memory = directory.in_memory();
  const TTableFileNames names = table.files().Names(TTableFileKind::fkTable);
  for (const std::string& name : {names.data, names.index, names.blob}) {
    // Files that do not exist, such as a missing BLOB file, are skipped.
    if (!engine.FileRegistry().Exists(name, in_memory)) continue;
    TTableEngineFile file(engine, name, in_memory, table.display_name());
    // The exclusive open fails while another holder has the file open; nothing is read, and the
    // file is closed at once.
    file.set_exclusive(true);
    file.Open();
    file.Close();
  }
}

TFullTextParameters LoadTextParameters(TIndexFile& index, const EngineErrorContext& context) {
  TFullTextParameters parameters;
  // A false result from Load becomes tsRetry for RequireTreeDone.
  RequireTreeDone(parameters.Load(index, context) ? TTreeStatus::tsDone : TTreeStatus::tsRetry,
                  context);
  return parameters;
}

void StoreTextParameters(TIndexFile& index, TFullTextParameters parameters,
                         const EngineErrorContext& context) {
  // The parameters are marked for writing first; the copy taken by value is what gets marked, so
  // the caller's object stays unchanged.
  parameters.MarkForWriting();
  RequireTreeDone(parameters.Write(index, context) ? TTreeStatus::tsDone : TTreeStatus::tsRetry,
                  context);
}

}  // namespace veltra
