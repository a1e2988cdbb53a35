// Damaged copies of a small real index file: a seeded sweep of mutants, and named damages that
// break a promise. The file holds the default primary index as a two-level tree over three
// leaves, a non-unique index and a unique, fully compressed one as root leaves, two free pages
// and the full-text slot. Each copy goes through:
//
//   1. the open with the header check, a walk of every tree from its root (every page bound to
//      its index, every entry read) and of the free-page chain, and the write of step 3 on the
//      file as it is;
//   2. the open without the check, the walk, verification (which, when it finds nothing, promises
//      that the checked open passes), repair, and one write on the repaired file in hand;
//   3. a fresh open of the repaired file: a repair must leave a file that verifies clean and
//      passes the check; the walk; one write (a key appended to the primary index's last leaf, a
//      page taken for an index, given a key and freed again), flushed;
//   4. a fresh open and the walk again: every key read before the write is still there.
//
// Each step ends cleanly or in an engine error; anything else is a violation.
//
// Counts and seed: see mutation_support.h (ALLSQL_MUTATIONS, ALLSQL_MUTATION_SEED,
// ALLSQL_MUTATION_FORK=1 for long local runs).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/engine_error.h"
#include "crypto/md5.h"
#include "storage/cache/cache_test_doubles.h"
#include "storage/damage/mutation_support.h"
#include "storage/index/index_file.h"

namespace veltra::damage {
namespace {

constexpr uint32_t kIndexMutants = 700;
constexpr uint32_t kPageSize = 1024;
constexpr uint32_t kRecords = 60;
constexpr uint32_t kLeafKeys = 20;
// No walk of a damaged file visits more pages than this.
constexpr uint32_t kMaxPagesWalked = 256;

// Fields 1 integer, 2 string(10), 3 BLOB memo, 4 float.
const TKeyFieldType kFields[] = {
    {TDataType::dtInteger, TDataSubType::dsNone, 4},
    {TDataType::dtString, TDataSubType::dsNone, 11},
    {TDataType::dtBlob, TDataSubType::dsMemo, 8},
    {TDataType::dtFloat, TDataSubType::dsNone, 8},
};
const TIndexTableShape kShape{kFields, kPageSize};

// Every key read: slot, key bytes and the entry's number.
using KeySet = std::multiset<std::tuple<uint8_t, std::vector<uint8_t>, uint32_t>>;

// The page numbers of the sample file.
struct Pages {
  uint32_t primary_root = 0;
  std::vector<uint32_t> primary_leaves;
  uint32_t by_game = 0;
  uint32_t by_name = 0;
  std::vector<uint32_t> free;
};

class IndexHarness {
 public:
  std::vector<std::byte> Build(Pages& pages) {
    testing::MemoryStorage storage;
    testing::FakeOwner owner;
    auto file = MakeFile(storage, owner);
    file->CreateHeader();
    TIndexDefinition by_game;
    by_game.SetName("ByGame");
    by_game.AddField(1);
    TIndexDefinition by_name;
    by_name.SetName("ByName");
    by_name.unique = true;
    by_name.compression = static_cast<uint8_t>(TKeyCompression::kcFull);
    by_name.AddField(2);
    file->AddSecondary(by_game, kShape);
    file->AddSecondary(by_name, kShape);

    // The primary index: three leaves of RecordIDs under an inner root.
    const TKeyLayout primary = Layout(*file, kPrimarySlot);
    BufferPin root = file->NewPage(kPrimarySlot, TPageType::ptRootInner);
    pages.primary_root = root->BlockNumber();
    std::vector<uint32_t> leaves;
    for (uint32_t leaf = 0; leaf * kLeafKeys < kRecords; ++leaf) {
      BufferPin pin = file->NewPage(kPrimarySlot, TPageType::ptLeaf);
      TPage& page = TIndexFile::PageOf(pin);
      std::vector<uint8_t> key;
      for (uint32_t id = leaf * kLeafKeys + 1; id <= (leaf + 1) * kLeafKeys; ++id) {
        key = IntegerKey(primary, static_cast<int32_t>(id), 0);
        page.Insert(static_cast<uint16_t>(page.Count() + 1), key, id);
      }
      if (!leaves.empty()) {
        page.SetPrevious(leaves.back());
        BufferPin before = file->GetPage(leaves.back(), kPrimarySlot);
        TIndexFile::PageOf(before).SetNext(pin->BlockNumber());
      }
      leaves.push_back(pin->BlockNumber());
      TIndexFile::PageOf(root).Insert(static_cast<uint16_t>(TIndexFile::PageOf(root).Count() + 1),
                                      key, pin->BlockNumber(), kLeafKeys);
    }
    root.Reset();
    file->SetRoot(kPrimarySlot, pages.primary_root);
    pages.primary_leaves = leaves;

    // The secondary indexes: one root leaf each, keys in order.
    for (uint8_t slot : {uint8_t{1}, uint8_t{2}}) {
      const TKeyLayout layout = Layout(*file, slot);
      std::vector<std::pair<std::vector<uint8_t>, uint32_t>> keys;
      for (uint32_t id = 1; id <= kRecords; ++id) {
        if (slot == 1) {
          keys.emplace_back(IntegerKey(layout, static_cast<int32_t>(id % 7), id), id);
        } else {
          std::vector<uint8_t> stored(11, 0);
          const std::string name = "N" + std::to_string(id * 37 % 101);
          std::memcpy(stored.data(), name.data(), name.size());
          std::vector<uint8_t> key(layout.KeySize(), 0);
          layout.EncodeField(0, stored.data(), key);
          keys.emplace_back(key, id);
        }
      }
      std::sort(keys.begin(), keys.end());
      BufferPin pin = file->NewPage(slot, TPageType::ptRootLeaf);
      TPage& page = TIndexFile::PageOf(pin);
      for (const auto& [key, id] : keys)
        page.Insert(static_cast<uint16_t>(page.Count() + 1), key, id);
      file->SetRoot(slot, pin->BlockNumber());
      (slot == 1 ? pages.by_game : pages.by_name) = pin->BlockNumber();
    }

    // Two free pages.
    for (int i = 0; i < 2; ++i) {
      BufferPin pin = file->NewPage(1, TPageType::ptLeaf);
      pages.free.push_back(pin->BlockNumber());
    }
    for (uint32_t page : pages.free) {
      BufferPin pin = file->GetRawPage(page);
      file->FreePage(TIndexFile::PageOf(pin));
    }
    Flush(*file);
    return storage.bytes;
  }

