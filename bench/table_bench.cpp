// A whole-table scan through the cursor in natural order, beside the reference engine.
//
// The table has the shape of a game's draw table: `id` integer, `date` date and six small
// integers, 1,000,000 records. The engine's side opens a cursor in natural order and reads every
// record with GetNextRecord, taking `date` and `id` with GetField and keeping their maxima (what
// the plug-in's state query asks). The reference side runs `select max(date), max(id)` over the
// same rows in its own file. Each side runs three times; the best run counts. Printed: ns per
// record for each and their ratio (target: at most 0.5).
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "core/data_engine.h"
#include "core/data_types.h"
#include "platform/directory.h"
#include "storage/data/record_layout.h"
#include "tables/cursor/data_cursor.h"
#include "tables/sessions/data_directory.h"
#include "tables/sessions/data_session.h"
#include "tables/table/data_table.h"

namespace veltra {
namespace {

constexpr int32_t kRecords = 1'000'000;
constexpr int kRuns = 3;
constexpr int32_t kFirstDate = 730'000;  // days; one draw a day
constexpr int kGameFields = 6;

TFieldDefinition Field(std::string name, TDataType type) {
  TFieldDefinition definition;
  definition.name = std::move(name);
  definition.data_type = CodeOf(type);
  return definition;
}

double SecondsOf(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

void Check(int code, sqlite3* db) {
  if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
}

// The draw of record n (from 0): its id, date and game numbers.
int32_t IdOf(int32_t n) { return n + 1; }
int32_t DateOf(int32_t n) { return kFirstDate + n; }
int16_t GameOf(int32_t n, int field) { return static_cast<int16_t>((n * 7 + field * 13) % 49 + 1); }

void CreateEngineTable(TDataDirectory& directory) {
  TTableCreateSpec spec;
  spec.fields = {Field("id", TDataType::dtInteger), Field("date", TDataType::dtDate)};
  for (int field = 1; field <= kGameFields; ++field) {
    spec.fields.push_back(Field("n" + std::to_string(field), TDataType::dtSmallInt));
  }
  spec.properties.index_page_size = 4096;
  TDataTable table(directory, {.name = "draws.dat", .display_name = "draws"});
  table.CreateTableFiles(spec);
  TDataFile& data = table.files().Data();
  const std::vector<TFieldDefinition>& fields = data.Definitions();
  std::vector<uint8_t> record(data.RecordSize(), 0);
  for (int32_t n = 0; n < kRecords; ++n) {
    uint8_t bytes[4];
    StoreU32Le(bytes, static_cast<uint32_t>(IdOf(n)));
    SetFieldValueBytes(record, fields[0], bytes);
    StoreU32Le(bytes, static_cast<uint32_t>(DateOf(n)));
    SetFieldValueBytes(record, fields[1], bytes);
    for (int field = 0; field < kGameFields; ++field) {
      StoreU16Le(bytes, static_cast<uint16_t>(GameOf(n, field)));
      SetFieldValueBytes(record, fields[2 + field], std::span<const uint8_t>(bytes, 2));
    }
    if (data.InsertRecord(record) == 0) std::abort();
  }
  table.FlushTable({.data_header = true, .index_header = true});
  table.CloseTable(false, false);
}

// One scan through the cursor: the maxima of date and id.
std::pair<int32_t, int32_t> ScanEngine(TDataCursor& cursor) {
  std::vector<uint8_t> record(cursor.RecordSize());
  uint8_t value[4];
  int32_t max_date = std::numeric_limits<int32_t>::min();
  int32_t max_id = std::numeric_limits<int32_t>::min();
  cursor.FirstRecord();
  while (cursor.GetNextRecord(record) == 0) {
    if (!cursor.GetField(1, record, value)) {
      max_id = std::max(max_id, static_cast<int32_t>(LoadU32Le(value)));
    }
    if (!cursor.GetField(2, record, value)) {
      max_date = std::max(max_date, static_cast<int32_t>(LoadU32Le(value)));
    }
  }
  return {max_date, max_id};
}

void CreateReferenceTable(sqlite3* db) {
  Check(sqlite3_exec(db,
                     "create table draws(id integer, date integer, n1 integer, n2 integer, "
                     "n3 integer, n4 integer, n5 integer, n6 integer); begin",
                     nullptr, nullptr, nullptr),
        db);
  sqlite3_stmt* insert = nullptr;
  Check(sqlite3_prepare_v2(db, "insert into draws values (?, ?, ?, ?, ?, ?, ?, ?)", -1, &insert,
                           nullptr),
        db);
  for (int32_t n = 0; n < kRecords; ++n) {
    sqlite3_bind_int(insert, 1, IdOf(n));
    sqlite3_bind_int(insert, 2, DateOf(n));
    for (int field = 0; field < kGameFields; ++field) {
      sqlite3_bind_int(insert, 3 + field, GameOf(n, field));
    }
    Check(sqlite3_step(insert), db);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Check(sqlite3_exec(db, "commit", nullptr, nullptr, nullptr), db);
}

std::pair<int32_t, int32_t> ScanReference(sqlite3* db) {
  sqlite3_stmt* query = nullptr;
  Check(sqlite3_prepare_v2(db, "select max(date), max(id) from draws", -1, &query, nullptr), db);
  Check(sqlite3_step(query), db);
  const std::pair<int32_t, int32_t> result{sqlite3_column_int(query, 0),
                                           sqlite3_column_int(query, 1)};
  sqlite3_finalize(query);
  return result;
}

template <typename Scan>
double BestSeconds(Scan&& scan, std::pair<int32_t, int32_t> want) {
  double best = std::numeric_limits<double>::max();
  for (int run = 0; run < kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const std::pair<int32_t, int32_t> got = scan();
    best = std::min(best, SecondsOf(std::chrono::steady_clock::now() - start));
    if (got != want) {
      std::fprintf(stderr, "wrong maxima %d %d\n", got.first, got.second);
      std::exit(1);
    }
  }
  return best;
}

int Run() {
  std::string pattern = platform::TemporaryDirectory() + "/table_bench.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const std::string path = pattern;
  const std::pair<int32_t, int32_t> want{DateOf(kRecords - 1), IdOf(kRecords - 1)};
  double engine_seconds = 0;
  {
    TDataEngine engine;
    TDataTableFactory factory;
    TDataSession session(engine);
    session.SetTableFactory(&factory);
    TDataDirectory& directory = session.OpenDirectory("bench", path, false);
    CreateEngineTable(directory);
    TDataCursor cursor(directory);
    cursor.SetTableName("draws");
    cursor.OpenCursor();
    cursor.SelectIndex(kNaturalOrder);
    engine_seconds = BestSeconds([&] { return ScanEngine(cursor); }, want);
    cursor.CloseCursor();
  }
  double reference_seconds = 0;
  {
    sqlite3* db = nullptr;
    Check(sqlite3_open((path + "/reference.db").c_str(), &db), db);
    CreateReferenceTable(db);
    reference_seconds = BestSeconds([&] { return ScanReference(db); }, want);
    sqlite3_close(db);
  }
  std::filesystem::remove_all(path);

  const double engine_ns = engine_seconds * 1e9 / kRecords;
  const double reference_ns = reference_seconds * 1e9 / kRecords;
  const double ratio = engine_ns / reference_ns;
  std::printf("natural-order scan, %d records, max(date) and max(id)\n", kRecords);
  std::printf("  engine cursor      %8.2f ns/record\n", engine_ns);
  std::printf("  reference engine   %8.2f ns/record\n", reference_ns);
  std::printf("  ratio %.3f (target <= 0.5): %s\n", ratio, ratio <= 0.5 ? "met" : "NOT met");
  return 0;
}

}  // namespace
}  // namespace veltra

int main() { return veltra::Run(); }
