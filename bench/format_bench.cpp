// Index key and page micro benchmarks: integer keys encoded and compared (beside memcmp over the
// same keys), 20-character Polish case-insensitive string keys compared (beside memcmp), and a
// full 4 KiB leaf page packed and unpacked in each compression mode.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "storage/index/index_file.h"
#include "storage/index/index_key.h"
#include "storage/index/index_page.h"

namespace veltra {
namespace {

constexpr size_t kKeyCount = 4096;  // keys per table: more than the first-level cache holds

// Stands in for a file under the index file: every read returns zero bytes and every write reports
// success and keeps nothing, so pages are built and serialised in memory only.
class NullStorage final : public BlockStorage {
 public:
  FileResult<size_t> ReadAt(uint64_t, std::span<std::byte>) override { return size_t{0}; }
  FileStatus WriteAt(uint64_t, std::span<const std::byte>) override { return FileStatus::Ok(); }
};

// Answers each owner query with a fixed value: read lock unchanged, outside a transaction,
// exclusive, no strict change detection, never written.
class NullOwner final : public BufferedFileOwner {
 public:
  ReadLockOutcome TakeReadLock() override { return ReadLockOutcome::roUnchanged; }
  bool InTransaction() const override { return false; }
  bool Exclusive() const override { return true; }
  bool StrictChangeDetection() const override { return false; }
  bool WrittenSinceOpen() const override { return false; }
  void MarkWritten() override {}
  EngineErrorContext ErrorContext() const override { return {.table = "bench"}; }
};

// kKeyCount encoded keys stored back to back, each key_size bytes long.
struct KeyTable {
  uint32_t key_size;
  std::vector<uint8_t> bytes;
  // The index wraps at kKeyCount, so a counter that keeps growing stays inside the table; for
  // example, i = 4097 gives key 1.
  const uint8_t* Key(size_t i) const { return bytes.data() + (i % kKeyCount) * key_size; }
};

// One 4-byte integer field of a unique, case-sensitive index, built on the first call and shared
// by every integer benchmark after that.
const TKeyLayout& IntegerLayout() {
  static const TKeyFieldDefinition key_field{{TDataType::dtInteger, TDataSubType::dsNone, 4},
                                             false};
  static const TKeyLayout layout({&key_field, 1}, /*unique=*/true, false, nullptr);
  return layout;
}

const KeyTable& IntegerKeys() {
  static const KeyTable table = [] {
    // The key size comes from the layout, not from the 4 stored bytes; BM_EncodeIntegerKey's
    // buffer and the fixed-length memcmp both take it to be 5.
    KeyTable keys{IntegerLayout().KeySize(), {}};
    keys.bytes.resize(kKeyCount * keys.key_size);
    std::mt19937 random(1);
    for (size_t i = 0; i < kKeyCount; ++i) {
      uint8_t stored[4];
      // Close values, so that comparisons run into the last bytes as in a dense index.
      StoreI32Le(stored, static_cast<int32_t>(random() % 512));
      // Encodes the little-endian value into key slot i.
      IntegerLayout().EncodeField(0, stored,
                                  {keys.bytes.data() + i * keys.key_size, keys.key_size});
    }
    return keys;
  }();
  return table;
}

// May return null; each Polish benchmark checks for this and skips before it builds the layout or
// the keys.
const platform::LocaleServices* Polish() { return platform::LocaleServicesOf(0x0415); }

const TKeyLayout& PolishLayout() {
  // 21 stored bytes: 20 characters and the zero byte that stored[20] keeps.
  static const TKeyFieldDefinition key_field{{TDataType::dtString, TDataSubType::dsNone, 21},
                                             false};
  // Case-insensitive and unique, so Compare goes through the locale services rather than through
  // plain byte order.
  static const TKeyLayout layout({&key_field, 1}, /*unique=*/true, /*case_insensitive=*/true,
                                 Polish());
  return layout;
}

const KeyTable& PolishKeys() {
  static const KeyTable table = [] {
    static const uint8_t kLetters[] = {'a', 'b',  'c',  'e',  'k',  'l',  'm',  'o',  'r',  's',
                                       'z', 0xB9, 0xEA, 0xB3, 0xF3, 0xBF, 0x9C, 0xE6, 0xF1, ' '};
    KeyTable keys{PolishLayout().KeySize(), {}};
    keys.bytes.resize(kKeyCount * keys.key_size);
    std::mt19937 random(2);
    for (size_t i = 0; i < kKeyCount; ++i) {
      uint8_t stored[21] = {};
      // A shared beginning of a few letters, as in names, then 20 characters in all.
      for (int c = 0; c < 20; ++c) {
        // The first three characters are each 'k' or 'l', which gives only 8 possible beginnings,
        // so most compared pairs share part of their start.
        stored[c] = c < 3 ? static_cast<uint8_t>('k' + random() % 2)
                          : kLetters[random() % sizeof(kLetters)];
      }
      PolishLayout().EncodeField(0, stored, {keys.bytes.data() + i * keys.key_size, keys.key_size});
    }
    return keys;
  }();
  return table;
}

void BM_EncodeIntegerKey(benchmark::State& state) {
  const TKeyLayout& layout = IntegerLayout();
  uint8_t key[5];
  uint8_t stored[4];
  int32_t value = 0;
  for (auto _ : state) {
    StoreI32Le(stored, value++);
    layout.EncodeField(0, stored, key);
    benchmark::DoNotOptimize(key);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeIntegerKey);

template <typename Compare>
void CompareRun(benchmark::State& state, const KeyTable& keys, Compare compare) {
  size_t i = 0;
  int sum = 0;
  for (auto _ : state) {
    // Pairs key i with key 7i+1, both wrapped, so the pairs keep changing and are seldom
    // neighbours; for example, i = 2 compares key 2 with key 15.
    sum += compare(keys.Key(i), keys.Key(i * 7 + 1));
    ++i;
  }
  // Using the sum keeps the compiler from dropping the comparisons whose results would otherwise
  // go unused.
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}

void BM_CompareIntegerKeys(benchmark::State& state) {
  const TKeyLayout& layout = IntegerLayout();
  size_t length = IntegerKeys().key_size;
  // Hides the length from the optimiser, so the engine's compare gets a value known only at run
  // time, as in BM_MemcmpIntegerKeys.
  benchmark::DoNotOptimize(length);
  CompareRun(state, IntegerKeys(),
             [&](const uint8_t* a, const uint8_t* b) { return layout.Compare(a, b, length); });
}
BENCHMARK(BM_CompareIntegerKeys);

// memcmp over the key size as an index knows it: at run time.
void BM_MemcmpIntegerKeys(benchmark::State& state) {
  size_t length = IntegerKeys().key_size;
  benchmark::DoNotOptimize(length);
  CompareRun(state, IntegerKeys(),
             [&](const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, length); });
}

// memcmp with the length fixed at compile time (the compiler inlines it): a lower bound.
void BM_MemcmpIntegerKeysFixedLength(benchmark::State& state) {
  CompareRun(state, IntegerKeys(),
             [](const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, 5); });
}
BENCHMARK(BM_MemcmpIntegerKeysFixedLength);
BENCHMARK(BM_MemcmpIntegerKeys);

void BM_ComparePolishKeys(benchmark::State& state) {
  if (Polish() == nullptr) {
    state.SkipWithError("the Polish locale is not available");
    return;
  }
  const TKeyLayout& layout = PolishLayout();
  CompareRun(state, PolishKeys(),
             [&](const uint8_t* a, const uint8_t* b) { return layout.Compare(a, b, 22); });
}
BENCHMARK(BM_ComparePolishKeys);

void BM_MemcmpPolishKeys(benchmark::State& state) {
  if (Polish() == nullptr) {
    state.SkipWithError("the Polish locale is not available");
    return;
  }
  size_t length = PolishKeys().key_size;
  benchmark::DoNotOptimize(length);
  CompareRun(state, PolishKeys(),
             [&](const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, length); });
}
BENCHMARK(BM_MemcmpPolishKeys);

