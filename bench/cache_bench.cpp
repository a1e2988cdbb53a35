// The block cache's hot paths, measured in the Release build:
//
// - a cache-hit get/release cycle (target: under kTargetHitNanoseconds per cycle);
// - a sequential scan of a 64 MiB file of 128-byte records through the buffered file with
//   read-ahead, beside a raw pread loop over the same blocks in the same runs, in the same run of
//   the program with the file in the page cache (target: the cache's throughput at least
//   kTargetScanRatio × raw);
// - writing back 10,000 dirty consecutive records, counting the write calls that reach the file
//   (target: exactly one);
// - appending records inside a transaction while a few clean records are read between the
//   appends, as an insert reads its index pages: every appended record stays dirty and cached, and
//   each clean read needs a victim; the time per append at 40,000 appends beside the time at
//   10,000 (target: under kTargetAppendGrowth times, so that the victim search does not grow with
//   the transaction).
//
// The scans use the engine's default data buffer budget (32,768 bytes, 8,192 buffers): 199
// buffers and a read-ahead limit of 99 records; the minimum budget (8,192) and a large one
// (1 MiB) are measured beside it. After the usual table the program prints each figure beside
// its target. The machine's noise is large when other work runs: use --benchmark_repetitions=5
// for medians.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/file.h"
#include "storage/cache/block_storage.h"
#include "storage/cache/buffered_file.h"

namespace {

using veltra::BlockFileLayout;
using veltra::BlockStorage;
using veltra::BufferPin;
using veltra::BufferRequest;
using veltra::EngineErrorContext;
using veltra::FileBlockStorage;
using veltra::FileResult;
using veltra::FileStatus;
using veltra::ReadAheadDirection;
using veltra::ReadAheadSource;
using veltra::ReadLockOutcome;
using veltra::TBufferedFile;
using veltra::platform::File;

constexpr double kTargetHitNanoseconds = 40;
constexpr double kTargetScanRatio = 0.7;
constexpr uint32_t kRecordSize = 128;
constexpr uint64_t kHeaderSize = 512 + 768 * 4;  // a data file of four fields
constexpr uint64_t kScanBytes = uint64_t{64} << 20;
constexpr uint32_t kScanRecords = static_cast<uint32_t>(kScanBytes / kRecordSize);
constexpr uint32_t kWriteBackRecords = 10000;
constexpr double kTargetAppendGrowth = 1.5;
constexpr int kSmallTransaction = 10000;
constexpr int kLargeTransaction = 40000;
constexpr uint32_t kCleanReads = 4;  // clean records read between two appends

// An open table that another process never changes, outside a transaction unless asked.
class BenchOwner final : public veltra::BufferedFileOwner {
 public:
  ReadLockOutcome TakeReadLock() override { return ReadLockOutcome::roUnchanged; }
  bool InTransaction() const override { return in_transaction; }
  bool Exclusive() const override { return false; }
  bool StrictChangeDetection() const override { return false; }
  bool WrittenSinceOpen() const override { return written; }
  void MarkWritten() override { written = true; }
  EngineErrorContext ErrorContext() const override { return {.table = "bench"}; }

  bool in_transaction = false;
  bool written = false;
};

// A natural-order scan: every following record is wanted.
class ScanCursor final : public ReadAheadSource {
 public:
  uint32_t ReadAheadCount(ReadAheadDirection) override { return kScanRecords; }
};

// Counts the writes that pass to the file.
class CountingStorage final : public BlockStorage {
 public:
  explicit CountingStorage(BlockStorage& inner) : inner_(inner) {}
  FileResult<size_t> ReadAt(uint64_t offset, std::span<std::byte> into) override {
    return inner_.ReadAt(offset, into);
  }
  FileStatus WriteAt(uint64_t offset, std::span<const std::byte> bytes) override {
    ++writes;
    return inner_.WriteAt(offset, bytes);
  }
  int64_t writes = 0;

