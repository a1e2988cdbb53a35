// The oracle tests' data: the same three small tables in two directories of one session, once
// with indexes and once without any, and a statement runner that hands back the result's rows
// as texts and the plan.
//
//   a  id Integer, grp SmallInt, val Integer, name String(12), d Date; 300 rows. Indexed: the
//      unique primary index on id, ByGrp on grp, the descending ByValDesc on val, ByName on name.
//   b  id Integer, a_id Integer, qty SmallInt, tag String(8); 200 rows, a_id naming rows of a,
//      ids past a's last one, and NULL. Indexed: the unique primary index on id, ByAId on a_id.
//   c  code SmallInt, label String(10); 30 rows. Indexed: ByCode on code (no primary index).
//
// Every column but the ids holds NULLs and repeated values.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/byte_order.h"
#include "core/data_types.h"
#include "sql/sql_fixture.h"
#include "sql/statements/query_statement.h"
#include "storage/data/data_file_test_support.h"
#include "support/temp_dir.h"
#include "tables/cursor/data_cursor.h"
#include "tables/table/data_table.h"
#include "tables/table/table_test_support.h"

namespace veltra::testing {

// One stored value: NULL, a number, or a text.
using Cell = std::variant<std::monostate, int64_t, std::string>;

inline constexpr int32_t kOracleRowsA = 300;
inline constexpr int32_t kOracleRowsB = 200;
inline constexpr int32_t kOracleRowsC = 30;
inline constexpr int32_t kOracleFirstDay = 739000;

inline std::vector<Cell> OracleRowA(int32_t n) {
  const auto null_or = [](bool null, Cell value) { return null ? Cell{} : value; };
  return {int64_t{n + 1}, null_or(n % 7 == 0, int64_t{(n * 3) % 11}),
          null_or(n % 5 == 0, int64_t{(n * 37) % 101 - 20}),
          null_or(n % 9 == 0, "n" + std::to_string((n * 13) % 23)),
          null_or(n % 11 == 0, int64_t{kOracleFirstDay + (n * 7) % 60})};
}

inline std::vector<Cell> OracleRowB(int32_t n) {
  const auto null_or = [](bool null, Cell value) { return null ? Cell{} : value; };
  return {int64_t{n + 1}, null_or(n % 13 == 0, int64_t{(n * 17) % 350 + 1}),
          null_or(n % 6 == 0, int64_t{n % 10}), null_or(n % 8 == 0, "t" + std::to_string(n % 4))};
}

inline std::vector<Cell> OracleRowC(int32_t n) {
  return {n == 5 ? Cell{} : Cell{int64_t{n % 12}}, "c" + std::to_string(n % 20)};
}

// A statement's result: its rows as texts (fields joined by '|', NULL written "NULL") in the
// result cursor's order, and its plan when one was asked for.
struct OracleResult {
  std::vector<std::string> rows;
  std::string plan;
};

class OracleTables {
 public:
  OracleTables() : tables_(indexed_dir_.path()) {
    plain_ = &tables_.session.OpenDirectory("Plain", plain_dir_.path(), false);
    for (const bool indexed : {true, false}) {
      TDataDirectory& directory = indexed ? *tables_.directory : *plain_;
      Create(directory, "a", SpecA(indexed), kOracleRowsA, OracleRowA);
      Create(directory, "b", SpecB(indexed), kOracleRowsB, OracleRowB);
      Create(directory, "c", SpecC(indexed), kOracleRowsC, OracleRowC);
    }
  }

  TDataDirectory& Indexed() { return *tables_.directory; }
  TDataDirectory& Plain() { return *plain_; }

  // Prepares (in residual-only mode when asked) and executes `sql` against `directory`.
  static OracleResult Run(TDataDirectory& directory, const std::string& sql, bool residual_only,
                          bool want_plan = false) {
    TQueryStatement statement(directory);
    statement.SetResidualOnly(residual_only);
    statement.Prepare(sql);
    const TStatementResult result = statement.Execute({}, want_plan);
    OracleResult rows{.rows = {}, .plan = result.Plan};
    TDataCursor* cursor = result.Cursor;
    if (cursor == nullptr) {
      ADD_FAILURE() << "no result cursor: " << sql;
      return rows;
    }
    std::vector<uint8_t> record(cursor->RecordSize());
    cursor->FirstRecord();
    while (cursor->GetNextRecord(record) == 0) {
      std::string row;
      for (int32_t field = 1; field <= cursor->FieldCount(); ++field) {
        if (field > 1) row += '|';
        row += FieldText(*cursor, record, field);
      }
      rows.rows.push_back(std::move(row));
    }
    return rows;
  }

