// The DDL statement tests' helpers: running a statement with callbacks and reading a table's
// structure back.
#pragma once

#include <string>
#include <string_view>

#include "sql/sql_fixture.h"
#include "sql/statements/query_statement.h"
#include "tables/cursor/data_cursor.h"
#include "tables/maintenance/table_definition.h"

namespace veltra::testing {

// Prepares and executes `sql` with `callbacks`; answers the rows it reports.
inline int32_t RunDdl(TDataDirectory& directory, std::string_view sql,
                      const TStatementCallbacks& callbacks = {}) {
  TQueryStatement statement(directory);
  statement.Callbacks() = callbacks;
  statement.Prepare(sql);
  return statement.Execute().RowsAffected;
}

// The structure of `table` as it is stored.
inline TTableDefinition StoredDefinition(TDataDirectory& directory, const std::string& table) {
  TDataCursor cursor(directory);
  cursor.SetTableName(table);
  cursor.options().read_only = true;
  cursor.OpenCursor();
  return ReadTableDefinition(cursor);
}

// The records `table` holds.
inline uint32_t RecordCount(TDataDirectory& directory, const std::string& table) {
  TDataCursor cursor(directory);
  cursor.SetTableName(table);
  cursor.options().read_only = true;
  cursor.OpenCursor();
  return cursor.GetTableRecordCount();
}

// The names of the fields of `definition`, in order.
inline std::vector<std::string> FieldNames(const TTableDefinition& definition) {
  std::vector<std::string> names;
  for (const TFieldDefinition& field : definition.fields) names.push_back(field.name);
  return names;
}

// The field numbers of `index`'s key, in order.
inline std::vector<int16_t> KeyFields(const TIndexDefinition& index) {
  return {index.fields.begin(), index.fields.begin() + index.field_count};
}

}  // namespace veltra::testing
