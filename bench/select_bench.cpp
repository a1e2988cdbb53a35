// SELECT statements beside the reference engine, on the same data in the same run.
//
// Each side builds, in a temporary directory, the game-shaped table `t` of 1,000,000 draws
// (bench/draw_table.h; dates two or three days apart, numbers 1 to 49), the table `u` of 10,000
// rows whose `tid` names an id of `t`, and sixteen draw tables s01 to s16 of 2,000 to 8,000 draws.
// The engine's directory is opened as the plug-in opens it (tables not kept open), and its
// statements go through TQueryStatement: prepared, executed, every row of the result read. Each
// side runs in a child process of its own, so that each peak resident memory is that side's.
//
// Each figure is the median of kRepetitions timed batches (after the untimed calls whose answers
// are compared), printed beside the reference's with the ratio ours / the reference's:
//   (a) `select  max([date]) as mx,max(id) as mid from t` prepared, executed, its row read and
//       the statement freed: per run (target at most 0.5);
//   (b) the same state query over each of the sixteen tables, as the update dialog runs them:
//       total;
//   (c) `select * from t where id = ?` prepared once and executed for many ids: per lookup
//       (target at most 0.5);
//   (d) `select l1, count(*), sum(l2) from t group by l1` (target at most 1);
//   (e) count and sum over a range of 10,000 dates (target at most 1);
//   (f) count and sum over the join of u's 10,000 rows with t on t's primary key (target at
//       most 1);
//   (g) peak resident memory.
// Both sides' answers are compared (a mismatch fails the program). A figure the engine cannot
// produce yet reads "not yet", with the engine's message on stderr.
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "child_sides.h"
#include "core/byte_order.h"
#include "core/data_engine.h"
#include "core/data_types.h"
#include "core/database_error.h"
#include "draw_table.h"
#include "sql/statements/query_statement.h"
#include "storage/data/field_definition.h"
#include "tables/cursor/data_cursor.h"
#include "tables/sessions/data_directory.h"
#include "tables/sessions/data_session.h"
#include "tables/table/data_table.h"

