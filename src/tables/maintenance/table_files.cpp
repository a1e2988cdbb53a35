// Creating, deleting and renaming a table through its (closed) cursor.
//
// Creating checks the whole definition before any file exists, then makes the files through a
// table object of its own (the cursor stays closed): the index file gets the full-text
// definition and its parameters, and everything is written before the object closes. A failure
// after the files were made deletes them again.
//
// Deleting and renaming act on the files alone, never on their contents, so a damaged table, or
// an encrypted one whose password the session lacks, can still be deleted or renamed. The table
// must be in use nowhere: a table object of this session's directory that a cursor has open is
// refused, one the directory only keeps open is closed first, and another process's open files
// are found by opening each file exclusively (11013 for each case).
#include "tables/maintenance/table_files.h"

#include "core/data_engine.h"
#include "core/error_codes.h"
#include "storage/index/index_file.h"
#include "tables/cursor/data_cursor.h"
#include "tables/maintenance/table_file_access.h"
#include "tables/sessions/data_directory.h"
#include "tables/table/data_table.h"

namespace veltra {

namespace {

TTableCreateSpec CreateSpecOf(const TTableDefinition& definition) {
  TTableCreateSpec spec;
  spec.fields = definition.fields;
  spec.properties = {.locale = definition.locale,
                     .user_major_version = definition.user_major_version,
                     .user_minor_version = definition.user_minor_version,
                     .last_auto_increment = definition.last_autoinc,
                     .blob_block_size = definition.blob_block_size,
                     .index_page_size = definition.index_page_size,
                     .description = definition.description};
  spec.primary = definition.primary;
  spec.secondaries = definition.secondaries;
  return spec;
}

// The full-text definition and parameters of the new table, then every header and definition
// written. REQUIRES: the table was just created and is open.
void CompleteNewTable(TDataTable& table, const TTableDefinition& definition) {
  TIndexFile& index = table.files().Index();
  if (definition.text_index) index.SetDefinition(kFullTextSlot, *definition.text_index);
  if (definition.text_parameters) {
    StoreTextParameters(index, *definition.text_parameters, table.locks().ErrorContext());
  }
  table.FlushTable(
      {.data_header = true, .os_flush = true, .blob_header = true, .index_header = true});
}

}  // namespace

void CreateTable(TDataCursor& cursor, TTableDefinition definition, bool overwrite) {
  CheckMaintenance(cursor,
                   {.closed = true, .exclusive = true, .writable = true, .commit_first = true});
  TDataDirectory& directory = cursor.directory();
  ValidateTableDefinition(directory.engine(), cursor.DisplayName(), definition);
  const TTableOpenRequest request = TableRequest(cursor);
  RequireTableChanges(directory, request);
  ReleaseHeldTable(directory, request);
  if (directory.TableExists(request.name, false, false)) {
    if (!overwrite) RaiseEngineError(kErrTableExists, {.table = request.display_name});
    TDataTable old(directory, request);
    RequireNoOtherUser(directory, old);
    old.DeleteTableFiles();
  }

  TDataTable table(directory, request);
  table.CreateTableFiles(CreateSpecOf(definition),
                         definition.encrypted ? std::string_view(definition.password) : "");
  try {
    CompleteNewTable(table, definition);
    table.CloseTable(false, false);
  } catch (...) {
    try {
      table.CloseTable(true, true);
      table.DeleteTableFiles();
    } catch (...) {
      // The create's failure is the one reported.
    }
    throw;
  }
}

void DeleteTable(TDataCursor& cursor) {
  CheckMaintenance(cursor, {.closed = true, .commit_first = true});
  TDataDirectory& directory = cursor.directory();
  const TTableOpenRequest request = TableRequest(cursor);
  RequireTableChanges(directory, request);
  ReleaseHeldTable(directory, request);
  TDataTable table(directory, request);
  RequireNoOtherUser(directory, table);
  table.DeleteTableFiles();
}

void RenameTable(TDataCursor& cursor, std::string_view new_name) {
  CheckMaintenance(cursor, {.closed = true, .commit_first = true});
  TDataDirectory& directory = cursor.directory();
  // The new name normalised as a cursor keeps a table name.
  TDataCursor target(directory);
  target.SetTableName(new_name);
  const TTableOpenRequest to = TableRequest(target);
  if (directory.TableExists(to.name, false, false)) {
    RaiseEngineError(kErrTableExists, {.table = to.display_name});
  }
  const TTableOpenRequest request = TableRequest(cursor);
  RequireTableChanges(directory, request);
  ReleaseHeldTable(directory, request);
  TDataTable table(directory, request);
  RequireNoOtherUser(directory, table);
  table.RenameTableFiles(directory.path(), to.name, false);
}

}  // namespace veltra
