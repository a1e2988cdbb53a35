// VERIFY TABLE and OPTIMIZE TABLE of the 1,000,000-draw game-shaped table beside the reference
// engine's integrity check and vacuum of the same data, in the same run.
//
// Each side builds, in a temporary directory, the table `t` of 1,000,000 draws
// (bench/draw_table.h: an auto-increment id with the primary index, the date with a secondary
// index, six numbers). Then, each side in a child process of its own:
//   (a) the engine's `VERIFY TABLE t` through TQueryStatement, beside the reference's
//       `pragma integrity_check`;
//   (b) the engine's `OPTIMIZE TABLE t NOBACKUP` (the table rebuilt in its primary index's
//       order, the former files replaced), beside the reference's `vacuum`.
// Each figure is the median of kRepetitions runs, in seconds, printed beside the reference's
// with the ratio ours / the reference's. Before the timed runs both sides delete every seventh
// draw, so that the rebuild has gaps to close. A figure the engine cannot produce reads
// "not yet", with the engine's message on stderr.
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "child_sides.h"
#include "core/byte_order.h"
#include "core/data_engine.h"
#include "draw_table.h"
#include "sql/statements/query_statement.h"
#include "tables/cursor/data_cursor.h"
#include "tables/sessions/data_directory.h"
#include "tables/sessions/data_session.h"
#include "tables/table/data_table.h"

namespace veltra {
namespace {

constexpr int32_t kDraws = 1'000'000;
constexpr int32_t kDeletedEvery = 7;
constexpr int kRepetitions = 3;
constexpr uint32_t kIndexPageSize = 4096;
constexpr int32_t kFirstDate = 730'000;

enum Figure { kVerify, kOptimize, kFigureCount };

constexpr std::array<const char*, kFigureCount> kFigureTexts = {
    "(a) VERIFY TABLE / integrity_check, 1,000,000 draws",
    "(b) OPTIMIZE TABLE / vacuum, 1,000,000 draws",
};

struct SideFigures {
  std::array<double, kFigureCount> seconds{};  // NaN: not run
};

bench::DrawValues DrawOf(int32_t n) {
  bench::DrawValues draw{.date = kFirstDate + (n / 2) * 5 + (n % 2) * 2};
  uint32_t state = static_cast<uint32_t>(n) * 2'654'435'761u + 12'345u;
  for (int16_t& number : draw.numbers) {
    state = state * 1'103'515'245u + 12'345u;
    number = static_cast<int16_t>((state >> 16) % 49 + 1);
  }
  return draw;
}

// The median seconds of kRepetitions calls of `run`.
template <typename Run>
double MedianSeconds(Run run) {
  std::array<double, kRepetitions> times{};
  for (double& time : times) {
    const auto start = std::chrono::steady_clock::now();
    run();
    time = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  std::sort(times.begin(), times.end());
  return times[kRepetitions / 2];
}

class EngineSide {
 public:
  explicit EngineSide(const std::string& path) : session_(engine_) {
    session_.SetTableFactory(&factory_);
    session_.SetPrivateDirectory(path);
    directory_ = &session_.OpenDirectory("bench", path, false);
  }

  SideFigures Run() {
    bench::CreateDrawTable(*directory_, "t", kIndexPageSize);
    bench::LoadDraws(*directory_, "t", kDraws, DrawOf);
    DeleteEverySeventh();
    SideFigures figures;
    figures.seconds.fill(std::nan(""));
    const auto measure = [&](Figure figure, const std::string& text) {
      try {
        figures.seconds[figure] = MedianSeconds([&] { Execute(text); });
      } catch (const std::exception& error) {
        std::fprintf(stderr, "maintenance_bench: %s: %s\n", kFigureTexts[figure], error.what());
      }
    };
    measure(kVerify, "VERIFY TABLE t");
    measure(kOptimize, "OPTIMIZE TABLE t NOBACKUP");
    return figures;
  }

 private:
  // Deletes the draws whose id is a multiple of kDeletedEvery through an exclusive cursor.
  void DeleteEverySeventh() {
    TDataCursor cursor(*directory_);
    cursor.SetTableName("t");
    cursor.options().exclusive = true;
    cursor.OpenCursor();
    std::vector<uint8_t> record(cursor.RecordSize());
    std::array<uint8_t, 4> id{};
    cursor.FirstRecord();
    while (cursor.GetNextRecord(record) == 0) {
      cursor.GetField(1, record, id);
      if (static_cast<int32_t>(LoadU32Le(id.data())) % kDeletedEvery == 0) {
        cursor.DeleteRecord(record, false);
      }
    }
    cursor.CloseCursor();
  }

  void Execute(const std::string& text) {
    TQueryStatement statement(*directory_);
    statement.Prepare(text);
    statement.Execute();
  }

  TDataEngine engine_;
  TDataTableFactory factory_;
  TDataSession session_;
  TDataDirectory* directory_ = nullptr;
};

class ReferenceSide {
 public:
  explicit ReferenceSide(const std::string& file) : db_(file) {}

  SideFigures Run() {
    db_.LoadDraws("t", kDraws, DrawOf);
    db_.Exec("delete from t where id % " + std::to_string(kDeletedEvery) + " = 0");
    SideFigures figures;
    figures.seconds[kVerify] = MedianSeconds([&] { db_.Exec("pragma integrity_check"); });
    figures.seconds[kOptimize] = MedianSeconds([&] { db_.Exec("vacuum"); });
    return figures;
  }

 private:
  bench::ReferenceDb db_;
};

}  // namespace
}  // namespace veltra

int main() {
  using veltra::SideFigures;
  const auto sides =
      veltra::bench::RunBothSides<veltra::EngineSide, veltra::ReferenceSide, SideFigures>(
          "maintenance_bench");
  if (!sides) return 1;
  const auto& [ours, reference] = *sides;
  std::printf("%-55s %12s %12s %8s\n", "figure (median seconds)", "engine", "reference", "ratio");
  for (int figure = 0; figure < veltra::kFigureCount; ++figure) {
    const double engine = ours.seconds[static_cast<size_t>(figure)];
    const double theirs = reference.seconds[static_cast<size_t>(figure)];
    if (std::isnan(engine)) {
      std::printf("%-55s %12s %12.3f %8s\n", veltra::kFigureTexts[static_cast<size_t>(figure)],
                  "not yet", theirs, "-");
    } else {
      std::printf("%-55s %12.3f %12.3f %8.2f\n", veltra::kFigureTexts[static_cast<size_t>(figure)],
                  engine, theirs, engine / theirs);
    }
  }
  return 0;
}
