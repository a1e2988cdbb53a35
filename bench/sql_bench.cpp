// SQL statements beside the reference engine, in the same run.
//
// Parse and prepare, microseconds per statement (the best of five runs of kPrepares each; the
// statement object made, prepared and freed every time, against sqlite3_prepare_v2 and
// sqlite3_finalize of the same text on tables of the same shape):
//   - the plug-in's state query `select  max([date]) as mx,max(id) as mid from LOTTO`;
//   - a 40-column SELECT with a WHERE clause over a 40-column table;
//   - a 40-column INSERT with VALUES (the reference only, until the INSERT grammar lands).
// Target: at most 1 x the reference.
//
// The filter `id > 1000 AND l1 BETWEEN 5 AND 20` over a table of 1,000,000 records, activated on
// a cursor through the indexes and with every record judged in a scan (nanoseconds per record of
// the table, and the records each path read), beside the reference engine counting the same rows
// with `select count(*) ... where` the same condition over the same indexed rows.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>

#include "core/data_engine.h"
#include "core/data_types.h"
#include "filter_paths.h"
#include "platform/directory.h"
#include "sql/statements/query_statement.h"
#include "storage/data/field_definition.h"
#include "tables/sessions/data_directory.h"
#include "tables/sessions/data_session.h"
#include "tables/table/data_table.h"

namespace veltra {
namespace {

constexpr int kRuns = 5;
constexpr int kPrepares = 20'000;
constexpr int kWideColumns = 40;
constexpr int32_t kFilterRecords = 1'000'000;

constexpr const char* kStateQuery = "select  max([date]) as mx,max(id) as mid from LOTTO";

// The wide table's column n (from 1): integers, small integers, strings and dates in turn.
std::string WideColumn(int n) { return "c" + std::to_string(n); }

std::string WideSelect() {
  std::string text = "select ";
  for (int n = 1; n <= kWideColumns; ++n) text += (n > 1 ? ", " : "") + WideColumn(n);
  return text + " from WIDE where c1 > 10 and c2 between 5 and 20";
}

std::string WideInsert() {
  std::string columns;
  std::string values;
  for (int n = 1; n <= kWideColumns; ++n) {
    columns += (n > 1 ? ", " : "") + WideColumn(n);
    values += n > 1 ? ", " : "";
    switch (n % 4) {
      case 0:
        values += "'2026-12-" + std::to_string(1 + n % 28) + "'";
        break;
      case 3:
        values += "'text " + std::to_string(n) + "'";
        break;
      default:
        values += std::to_string(n * 7);
        break;
    }
  }
  return "insert into WIDE (" + columns + ") values (" + values + ")";
}

// Microseconds per call of `run`, the best of kRuns runs of kPrepares calls.
double BestMicros(const std::function<void()>& run) {
  double best = std::numeric_limits<double>::max();
  for (int attempt = 0; attempt < kRuns; ++attempt) {
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < kPrepares; ++k) run();
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count() / kPrepares);
  }
  return best;
}

TDataType WideType(int n) {
  switch (n % 4) {
    case 0:
      return TDataType::dtDate;
    case 2:
      return TDataType::dtSmallInt;
    case 3:
      return TDataType::dtString;
    default:
      return TDataType::dtInteger;
  }
}

class EngineSide {
 public:
  explicit EngineSide(const std::string& path) : session_(engine_) {
    session_.SetTableFactory(&factory_);
    directory_ = &session_.OpenDirectory("bench", path, true);
    TTableCreateSpec lotto;
    lotto.fields = {MakeFieldDefinition("id", TDataType::dtInteger),
                    MakeFieldDefinition("date", TDataType::dtDate)};
    for (int n = 1; n <= 6; ++n) {
      lotto.fields.push_back(MakeFieldDefinition("l" + std::to_string(n), TDataType::dtSmallInt));
    }
    Create("LOTTO", std::move(lotto));
    TTableCreateSpec wide;
    for (int n = 1; n <= kWideColumns; ++n) {
      const TDataType type = WideType(n);
      wide.fields.push_back(
          MakeFieldDefinition(WideColumn(n), type, type == TDataType::dtString ? 20 : 0));
    }
    Create("WIDE", std::move(wide));
  }

  double Prepare(const std::string& text) {
    return BestMicros([&] {
      TQueryStatement statement(*directory_);
      statement.Prepare(text);
    });
  }

 private:
  void Create(const std::string& name, TTableCreateSpec spec) {
    spec.properties.index_page_size = 4096;
    spec.properties.blob_block_size = 512;
    TDataTable table(*directory_, {.name = name + ".dat", .display_name = name});
    table.CreateTableFiles(std::move(spec));
    table.CloseTable(false, false);
  }

  TDataEngine engine_;
  TDataTableFactory factory_;
  TDataSession session_;
  TDataDirectory* directory_ = nullptr;
};

