// Expression evaluation speed: a verified WHERE-style condition over 1,000,000 in-memory records
// (ns per record) beside the same predicate written by hand in C++, with their ratio, the same
// condition as a prepared filter, and parsing plus verifying a 200-token expression.
//
// The records are fixed-layout rows (id, l1, name) read through a column fetcher, as a table
// cursor would hand them to the evaluator.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/data_types.h"
#include "expressions/compile_expression.h"
#include "expressions/evaluator.h"
#include "expressions/prepare_filter.h"

namespace veltra {
namespace {

constexpr size_t kRecordCount = 1'000'000;
constexpr size_t kNameSize = 24;  // 23 characters and the zero byte

struct Record {
  int32_t id;
  int32_t l1;
  char name[kNameSize];
};

// Where a column of the benchmark's record lies: its name, its type, the bytes its value takes
// and its offset in Record.
struct RecordField {
  const char* name;
  TDataType type;
  uint32_t size;
  uint32_t offset;
};

const std::array<RecordField, 3> kFields = {{
    {"id", TDataType::dtInteger, 4, offsetof(Record, id)},
    {"l1", TDataType::dtInteger, 4, offsetof(Record, l1)},
    {"name", TDataType::dtString, kNameSize, offsetof(Record, name)},
}};

class BenchResolver : public TColumnResolver {
 public:
  bool ResolveColumn(TExpToken& column) override {
    for (size_t i = 0; i < kFields.size(); ++i) {
      if (column.ColumnName != kFields[i].name) continue;
      column.DataType = kFields[i].type;
      column.SubType = TDataSubType::dsNone;
      column.SetDataSize(kFields[i].size);
      column.FieldNumber = static_cast<uint16_t>(i + 1);
      return true;
    }
    return false;
  }
};

void FetchField(TExpToken& column, TEvaluationContext& context) {
  const RecordField& field = kFields[column.FieldNumber - 1];
  const uint8_t* source = context.Record + field.offset;
  column.IsNull = false;
  // Slots are zero-padded, so a string slot is copied whole, like the fixed-size values.
  if (field.size == 4) {
    std::memcpy(column.Data(), source, 4);
  } else if (field.size == kNameSize) {
    std::memcpy(column.Data(), source, kNameSize);
  } else {
    std::memcpy(column.Data(), source, field.size);
  }
}

std::vector<Record> MakeRecords() {
  static const char* const kNames[] = {"Smith",  "Jones", "Smythe", "Brown", "Smalley",
                                       "Taylor", "Small", "Wilson", "Sm",    "Evans"};
  std::vector<Record> records(kRecordCount);
  uint32_t seed = 12345;
  for (size_t i = 0; i < kRecordCount; ++i) {
    seed = seed * 1103515245u + 12345u;
    records[i].id = static_cast<int32_t>(i);
    records[i].l1 = static_cast<int32_t>((seed >> 8) % 30);
    std::memset(records[i].name, 0, kNameSize);
    std::strcpy(records[i].name, kNames[(seed >> 16) % std::size(kNames)]);
  }
  return records;
}

// A WHERE condition as a statement compiles it.
std::unique_ptr<TExpToken> ParseAndVerify(const std::string& text, BenchResolver& resolver) {
  return CompileExpression(text, SqlStatementErrors(),
                           {.Permissions = kConditionPermissions,
                            .Resolver = &resolver,
                            .NullAllowed = false,
                            .BooleanContext = true});
}

const char* const kCondition = "id > 1000 AND l1 BETWEEN 5 AND 20 AND name LIKE 'Sm%'";

bool HandWritten(const Record& r) {
  return r.id > 1000 && r.l1 >= 5 && r.l1 <= 20 && std::strncmp(r.name, "Sm", 2) == 0;
}

// The thread's CPU time in nanoseconds (the machine may be shared; wall time would count the
// other processes' turns).
double ThreadNanos() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// The best of a few rounds of `pass` (which returns the number of matches), in CPU ns per record.
template <class Pass>
double BestNanosPerRecord(Pass pass, size_t& matches) {
  double best = 1e300;
  for (int round = 0; round < 9; ++round) {
    double start = ThreadNanos();
    matches = pass();
    best = std::min(best, (ThreadNanos() - start) / kRecordCount);
  }
  return best;
}

// The 200-token expression: 33 clauses of "id + <n> > l1" (5 tokens each) joined by AND or OR
// (32 tokens), then "AND NOT FALSE".
std::string LongExpression() {
  std::string text;
  for (int i = 0; i < 33; ++i) {
    if (i > 0) text += (i % 3 == 0) ? " OR " : " AND ";
    text += "id + " + std::to_string(i) + " > l1";
  }
  return text + " AND NOT FALSE";
}

void ParseAndVerifyLongExpression(benchmark::State& state) {
  BenchResolver resolver;
  std::string text = LongExpression();
  for (auto _ : state) {
    auto tree = ParseAndVerify(text, resolver);
    benchmark::DoNotOptimize(tree.get());
  }
}
BENCHMARK(ParseAndVerifyLongExpression)->Unit(benchmark::kMicrosecond);

int Run(int argc, char** argv) {
  std::vector<Record> records = MakeRecords();
  BenchResolver resolver;
  std::unique_ptr<TExpToken> tree = ParseAndVerify(kCondition, resolver);
  TEvaluationContext context;
  context.Fetcher = FetchField;

  size_t tree_matches = 0;
  double tree_ns = BestNanosPerRecord(
      [&] {
        size_t n = 0;
        for (const Record& r : records) {
          context.Record = reinterpret_cast<const uint8_t*>(&r);
          n += EvaluateCondition(*tree, context) ? 1 : 0;
        }
        return n;
      },
      tree_matches);

  size_t hand_matches = 0;
  double hand_ns = BestNanosPerRecord(
      [&] {
        size_t n = 0;
        for (const Record& r : records) {
          benchmark::DoNotOptimize(&r);
          n += HandWritten(r) ? 1 : 0;
        }
        return n;
      },
      hand_matches);

  TPreparedFilter filter(*tree, {.no_partial_compare = true}, nullptr, FetchField, nullptr);
  size_t filter_matches = 0;
  double filter_ns = BestNanosPerRecord(
      [&] {
        size_t n = 0;
        for (const Record& r : records) n += filter.Matches(reinterpret_cast<const uint8_t*>(&r));
        return n;
      },
      filter_matches);

  if (tree_matches != hand_matches || filter_matches != hand_matches) {
    std::fprintf(stderr, "match counts differ: tree %zu, hand %zu, filter %zu\n", tree_matches,
                 hand_matches, filter_matches);
    return 1;
  }
  std::printf("condition: %s\n", kCondition);
  std::printf("records: %zu, matching: %zu\n", kRecordCount, hand_matches);
  std::printf("evaluated tree:   %6.2f ns/record (target < 40)\n", tree_ns);
  std::printf("prepared filter:  %6.2f ns/record\n", filter_ns);
  std::printf("hand-written C++: %6.2f ns/record\n", hand_ns);
  std::printf("ratio tree / hand-written: %.2f x (target <= 4)\n", tree_ns / hand_ns);
  std::fflush(stdout);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace
}  // namespace veltra

int main(int argc, char** argv) { return veltra::Run(argc, argv); }