// A 4 KiB leaf page of a non-unique index on a 20-character string, filled to the brim.
struct FullPage {
  NullStorage storage;
  NullOwner owner;
  std::unique_ptr<TIndexFile> file;
  std::unique_ptr<TPage> page;
  std::vector<std::byte> image;

  explicit FullPage(TKeyCompression compression) {
    TIndexFileConfig config;
    config.page_size = 4096;
    file = std::make_unique<TIndexFile>(storage, owner, config);
    page = std::make_unique<TPage>(*file, 4096, nullptr, &owner);
    // 26-byte keys: a marker byte at 0, letters from byte 1, and the record number encoded from
    // byte 22.
    const TPageLayout layout{26, false, false, compression};
    page->InitialiseFor(layout, TPageType::ptLeaf);
    std::mt19937 random(3);
    // The loop has no bound; it ends only when CanInsert refuses a key, so how many entries fit
    // depends on the compression mode, and the benchmarks report that count.
    for (uint32_t n = 1;; ++n) {
      std::vector<uint8_t> key(26, 0);
      key[0] = 1;
      // Between 4 and 17 letters.
      const size_t length = 4 + random() % 14;
      // Letters 'A' to 'D' come from bits of n; for example, n = 5 and c = 1 give (5 >> 1) % 4 =
      // 2, which is 'C'.
      for (size_t c = 1; c <= length; ++c) key[c] = static_cast<uint8_t>('A' + (n >> (c % 8)) % 4);
      // The encoded number makes keys with equal letters differ.
      EncodeIntegerKey(static_cast<int32_t>(n), key.data() + 22);
      // Positions start at 1; this finds the first key that is not smaller, which keeps the page
      // sorted for Insert.
      uint16_t position = 1;
      while (position <= page->Count() &&
             std::memcmp(page->Key(position).data(), key.data(), 26) < 0) {
        ++position;
      }
      if (!page->CanInsert(position, key)) break;
      page->Insert(position, key, n);
    }
    image.resize(4096);
    // The image of the full page, which BM_UnpackLeafPage loads again and again.
    page->SaveToDiskImage(image);
  }
};

void BM_PackLeafPage(benchmark::State& state) {
  // DenseRange(0, 3) passes each compression mode as 0 to 3.
  FullPage full(static_cast<TKeyCompression>(state.range(0)));
  for (auto _ : state) {
    full.page->SaveToDiskImage(full.image);
    benchmark::DoNotOptimize(full.image.data());
  }
  state.counters["entries"] = full.page->Count();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PackLeafPage)->DenseRange(0, 3)->ArgName("mode");

void BM_UnpackLeafPage(benchmark::State& state) {
  FullPage full(static_cast<TKeyCompression>(state.range(0)));
  const TPageLayout layout = full.page->Layout();
  // A second page on the same file and owner, so that every load starts from the saved image and
  // never from the page that produced it.
  TPage page(*full.file, 4096, nullptr, &full.owner);
  for (auto _ : state) {
    page.LoadFromDiskImage(full.image);
    // Bind follows the load and uses the layout taken from the original page.
    page.Bind(layout);
    // Reads the last key, so each iteration reaches the end of the unpacked entries.
    benchmark::DoNotOptimize(page.Key(page.Count()).data());
  }
  state.counters["entries"] = full.page->Count();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnpackLeafPage)->DenseRange(0, 3)->ArgName("mode");

}  // namespace
}  // namespace veltra

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