class ReferenceSide {
 public:
  explicit ReferenceSide(const std::string& file) {
    Check(sqlite3_open(file.c_str(), &db_));
    std::string wide = "create table WIDE(";
    for (int n = 1; n <= kWideColumns; ++n) {
      wide += (n > 1 ? ", " : "") + WideColumn(n) +
              (WideType(n) == TDataType::dtString ? " varchar(20)" : " integer");
    }
    Exec(
        "create table LOTTO(id integer, date integer, l1 integer, l2 integer, l3 integer, "
        "l4 integer, l5 integer, l6 integer)");
    Exec((wide + ")").c_str());
  }
  ~ReferenceSide() { sqlite3_close(db_); }

  // The filter table's rows as bench/filter_paths.h loads them, with the same two indexes; the
  // best of three counts of the condition, in nanoseconds per row of the table.
  double FilterCount(int32_t records, uint32_t& accepted) {
    Exec(
        "create table filters(id integer, l1 integer, l2 integer, name varchar(16), "
        "drawn integer); create unique index filters_id on filters(id); "
        "create index filters_l1 on filters(l1); begin");
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(db_, "insert into filters values (?, ?, ?, ?, ?)", -1, &insert,
                             nullptr));
    for (int32_t n = 1; n <= records; ++n) {
      const std::string name = "draw " + std::to_string(n % 1000);
      sqlite3_bind_int(insert, 1, n);
      sqlite3_bind_int(insert, 2, (n * 7) % 49 + 1);
      sqlite3_bind_int(insert, 3, (n * 13) % 49 + 1);
      sqlite3_bind_text(insert, 4, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 5, 730'000 + n);
      if (sqlite3_step(insert) != SQLITE_DONE) Check(SQLITE_ERROR);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("commit; analyze");
    double best = std::numeric_limits<double>::max();
    for (int run = 0; run < 3; ++run) {
      const auto start = std::chrono::steady_clock::now();
      sqlite3_stmt* query = nullptr;
      Check(sqlite3_prepare_v2(db_,
                               "select count(*) from filters where id > 1000 and l1 between "
                               "5 and 20",
                               -1, &query, nullptr));
      if (sqlite3_step(query) != SQLITE_ROW) Check(SQLITE_ERROR);
      accepted = static_cast<uint32_t>(sqlite3_column_int(query, 0));
      sqlite3_finalize(query);
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      best = std::min(best, took.count());
    }
    return best * 1e9 / records;
  }

  double Prepare(const std::string& text) {
    return BestMicros([&] {
      sqlite3_stmt* statement = nullptr;
      Check(sqlite3_prepare_v2(db_, text.c_str(), -1, &statement, nullptr));
      sqlite3_finalize(statement);
    });
  }

 private:
  void Check(int code) {
    if (code != SQLITE_OK) {
      std::fprintf(stderr, "reference: %s\n", sqlite3_errmsg(db_));
      std::exit(1);
    }
  }
  void Exec(const char* sql) { Check(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr)); }

  sqlite3* db_ = nullptr;
};

void PrintRatio(const char* what, double ours, double reference) {
  std::printf("%-34s %10.2f us %10.2f us %8.2fx\n", what, ours, reference, ours / reference);
}

int Run() {
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("allsql_sql_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(root / "engine");
  int status = 0;
  {
    EngineSide engine((root / "engine").string());
    ReferenceSide reference((root / "reference.db").string());
    std::printf("%-34s %13s %13s %9s\n", "parse and prepare", "allsql", "reference", "ratio");
    PrintRatio("state query", engine.Prepare(kStateQuery), reference.Prepare(kStateQuery));
    PrintRatio("40-column SELECT", engine.Prepare(WideSelect()), reference.Prepare(WideSelect()));
    std::printf("%-34s %13s %10.2f us\n", "40-column INSERT", "(not yet)",
                reference.Prepare(WideInsert()));
    std::filesystem::create_directories(root / "filters");
    const bench::FilterPathFigures filter =
        bench::MeasureFilterPaths((root / "filters").string(), kFilterRecords);
    uint32_t reference_accepted = 0;
    const double reference_ns = reference.FilterCount(kFilterRecords, reference_accepted);
    if (reference_accepted != filter.accepted) {
      std::fprintf(stderr, "sql_bench: the filter accepted %u rows, the reference %u\n",
                   filter.accepted, reference_accepted);
      status = 1;
    }
    std::printf("\n%-34s %13s %13s %9s\n", "filter over 1,000,000 records", "ns/record",
                "records read", "ratio");
    std::printf("%-34s %13.2f %13llu %8.2fx\n", "index path", filter.index_ns_per_record,
                static_cast<unsigned long long>(filter.index_records_read),
                filter.index_ns_per_record / reference_ns);
    std::printf("%-34s %13.2f %13llu %8.2fx\n", "scan path", filter.scan_ns_per_record,
                static_cast<unsigned long long>(filter.scan_records_read),
                filter.scan_ns_per_record / reference_ns);
    std::printf("%-34s %13.2f %13s\n", "reference count(*) with the condition", reference_ns, "");
  }
  std::filesystem::remove_all(root);
  return status;
}

}  // namespace
}  // namespace veltra

int main() { return veltra::Run(); }
