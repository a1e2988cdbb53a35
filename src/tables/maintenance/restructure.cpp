// Altering a table: the new structure validated, compared with the table's, and carried out by
// the path the difference calls for.
#include "tables/maintenance/restructure.h"

#include <algorithm>
#include <vector>

#include "core/data_engine.h"
#include "core/engine_error.h"
#include "core/error_codes.h"
#include "storage/data/data_file_header.h"
#include "tables/cursor/data_cursor.h"
#include "tables/maintenance/alter_paths.h"
#include "tables/maintenance/rebuilt_table.h"
#include "tables/maintenance/table_files.h"
#include "tables/sessions/data_directory.h"
#include "tables/table/data_table.h"

namespace veltra {
namespace {

enum class TAlterPath : uint8_t { apNone, apIndexRebuild, apFullRestructure };

TAlterPath PathOf(const TTableDefinition& current, const TTableDefinition& wanted,
                  std::span<const int32_t> replaces) {
  bool fields_moved = false;
  for (size_t i = 0; i < replaces.size(); ++i) {
    fields_moved = fields_moved || replaces[i] != static_cast<int32_t>(i + 1);
  }
  if (current.encrypted != wanted.encrypted || current.password != wanted.password ||
      current.index_page_size != wanted.index_page_size ||
      current.blob_block_size != wanted.blob_block_size || current.locale != wanted.locale ||
      current.fields != wanted.fields || fields_moved) {
    return TAlterPath::apFullRestructure;
  }
  const bool text_changed =
      current.text_index != wanted.text_index ||
      (wanted.text_index && !(TextParametersOf(current) == TextParametersOf(wanted)));
  if (PrimaryIndexOf(current) != PrimaryIndexOf(wanted) ||
      current.secondaries != wanted.secondaries || text_changed) {
    return TAlterPath::apIndexRebuild;
  }
  return TAlterPath::apNone;
}

// 10000 for a new field without the number of the field it replaces, or with a number that names
// no field of the table or that another new field names too.
void CheckReplacedFields(const TDataCursor& cursor, const TTableDefinition& wanted,
                         std::span<const int32_t> replaces) {
  std::vector<bool> taken(size_t{cursor.FieldCount()} + 1, false);
  for (size_t i = 0; i < wanted.fields.size(); ++i) {
    const int32_t replaced = i < replaces.size() ? replaces[i] : -1;
    const bool valid = replaced == 0 || (replaced > 0 && replaced <= cursor.FieldCount() &&
                                         !taken[static_cast<size_t>(replaced)]);
    if (!valid || replaces.size() != wanted.fields.size()) {
      RaiseEngineError(kErrInvalidFieldDefinition,
                       {.table = cursor.DisplayName(), .field = wanted.fields[i].name});
    }
    if (replaced > 0) taken[static_cast<size_t>(replaced)] = true;
  }
}

// Whether a changed or added index of `wanted` is unique: its build may meet duplicates.
bool UniqueIndexChanges(const TTableDefinition& current, const TTableDefinition& wanted) {
  const TIndexDefinition primary = PrimaryIndexOf(wanted);
  if (PrimaryIndexOf(current) != primary && !IsDefaultPrimary(primary)) return true;
  for (size_t i = 0; i < wanted.secondaries.size(); ++i) {
    const bool changed =
        i >= current.secondaries.size() || current.secondaries[i] != wanted.secondaries[i];
    if (changed && wanted.secondaries[i].unique) return true;
  }
  return false;
}

}  // namespace

TIndexDefinition PrimaryIndexOf(const TTableDefinition& definition) {
  if (!definition.primary || definition.primary->field_count == 0) {
    return DefaultPrimaryDefinition();
  }
  return *definition.primary;
}

TFullTextParameters TextParametersOf(const TTableDefinition& definition) {
  return definition.text_parameters.value_or(TFullTextParameters());
}

void StoreTableOptions(TDataCursor& cursor, const TTableDefinition& wanted) {
  TDataTable& table = cursor.table();
  TDataFile& data = table.files().Data();
  const TDataFileHeader header = data.Header();
  if (header.description == wanted.description &&
      header.user_major_version == wanted.user_major_version &&
      header.user_minor_version == wanted.user_minor_version &&
      header.last_auto_increment >= wanted.last_autoinc) {
    return;
  }
  data.SetTableProperties(
      {.locale = header.locale,
       .user_major_version = wanted.user_major_version,
       .user_minor_version = wanted.user_minor_version,
       .last_auto_increment = std::max(header.last_auto_increment, wanted.last_autoinc),
       .blob_block_size = header.blob_block_size,
       .index_page_size = header.index_page_size,
       .description = wanted.description,
       .encrypted = header.encrypted,
       .check_value = header.check_value});
  table.FlushTable({.data_header = true, .os_flush = true});
}

void AlterTable(TDataCursor& cursor, const TAlterTableRequest& request,
                const TMaintenanceCallbacks& callbacks, TSwapFileSteps& steps) {
  CheckMaintenance(cursor,
                   {.closed = true, .exclusive = true, .writable = true, .commit_first = true});
  TTableDefinition wanted = request.definition;
  ValidateTableDefinition(cursor.DisplayName(), wanted);
  cursor.OpenCursor();
  const TCloseAtEnd close(cursor);
  CheckReplacedFields(cursor, wanted, request.replaces);
  const TTableDefinition current = ReadTableDefinition(cursor);
  TAlterPath path = PathOf(current, wanted, request.replaces);
  // Records given up on the callback's answer must come back when a later answer stops the
  // alter: only a rebuilt table leaves the old one untouched until the end.
  if (path == TAlterPath::apIndexRebuild && callbacks.DataLost &&
      UniqueIndexChanges(current, wanted)) {
    path = TAlterPath::apFullRestructure;
  }
  switch (path) {
    case TAlterPath::apIndexRebuild:
      RunIndexRebuild(cursor, current, wanted, request.no_backup, callbacks, steps);
      return;
    case TAlterPath::apFullRestructure:
      RunFullRestructure(cursor, wanted, request.replaces, request.no_backup, callbacks, steps);
      return;
    case TAlterPath::apNone:
      StoreTableOptions(cursor, wanted);
      return;
  }
}

}  // namespace veltra
