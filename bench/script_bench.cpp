// A downloaded script of single-row INSERTs beside the reference engine, in the same run.
//
// Each side makes, in a temporary directory, the game-shaped table LOTTO (id Integer primary key,
// date Date with a secondary index, l1 to l6 SmallInt) and runs, as one text each:
//   (a) 100,000 statements "INSERT INTO LOTTO (id, date, l1, ..., l6) VALUES (1, '2026-12-01',
//       1, 2, 3, 4, 5, 6);", one a line, as the results service writes them: the engine's
//       through TScriptRunner with the default settings (each statement its own transaction,
//       visible to other processes when it ends), the reference's through sqlite3_exec in
//       autocommit with synchronous=OFF: rows per second (target at least 3 times the
//       reference's);
//   (b) 10,000 more inside START TRANSACTION ... COMMIT, the reference's inside BEGIN ... COMMIT:
//       rows per second;
//   (c) the peak resident memory of the side's process after (a), the script text included.
// Both sides count the rows they inserted (a mismatch fails the program). Each side runs in a
// child process of its own, so that each peak resident memory is that side's.
#include <sqlite3.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "child_sides.h"
#include "core/data_engine.h"
#include "core/data_types.h"
#include "draw_table.h"
#include "sql/statements/script_runner.h"
#include "storage/data/field_definition.h"
#include "storage/index/index_definition.h"
#include "tables/sessions/data_directory.h"
#include "tables/sessions/data_session.h"
#include "tables/table/data_table.h"

