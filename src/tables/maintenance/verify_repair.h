// Verifying and repairing a table: the header, record, index and BLOB checks with their log lines
// and progress steps, and the index rebuild from the records.
#pragma once

#include "tables/maintenance/maintenance_support.h"

namespace veltra {

class TDataCursor;

// The cursor is closed with the exclusive option; it is opened with the maintenance option and
// closed again at the end. Findings go to the log callback and never raise; an error that stops
// the run closes the cursor and propagates. True when nothing was found.
bool VerifyTable(TDataCursor& cursor, const TMaintenanceCallbacks& callbacks);
// As VerifyTable, fixing what it finds (the cursor must also be writable); with
// `force_index_rebuild` the indexes are rebuilt whatever the checks found.
bool RepairTable(TDataCursor& cursor, bool force_index_rebuild,
                 const TMaintenanceCallbacks& callbacks);

}  // namespace veltra
