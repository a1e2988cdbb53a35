// Optimising a table (rebuilding it in the order of an index) and altering its structure.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "tables/maintenance/maintenance_support.h"
#include "tables/maintenance/table_definition.h"
#include "tables/maintenance/table_swap.h"

namespace veltra {

class TDataCursor;

// Rebuilds the table of `cursor` (closed, exclusive option, writable) as a new table with its
// records in the order of the index `index_name` (empty: the primary index; 10022 when there is
// none), keeping record IDs, hashes, BLOB values and the auto-increment value; the former files
// stay under the backup names unless `no_backup`. Returns the records copied. The new files take
// the table's place through `steps` (table_swap.h), while the table is held exclusively.
uint32_t OptimizeTable(TDataCursor& cursor, std::string_view index_name, bool no_backup,
                       const TMaintenanceCallbacks& callbacks,
                       TSwapFileSteps& steps = SystemSwapFileSteps());

// A new structure: `definition` (its fields in their new order), and for each of its fields the
// number of the field it replaces (0 for a new field); the former files stay under the backup
// names unless `no_backup`.
struct TAlterTableRequest {
  TTableDefinition definition;
  std::vector<int32_t> replaces;  // one entry per field of `definition`
  bool no_backup = false;
};

// Restructures the table of `cursor` (closed, exclusive option, writable) to `request` (validated
// as create table does; 10000 naming the field when `replaces` does not give each new field the
// number of a field of the table, or 0, or gives one number twice), by a full
// restructure or an index rebuild, reporting data loss through the data-loss callback. A rebuilt
// table takes the table's place through `steps` (table_swap.h).
void AlterTable(TDataCursor& cursor, const TAlterTableRequest& request,
                const TMaintenanceCallbacks& callbacks,
                TSwapFileSteps& steps = SystemSwapFileSteps());

}  // namespace veltra