  std::vector<FieldMark> Marks(const Pages& pages, uint32_t page_count) {
    std::vector<FieldMark> marks = {
        {"free page head", 25, 4, MarkKind::mkLink, page_count},
        {"next page", 29, 4, MarkKind::mkLink, page_count},
        {"secondary count", 33, 1},
        {"version", 8, 1},
        {"data page of the full-text slot", 162 + 4 * 31, 4, MarkKind::mkLink, page_count},
    };
    for (uint8_t slot : {uint8_t{0}, uint8_t{1}, uint8_t{2}, uint8_t{31}}) {
      const std::string name = "slot " + std::to_string(slot) + " ";
      marks.push_back({name + "root", 34 + 4u * slot, 4, MarkKind::mkLink, page_count});
      const size_t base = kIndexDefinitionOffset + size_t{slot} * kIndexDefinitionSize;
      marks.push_back({name + "name length", base, 1, MarkKind::mkText});
      marks.push_back({name + "name first character", base + 1, 1, MarkKind::mkText});
      marks.push_back({name + "key size", base + 61, 2});
      marks.push_back({name + "descending", base + 126, 1});
      marks.push_back({name + "case-insensitive", base + 127, 1});
      marks.push_back({name + "unique", base + 128, 1});
      marks.push_back({name + "compression", base + 129, 1});
      marks.push_back({name + "field count", base + 130, 1});
      marks.push_back({name + "field 1", base + 259, 2});
      marks.push_back({name + "field 2", base + 261, 2});
      marks.push_back({name + "no counts", base + 515, 1});
    }
    for (uint32_t page = 1; page <= page_count; ++page) {
      const size_t base = kIndexFirstPageOffset + size_t{page - 1} * kPageSize;
      const std::string name = "page " + std::to_string(page) + " ";
      marks.push_back({name + "type", base + kPageTypeOffset, 1});
      marks.push_back({name + "count", base + kPageCountOffset, 2});
      marks.push_back(
          {name + "previous", base + kPagePreviousOffset, 4, MarkKind::mkLink, page_count});
      marks.push_back({name + "next", base + kPageNextOffset, 4, MarkKind::mkLink, page_count});
      marks.push_back({name + "packed size", base + kPagePackedOffset, 2});
    }
    // The root's entries: key (5), child (4), subtree count (4).
    const size_t root = kIndexFirstPageOffset + size_t{pages.primary_root - 1} * kPageSize;
    for (size_t entry = 0; entry < pages.primary_leaves.size(); ++entry) {
      const size_t at = root + kPageHeaderSize + entry * 13;
      const std::string name = "root entry " + std::to_string(entry + 1) + " ";
      marks.push_back({name + "child", at + 5, 4, MarkKind::mkLink, page_count});
      marks.push_back({name + "subtree count", at + 9, 4});
      marks.push_back({name + "key indicator", at, 1});
    }
    return marks;
  }

