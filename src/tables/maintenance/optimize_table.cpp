// Optimising a table: rebuilding it as a new table with its records in the order of an index.
#include <string>
#include <vector>

#include "core/engine_error.h"
#include "core/error_codes.h"
#include "storage/data/record_layout.h"
#include "tables/cursor/data_cursor.h"
#include "tables/maintenance/rebuilt_table.h"
#include "tables/maintenance/record_copy.h"
#include "tables/maintenance/restructure.h"
#include "tables/table/data_table.h"

namespace veltra {
namespace {

// The step name passed to the Progress callback with each percentage.
inline constexpr std::string_view kOptimizeStep = "Optimizing table";

// The slot of the index `name` (empty: the primary index); 10022 when the table has none.
uint8_t IndexSlotNamed(TDataCursor& cursor, std::string_view name) {
  // An empty name selects the primary index without a lookup, so it never raises.
  if (name.empty()) return kPrimarySlot;
  const uint8_t slot = cursor.table().files().Index().Find(name);
  if (slot == kNoIndex) {
    RaiseEngineError(kErrInvalidIndexName, {.table = cursor.DisplayName(), .index = name});
  }
  return slot;
}

}  // namespace

uint32_t OptimizeTable(TDataCursor& cursor, std::string_view index_name, bool no_backup,
                       const TMaintenanceCallbacks& callbacks) {
  // The cursor must arrive closed. It is opened here under the options the check required, and
  // TCloseAtEnd closes it on every exit, a throw included.
  CheckMaintenance(cursor,
                   {.closed = true, .exclusive = true, .writable = true, .commit_first = true});
  cursor.OpenCursor();
  const TCloseAtEnd close(cursor);
  // With this index selected, FirstRecord and GetNextRecord walk the records in its order, and
  // that order becomes the physical order of the new table.
  cursor.SelectIndex(IndexSlotNamed(cursor, index_name));
  // The new table is built in the table's own directory under the same definition, so field
  // numbers match one to one.
  TRebuiltTable rebuilt(cursor.directory(), TWorkDirectory::wdTableDirectory,
                        ReadTableDefinition(cursor));
  TDataCursor& target = rebuilt.cursor();

  TStepProgress progress(callbacks, kOptimizeStep, cursor);
  // The total is read once and used only for the progress share.
  const uint32_t total = cursor.GetRecordCount();
  std::vector<uint8_t> record(cursor.RecordSize());
  std::vector<uint8_t> copy(target.RecordSize());
  uint32_t copied = 0;
  cursor.FirstRecord();
  while (cursor.GetNextRecord(record) == 0) {
    target.InitRecord(copy);
    // Field numbers start at 1.
    for (int32_t field = 1; field <= cursor.FieldCount(); ++field) {
      CopyFieldValue(cursor, field, record, target, field, copy);
    }
    // Each copy keeps its record ID and stored hash. The insert checks no keys, assigns no
    // auto-increment value and computes no hash.
    SetRecordId(copy, RecordIdOf(record));
    SetRecordHash(copy, RecordHashOf(record));
    target.InsertRecord(
        copy,
        {.reposition = false, .no_autoinc = true, .no_key_check = true, .compute_hash = false});
    progress.ReportShare(++copied, total);
  }
  progress.Finish();
  // Passing the old last auto-increment value keeps the new table's counter from falling below it.
  // The count returned is the number of records copied.
  rebuilt.ReplaceTable(cursor, cursor.table().files().Data().LastAutoIncrement(), no_backup);
  return copied;
}

}  // namespace veltra
