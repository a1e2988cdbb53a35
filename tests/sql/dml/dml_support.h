// The data-changing statement tests' helpers: running a statement and reading a table back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/byte_order.h"
#include "sql/execution/execution_test_support.h"
#include "sql/sql_fixture.h"
#include "sql/statements/query_statement.h"
#include "tables/keys/cursor_keys.h"

namespace veltra::testing {

// Prepares and executes `sql`; answers the rows it affected.
inline int32_t RunSql(ExecutionDb& db, std::string_view sql,
                      const std::vector<TParameterValue>& parameters = {}) {
  TQueryStatement statement(db.directory());
  statement.Prepare(sql);
  return statement.Execute(parameters).RowsAffected;
}

// The first `columns` fields of every record of `table`, in natural order.
inline std::vector<TextRow> TableRows(ExecutionDb& db, const std::string& table, size_t columns) {
  TDataCursor cursor(db.directory());
  cursor.SetTableName(table);
  cursor.OpenCursor();
  SwitchIndex(cursor, kNaturalOrder);
  return RowsOf(cursor, columns);
}

// An Integer '?' value.
inline TParameterValue IntegerParameter(int32_t value) {
  TParameterValue parameter;
  parameter.DataType = TDataType::dtInteger;
  parameter.Size = 4;
  parameter.Bytes = std::vector<uint8_t>(4);
  StoreInteger(parameter.Bytes->data(), value);
  return parameter;
}

// A String '?' value, its declared size the text's length.
inline TParameterValue StringParameter(const std::string& text) {
  TParameterValue parameter;
  parameter.DataType = TDataType::dtString;
  parameter.Size = static_cast<uint32_t>(text.size());
  parameter.Bytes = std::vector<uint8_t>(text.begin(), text.end());
  parameter.Bytes->push_back(0);
  return parameter;
}

}  // namespace veltra::testing