 private:
  BlockStorage& inner_;
};

constexpr int32_t kDefaultBudget = 32768;  // MaxTableDataBufferSize
constexpr int32_t kMinimumBudget = 8192;

BlockFileLayout DefaultLayout(int32_t budget = kDefaultBudget) {
  return BlockFileLayout{
      .block_size = kRecordSize,
      .first_block_offset = kHeaderSize,
      .budget = {.max_bytes = budget, .max_count = 8192},
      .max_file_size = 4000000000ull,
      .max_records = 200000000,
  };
}

// The scan file, made once, warmed into the page cache, removed at exit.
class ScanFile {
 public:
  static ScanFile& Get() {
    static ScanFile file;
    return file;
  }
  File& file() { return file_; }
  const std::string& path() const { return path_; }
  ~ScanFile() {
    (void)file_.Close();
    std::remove(path_.c_str());
  }

 private:
  ScanFile() {
    const char* tmp = std::getenv("TMPDIR");
    path_ = std::string(tmp != nullptr ? tmp : "/tmp") + "/cache_bench_" +
            std::to_string(::getpid()) + ".dat";
    auto created = File::CreateNew(path_);
    if (!created.ok()) std::abort();
    file_ = std::move(*created);
    std::vector<std::byte> chunk(size_t{1} << 20);
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<std::byte>(i * 131 + 7);
    if (!file_.WriteAt(0, chunk.data(), kHeaderSize).ok()) std::abort();
    for (uint64_t offset = 0; offset < kScanBytes; offset += chunk.size()) {
      if (!file_.WriteAt(kHeaderSize + offset, chunk.data(), chunk.size()).ok()) std::abort();
    }
    for (uint64_t offset = 0; offset < kScanBytes; offset += chunk.size()) {  // warm
      if (!file_.ReadAt(kHeaderSize + offset, chunk.data(), chunk.size()).ok()) std::abort();
    }
  }

  std::string path_;
  File file_;
};

uint64_t FirstWord(std::span<const std::byte> record) {
  uint64_t word;
  std::memcpy(&word, record.data(), sizeof word);
  return word;
}

void BM_CacheHitGetRelease(benchmark::State& state) {
  ScanFile& scan = ScanFile::Get();
  FileBlockStorage storage(scan.file());
  BenchOwner owner;
  TBufferedFile file(veltra::kDataFileKind, storage, owner);
  file.Configure(DefaultLayout());
  file.SetLastBlockNumber(kScanRecords);
  const uint32_t blocks = static_cast<uint32_t>(state.range(0));
  for (uint32_t block = 1; block <= blocks; ++block) BufferPin warm = file.GetBuffer(block);
  uint32_t block = 0;
  for (auto _ : state) {
    block = block + 1 == blocks ? 0 : block + 1;
    BufferPin pin = file.GetBuffer(block + 1);
    benchmark::DoNotOptimize(pin.Get());
  }
  if (file.Statistics().physical_reads != static_cast<uint64_t>(blocks)) {
    state.SkipWithError("a hit went to the file");
  }
  state.SetItemsProcessed(state.iterations());
}
// One block (always at the head), and a rotation through the cache (each hit moves a buffer).
BENCHMARK(BM_CacheHitGetRelease)->Arg(1)->Arg(128);

void BM_ScanThroughCache(benchmark::State& state) {
  ScanFile& scan = ScanFile::Get();
  FileBlockStorage storage(scan.file());
  BenchOwner owner;
  ScanCursor cursor;
  const BufferRequest request{
      .cursor = &cursor, .direction = ReadAheadDirection::rdForward, .read_ahead = true};
  uint64_t sum = 0;
  for (auto _ : state) {
    TBufferedFile file(veltra::kDataFileKind, storage, owner);
    file.Configure(DefaultLayout(static_cast<int32_t>(state.range(0))));
    file.SetLastBlockNumber(kScanRecords);
    for (uint32_t block = 1; block <= kScanRecords; ++block) {
      BufferPin pin = file.GetBuffer(block, request);
      sum += FirstWord(pin->Data());
    }
    state.counters["read_ahead"] = file.ReadAheadLimit();
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kScanBytes));
}
// The engine's minimum, default and a large data buffer budget.
BENCHMARK(BM_ScanThroughCache)
    ->Arg(kMinimumBudget)
    ->Arg(kDefaultBudget)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);

