// EmptyTable: every record of an open table dropped at once.
//
// The three files are cut back to their headers (the data file after its field definitions, the
// index file after its definitions), every header describing an empty table. Each file's change
// counter keeps counting upward through the empty: a process that saw the table before can
// never take the emptied one for the one it knew. The full-text parameters live in the index
// file's pages, so they are read before and stored again after.
#include <optional>

#include "core/engine_error.h"
#include "storage/index/index_file.h"
#include "tables/cursor/data_cursor.h"
#include "tables/maintenance/table_file_access.h"
#include "tables/maintenance/table_files.h"
#include "tables/table/data_table.h"

namespace veltra {

uint32_t EmptyTable(TDataCursor& cursor) {
  CheckMaintenance(cursor, {.exclusive = true, .writable = true, .commit_first = true});
  if (!cursor.opened()) cursor.OpenCursor();
  TDataTable& table = cursor.table();
  TTableFileSet& files = table.files();
  const EngineErrorContext context = table.locks().ErrorContext();
  const uint32_t count = cursor.GetTableRecordCount();

  TIndexFile& index = files.Index();
  std::optional<TFullTextParameters> parameters;
  if (index.DataPage(kFullTextSlot) != 0) parameters = LoadTextParameters(index, context);
  files.Data().Empty();
  index.Empty();
  if (files.Blob() != nullptr) files.Blob()->EmptyBlobFile();
  if (parameters) StoreTextParameters(index, *parameters, context);
  table.FlushTable(
      {.data_header = true, .os_flush = true, .blob_header = true, .index_header = true});

  // The filters see the new counters and evaluate again on the way to the first record.
  cursor.FirstRecord();
  return count;
}

}  // namespace veltra
