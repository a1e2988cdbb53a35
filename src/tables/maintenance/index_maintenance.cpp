// Adding an index builds its keys from the records through the index rebuild; a duplicate in a new
// unique index is given up only on the data-loss callback's answer. When the build does not
// finish, the new definition goes and, if records were deleted on the way, every index is built
// again from the records the table still holds: a copy of the index file from before the build
// would name the freed slots of the deleted records.
#include "tables/maintenance/index_maintenance.h"

#include <numeric>
#include <string>
#include <vector>

#include "core/error_codes.h"
#include "platform/ascii_text.h"
#include "storage/index/index_file.h"
#include "tables/cursor/data_cursor.h"
#include "tables/maintenance/index_rebuild.h"
#include "tables/table/data_table.h"

namespace veltra {

namespace {

constexpr std::string_view kAddIndexStep = "Adding index";

TIndexFile& IndexFileOf(TDataCursor& cursor) { return cursor.table().files().Index(); }

// Every ordinary slot in use, and the full-text words.
TIndexRebuildRequest AllIndexes(TIndexFile& file) {
  TIndexRebuildRequest request;
  request.slots.resize(size_t{file.SecondaryCount()} + 1);
  std::iota(request.slots.begin(), request.slots.end(), kPrimarySlot);
  request.full_text = true;
  return request;
}

// Replaces the default primary index by `definition`: the definition is checked first (nothing
// changes on an error), then the default index's pages are freed under its own layout.
void ReplaceDefaultPrimary(TIndexFile& file, const TIndexDefinition& definition,
                           const TIndexTableShape& shape) {
  const TIndexDefinition former = file.Definition(kPrimarySlot);
  const uint32_t former_root = file.Root(kPrimarySlot);
  file.SetPrimary(definition, shape);
  const TIndexDefinition checked = file.Definition(kPrimarySlot);
  file.SetDefinition(kPrimarySlot, former);
  file.SetRoot(kPrimarySlot, former_root);
  FreeIndexPages(file, kPrimarySlot);
  file.SetDefinition(kPrimarySlot, checked);
}

// Takes the new index `slot` away again after an unfinished build, leaving the table's indexes as
// they were before it, built from the records it holds.
void UndoNewIndex(TDataCursor& cursor, uint8_t slot, bool records_deleted) {
  TIndexFile& file = IndexFileOf(cursor);
  FreeIndexPages(file, slot);
  file.Remove(slot);
  if (records_deleted) {
    RebuildIndexes(cursor, AllIndexes(file));
  } else if (slot == kPrimarySlot) {
    // The default primary index's pages went when the new one took its place.
    RebuildIndexes(cursor, {.slots = {kPrimarySlot}});
  } else {
    cursor.table().FlushTable({.data_header = true, .index_header = true});
  }
}

// The cursor's index set, trees and filters belong to the definitions it was opened with: it is
// opened again, then selects `slot` and stands before the first record.
void ReopenOn(TDataCursor& cursor, uint8_t slot) {
  cursor.CloseCursor();
  cursor.OpenCursor();
  if (slot != kNoIndexSelected) cursor.SelectIndex(slot);
  if (cursor.CurrentIndex() != kNoIndexSelected) cursor.FirstRecord();
}

}  // namespace

void AddIndex(TDataCursor& cursor, const TIndexDefinition& definition, bool primary,
              const TMaintenanceCallbacks& callbacks) {
  CheckMaintenance(cursor, {.exclusive = true, .writable = true, .commit_first = true});
  cursor.OpenCursor();
  const uint8_t former_index = cursor.CurrentIndex();
  TIndexFile& file = IndexFileOf(cursor);
  const std::vector<TKeyFieldType> types = TableKeyFieldTypes(cursor);
  const TIndexTableShape shape{.fields = types, .page_size = file.PageSize()};
  uint8_t slot = kPrimarySlot;
  if (primary) {
    ReplaceDefaultPrimary(file, definition, shape);
  } else {
    slot = file.AddSecondary(definition, shape);
  }

  TStepProgress progress(callbacks, kAddIndexStep, cursor);
  progress.ReportNow(0);
  uint32_t deleted = 0;
  bool stop_asking = false;
  TIndexRebuildRequest request{.slots = {slot}, .progress = &progress};
  if (callbacks.DataLost) {
    request.on_duplicate = [&](const TRebuildDuplicate& duplicate) {
      if (!stop_asking) {
        TDataLoss loss{.Cause = TDataLossCause::dlKeyViolation,
                       .ContextInfo = duplicate.error.what()};
        callbacks.DataLost(loss);
        if (!loss.Continue) return TDuplicateAnswer::daStop;
        stop_asking = loss.StopAsking;
      }
      ++deleted;
      return TDuplicateAnswer::daDeleteRecord;
    };
  }
  try {
    if (RebuildIndexes(cursor, request).stopped) UndoNewIndex(cursor, slot, deleted > 0);
  } catch (...) {
    try {
      UndoNewIndex(cursor, slot, deleted > 0);
      ReopenOn(cursor, former_index);
    } catch (...) {
      // The build's failure is the one reported.
    }
    throw;
  }
  ReopenOn(cursor, former_index);
}

void DeleteIndex(TDataCursor& cursor, std::string_view name) {
  CheckMaintenance(cursor, {.exclusive = true, .writable = true});
  cursor.OpenCursor();
  TIndexFile& file = IndexFileOf(cursor);
  const std::string_view trimmed = platform::Trim(name, platform::IsSpace);
  const uint8_t slot = trimmed.empty() ? kPrimarySlot : file.Find(trimmed);
  if (slot == kNoIndex) {
    RaiseEngineError(kErrInvalidIndexName, {.table = cursor.DisplayName(), .index = trimmed});
  }
  if (slot != kPrimarySlot || !IsDefaultPrimary(file.Definition(kPrimarySlot))) {
    FreeIndexPages(file, slot);
    file.Remove(slot);
    if (slot == kPrimarySlot) {
      RebuildIndexes(cursor, {.slots = {kPrimarySlot}});
    } else {
      cursor.table().FlushTable({.data_header = true, .index_header = true});
    }
  }
  ReopenOn(cursor, kPrimarySlot);
}

}  // namespace veltra
