// Adding and deleting an index of an open table.
#pragma once

#include <string_view>

#include "storage/index/index_definition.h"
#include "tables/maintenance/maintenance_support.h"

namespace veltra {

class TDataCursor;

// Adds `definition` to the open table (exclusive, writable): as the primary index (replacing the
// default one) when `primary`, else as a secondary index; the keys of every record are built and
// inserted. A record whose key repeats in a new unique index: with `drop_duplicates` it is
// deleted; otherwise the data-loss callback decides (Continue set: the record is deleted;
// cleared: the index is undone and the table keeps every record), and without a callback the
// build fails with 9729 naming the index and the table is left as it was. The cursor returns to
// its former index and stands before the first record.
void AddIndex(TDataCursor& cursor, const TIndexDefinition& definition, bool primary,
              bool drop_duplicates, const TMaintenanceCallbacks& callbacks);
// Deletes the index named `name` (trimmed, without regard to case; empty: the primary index) of
// the open table (exclusive): 10022 when there is none. The primary index is replaced by the
// default one and its keys rebuilt. The cursor selects the primary index and stands before the
// first record.
void DeleteIndex(TDataCursor& cursor, std::string_view name);

}  // namespace veltra
