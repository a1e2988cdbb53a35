// Tables and cursors beside the reference engine, on the same data in the same run.
//
// The table has the shape of a game's draw table: `id` an auto-increment primary key, `date` a
// date with a secondary index, six small integers; 1,000,000 records, one draw a day. The
// reference engine holds the same rows in `draws(id integer primary key, date, l1..l6)` with an
// index on `date` (bench/draw_table.h builds both). Each timed figure is the best of three runs.
// Printed, each beside the reference's figure and their ratio:
//   - a natural-order scan through the cursor keeping max(date) and max(id), against
//     `select max(date), max(id)` (ns per record; target at most 0.5);
//   - point lookups of random ids through FindKey and GetCurrentRecord, against a prepared
//     one-row select (ns per lookup; target at most 0.5);
//   - ranges of 10,000 dates walked on the date index counting and summing l1, against
//     `select count(*), sum(l1)` over the same dates (ns per range; target at most 1);
//   - single-row InsertRecord with the flush that makes it visible (no fsync), the table kept
//     open, against one prepared INSERT per row in autocommit with synchronous=OFF (rows per
//     second; target at least 3); and the same with the cursor opened and closed around each
//     insert, in a directory that closes a table with its last cursor and in one that keeps its
//     tables open (with their caches) until it closes;
//   - the index pages per 1,000 keys and the leaf fill of the id and date indexes after the
//     ascending load, and of a unique integer index loaded with 1,000,000 keys in random order;
//   - the process's peak resident memory after the engine's part (before the reference runs).
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "core/data_engine.h"
#include "core/data_types.h"
#include "draw_table.h"
#include "index_leaves.h"
#include "platform/directory.h"
#include "storage/data/field_definition.h"
#include "storage/data/record_layout.h"
#include "tables/cursor/data_cursor.h"
#include "tables/keys/cursor_keys.h"
#include "tables/sessions/data_directory.h"
#include "tables/sessions/data_session.h"
#include "tables/table/data_table.h"

namespace veltra {
namespace {

constexpr int32_t kRecords = 1'000'000;
constexpr int kRuns = 3;
constexpr int32_t kFirstDate = 730'000;  // days; one draw a day
constexpr int kLookups = 200'000;
constexpr int32_t kRangeRows = 10'000;
constexpr int kRanges = 50;
constexpr int kSingleInserts = 20'000;
constexpr int kReopenedInserts = 2'000;
constexpr uint32_t kIndexPageSize = 4096;

// The draw of record n (from 0): its id, date and game numbers.
int32_t IdOf(int32_t n) { return n + 1; }
int32_t DateOf(int32_t n) { return kFirstDate + n; }
bench::DrawValues DrawOf(int32_t n) {
  bench::DrawValues draw{.date = DateOf(n)};
  for (int field = 0; field < bench::kDrawNumbers; ++field) {
    draw.numbers[static_cast<size_t>(field)] = static_cast<int16_t>((n * 7 + field * 13) % 49 + 1);
  }
  return draw;
}

double SecondsOf(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

// The best of kRuns runs of `run`, in seconds.
double BestSeconds(const std::function<void()>& run) {
  double best = std::numeric_limits<double>::max();
  for (int attempt = 0; attempt < kRuns; ++attempt) {
    const auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(best, SecondsOf(std::chrono::steady_clock::now() - start));
  }
  return best;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "table_bench: %s\n", what);
  std::exit(1);
}

void Expect(bool condition, const char* what) {
  if (!condition) Fail(what);
}

// Random ids and range starts, the same for both engines.
std::vector<int32_t> RandomDraws(int count, int32_t below, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int32_t> pick(0, below - 1);
  std::vector<int32_t> draws(static_cast<size_t>(count));
  for (int32_t& draw : draws) draw = pick(random);
  return draws;
}

// ---- The engine -------------------------------------------------------------------------------

struct EngineFigures {
  double scan_ns = 0;
  double lookup_ns = 0;
  double range_ns = 0;
  double inserts_open = 0;      // rows per second
  double inserts_reopened = 0;  // rows per second
  double inserts_reopened_kept = 0;
  double id_pages = 0;  // per 1,000 keys
  double id_fill = 0;
  double date_pages = 0;
  double date_fill = 0;
  double random_pages = 0;
  double random_fill = 0;
  long peak_rss_kib = 0;
};

class EngineSide {
 public:
  explicit EngineSide(const std::string& path) : session_(engine_), keeping_session_(engine_) {
    session_.SetTableFactory(&factory_);
    directory_ = &session_.OpenDirectory("bench", path, false);
    keeping_session_.SetTableFactory(&factory_);
    keeping_directory_ = &keeping_session_.OpenDirectory("kept", path, true);
  }

