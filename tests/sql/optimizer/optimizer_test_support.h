// Tables to join for the optimizer's tests, each in an unindexed and an indexed copy of the same
// data, and the joined rows a prepared SELECT gives when its TJoinedRows is driven as the
// execution drives it (optimized, or in residual-only mode).
//
//   A<n>  id Integer, k SmallInt, v Integer, s String(8): 40 rows; k = id % 7 (NULL every 11th),
//         v = id * 13 % 50 (NULL every 9th), s = "s" + id % 5.
//   B<n>  id Integer, k SmallInt, w Integer: 120 rows; k = id % 9 (NULL every 17th), w = id % 4.
//   C<n>  id Integer, k SmallInt: 15 rows; k = id % 5.
// n = 0: no index; n = 1: a primary index on id and a secondary index on each other field but s
// (A's on v descending).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "sql/optimizer/joined_rows.h"
#include "sql/sql_fixture.h"
#include "sql/statements/query_statement.h"
#include "support/temp_dir.h"
#include "tables/cursor/data_cursor.h"

namespace veltra::testing {

using JoinedRowSet = std::multiset<std::string>;

inline std::optional<int32_t> Every(int32_t id, int32_t every, int32_t value) {
  return id % every == 0 ? std::nullopt : std::optional<int32_t>(value);
}

class JoinTables {
 public:
  JoinTables() : session_(dir_.path()) {
    for (const bool indexed : {false, true}) {
      const std::string n = indexed ? "1" : "0";
      Create("A" + n,
             {Field("id", TDataType::dtInteger), Field("k", TDataType::dtSmallInt),
              Field("v", TDataType::dtInteger), Field("s", TDataType::dtString, 8)},
             indexed, {SqlIndex("ByK", {2}, false), SqlIndex("ByV", {3}, false, true)});
      Create("B" + n,
             {Field("id", TDataType::dtInteger), Field("k", TDataType::dtSmallInt),
              Field("w", TDataType::dtInteger)},
             indexed, {SqlIndex("ByK", {2}, false), SqlIndex("ByW", {3}, false)});
      Create("C" + n, {Field("id", TDataType::dtInteger), Field("k", TDataType::dtSmallInt)},
             indexed, {SqlIndex("ByK", {2}, false)});
      for (int32_t id = 1; id <= 40; ++id) {
        Insert("A" + n, {id, Every(id, 11, id % 7), Every(id, 9, id * 13 % 50)},
               "s" + std::to_string(id % 5));
      }
      for (int32_t id = 1; id <= 120; ++id) {
        Insert("B" + n, {id, Every(id, 17, id % 9), id % 4});
      }
      for (int32_t id = 1; id <= 15; ++id) Insert("C" + n, {id, id % 5});
    }
  }

  TDataDirectory& directory() { return *session_.directory; }

  // Prepares `sql` in a new statement (residual-only when asked) that stays until the next.
  TQueryStatement& Prepare(const std::string& sql, bool residual_only) {
    statement_ = std::make_unique<TQueryStatement>(directory());
    statement_->SetResidualOnly(residual_only);
    statement_->Prepare(sql);
    return *statement_;
  }

  // Places the conditions as a canned result does and walks the joined rows: each accepted row
  // is every source table's fields in FROM order, "-" for NULL.
  static JoinedRowSet Walk(TDataQuery& query) {
    TJoinedRows& rows = *query.Rows;
    rows.StartExecution();
    rows.ApplyWhere(1, false);
    if (query.Select.Joined) rows.OrderJoins();
    rows.ApplyWhere(2, false);
    rows.AddPlanSections();
    JoinedRowSet result;
    for (bool found = rows.FirstJoinedRow(); found; found = rows.NextJoinedRow()) {
      if (rows.ScanAccepts()) result.insert(RowText(query));
    }
    return result;
  }

  // The rows of `sql` through a statement of its own.
  JoinedRowSet Rows(const std::string& sql, bool residual_only) {
    TQueryStatement statement(directory());
    statement.SetResidualOnly(residual_only);
    statement.Prepare(sql);
    return Walk(statement.RootQuery());
  }

  // The fields of the source tables in the order of their correlation names.
  static std::string RowText(TDataQuery& query) {
    std::vector<const TSourceTable*> tables;
    for (const auto& table : query.Select.SourceTables) tables.push_back(table.get());
    std::sort(tables.begin(), tables.end(),
              [](const auto* a, const auto* b) { return a->CorrelationName < b->CorrelationName; });
    std::string text;
    for (const TSourceTable* table : tables) {
      TDataCursor& cursor = *table->Cursor;
      for (uint16_t field = 1; field <= cursor.FieldCount(); ++field) {
        std::vector<uint8_t> value(cursor.FieldWidth(field) + 1);
        const bool null = cursor.GetField(field, table->RecordBuffer, value);
        text += null ? "-" : ValueText(cursor, field, value);
        text += '|';
      }
    }
    return text;
  }

 private:
  static std::string ValueText(TDataCursor& cursor, uint16_t field,
                               std::span<const uint8_t> value) {
    switch (cursor.FieldWidth(field)) {
      case 2:
        return std::to_string(static_cast<int16_t>(LoadU16Le(value.data())));
      case 4:
        return std::to_string(static_cast<int32_t>(LoadU32Le(value.data())));
      default:
        return std::string(reinterpret_cast<const char*>(value.data()));
    }
  }

  void Create(const std::string& name, std::vector<TFieldDefinition> fields, bool indexed,
              std::vector<TIndexDefinition> secondaries) {
    TTableCreateSpec spec;
    spec.fields = std::move(fields);
    spec.properties.index_page_size = 1024;
    spec.properties.blob_block_size = 512;
    if (indexed) {
      spec.primary = SqlIndex("ById", {1}, true);
      spec.secondaries = std::move(secondaries);
    }
    TDataTable table(directory(), {.name = name + ".dat", .display_name = name});
    table.CreateTableFiles(std::move(spec), {});
    table.CloseTable(false, false);
  }

  void Insert(const std::string& name, const std::vector<std::optional<int32_t>>& numbers,
              const std::optional<std::string>& text = std::nullopt) {
    TDataCursor cursor(directory());
    cursor.SetTableName(name);
    cursor.OpenCursor();
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    cursor.InitRecord(record);
    for (size_t at = 0; at < numbers.size(); ++at) {
      const auto field = static_cast<int32_t>(at + 1);
      if (!numbers[at]) {
        cursor.SetField(field, record, std::nullopt);
        continue;
      }
      std::array<uint8_t, 4> bytes{};
      const uint32_t width = cursor.FieldWidth(field);
      if (width == 2) {
        StoreU16Le(bytes.data(), static_cast<uint16_t>(*numbers[at]));
      } else {
        StoreU32Le(bytes.data(), static_cast<uint32_t>(*numbers[at]));
      }
      cursor.SetField(field, record, std::span<const uint8_t>(bytes.data(), width));
    }
    if (text) {
      cursor.SetField(
          static_cast<int32_t>(numbers.size() + 1), record,
          std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text->data()), text->size()));
    }
    cursor.InsertRecord(record);
    cursor.CloseCursor();
  }

  TempDir dir_;
  TableSession session_;
  std::unique_ptr<TQueryStatement> statement_;
};

}  // namespace veltra::testing