namespace veltra {
namespace {

constexpr int32_t kDraws = 1'000'000;
constexpr int32_t kJoinRows = 10'000;
constexpr int kSmallTables = 16;
constexpr int32_t kSmallFirst = 2'000;  // draws of s01; each next table has kSmallStep more
constexpr int32_t kSmallStep = 400;
constexpr int32_t kRangeRows = 10'000;
constexpr int kRepetitions = 5;
constexpr uint32_t kIndexPageSize = 4096;
constexpr int32_t kFirstDate = 730'000;  // day number of the first draw

constexpr const char* kStateQuery = "select  max([date]) as mx,max(id) as mid from ";
constexpr const char* kLookupQuery = "select * from t where id = ?";
constexpr const char* kGroupQuery = "select l1, count(*), sum(l2) from t group by l1";
constexpr const char* kRangeQuery =
    "select count(*), sum(l1) from t where [date] >= ? and [date] <= ?";
constexpr const char* kJoinQuery = "select count(*), sum(t.l1) from u inner join t on t.id = u.tid";

enum Figure { kState, kSixteen, kLookup, kGroup, kRange, kJoin, kFigureCount };

struct FigureText {
  const char* what;
  const char* unit;
  double scale;   // from seconds to the unit
  double target;  // ratio at most; 0: none
};

constexpr std::array<FigureText, kFigureCount> kFigureTexts = {{
    {"(a) state query, 1,000,000 draws", "us/run", 1e6, 0.5},
    {"(b) sixteen state queries", "ms total", 1e3, 0},
    {"(c) point lookup by id", "us/lookup", 1e6, 0.5},
    {"(d) group by l1, count and sum", "ms/query", 1e3, 1},
    {"(e) range of 10,000 dates", "ms/range", 1e3, 1},
    {"(f) join 10,000 x 1,000,000", "ms/query", 1e3, 1},
}};

// The calls in one timed batch, per figure: the engine's and the reference's.
constexpr std::array<int, kFigureCount> kEngineCalls = {3, 3, 2'000, 1, 20, 1};
constexpr std::array<int, kFigureCount> kReferenceCalls = {3, 20, 20'000, 1, 20, 3};

// The calls whose answers both sides compare: the first ones, as many as the smaller batch.
int AnswerCalls(Figure figure) { return std::min(kEngineCalls[figure], kReferenceCalls[figure]); }

// What one side hands back to the parent through a pipe.
struct SideFigures {
  std::array<double, kFigureCount> seconds{};  // per unit of the figure; NaN: not run
  std::array<uint64_t, kFigureCount> answers{};
  long peak_rss_kib = 0;
};

// ---- The data -------------------------------------------------------------------------------

int32_t DateOf(int32_t n) { return kFirstDate + (n / 2) * 5 + (n % 2) * 2; }

bench::DrawValues DrawOf(int32_t n) {
  bench::DrawValues draw{.date = DateOf(n)};
  uint32_t state = static_cast<uint32_t>(n) * 2'654'435'761u + 12'345u;
  for (int16_t& number : draw.numbers) {
    state = state * 1'103'515'245u + 12'345u;
    number = static_cast<int16_t>((state >> 16) % 49 + 1);
  }
  return draw;
}

// The id of t that row k of u names: distinct for every k, spread over the table.
int32_t JoinedIdOf(int32_t k) { return 1 + static_cast<int32_t>((k * 7'919LL) % kDraws); }

std::string SmallTableName(int k) {
  return std::string(k < 9 ? "s0" : "s") + std::to_string(k + 1);
}

int32_t SmallTableDraws(int k) { return kSmallFirst + k * kSmallStep; }

// The draw number whose id the c-th lookup asks for.
int32_t LookedUpDraw(int c) { return static_cast<int32_t>((c * 104'729LL + 17) % kDraws); }

// The first draw of the r-th date range.
int32_t RangeStart(int r) { return static_cast<int32_t>((r * 48'611LL) % (kDraws - kRangeRows)); }

// ---- Answers and timing -----------------------------------------------------------------------

using Row = std::vector<std::optional<int64_t>>;

// A digest of a row set that does not depend on the order of the rows.
class Digest {
 public:
  void Add(const Row& row) {
    uint64_t hash = 1'469'598'103'934'665'603ull;
    for (const std::optional<int64_t>& value : row) {
      hash ^= value ? static_cast<uint64_t>(*value) : 0x9e37'79b9'7f4a'7c15ull;
      hash *= 1'099'511'628'211ull;
    }
    sum_ += hash;
  }
  uint64_t value() const { return sum_; }

 private:
  uint64_t sum_ = 0;
};

// Runs the first `answer_calls` calls of `run` (given the call number, answering a digest)
// untimed, keeping the sum of their digests in `answer`, then kRepetitions timed batches of
// `calls` calls: the median seconds per call.
template <typename Run>
double MedianSeconds(int answer_calls, int calls, uint64_t& answer, Run run) {
  answer = 0;
  for (int call = 0; call < answer_calls; ++call) answer += run(call);
  std::array<double, kRepetitions> times{};
  for (double& time : times) {
    const auto start = std::chrono::steady_clock::now();
    for (int call = 0; call < calls; ++call) run(call);
    time = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / calls;
  }
  std::sort(times.begin(), times.end());
  return times[kRepetitions / 2];
}

long PeakRssKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// ---- The engine -------------------------------------------------------------------------------

TParameterValue IntegerParameter(TDataType type, int32_t value) {
  std::vector<uint8_t> bytes(4);
  StoreU32Le(bytes.data(), static_cast<uint32_t>(value));
  return {.DataType = type, .Bytes = std::move(bytes)};
}

class EngineSide {
 public:
  explicit EngineSide(const std::string& path) : session_(engine_) {
    session_.SetTableFactory(&factory_);
    session_.SetPrivateDirectory(path);
    directory_ = &session_.OpenDirectory("bench", path, false);
  }

  SideFigures Run() {
    Build();
    SideFigures figures;
    figures.seconds.fill(std::nan(""));
    const auto measure = [&](Figure figure, auto run) {
      try {
        figures.seconds[figure] =
            MedianSeconds(AnswerCalls(figure), kEngineCalls[figure], figures.answers[figure], run);
      } catch (const EDatabaseError& error) {
        std::fprintf(stderr, "select_bench: %s: %s\n", kFigureTexts[figure].what, error.what());
      }
    };
    measure(kState, [&](int) { return Query(std::string(kStateQuery) + "t"); });
    measure(kSixteen, [&](int) {
      uint64_t digest = 0;
      for (int k = 0; k < kSmallTables; ++k) digest += Query(kStateQuery + SmallTableName(k));
      return digest;
    });
    {
      TQueryStatement lookup(*directory_);
      lookup.Prepare(kLookupQuery);
      measure(kLookup, [&](int call) {
        const int32_t id = LookedUpDraw(call) + 1;
        return DigestOf(lookup.Execute({IntegerParameter(TDataType::dtInteger, id)}).Cursor);
      });
    }
    measure(kGroup, [&](int) { return Query(kGroupQuery); });
    {
      TQueryStatement range(*directory_);
      range.Prepare(kRangeQuery);
      measure(kRange, [&](int call) {
        const int32_t first = RangeStart(call);
        return DigestOf(
            range
                .Execute({IntegerParameter(TDataType::dtDate, DateOf(first)),
                          IntegerParameter(TDataType::dtDate, DateOf(first + kRangeRows - 1))})
                .Cursor);
      });
    }
    measure(kJoin, [&](int) { return Query(kJoinQuery); });
    figures.peak_rss_kib = PeakRssKib();
    return figures;
  }

 private:
  void Build() {
    bench::CreateDrawTable(*directory_, "t", kIndexPageSize);
    bench::LoadDraws(*directory_, "t", kDraws, DrawOf);
    for (int k = 0; k < kSmallTables; ++k) {
      bench::CreateDrawTable(*directory_, SmallTableName(k), kIndexPageSize);
      bench::LoadDraws(*directory_, SmallTableName(k), SmallTableDraws(k), DrawOf);
    }
    TTableCreateSpec spec;
    spec.fields = {MakeFieldDefinition("id", TDataType::dtInteger),
                   MakeFieldDefinition("tid", TDataType::dtInteger)};
    spec.properties.index_page_size = kIndexPageSize;
    TDataTable table(*directory_, {.name = "u.dat", .display_name = "u"});
    table.CreateTableFiles(spec);
    table.CloseTable(false, false);
    TDataCursor cursor(*directory_);
    cursor.SetTableName("u");
    cursor.options().exclusive = true;
    cursor.OpenCursor();
    std::vector<uint8_t> record(cursor.RecordSize());
    uint8_t bytes[4];
    for (int32_t k = 0; k < kJoinRows; ++k) {
      cursor.InitRecord(record);
      StoreU32Le(bytes, static_cast<uint32_t>(k + 1));
      cursor.SetField(1, record, std::span<const uint8_t>(bytes, 4));
      StoreU32Le(bytes, static_cast<uint32_t>(JoinedIdOf(k)));
      cursor.SetField(2, record, std::span<const uint8_t>(bytes, 4));
      cursor.InsertRecord(record, {.reposition = false});
    }
    cursor.CloseCursor();
  }

  // Prepares, executes and frees one statement: the digest of its rows.
  uint64_t Query(const std::string& text) {
    TQueryStatement statement(*directory_);
    statement.Prepare(text);
    return DigestOf(statement.Execute().Cursor);
  }

  static std::optional<int64_t> NumberOf(const TDataCursor& cursor, std::span<const uint8_t> record,
                                         int32_t field) {
    std::array<uint8_t, 8> value{};
    if (cursor.GetField(field, record, value)) return std::nullopt;
    switch (static_cast<TDataType>(cursor.FieldDefinition(field)->data_type)) {
      case TDataType::dtSmallInt:
        return static_cast<int16_t>(LoadU16Le(value.data()));
      case TDataType::dtWord:
        return LoadU16Le(value.data());
      case TDataType::dtLargeInt:
        return static_cast<int64_t>(LoadU64Le(value.data()));
      case TDataType::dtFloat:
        return static_cast<int64_t>(LoadF64Le(value.data()));
      default:
        return static_cast<int32_t>(LoadU32Le(value.data()));
    }
  }

  static uint64_t DigestOf(TDataCursor* cursor) {
    if (cursor == nullptr) throw EDatabaseError("the statement gave no result cursor");
    std::vector<uint8_t> record(cursor->RecordSize());
    Digest digest;
    Row row(cursor->FieldCount());
    cursor->FirstRecord();
    while (cursor->GetNextRecord(record) == 0) {
      for (size_t field = 0; field < row.size(); ++field) {
        row[field] = NumberOf(*cursor, record, static_cast<int32_t>(field + 1));
      }
      digest.Add(row);
    }
    return digest.value();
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
    Build();
    SideFigures figures;
    const auto measure = [&](Figure figure, auto run) {
      figures.seconds[figure] =
          MedianSeconds(AnswerCalls(figure), kReferenceCalls[figure], figures.answers[figure], run);
    };
    measure(kState, [&](int) { return Query(std::string(kStateQuery) + "t"); });
    measure(kSixteen, [&](int) {
      uint64_t digest = 0;
      for (int k = 0; k < kSmallTables; ++k) digest += Query(kStateQuery + SmallTableName(k));
      return digest;
    });
    sqlite3_stmt* lookup = db_.Prepare(kLookupQuery);
    measure(kLookup, [&](int call) {
      sqlite3_bind_int(lookup, 1, LookedUpDraw(call) + 1);
      return DigestOf(lookup);
    });
    sqlite3_finalize(lookup);
    measure(kGroup, [&](int) { return Query(kGroupQuery); });
    sqlite3_stmt* range = db_.Prepare(kRangeQuery);
    measure(kRange, [&](int call) {
      const int32_t first = RangeStart(call);
      sqlite3_bind_int(range, 1, DateOf(first));
      sqlite3_bind_int(range, 2, DateOf(first + kRangeRows - 1));
      return DigestOf(range);
    });
    sqlite3_finalize(range);
    measure(kJoin, [&](int) { return Query(kJoinQuery); });
    figures.peak_rss_kib = PeakRssKib();
    return figures;
  }

 private:
  void Build() {
    db_.LoadDraws("t", kDraws, DrawOf);
    for (int k = 0; k < kSmallTables; ++k) {
      db_.LoadDraws(SmallTableName(k), SmallTableDraws(k), DrawOf);
    }
    db_.Exec("create table u(id integer primary key, tid integer); begin");
    sqlite3_stmt* insert = db_.Prepare("insert into u values (?, ?)");
    for (int32_t k = 0; k < kJoinRows; ++k) {
      sqlite3_bind_int(insert, 1, k + 1);
      sqlite3_bind_int(insert, 2, JoinedIdOf(k));
      db_.Check(sqlite3_step(insert));
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    db_.Exec("commit");
  }

  uint64_t Query(const std::string& text) {
    sqlite3_stmt* statement = db_.Prepare(text);
    const uint64_t digest = DigestOf(statement);
    sqlite3_finalize(statement);
    return digest;
  }

  // Steps the statement to its end (then resets it): the digest of its rows.
  uint64_t DigestOf(sqlite3_stmt* statement) {
    Digest digest;
    Row row(static_cast<size_t>(sqlite3_column_count(statement)));
    int code = 0;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
      for (size_t column = 0; column < row.size(); ++column) {
        const int at = static_cast<int>(column);
        row[column] = sqlite3_column_type(statement, at) == SQLITE_NULL
                          ? std::nullopt
                          : std::optional<int64_t>(sqlite3_column_int64(statement, at));
      }
      digest.Add(row);
    }
    db_.Check(code);
    sqlite3_reset(statement);
    return digest.value();
  }

  bench::ReferenceDb db_;
};

// ---- The two processes and the report ---------------------------------------------------------

int Run() {
  const auto sides = bench::RunBothSides<EngineSide, ReferenceSide, SideFigures>("select_bench");
  if (!sides) return 1;
  const SideFigures* ours = &sides->first;
  const SideFigures* reference = &sides->second;

  int status = 0;
  std::printf("%-36s %12s %12s  %-10s %s\n", "", "engine", "reference", "unit", "ours/reference");
  for (int figure = 0; figure < kFigureCount; ++figure) {
    const FigureText& text = kFigureTexts[static_cast<size_t>(figure)];
    const double reference_value = reference->seconds[figure] * text.scale;
    const double our_seconds = ours->seconds[figure];
    if (std::isnan(our_seconds)) {
      std::printf("%-36s %12s %12.3f  %-10s\n", text.what, "not yet", reference_value, text.unit);
      continue;
    }
    const double ratio = our_seconds * text.scale / reference_value;
    std::printf("%-36s %12.3f %12.3f  %-10s %8.3f", text.what, our_seconds * text.scale,
                reference_value, text.unit, ratio);
    if (text.target > 0) {
      std::printf(" (target <= %.1f: %s)", text.target, ratio <= text.target ? "met" : "NOT met");
    }
    std::printf("\n");
    if (ours->answers[figure] != reference->answers[figure]) {
      std::fprintf(stderr, "select_bench: %s: the engine's rows differ from the reference's\n",
                   text.what);
      status = 1;
    }
  }
  std::printf(
      "%-36s %12.1f %12.1f  %-10s %8.3f\n", "(g) peak resident memory", ours->peak_rss_kib / 1024.0,
      reference->peak_rss_kib / 1024.0, "MiB",
      static_cast<double>(ours->peak_rss_kib) / static_cast<double>(reference->peak_rss_kib));
  return status;
}

}  // namespace
}  // namespace veltra

int main() { return veltra::Run(); }