  EngineFigures Run() {
    EngineFigures figures;
    bench::CreateDrawTable(*directory_, "draws", kIndexPageSize);
    bench::LoadDraws(*directory_, "draws", kRecords, DrawOf);
    IndexFigures(figures);
    TDataCursor cursor(*directory_);
    cursor.SetTableName("draws");
    cursor.OpenCursor();
    cursor.SelectIndex(kNaturalOrder);
    figures.scan_ns = BestSeconds([&] { Scan(cursor); }) * 1e9 / kRecords;
    SwitchIndex(cursor, 0);
    const std::vector<int32_t> ids = RandomDraws(kLookups, kRecords, 1);
    figures.lookup_ns = BestSeconds([&] { Lookups(cursor, ids); }) * 1e9 / kLookups;
    SwitchIndexByName(cursor, "date");
    const std::vector<int32_t> starts = RandomDraws(kRanges, kRecords - kRangeRows, 2);
    figures.range_ns = BestSeconds([&] { Ranges(cursor, starts); }) * 1e9 / kRanges;
    figures.inserts_open = kSingleInserts / BestSeconds([&] { InsertOpen(cursor); });
    cursor.CloseCursor();
    figures.inserts_reopened = kReopenedInserts / BestSeconds([&] { InsertReopened(*directory_); });
    figures.inserts_reopened_kept =
        kReopenedInserts / BestSeconds([&] { InsertReopened(*keeping_directory_); });
    figures.random_pages = RandomIndex(figures.random_fill);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    figures.peak_rss_kib = usage.ru_maxrss;
    return figures;
  }

 private:
  void IndexFigures(EngineFigures& figures) {
    TDataCursor cursor(*directory_);
    cursor.SetTableName("draws");
    cursor.OpenCursor();
    const double thousands = kRecords / 1000.0;
    const bench::LeafFigures id = bench::MeasureLeaves(*cursor.Tree());
    figures.id_fill = id.Fill(kIndexPageSize);
    SwitchIndexByName(cursor, "date");
    const bench::LeafFigures date = bench::MeasureLeaves(*cursor.Tree());
    figures.date_fill = date.Fill(kIndexPageSize);
    figures.id_pages = static_cast<double>(id.pages) / thousands;
    figures.date_pages = static_cast<double>(date.pages) / thousands;
    cursor.CloseCursor();
  }

  static void Scan(TDataCursor& cursor) {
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
    Expect(max_date == DateOf(kRecords - 1) && max_id >= IdOf(kRecords - 1), "scan maxima");
  }

  static void Lookups(TDataCursor& cursor, const std::vector<int32_t>& draws) {
    std::vector<uint8_t> record(cursor.RecordSize());
    std::vector<uint8_t> search(cursor.RecordSize(), 0);
    uint8_t value[4];
    for (const int32_t n : draws) {
      StoreU32Le(value, static_cast<uint32_t>(IdOf(n)));
      cursor.SetField(1, search, std::span<const uint8_t>(value, 4));
      Expect(FindRecordKey(cursor, search), "id not found");
      Expect(cursor.GetCurrentRecord(record) == 0, "lookup record");
      cursor.GetField(2, record, value);
      Expect(static_cast<int32_t>(LoadU32Le(value)) == DateOf(n), "lookup date");
    }
  }

  static void Ranges(TDataCursor& cursor, const std::vector<int32_t>& starts) {
    std::vector<uint8_t> record(cursor.RecordSize());
    std::vector<uint8_t> lower(cursor.RecordSize(), 0);
    std::vector<uint8_t> upper(cursor.RecordSize(), 0);
    uint8_t value[4];
    for (const int32_t n : starts) {
      StoreU32Le(value, static_cast<uint32_t>(DateOf(n)));
      cursor.SetField(2, lower, std::span<const uint8_t>(value, 4));
      StoreU32Le(value, static_cast<uint32_t>(DateOf(n + kRangeRows - 1)));
      cursor.SetField(2, upper, std::span<const uint8_t>(value, 4));
      const std::vector<uint8_t> low = cursor.BuildKey(lower);
      const std::vector<uint8_t> high = cursor.BuildKey(upper);
      SetRange(cursor, TKeyBound{low, 1}, TKeyBound{high, 1});
      int64_t count = 0;
      int64_t sum = 0;
      cursor.FirstRecord();
      while (cursor.GetNextRecord(record) == 0) {
        ++count;
        if (!cursor.GetField(3, record, value)) sum += static_cast<int16_t>(LoadU16Le(value));
      }
      Expect(count == kRangeRows && sum > 0, "range rows");
    }
    CancelRange(cursor);
  }

