// The game-shaped draw table of the benchmarks that run beside the reference engine, built the
// same way on both sides: `id` an auto-increment primary key, `date` a Date with the secondary
// index "date", and six SmallInt game numbers l1 to l6.
//
// The engine's table is made and filled through the table layer (an exclusive cursor, ids left
// to the auto-increment, so draw n gets id n + 1); the reference engine's table is
// `name(id integer primary key, date integer, l1 .. l6 integer)` with the index `name_date`,
// filled in one transaction. ReferenceDb is the small wrapper of the reference engine's C API
// that the benchmarks share: any failure prints the reference's message and ends the program.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "core/data_types.h"
#include "storage/data/field_definition.h"
#include "storage/index/index_definition.h"
#include "tables/cursor/data_cursor.h"
#include "tables/sessions/data_directory.h"
#include "tables/table/data_table.h"

namespace veltra::bench {

inline constexpr int kDrawNumbers = 6;

// One draw's values (its id comes from the auto-increment).
struct DrawValues {
  int32_t date = 0;  // day number
  std::array<int16_t, kDrawNumbers> numbers{};
};

// ---- The engine -------------------------------------------------------------------------------

// The game table `name`: id (an auto-increment unless `auto_increment_id` is false) with the
// unique primary index, date with a secondary index, l1 to l6.
inline void CreateDrawTable(TDataDirectory& directory, const std::string& name,
                            uint32_t index_page_size, bool auto_increment_id = true) {
  TTableCreateSpec spec;
  spec.fields = {
      MakeFieldDefinition("id", TDataType::dtInteger, 0,
                          auto_increment_id ? TDataSubType::dsAutoInc : TDataSubType::dsNone),
      MakeFieldDefinition("date", TDataType::dtDate)};
  for (int field = 1; field <= kDrawNumbers; ++field) {
    spec.fields.push_back(MakeFieldDefinition("l" + std::to_string(field), TDataType::dtSmallInt));
  }
  spec.properties.index_page_size = index_page_size;
  TIndexDefinition primary;
  primary.unique = true;
  primary.AddField(1);
  spec.primary = primary;
  TIndexDefinition date;
  date.SetName("date");
  date.AddField(2);
  spec.secondaries.push_back(date);
  TDataTable table(directory, {.name = name + ".dat", .display_name = name});
  table.CreateTableFiles(spec);
  table.CloseTable(false, false);
}

// Fills `record` with the draw, the id left NULL for the auto-increment.
inline void FillDraw(TDataCursor& cursor, std::span<uint8_t> record, const DrawValues& draw) {
  cursor.InitRecord(record);
  cursor.SetField(1, record, std::nullopt);
  uint8_t bytes[4];
  StoreU32Le(bytes, static_cast<uint32_t>(draw.date));
  cursor.SetField(2, record, std::span<const uint8_t>(bytes, 4));
  for (int field = 0; field < kDrawNumbers; ++field) {
    StoreU16Le(bytes, static_cast<uint16_t>(draw.numbers[static_cast<size_t>(field)]));
    cursor.SetField(3 + field, record, std::span<const uint8_t>(bytes, 2));
  }
}

// Inserts draws 0 to count - 1 of `make` (a function of the draw number giving DrawValues)
// through an exclusive cursor.
template <typename Make>
void LoadDraws(TDataDirectory& directory, const std::string& name, int32_t count, Make make) {
  TDataCursor cursor(directory);
  cursor.SetTableName(name);
  cursor.options().exclusive = true;
  cursor.OpenCursor();
  std::vector<uint8_t> record(cursor.RecordSize());
  for (int32_t n = 0; n < count; ++n) {
    FillDraw(cursor, record, make(n));
    cursor.InsertRecord(record, {.reposition = false});
  }
  cursor.CloseCursor();
}

// ---- The reference engine ---------------------------------------------------------------------

class ReferenceDb {
 public:
  explicit ReferenceDb(const std::string& file) { Check(sqlite3_open(file.c_str(), &db_)); }
  ~ReferenceDb() { sqlite3_close(db_); }
  ReferenceDb(const ReferenceDb&) = delete;
  ReferenceDb& operator=(const ReferenceDb&) = delete;

  // Ends the program with the reference's message unless `code` is OK, DONE or ROW.
  void Check(int code) const {
    if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) {
      std::fprintf(stderr, "reference: %s\n", sqlite3_errmsg(db_));
      std::exit(1);
    }
  }
  void Exec(const std::string& sql) const {
    Check(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr));
  }
  // The caller finalizes the statement.
  sqlite3_stmt* Prepare(const std::string& sql) const {
    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr));
    return statement;
  }

  // The statement inserting one draw into `name`: date, then l1 to l6 (BindDraw fills them).
  sqlite3_stmt* PrepareDrawInsert(const std::string& name) const {
    return Prepare("insert into " + name +
                   "(date, l1, l2, l3, l4, l5, l6) values (?, ?, ?, ?, ?, ?, ?)");
  }
  static void BindDraw(sqlite3_stmt* insert, const DrawValues& draw) {
    sqlite3_bind_int(insert, 1, draw.date);
    for (int field = 0; field < kDrawNumbers; ++field) {
      sqlite3_bind_int(insert, 2 + field, draw.numbers[static_cast<size_t>(field)]);
    }
  }

  // Creates the draw table `name` with its date index and inserts draws 0 to count - 1 of
  // `make` in one transaction.
  template <typename Make>
  void LoadDraws(const std::string& name, int32_t count, Make make) const {
    Exec("create table " + name +
         "(id integer primary key, date integer, l1 integer, l2 integer, l3 integer, "
         "l4 integer, l5 integer, l6 integer); create index " +
         name + "_date on " + name + "(date); begin");
    sqlite3_stmt* insert = PrepareDrawInsert(name);
    for (int32_t n = 0; n < count; ++n) {
      BindDraw(insert, make(n));
      Check(sqlite3_step(insert));
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("commit");
  }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace veltra::bench