 private:
  static TTableCreateSpec SpecA(bool indexed) {
    TTableCreateSpec spec;
    spec.fields = {Field("id", TDataType::dtInteger), Field("grp", TDataType::dtSmallInt),
                   Field("val", TDataType::dtInteger), Field("name", TDataType::dtString, 12),
                   Field("d", TDataType::dtDate)};
    if (indexed) {
      spec.primary = SqlIndex("", {1}, true);
      spec.secondaries = {SqlIndex("ByGrp", {2}, false), SqlIndex("ByValDesc", {3}, false, true),
                          SqlIndex("ByName", {4}, false)};
    }
    return spec;
  }

  static TTableCreateSpec SpecB(bool indexed) {
    TTableCreateSpec spec;
    spec.fields = {Field("id", TDataType::dtInteger), Field("a_id", TDataType::dtInteger),
                   Field("qty", TDataType::dtSmallInt), Field("tag", TDataType::dtString, 8)};
    if (indexed) {
      spec.primary = SqlIndex("", {1}, true);
      spec.secondaries = {SqlIndex("ByAId", {2}, false)};
    }
    return spec;
  }

  static TTableCreateSpec SpecC(bool indexed) {
    TTableCreateSpec spec;
    spec.fields = {Field("code", TDataType::dtSmallInt), Field("label", TDataType::dtString, 10)};
    if (indexed) spec.secondaries = {SqlIndex("ByCode", {1}, false)};
    return spec;
  }

  template <typename Rows>
  static void Create(TDataDirectory& directory, const std::string& name, TTableCreateSpec spec,
                     int32_t count, Rows rows) {
    spec.properties.index_page_size = 1024;
    spec.properties.blob_block_size = 512;
    {
      TDataTable table(directory, {.name = name + ".dat", .display_name = name});
      table.CreateTableFiles(std::move(spec), {});
      table.CloseTable(false, false);
    }
    TDataCursor cursor(directory);
    cursor.SetTableName(name);
    cursor.OpenCursor();
    std::vector<uint8_t> record(cursor.RecordSize());
    for (int32_t n = 0; n < count; ++n) {
      cursor.InitRecord(record);
      const std::vector<Cell> cells = rows(n);
      for (size_t field = 0; field < cells.size(); ++field) {
        SetCell(cursor, record, static_cast<int32_t>(field + 1), cells[field]);
      }
      cursor.InsertRecord(record, {.reposition = false});
    }
    cursor.CloseCursor();
  }

  static void SetCell(TDataCursor& cursor, std::span<uint8_t> record, int32_t field,
                      const Cell& cell) {
    if (std::holds_alternative<std::monostate>(cell)) {
      cursor.SetField(field, record, std::nullopt);
    } else if (const std::string* text = std::get_if<std::string>(&cell)) {
      cursor.SetField(
          field, record,
          std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text->data()), text->size()));
    } else {
      uint8_t bytes[4];
      const int64_t number = std::get<int64_t>(cell);
      const bool small =
          cursor.FieldDefinition(field)->data_type == static_cast<uint8_t>(TDataType::dtSmallInt);
      if (small) {
        StoreU16Le(bytes, static_cast<uint16_t>(number));
      } else {
        StoreU32Le(bytes, static_cast<uint32_t>(number));
      }
      cursor.SetField(field, record, std::span<const uint8_t>(bytes, small ? 2 : 4));
    }
  }

  // A field's value as text: numbers in decimal (floats to ten significant digits, so that sums
  // taken in another order compare equal), strings as they are, other values in hex.
  static std::string FieldText(const TDataCursor& cursor, std::span<const uint8_t> record,
                               int32_t field) {
    std::vector<uint8_t> value(cursor.FieldWidth(field));
    if (cursor.GetField(field, record, value)) return "NULL";
    const uint8_t* bytes = value.data();
    switch (static_cast<TDataType>(cursor.FieldDefinition(field)->data_type)) {
      case TDataType::dtString:
        return std::string(reinterpret_cast<const char*>(bytes),
                           std::find(value.begin(), value.end(), 0) - value.begin());
      case TDataType::dtSmallInt:
        return std::to_string(static_cast<int16_t>(LoadU16Le(bytes)));
      case TDataType::dtWord:
        return std::to_string(LoadU16Le(bytes));
      case TDataType::dtInteger:
      case TDataType::dtDate:
      case TDataType::dtTime:
        return std::to_string(static_cast<int32_t>(LoadU32Le(bytes)));
      case TDataType::dtLargeInt:
        return std::to_string(static_cast<int64_t>(LoadU64Le(bytes)));
      case TDataType::dtFloat:
      case TDataType::dtTimestamp: {
        char text[32];
        std::snprintf(text, sizeof text, "%.10g", LoadF64Le(bytes));
        return text;
      }
      default: {
        std::string hex;
        char pair[3];
        for (const uint8_t byte : value) {
          std::snprintf(pair, sizeof pair, "%02x", byte);
          hex += pair;
        }
        return hex;
      }
    }
  }

  TempDir indexed_dir_;
  TempDir plain_dir_;
  TableSession tables_;
  TDataDirectory* plain_ = nullptr;
};

}  // namespace veltra::testing