void BM_ScanRawPread(benchmark::State& state) {
  ScanFile& scan = ScanFile::Get();
  // The same runs the cache reads: its read-ahead limit of records per read.
  BenchOwner owner;
  FileBlockStorage storage(scan.file());
  TBufferedFile probe(veltra::kDataFileKind, storage, owner);
  probe.Configure(DefaultLayout(static_cast<int32_t>(state.range(0))));
  const uint32_t run = probe.ReadAheadLimit();
  const int fd = ::open(scan.path().c_str(), O_RDONLY);
  if (fd < 0) std::abort();
  std::vector<std::byte> area(size_t{run} * kRecordSize);
  uint64_t sum = 0;
  for (auto _ : state) {
    for (uint32_t first = 1; first <= kScanRecords; first += run) {
      const uint32_t count = std::min(run, kScanRecords - first + 1);
      const size_t length = size_t{count} * kRecordSize;
      const off_t offset = static_cast<off_t>(kHeaderSize + uint64_t{first - 1} * kRecordSize);
      if (::pread(fd, area.data(), length, offset) != static_cast<ssize_t>(length)) std::abort();
      for (uint32_t index = 0; index < count; ++index) {
        sum += FirstWord(std::span(area).subspan(size_t{index} * kRecordSize, kRecordSize));
      }
    }
  }
  ::close(fd);
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kScanBytes));
}
BENCHMARK(BM_ScanRawPread)
    ->Arg(kMinimumBudget)
    ->Arg(kDefaultBudget)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);

void BM_WriteBackConsecutiveRecords(benchmark::State& state) {
  ScanFile& scan = ScanFile::Get();
  FileBlockStorage file_storage(scan.file());
  CountingStorage storage(file_storage);
  BenchOwner owner;
  int64_t writes = 0;
  int64_t write_backs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TBufferedFile file(veltra::kDataFileKind, storage, owner);
    file.Configure(DefaultLayout());
    file.SetLastBlockNumber(kScanRecords);
    owner.in_transaction = true;  // so that the cache holds every change until the write-back
    for (uint32_t block = 1; block <= kWriteBackRecords; ++block) {
      BufferPin pin = file.GetBuffer(block);
      pin->Data()[0] ^= std::byte{1};
      pin->MarkDirty();
    }
    owner.in_transaction = false;
    const int64_t before = storage.writes;
    state.ResumeTiming();
    benchmark::DoNotOptimize(file.WriteBack(false));
    state.PauseTiming();
    writes += storage.writes - before;
    ++write_backs;
    state.ResumeTiming();
  }
  state.counters["writes_per_write_back"] =
      static_cast<double>(writes) / static_cast<double>(write_backs);
}
BENCHMARK(BM_WriteBackConsecutiveRecords)->Unit(benchmark::kMicrosecond);

void BM_TransactionAppends(benchmark::State& state) {
  ScanFile& scan = ScanFile::Get();
  FileBlockStorage storage(scan.file());
  BenchOwner owner;
  const uint32_t appends = static_cast<uint32_t>(state.range(0));
  uint64_t sum = 0;
  for (auto _ : state) {
    TBufferedFile file(veltra::kDataFileKind, storage, owner);
    file.Configure(DefaultLayout());
    file.SetLastBlockNumber(kScanRecords);
    owner.in_transaction = true;
    for (uint32_t append = 0; append < appends; ++append) {
      {
        BufferPin pin = file.GetBuffer(kScanRecords + append + 1);
        pin->Data()[0] = std::byte{1};
        pin->MarkDirty();
      }
      // Records the cache has let go of come back from the file, each into a victim.
      for (uint32_t read = 0; read < kCleanReads; ++read) {
        BufferPin pin = file.GetBuffer(1 + (append * kCleanReads + read) % kScanRecords);
        sum += FirstWord(pin->Data());
      }
    }
    owner.in_transaction = false;
    file.DiscardAll();
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * appends));
  state.counters["ns_per_append"] =
      benchmark::Counter(static_cast<double>(state.iterations() * appends),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TransactionAppends)
    ->Arg(kSmallTransaction)
    ->Arg(kLargeTransaction)
    ->Unit(benchmark::kMillisecond);

