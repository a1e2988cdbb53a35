// The execution tests' database: tables made to order in a temporary directory (which is also
// the session's private directory), filled from value texts, and the rows of a result as texts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/value_conversion.h"
#include "sql/statements/query_statement.h"
#include "storage/data/data_file_test_support.h"
#include "support/temp_dir.h"
#include "tables/cursor/data_cursor.h"
#include "tables/sessions/data_session.h"
#include "tables/table/data_table.h"
#include "tables/table/table_test_support.h"

namespace veltra::testing {

using Value = std::optional<std::string>;  // a value's text, nullopt for NULL
using Row = std::vector<Value>;
using TextRow = std::vector<std::string>;  // "NULL" for NULL

inline TValueDesc FieldDesc(const TFieldDefinition& field) {
  const auto type = static_cast<TDataType>(field.data_type);
  return {.type = type,
          .sub_type = static_cast<TDataSubType>(field.sub_type),
          .size = type == TDataType::dtString ? field.size + 1u : field.size,
          .scale = field.decimals};
}

class ExecutionDb {
 public:
  ExecutionDb() : session_(dir_.path()) { session_.session.SetPrivateDirectory(dir_.path()); }

  TDataDirectory& directory() { return *session_.directory; }
  TDataSession& session() { return session_.session; }
  const TempDir& dir() const { return dir_; }

  void Create(const std::string& name, TTableCreateSpec spec) {
    spec.properties.index_page_size = 1024;
    spec.properties.blob_block_size = 512;
    TDataTable table(directory(), {.name = name + ".dat", .display_name = name});
    table.CreateTableFiles(std::move(spec), {});
    table.CloseTable(false, false);
  }

  void Insert(const std::string& name, const std::vector<Row>& rows) {
    TDataCursor cursor(directory());
    cursor.SetTableName(name);
    cursor.OpenCursor();
    std::vector<uint8_t> record(cursor.RecordSize());
    for (const Row& row : rows) {
      cursor.InitRecord(record);
      for (size_t i = 0; i < row.size(); ++i) {
        const auto field = static_cast<int32_t>(i + 1);
        if (!row[i]) continue;
        const TValueDesc desc = FieldDesc(*cursor.FieldDefinition(field));
        std::vector<uint8_t> value(ValueWidth(desc) + 1);
        TextToValueOrRaise(*row[i], desc, value.data());
        cursor.SetField(field, record, std::span<const uint8_t>(value));
      }
      cursor.InsertRecord(record);
    }
  }

 private:
  TempDir dir_;
  TableSession session_;
};

// The first `columns` fields of every record of `cursor`, from its first record on.
inline std::vector<TextRow> RowsOf(TDataCursor& cursor, size_t columns) {
  std::vector<TextRow> rows;
  std::vector<uint8_t> record(cursor.RecordSize());
  cursor.FirstRecord();
  while (cursor.GetNextRecord(record) == 0) {
    TextRow row;
    for (size_t i = 1; i <= columns; ++i) {
      const auto field = static_cast<int32_t>(i);
      std::vector<uint8_t> value(cursor.FieldWidth(field) + 8);
      if (cursor.GetField(field, record, value)) {
        row.emplace_back("NULL");
        continue;
      }
      row.push_back(
          ValueToText(FieldDesc(*cursor.FieldDefinition(field)), value.data()).value_or("?"));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace veltra::testing

namespace veltra::testing {

// The number of visible result columns of the statement's SELECT.
inline size_t VisibleColumns(TQueryStatement& statement) {
  size_t count = 0;
  for (const auto& column : statement.RootQuery().Select.Columns) count += !column->Hidden;
  return count;
}

// Prepares and executes `sql` and answers the rows of its result.
inline std::vector<TextRow> SelectRows(ExecutionDb& db, std::string_view sql) {
  TQueryStatement statement(db.directory());
  statement.Prepare(sql);
  const TStatementResult result = statement.Execute();
  return RowsOf(*result.Cursor, VisibleColumns(statement));
}

}  // namespace veltra::testing