namespace veltra {
namespace {

constexpr int32_t kScriptRows = 100'000;
constexpr int32_t kTransactionRows = 10'000;
constexpr uint32_t kIndexPageSize = 4096;

// What one side hands back to the parent through a pipe.
struct SideFigures {
  double script_seconds = 0;
  double transaction_seconds = 0;
  int64_t script_rows = 0;
  int64_t transaction_rows = 0;
  long peak_rss_kib = 0;
};

// The INSERT of draw n (from 1): its id, a date a day after the one before, six numbers.
void AppendInsert(std::string& script, int32_t n) {
  using namespace std::chrono;
  const year_month_day date{sys_days{2000y / January / 1} + days{n}};
  char line[160];
  const int length = std::snprintf(
      line, sizeof line,
      "INSERT INTO LOTTO (id, date, l1, l2, l3, l4, l5, l6) VALUES (%d, '%04d-%02u-%02u', %d, "
      "%d, %d, %d, %d, %d);\n",
      n, static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
      static_cast<unsigned>(date.day()), n % 49 + 1, (n + 7) % 49 + 1, (n + 14) % 49 + 1,
      (n + 21) % 49 + 1, (n + 28) % 49 + 1, (n + 35) % 49 + 1);
  script.append(line, static_cast<size_t>(length));
}

// The INSERTs of draws first to first + count - 1, between `begin` and `end` when given.
std::string InsertScript(int32_t first, int32_t count, const std::string& begin = {},
                         const std::string& end = {}) {
  // A line is at most 112 characters: the text is made in one allocation, never doubled.
  constexpr size_t kMaxLine = 112;
  std::string script = begin;
  script.reserve(static_cast<size_t>(count) * kMaxLine + begin.size() + end.size());
  for (int32_t n = first; n < first + count; ++n) AppendInsert(script, n);
  script += end;
  return script;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long PeakRssKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// ---- The engine -------------------------------------------------------------------------------

class EngineSide {
 public:
  // The directory is opened as the plug-in opens it: tables are not kept open.
  explicit EngineSide(const std::string& path) : session_(engine_) {
    session_.SetTableFactory(&factory_);
    directory_ = &session_.OpenDirectory("bench", path, false);
  }

  SideFigures Run() {
    CreateLotto();
    SideFigures figures;
    TScriptRunner runner(*directory_);
    {
      std::string script = InsertScript(1, kScriptRows);
      const auto start = std::chrono::steady_clock::now();
      runner.SetText(std::move(script), true);
      figures.script_rows = runner.Run({}, {}).AffectedRows;
      figures.script_seconds = SecondsSince(start);
    }
    figures.peak_rss_kib = PeakRssKib();
    std::string script =
        InsertScript(kScriptRows + 1, kTransactionRows, "START TRANSACTION;\n", "COMMIT;\n");
    const auto start = std::chrono::steady_clock::now();
    runner.SetText(std::move(script), true);
    figures.transaction_rows = runner.Run({}, {}).AffectedRows;
    figures.transaction_seconds = SecondsSince(start);
    return figures;
  }

 private:
  void CreateLotto() {
    bench::CreateDrawTable(*directory_, "LOTTO", kIndexPageSize, /*auto_increment_id=*/false);
  }

  TDataEngine engine_;
  TDataTableFactory factory_;
  TDataSession session_;
  TDataDirectory* directory_ = nullptr;
};

// ---- The reference engine ---------------------------------------------------------------------

class ReferenceSide {
 public:
  explicit ReferenceSide(const std::string& file) : db_(file) {}

  SideFigures Run() {
    db_.Exec("pragma synchronous=off");
    db_.Exec(
        "create table LOTTO(id integer primary key, date date, l1 smallint, l2 smallint, "
        "l3 smallint, l4 smallint, l5 smallint, l6 smallint); create index LOTTO_date on "
        "LOTTO(date)");
    SideFigures figures;
    {
      const std::string script = InsertScript(1, kScriptRows);
      const auto start = std::chrono::steady_clock::now();
      db_.Exec(script);
      figures.script_seconds = SecondsSince(start);
    }
    figures.script_rows = db_.TotalChanges();
    figures.peak_rss_kib = PeakRssKib();
    const std::string script =
        InsertScript(kScriptRows + 1, kTransactionRows, "BEGIN;\n", "COMMIT;\n");
    const auto start = std::chrono::steady_clock::now();
    db_.Exec(script);
    figures.transaction_seconds = SecondsSince(start);
    figures.transaction_rows = db_.TotalChanges() - figures.script_rows;
    return figures;
  }

 private:
  class Db : public bench::ReferenceDb {
   public:
    using ReferenceDb::ReferenceDb;
    int64_t TotalChanges() {
      sqlite3_stmt* statement = Prepare("select total_changes()");
      Check(sqlite3_step(statement));
      const int64_t changes = sqlite3_column_int64(statement, 0);
      sqlite3_finalize(statement);
      return changes;
    }
  };

  Db db_;
};

// ---- The two processes and the report ---------------------------------------------------------

int Run() {
  const auto sides = bench::RunBothSides<EngineSide, ReferenceSide, SideFigures>("script_bench");
  if (!sides) return 1;
  const SideFigures* ours = &sides->first;
  const SideFigures* reference = &sides->second;
  if (ours->script_rows != kScriptRows || reference->script_rows != kScriptRows ||
      ours->transaction_rows != kTransactionRows ||
      reference->transaction_rows != kTransactionRows) {
    std::fprintf(stderr, "script_bench: rows inserted: engine %lld + %lld, reference %lld + %lld\n",
                 static_cast<long long>(ours->script_rows),
                 static_cast<long long>(ours->transaction_rows),
                 static_cast<long long>(reference->script_rows),
                 static_cast<long long>(reference->transaction_rows));
    return 1;
  }

  std::printf("%-44s %12s %12s  %-6s %s\n", "", "engine", "reference", "unit", "ours/reference");
  const double script_ours = kScriptRows / ours->script_seconds;
  const double script_reference = kScriptRows / reference->script_seconds;
  const double ratio = script_ours / script_reference;
  std::printf("%-44s %12.0f %12.0f  %-6s %8.3f (target >= 3: %s)\n",
              "(a) 100,000 INSERTs, one statement each", script_ours, script_reference, "rows/s",
              ratio, ratio >= 3 ? "met" : "NOT met");
  const double transaction_ours = kTransactionRows / ours->transaction_seconds;
  const double transaction_reference = kTransactionRows / reference->transaction_seconds;
  std::printf("%-44s %12.0f %12.0f  %-6s %8.3f\n", "(b) 10,000 INSERTs in one transaction",
              transaction_ours, transaction_reference, "rows/s",
              transaction_ours / transaction_reference);
  std::printf(
      "%-44s %12.1f %12.1f  %-6s %8.3f\n", "(c) peak resident memory after (a)",
      ours->peak_rss_kib / 1024.0, reference->peak_rss_kib / 1024.0, "MiB",
      static_cast<double>(ours->peak_rss_kib) / static_cast<double>(reference->peak_rss_kib));
  return 0;
}

}  // namespace
}  // namespace veltra

int main() { return veltra::Run(); }