  // Inserts go on past the loaded draws, each run with dates of its own.
  void InsertOpen(TDataCursor& cursor) {
    std::vector<uint8_t> record(cursor.RecordSize());
    for (int i = 0; i < kSingleInserts; ++i) {
      bench::FillDraw(cursor, record, DrawOf(next_draw_++));
      cursor.InsertRecord(record, {.reposition = false});
    }
  }

  void InsertReopened(TDataDirectory& directory) {
    for (int i = 0; i < kReopenedInserts; ++i) {
      TDataCursor cursor(directory);
      cursor.SetTableName("draws");
      cursor.OpenCursor();
      std::vector<uint8_t> record(cursor.RecordSize());
      bench::FillDraw(cursor, record, DrawOf(next_draw_++));
      cursor.InsertRecord(record, {.reposition = false});
      cursor.CloseCursor();
    }
  }

  // A unique integer index loaded with 1..1,000,000 in random order: its pages per 1,000 keys.
  double RandomIndex(double& fill) {
    TTableCreateSpec spec;
    spec.fields = {MakeFieldDefinition("key", TDataType::dtInteger)};
    spec.properties.index_page_size = kIndexPageSize;
    TIndexDefinition primary;
    primary.unique = true;
    primary.AddField(1);
    spec.primary = primary;
    {
      TDataTable table(*directory_, {.name = "shuffled.dat", .display_name = "shuffled"});
      table.CreateTableFiles(spec);
      table.CloseTable(false, false);
    }
    std::vector<int32_t> keys(kRecords);
    std::iota(keys.begin(), keys.end(), 1);
    std::shuffle(keys.begin(), keys.end(), std::mt19937(3));
    TDataCursor cursor(*directory_);
    cursor.SetTableName("shuffled");
    cursor.options().exclusive = true;
    cursor.OpenCursor();
    std::vector<uint8_t> record(cursor.RecordSize());
    uint8_t value[4];
    for (const int32_t key : keys) {
      cursor.InitRecord(record);
      StoreU32Le(value, static_cast<uint32_t>(key));
      cursor.SetField(1, record, std::span<const uint8_t>(value, 4));
      cursor.InsertRecord(record, {.reposition = false});
    }
    const bench::LeafFigures figures = bench::MeasureLeaves(*cursor.Tree());
    fill = figures.Fill(kIndexPageSize);
    cursor.CloseCursor();
    return static_cast<double>(figures.pages) * 1000.0 / kRecords;
  }

  TDataEngine engine_;
  TDataTableFactory factory_;
  TDataSession session_;
  TDataDirectory* directory_ = nullptr;
  TDataSession keeping_session_;
  TDataDirectory* keeping_directory_ = nullptr;
  int32_t next_draw_ = kRecords;
};

// ---- The reference engine ---------------------------------------------------------------------

struct ReferenceFigures {
  double scan_ns = 0;
  double lookup_ns = 0;
  double range_ns = 0;
  double inserts = 0;  // rows per second
};

class ReferenceSide {
 public:
  explicit ReferenceSide(const std::string& file) : db_(file) {}

  ReferenceFigures Run() {
    ReferenceFigures figures;
    db_.LoadDraws("draws", kRecords, DrawOf);
    figures.scan_ns = BestSeconds([&] { Scan(); }) * 1e9 / kRecords;
    const std::vector<int32_t> ids = RandomDraws(kLookups, kRecords, 1);
    figures.lookup_ns = BestSeconds([&] { Lookups(ids); }) * 1e9 / kLookups;
    const std::vector<int32_t> starts = RandomDraws(kRanges, kRecords - kRangeRows, 2);
    figures.range_ns = BestSeconds([&] { Ranges(starts); }) * 1e9 / kRanges;
    db_.Exec("pragma synchronous=off");
    figures.inserts = kSingleInserts / BestSeconds([&] { Inserts(); });
    return figures;
  }

