// The B-tree of one index, measured in the Release build: 1,000,000 inserts of a 4-byte integer
// key (a unique index on one integer field, key size 5, no compression, 4,096-byte pages) in
// ascending order and in a random order (a shuffled 1..1,000,000), into an index file held in
// memory whose cache holds the whole index (64 MiB), so the figure is the tree's own work.
//
// Each run reports inserts per second, the index's pages per 1,000 keys and the fill factor of
// its leaves (the bytes the leaf entries take over the leaves' room); the program prints them
// again after the table. An ascending load fills its leaves (the split at the right edge keeps the
// left page full); a random one leaves them about 70 % full.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "index_leaves.h"
#include "storage/cache/block_storage.h"
#include "storage/index/index_file.h"
#include "tables/btree/index_tree.h"

namespace {

using veltra::BlockStorage;
using veltra::BufferPin;
using veltra::EngineErrorContext;
using veltra::FileResult;
using veltra::FileStatus;
using veltra::ReadLockOutcome;
using veltra::TIndexFile;
using veltra::TIndexTree;
using veltra::TPage;

constexpr uint32_t kKeys = 1'000'000;
constexpr uint32_t kPageSize = 4096;
constexpr uint16_t kKeySize = 5;  // indicator + 4-byte integer

class MemoryFile final : public BlockStorage {
 public:
  FileResult<size_t> ReadAt(uint64_t offset, std::span<std::byte> into) override {
    if (offset >= bytes_.size()) return size_t{0};
    const size_t count = std::min<size_t>(into.size(), bytes_.size() - offset);
    std::memcpy(into.data(), bytes_.data() + offset, count);
    return count;
  }
  FileStatus WriteAt(uint64_t offset, std::span<const std::byte> data) override {
    if (bytes_.size() < offset + data.size()) bytes_.resize(offset + data.size());
    std::memcpy(bytes_.data() + offset, data.data(), data.size());
    return FileStatus::Ok();
  }

 private:
  std::vector<std::byte> bytes_;
};

// A table no other process changes, opened exclusively.
class BenchOwner final : public veltra::BufferedFileOwner {
 public:
  ReadLockOutcome TakeReadLock() override { return ReadLockOutcome::roUnchanged; }
  bool InTransaction() const override { return false; }
  bool Exclusive() const override { return true; }
  bool StrictChangeDetection() const override { return false; }
  bool WrittenSinceOpen() const override { return true; }
  void MarkWritten() override {}
  EngineErrorContext ErrorContext() const override { return {.table = "bench"}; }
};

struct TreeFigures {
  double inserts_per_second = 0;
  double pages_per_thousand = 0;
  double leaf_fill = 0;
};
std::map<std::string, TreeFigures>& Figures() {
  static std::map<std::string, TreeFigures> figures;
  return figures;
}

void RunInserts(benchmark::State& state, const std::string& name, bool ascending) {
  std::vector<uint32_t> order(kKeys);
  std::iota(order.begin(), order.end(), 1u);
  if (!ascending) std::shuffle(order.begin(), order.end(), std::mt19937(42));
  const veltra::TKeyFieldDefinition field{
      .field = {veltra::TDataType::dtInteger, veltra::TDataSubType::dsNone, 4}};
  const veltra::TKeyLayout keys({&field, 1}, true, false, nullptr);
  TreeFigures figures;
  for (auto _ : state) {
    state.PauseTiming();
    MemoryFile storage;
    BenchOwner owner;
    veltra::TIndexFileConfig config;
    config.page_size = kPageSize;
    config.budget = {.max_bytes = 64 << 20, .max_count = 1 << 20};
    TIndexFile file(storage, owner, config);
    file.CreateHeader();
    TIndexTree tree(file, veltra::kPrimarySlot, keys);
    std::vector<uint8_t> key(kKeySize, 0);
    key[0] = 1;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t value : order) {
      veltra::EncodeIntegerKey(static_cast<int32_t>(value), key.data() + 1);
      if (tree.InsertKey(key, value) != veltra::TTreeStatus::tsDone) {
        state.SkipWithError("retry answer");
        return;
      }
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    state.PauseTiming();
    figures.inserts_per_second = kKeys / seconds.count();
    figures.pages_per_thousand = file.LastBlockNumber() * 1000.0 / kKeys;
    figures.leaf_fill = veltra::bench::MeasureLeaves(tree).Fill(kPageSize);
    state.ResumeTiming();
  }
  state.counters["inserts_per_s"] = benchmark::Counter(
      static_cast<double>(kKeys) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["pages_per_1000_keys"] = figures.pages_per_thousand;
  state.counters["leaf_fill"] = figures.leaf_fill;
  Figures()[name] = figures;
}

void BM_AscendingInserts(benchmark::State& state) { RunInserts(state, "ascending", true); }
void BM_RandomInserts(benchmark::State& state) { RunInserts(state, "random", false); }

BENCHMARK(BM_AscendingInserts)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RandomInserts)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\n%-10s %14s %20s %10s\n", "order", "inserts/s", "pages per 1,000 keys",
              "leaf fill");
  for (const auto& [name, figures] : Figures()) {
    std::printf("%-10s %14.0f %20.2f %9.1f%%\n", name.c_str(), figures.inserts_per_second,
                figures.pages_per_thousand, figures.leaf_fill * 100);
  }
  benchmark::Shutdown();
  return 0;
}