  std::vector<std::string> Run(const std::vector<std::byte>& image, MutantRun& run,
                               bool* verified_clean = nullptr);

 private:
  struct OpenIndex {
    OpenIndex(IndexHarness& harness, const std::vector<std::byte>& image) {
      storage.bytes = image;
      owner.exclusive = true;
      file = harness.MakeFile(storage, owner);
    }
    testing::MemoryStorage storage;
    testing::FakeOwner owner;
    std::unique_ptr<TIndexFile> file;
  };

  std::unique_ptr<TIndexFile> MakeFile(testing::MemoryStorage& storage, testing::FakeOwner& owner) {
    TIndexFileConfig config;
    config.page_size = kPageSize;
    config.signature = crypto::DigestOfText("VELTRA_SIG");
    config.truncate = [&storage](uint64_t size) { storage.bytes.resize(size); };
    return std::make_unique<TIndexFile>(storage, owner, config);
  }
  static TKeyLayout Layout(const TIndexFile& file, uint8_t slot) {
    return KeyLayoutOf(slot, file.Definition(slot), kShape, nullptr);
  }
  static std::vector<uint8_t> IntegerKey(const TKeyLayout& layout, int32_t value, int32_t id) {
    std::vector<uint8_t> key(layout.KeySize(), 0);
    uint8_t stored[4];
    StoreInteger(stored, value);
    layout.EncodeField(0, stored, key);
    if (!layout.Unique()) layout.SetRecordId(key, id);
    return key;
  }
  static void Flush(TIndexFile& file) {
    file.WriteBack(false);
    file.WriteHeader();
    file.WriteDefinitions(true);
  }
  static std::vector<uint8_t> SlotsInUse(const TIndexFile& file) {
    std::vector<uint8_t> slots = {kPrimarySlot};
    for (uint8_t slot = 1; slot <= std::min(file.SecondaryCount(), kMaxSecondaryIndexes); ++slot) {
      slots.push_back(slot);
    }
    slots.push_back(kFullTextSlot);
    return slots;
  }

  // `file` (just opened) verifies clean and passes its header check; each failure is a
  // violation naming `stage`. Whether both held.
  static bool ExpectSound(MutantRun& run, TIndexFile& file, std::string_view stage) {
    const std::string name = "the " + std::string(stage) + " index file";
    std::string finding;
    bool clean = false;
    run.Do("verify", [&] {
      clean = file.VerifyOrRepair(
          kShape,
          [&](std::string_view message) {
            if (finding.empty()) finding = message;
          },
          false);
    });
    if (!clean) run.Violation(name + " does not verify clean: " + finding);
    if (!run.Do("check", [&] { file.CheckHeader(kShape); })) {
      run.Violation(name + " fails its header check with " + std::to_string(run.LastCode()));
      return false;
    }
    return clean;
  }