 private:
  void Scan() {
    sqlite3_stmt* query = db_.Prepare("select max(date), max(id) from draws");
    db_.Check(sqlite3_step(query));
    Expect(sqlite3_column_int(query, 0) == DateOf(kRecords - 1), "reference scan");
    sqlite3_finalize(query);
  }

  void Lookups(const std::vector<int32_t>& draws) {
    sqlite3_stmt* query = db_.Prepare("select * from draws where id = ?");
    for (const int32_t n : draws) {
      sqlite3_bind_int(query, 1, IdOf(n));
      Expect(sqlite3_step(query) == SQLITE_ROW, "reference lookup");
      Expect(sqlite3_column_int(query, 1) == DateOf(n), "reference lookup date");
      sqlite3_reset(query);
    }
    sqlite3_finalize(query);
  }

  void Ranges(const std::vector<int32_t>& starts) {
    sqlite3_stmt* query =
        db_.Prepare("select count(*), sum(l1) from draws where date between ? and ?");
    for (const int32_t n : starts) {
      sqlite3_bind_int(query, 1, DateOf(n));
      sqlite3_bind_int(query, 2, DateOf(n + kRangeRows - 1));
      Expect(sqlite3_step(query) == SQLITE_ROW, "reference range");
      Expect(sqlite3_column_int(query, 0) == kRangeRows, "reference range rows");
      sqlite3_reset(query);
    }
    sqlite3_finalize(query);
  }

  void Inserts() {
    sqlite3_stmt* insert = db_.PrepareDrawInsert("draws");
    for (int i = 0; i < kSingleInserts; ++i) {
      bench::ReferenceDb::BindDraw(insert, DrawOf(next_draw_++));
      db_.Check(sqlite3_step(insert));
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
  }

  bench::ReferenceDb db_;
  int32_t next_draw_ = kRecords;
};

// ---- The report -------------------------------------------------------------------------------

void Line(const char* what, double engine, double reference, const char* unit, bool at_most,
          double target) {
  const double ratio = engine / reference;
  const bool met = at_most ? ratio <= target : ratio >= target;
  std::printf("%-34s %12.2f %12.2f  %-12s ratio %6.3f (target %s %.1f): %s\n", what, engine,
              reference, unit, ratio, at_most ? "<=" : ">=", target, met ? "met" : "NOT met");
}

int Run() {
  std::string pattern = platform::TemporaryDirectory() + "/table_bench.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const std::string path = pattern;
  EngineFigures engine;
  {
    EngineSide side(path);
    engine = side.Run();
  }
  ReferenceFigures reference;
  {
    ReferenceSide side(path + "/reference.db");
    reference = side.Run();
  }
  std::filesystem::remove_all(path);

  std::printf("%d draws                           %12s %12s\n", kRecords, "engine", "reference");
  Line("natural-order scan, max(date,id)", engine.scan_ns, reference.scan_ns, "ns/record", true,
       0.5);
  Line("point lookup by id", engine.lookup_ns, reference.lookup_ns, "ns/lookup", true, 0.5);
  Line("range of 10,000 dates", engine.range_ns / 1000, reference.range_ns / 1000, "us/range", true,
       1.0);
  Line("single-row insert, table open", engine.inserts_open, reference.inserts, "rows/s", false,
       3.0);
  Line("single-row insert, opened each", engine.inserts_reopened, reference.inserts, "rows/s",
       false, 3.0);
  Line("  the same, tables kept open", engine.inserts_reopened_kept, reference.inserts, "rows/s",
       false, 3.0);
  std::printf("index pages per 1,000 keys and leaf fill (4,096-byte pages):\n");
  std::printf("  id, ascending       %6.2f  %5.1f%%\n", engine.id_pages, engine.id_fill * 100);
  std::printf("  date, ascending     %6.2f  %5.1f%%\n", engine.date_pages, engine.date_fill * 100);
  std::printf("  integer, random     %6.2f  %5.1f%%\n", engine.random_pages,
              engine.random_fill * 100);
  std::printf("peak resident memory after the engine's part: %.1f MiB\n",
              engine.peak_rss_kib / 1024.0);
  return 0;
}

}  // namespace
}  // namespace veltra

int main() { return veltra::Run(); }
