// UpgradeTable. This engine reads and writes one format, version 6, and converts no other: a
// table of an older version (0 to 5) cannot be opened (12035 "The table '%s' is not the correct
// version"), and upgrading it raises that error unchanged. Upgrading a current table opens it
// to prove its version, changes nothing, logs that it is current and answers true.
#include "tables/cursor/data_cursor.h"
#include "tables/maintenance/table_files.h"

namespace veltra {

bool UpgradeTable(TDataCursor& cursor, const TMaintenanceCallbacks& callbacks) {
  CheckMaintenance(cursor,
                   {.closed = true, .exclusive = true, .writable = true, .commit_first = true});
  TStepProgress progress(callbacks, "Upgrading table", cursor);
  progress.ReportNow(0);
  const TCursorOptions options = cursor.options();
  cursor.options().maintenance_open = true;
  try {
    cursor.OpenCursor();
    cursor.CloseCursor();
  } catch (...) {
    cursor.options() = options;
    throw;
  }
  cursor.options() = options;
  if (callbacks.Log) {
    callbacks.Log("Table " + cursor.DisplayName() + " is already the current version");
  }
  progress.Finish();
  return true;
}

}  // namespace veltra
