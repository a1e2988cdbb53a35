// Altering a table: the new structure validated, compared with the table's, and carried out by
// the path the difference calls for.
#include "tables/maintenance/restructure.h"

#include <algorithm>
#include <stdexcept>

#include "core/data_engine.h"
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

// A missing parameter set compares as the engine defaults, so giving the defaults explicitly is
// not a change.
TFullTextParameters ParametersOrDefaults(const std::optional<TFullTextParameters>& parameters) {
  return parameters.value_or(TFullTextParameters());
}

TAlterPath PathOf(const TTableDefinition& current, const TTableDefinition& wanted,
                  std::span<const int32_t> replaces) {
  // The fields count as moved unless each entry i names field i+1, e.g. {1,2} keeps them in place
  // and {2,1} swaps them.
  bool fields_moved = false;
  for (size_t i = 0; i < replaces.size(); ++i) {
    fields_moved = fields_moved || replaces[i] != static_cast<int32_t>(i + 1);
  }
  // Changes to storage, encryption, locale or fields cannot be applied by rebuilding indexes
  // alone.
  if (current.encrypted != wanted.encrypted || current.password != wanted.password ||
      current.index_page_size != wanted.index_page_size ||
      current.blob_block_size != wanted.blob_block_size || current.locale != wanted.locale ||
      current.fields != wanted.fields || fields_moved) {
    return TAlterPath::apFullRestructure;
  }
  // A text change is a change in the index's presence or definition, or, when a text index is
  // wanted, a change in its parameters.
  const bool text_changed = current.text_index != wanted.text_index ||
                            (wanted.text_index && !(ParametersOrDefaults(current.text_parameters) ==
                                                    ParametersOrDefaults(wanted.text_parameters)));
  if (current.primary != wanted.primary || current.secondaries != wanted.secondaries ||
      text_changed) {
    return TAlterPath::apIndexRebuild;
  }
  return TAlterPath::apNone;
}

// The options that change without a rebuild: the description and the user versions are stored,
// the last auto-increment value is raised to the one given (never lowered: values handed out stay
// used).
void StoreTableOptions(TDataCursor& cursor, const TTableDefinition& wanted) {
  TDataTable& table = cursor.table();
  TDataFile& data = table.files().Data();
  const TDataFileHeader header = data.Header();
  // Nothing is written when the options already match and the header's counter is at least the one
  // wanted, e.g. 100 against 50.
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
  // The header is flushed through to the OS so that the stored options persist at once.
  table.FlushTable({.data_header = true, .os_flush = true});
}

}  // namespace

void AlterTable(TDataCursor& cursor, const TAlterTableRequest& request,
                const TMaintenanceCallbacks& callbacks) {
  CheckMaintenance(cursor,
                   {.closed = true, .exclusive = true, .writable = true, .commit_first = true});
  // Checked before validation, since the per-entry checks below index `replaces` by field.
  if (request.replaces.size() != request.definition.fields.size()) {
    throw std::invalid_argument("one replaced field number is needed per field");
  }
  // Copied because ValidateTableDefinition completes the definition in place.
  TTableDefinition wanted = request.definition;
  ValidateTableDefinition(cursor.directory().engine(), cursor.DisplayName(), wanted);
  cursor.OpenCursor();
  const TCloseAtEnd close(cursor);
  for (const int32_t replaced : request.replaces) {
    // 0 marks a new field; any other entry must name an existing field, which is why this check
    // runs after the cursor is opened.
    if (replaced < 0 || replaced > cursor.FieldCount()) {
      throw std::invalid_argument("a replaced field number names no field of the table");
    }
  }
  const TTableDefinition current = ReadTableDefinition(cursor);
  switch (PathOf(current, wanted, request.replaces)) {
    case TAlterPath::apFullRestructure:
    // An index rebuild takes the same route as a full restructure here.
    case TAlterPath::apIndexRebuild:
      RunFullRestructure(cursor, wanted, request.replaces, request.no_backup, callbacks);
      return;
    case TAlterPath::apNone:
      StoreTableOptions(cursor, wanted);
      return;
  }
}

}  // namespace veltra