  // Walks every tree from its root and the free-page chain; each tree is one step.
  static void Walk(MutantRun& run, TIndexFile& file, KeySet* keys);
  // The write of step 3.
  static void Write(TIndexFile& file);
};

void IndexHarness::Walk(MutantRun& run, TIndexFile& file, KeySet* keys) {
  for (uint8_t slot : SlotsInUse(file)) {
    if (file.Root(slot) == 0) continue;
    KeySet found;
    const bool walked = run.Do("walk of slot " + std::to_string(slot), [&] {
      std::set<uint32_t> visited;
      std::vector<uint32_t> pending = {file.Root(slot)};
      while (!pending.empty() && visited.size() < kMaxPagesWalked) {
        const uint32_t number = pending.back();
        pending.pop_back();
        if (!visited.insert(number).second) continue;
        BufferPin pin = file.GetPage(number, slot);
        if (pin.Retry()) return;
        const TPage& page = TIndexFile::PageOf(pin);
        for (uint16_t entry = 1; entry <= page.Count(); ++entry) {
          const std::span<const uint8_t> key = page.Key(entry);
          if (IsInnerPage(page.Type())) {
            pending.push_back(page.Number(entry));
            (void)page.SubtreeCount(entry);
          } else {
            found.emplace(slot, std::vector<uint8_t>(key.begin(), key.end()), page.Number(entry));
          }
        }
      }
    });
    if (walked && keys != nullptr) keys->insert(found.begin(), found.end());
  }
  run.Do("walk of the free pages", [&] {
    std::set<uint32_t> visited;
    uint32_t page = file.FreePageHead();
    while (page != 0 && page <= file.LastBlockNumber() && visited.insert(page).second) {
      BufferPin pin = file.GetRawPage(page);
      if (pin.Retry()) return;
      page = TIndexFile::PageOf(pin).Next();
    }
  });
}

void IndexHarness::Write(TIndexFile& file) {
  // A key after every RecordID, appended to the primary index's last leaf.
  uint32_t page = file.Root(kPrimarySlot);
  for (int depth = 0; page != 0 && depth < 8; ++depth) {
    BufferPin pin = file.GetPage(page, kPrimarySlot);
    if (pin.Retry()) return;
    TPage& node = TIndexFile::PageOf(pin);
    if (node.Count() == 0) break;
    if (IsInnerPage(node.Type())) {
      page = node.Number(node.Count());
      continue;
    }
    std::vector<uint8_t> key(node.Layout().key_size, 0xFF);
    const auto position = static_cast<uint16_t>(node.Count() + 1);
    if (node.CanInsert(position, key)) node.Insert(position, key, kRecords + 1);
    break;
  }
  // A page taken for the first secondary index (from the free chain when it has one), given a
  // key and freed again.
  {
    BufferPin pin = file.NewPage(1, TPageType::ptLeaf);
    if (pin.Retry()) return;
    TPage& fresh = TIndexFile::PageOf(pin);
    std::vector<uint8_t> key(fresh.Layout().key_size, 0x42);
    if (fresh.CanInsert(1, key)) fresh.Insert(1, key, 1);
    file.FreePage(fresh);
  }
  Flush(file);
}

std::vector<std::string> IndexHarness::Run(const std::vector<std::byte>& image, MutantRun& run,
                                           bool* verified_clean) {
  // 1. The checked open and a walk.
  bool checked = false;
  TEngineCode checked_code = 0;
  {
    OpenIndex index(*this, image);
    checked = run.Do("checked open", [&] {
      index.file->Open();
      index.file->CheckHeader(kShape);
    });
    if (!checked) checked_code = run.LastCode();
    if (checked) {
      Walk(run, *index.file, nullptr);
      run.Do("write after the checked open", [&] { Write(*index.file); });
    }
  }

  // 2. The open without the check, a walk, verification, repair and a write in hand.
  std::vector<std::byte> repaired_image = image;
  bool repaired = false;
  {
    OpenIndex index(*this, image);
    if (run.Do("open", [&] { index.file->Open(); })) {
      Walk(run, *index.file, nullptr);
      bool clean = false;
      run.Do("verify", [&] { clean = index.file->VerifyOrRepair(kShape, {}, false); });
      if (verified_clean != nullptr) *verified_clean = clean;
      if (clean && !checked) {
        run.Violation("the index file verifies clean but its checked open raises " +
                      std::to_string(checked_code));
      }
      repaired = run.Do("repair", [&] { (void)index.file->VerifyOrRepair(kShape, {}, true); });
      repaired_image = index.storage.bytes;
      if (repaired) run.Do("write after the repair", [&] { Write(*index.file); });
    }
  }

  // 3. The repaired file verifies clean and passes the check; a walk; one write.
  KeySet before;
  bool sound = false;
  std::vector<std::byte> written_image;
  bool written = false;
  if (repaired) {
    OpenIndex index(*this, repaired_image);
    if (!run.Do("open of the repaired file", [&] { index.file->Open(); })) {
      run.Violation("the repaired index file is refused by its open with " +
                    std::to_string(run.LastCode()));
      return run.Violations();
    }
    sound = ExpectSound(run, *index.file, "repaired");
    Walk(run, *index.file, &before);
    written = run.Do("write", [&] { Write(*index.file); });
    written_image = index.storage.bytes;
  }

  // 4. The write lost no key.
  if (written) {
    OpenIndex index(*this, written_image);
    KeySet after;
    if (run.Do("open after the write", [&] { index.file->Open(); })) {
      if (sound) (void)ExpectSound(run, *index.file, "written");
      Walk(run, *index.file, &after);
      size_t lost = 0;
      for (const auto& key : before) {
        if (before.count(key) > after.count(key)) ++lost;
      }
      if (lost > 0) {
        run.Violation("a write lost " + std::to_string(lost) + " of the " +
                      std::to_string(before.size()) + " keys read before it");
      }
    }
  }
  return run.Violations();
}

TEST(IndexMutation, IndexFileMutantsEndCleanlyOrInAnEngineError) {
  IndexHarness harness;
  Pages pages;
  const std::vector<std::byte> original = harness.Build(pages);
  const auto page_count =
      static_cast<uint32_t>((original.size() - kIndexFirstPageOffset) / kPageSize);
  const std::vector<FieldMark> marks = harness.Marks(pages, page_count);
  std::vector<size_t> boundaries = {kIndexHeaderSize, kIndexFirstPageOffset};
  for (uint32_t page = 1; page < page_count; ++page) {
    boundaries.push_back(kIndexFirstPageOffset + size_t{page} * kPageSize);
  }
  SweepFile(".idx", original, marks, boundaries, kIndexMutants, 3,
            [&harness](const std::vector<std::byte>& mutant, MutantRun& run) {
              harness.Run(mutant, run);
            });
}

// The free-page head names the primary index's root: the next page taken must not be a page in
// use.
TEST(IndexMutation, FreePageHeadAtTheRootLosesNoKey) {
  IndexHarness harness;
  Pages pages;
  std::vector<std::byte> image = harness.Build(pages);
  StoreLe(image, 25, 4, pages.primary_root);
  MutantRun run;
  const std::vector<std::string> violations = harness.Run(image, run);
  EXPECT_TRUE(violations.empty()) << violations.front() << "\n  steps: " << run.Trail();
}

// A child link of the primary index's root names the root leaf of the non-unique index "ByGame":
// the page must not pass as a page of the primary index (its stored packed size, 780 bytes of
// 13-byte entries, disagrees with the 540 that 60 primary entries take), or a write through the
// primary index rewrites "ByGame"'s keys.
TEST(IndexMutation, ChildLinkToAnotherIndexsPageLosesNoKey) {
  IndexHarness harness;
  Pages pages;
  std::vector<std::byte> image = harness.Build(pages);
  const size_t root = kIndexFirstPageOffset + size_t{pages.primary_root - 1} * kPageSize;
  StoreLe(image, root + kPageHeaderSize + 2 * 13 + 5, 4, pages.by_game);
  MutantRun run;
  const std::vector<std::string> violations = harness.Run(image, run);
  EXPECT_TRUE(violations.empty()) << violations.front() << "\n  steps: " << run.Trail();
}

}  // namespace
}  // namespace veltra::damage