// Prints the usual table and keeps each benchmark's figures for the summary: the median when the
// run was repeated (--benchmark_repetitions), else the last measurement.
class FigureCollector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      const std::string name = run.run_name.str();
      if (!median && medians_.contains(name)) continue;
      if (median) medians_.insert(name);
      Figures& figures = figures_[name];
      figures.nanoseconds =
          run.GetAdjustedRealTime() * (run.time_unit == benchmark::kMillisecond   ? 1e6
                                       : run.time_unit == benchmark::kMicrosecond ? 1e3
                                                                                  : 1.0);
      auto bytes = run.counters.find("bytes_per_second");
      if (bytes != run.counters.end()) figures.bytes_per_second = bytes->second;
      auto read_ahead = run.counters.find("read_ahead");
      if (read_ahead != run.counters.end()) figures.read_ahead = read_ahead->second;
      auto writes = run.counters.find("writes_per_write_back");
      if (writes != run.counters.end()) figures.writes = writes->second;
      auto append = run.counters.find("ns_per_append");
      if (append != run.counters.end()) figures.append_seconds = append->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintSummary() const {
    std::printf("\n");
    for (const char* name : {"BM_CacheHitGetRelease/1", "BM_CacheHitGetRelease/128"}) {
      if (const Figures* hit = Find(name)) {
        std::printf("hit get/release %-28s %6.1f ns/op  (target < %.0f)  %s\n", name,
                    hit->nanoseconds, kTargetHitNanoseconds,
                    hit->nanoseconds < kTargetHitNanoseconds ? "met" : "MISSED");
      }
    }
    for (int budget : {kDefaultBudget, kMinimumBudget, 1 << 20}) {
      const std::string arg = "/" + std::to_string(budget);
      const Figures* cache = Find("BM_ScanThroughCache" + arg);
      const Figures* raw = Find("BM_ScanRawPread" + arg);
      if (cache == nullptr || raw == nullptr || raw->bytes_per_second <= 0) continue;
      const double ratio = cache->bytes_per_second / raw->bytes_per_second;
      std::printf(
          "64 MiB scan, budget %7d (read-ahead %4.0f): cache %7.1f MiB/s  raw pread %7.1f "
          "MiB/s  ratio %.2f  (target >= %.2f)  %s%s\n",
          budget, cache->read_ahead, cache->bytes_per_second / (1 << 20),
          raw->bytes_per_second / (1 << 20), ratio, kTargetScanRatio,
          ratio >= kTargetScanRatio ? "met" : "MISSED",
          budget == kDefaultBudget ? "  [default settings]" : "");
    }
    if (const Figures* write_back = Find("BM_WriteBackConsecutiveRecords")) {
      std::printf(
          "write-back of %u consecutive dirty records: %.0f write call(s), %.1f us"
          "  (target: 1)  %s\n",
          kWriteBackRecords, write_back->writes, write_back->nanoseconds / 1e3,
          write_back->writes == 1 ? "met" : "MISSED");
    }
    const Figures* small = Find("BM_TransactionAppends/" + std::to_string(kSmallTransaction));
    const Figures* large = Find("BM_TransactionAppends/" + std::to_string(kLargeTransaction));
    if (small != nullptr && large != nullptr && small->append_seconds > 0) {
      const double growth = large->append_seconds / small->append_seconds;
      std::printf(
          "appends in a transaction, %u clean reads each: %.0f ns/append at %d, %.0f ns/append "
          "at %d, growth %.2f  (target < %.1f)  %s\n",
          kCleanReads, small->append_seconds * 1e9, kSmallTransaction, large->append_seconds * 1e9,
          kLargeTransaction, growth, kTargetAppendGrowth,
          growth < kTargetAppendGrowth ? "met" : "MISSED");
    }
  }

 private:
  struct Figures {
    double nanoseconds = 0;
    double bytes_per_second = 0;
    double writes = 0;
    double read_ahead = 0;
    double append_seconds = 0;  // per append
  };
  const Figures* Find(const std::string& name) const {
    auto found = figures_.find(name);
    return found == figures_.end() ? nullptr : &found->second;
  }
  std::map<std::string, Figures> figures_;
  std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  FigureCollector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  benchmark::Shutdown();
  return 0;
}
