/*
 * Resolves where a cursor's delimited file lies and which fields its columns name. Field lookup
 * walks field numbers 1 through FieldCount comparing names without ASCII case, and
 * DelimitedColumns applies that lookup to each listed name.
 */
#include "tables/maintenance/delimited_layout.h"

#include "core/engine_error.h"
#include "core/error_codes.h"
#include "platform/ascii_text.h"
#include "tables/cursor/data_cursor.h"
#include "tables/sessions/data_directory.h"

namespace veltra {

std::string DelimitedFilePath(const TDataCursor& cursor, std::string_view name) {
  const TDataDirectory& directory = cursor.directory();
  // Any other name is joined to the directory path by plain concatenation, with no separator
  // added.
  if (name.starts_with('/') || directory.in_memory()) return std::string(name);
  return directory.path() + std::string(name);
}

const TFieldDefinition* FindFieldByName(const TDataCursor& cursor, std::string_view name) {
  for (int32_t number = 1; number <= cursor.FieldCount(); ++number) {
    const TFieldDefinition* field = cursor.FieldDefinition(number);
    // The lowest-numbered match wins when two names differ only in case.
    if (platform::EqualsIgnoringAsciiCase(field->name, name)) return field;
  }
  return nullptr;
}

std::vector<const TFieldDefinition*> DelimitedColumns(const TDataCursor& cursor,
                                                      const std::vector<std::string>& names) {
  std::vector<const TFieldDefinition*> columns;
  if (names.empty()) {
    for (int32_t number = 1; number <= cursor.FieldCount(); ++number) {
      columns.push_back(cursor.FieldDefinition(number));
    }
    return columns;
  }
  for (const std::string& name : names) {
    const TFieldDefinition* field = FindFieldByName(cursor, name);
    // The first unknown name raises; a name listed twice yields the same field twice.
    if (field == nullptr) {
      RaiseEngineError(kErrInvalidField, {.table = cursor.DisplayName(), .field = name});
    }
    columns.push_back(field);
  }
  return columns;
}

}  // namespace veltra
