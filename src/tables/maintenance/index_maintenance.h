// Adding and deleting an index of an open table.
#pragma once

#include <string_view>

#include "storage/index/index_definition.h"
#include "tables/maintenance/maintenance_support.h"

namespace veltra {

class TDataCursor;

// Adds `definition` to the open table (exclusive, writable): as the primary index (replacing the
// default one) when `primary`, else as a secondary index; the keys of every record are built and
// inserted. A record whose key repeats in a new unique index is deleted only on the data-loss
// callback's answer (Continue set); a cleared Continue undoes the index, and without a callback
// the build fails with 9729 naming the index; either way the table's indexes are then those it
// had, built from the records it still holds. The cursor returns to its former index and stands
// before the first record.
void AddIndex(TDataCursor& cursor, const TIndexDefinition& definition, bool primary,
              const TMaintenanceCallbacks& callbacks);
// Deletes the index named `name` (trimmed, without regard to case; empty: the primary index) of
// the open table (exclusive): 10022 when there is none. The primary index is replaced by the
// default one and its keys rebuilt. The cursor selects the primary index and stands before the
// first record.
void DeleteIndex(TDataCursor& cursor, std::string_view name);

}  // namespace veltra
