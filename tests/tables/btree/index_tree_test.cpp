// The B-tree of one index: a property test per compression mode (random inserts and deletes
// against a model, with the whole tree checked as it goes), the shapes of root splits, the fill
// of an ascending load, the inner-page search, counts after a failed delete, a compressed leaf
// that grows on a delete, a full file, the free chain reused, and damaged trees that must give
// 8965 rather than a crash or a hang.
#include "tables/btree/index_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/engine_error.h"
#include "storage/cache/cache_test_doubles.h"
#include "storage/index/index_file.h"
#include "support/engine_error_code.h"

namespace veltra {
namespace {

using testing::CodeRaisedBy;
using testing::FakeOwner;
using testing::MemoryStorage;

using Key = std::vector<uint8_t>;
using Entry = std::pair<Key, uint32_t>;

struct TreeShape {
  TKeyCompression compression = TKeyCompression::kcNone;
  bool unique = true;
  uint16_t key_size = 5;
  bool no_counts = false;
  uint32_t page_size = 1024;
};

// One byte field (indicator + bytes), and the RecordID after it when not unique: keys compare as
// unsigned bytes, the order of std::vector<uint8_t>.
std::vector<TKeyFieldDefinition> FieldsOf(const TreeShape& shape) {
  const uint16_t part = shape.key_size - (shape.unique ? 0 : kRecordIdKeySize);
  return {TKeyFieldDefinition{
      .field = {TDataType::dtBytes, TDataSubType::dsNone, static_cast<uint16_t>(part - 1)}}};
}

// An index file in memory with the tree of the primary slot shaped as asked.
class TreeFixture {
 public:
  explicit TreeFixture(const TreeShape& shape, uint64_t max_file_size = 4'000'000'000)
      : shape_(shape), keys_(FieldsOf(shape), shape.unique, false, nullptr) {
    TIndexFileConfig config;
    config.page_size = shape.page_size;
    config.max_file_size = max_file_size;
    file_ = std::make_unique<TIndexFile>(storage_, owner_, config);
    file_->CreateHeader();
    TIndexDefinition definition = DefaultPrimaryDefinition();
    definition.key_size = shape.key_size;
    definition.unique = shape.unique;
    definition.compression = static_cast<uint8_t>(shape.compression);
    definition.no_counts = shape.no_counts;
    file_->SetDefinition(kPrimarySlot, definition);
    tree_ = std::make_unique<TIndexTree>(*file_, kPrimarySlot, keys_);
  }

  TIndexFile& File() { return *file_; }
  FakeOwner& Owner() { return owner_; }
  MemoryStorage& Storage() { return storage_; }
  TIndexTree& Tree() { return *tree_; }
  const TreeShape& Shape() const { return shape_; }

  // A key whose value part is the big-endian `value` followed by zeros (the RecordID `record`
  // when not unique).
  Key IntegerKey(uint32_t value, uint32_t record = 0) const {
    Key key(shape_.key_size, 0);
    key[0] = 1;
    for (int i = 0; i < 4; ++i) key[1 + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    SetRecordId(key, record);
    return key;
  }
  void SetRecordId(Key& key, uint32_t record) const {
    if (shape_.unique) return;
    keys_.SetRecordId(key, static_cast<int32_t>(record));
  }

  void Insert(const Key& key, uint32_t record) {
    ASSERT_EQ(tree_->InsertKey(key, record), TTreeStatus::tsDone);
  }
  void Delete(const Key& key) { ASSERT_EQ(tree_->DeleteKey(key), TTreeStatus::tsDone); }

  // The pages of every level from the root down, each level from left to right as the parents
  // name them.
  std::vector<std::vector<uint32_t>> Levels() {
    std::vector<std::vector<uint32_t>> levels;
    if (file_->Root(kPrimarySlot) == 0) return levels;
    levels.push_back({file_->Root(kPrimarySlot)});
    while (levels.size() < kMaxTreeDepth) {
      std::vector<uint32_t> below;
      for (uint32_t number : levels.back()) {
        BufferPin pin = tree_->Page(number);
        const TPage& page = TIndexFile::PageOf(pin);
        if (!IsInnerPage(page.Type())) return levels;
        for (uint16_t entry = 1; entry <= page.Count(); ++entry)
          below.push_back(page.Number(entry));
      }
      levels.push_back(std::move(below));
    }
    return levels;
  }

 private:
  TreeShape shape_;
  MemoryStorage storage_;
  FakeOwner owner_;
  TKeyLayout keys_;
  std::unique_ptr<TIndexFile> file_;
  std::unique_ptr<TIndexTree> tree_;
};

Key KeyOf(const TPage& page, uint16_t entry) {
  const auto key = page.Key(entry);
  return {key.begin(), key.end()};
}

// Checks every promise of the tree against the entries it should hold: the walk of the leaves and
// the walk through SeekFirst/SeekNext give them in order; every page has entries and fits its
// room; parent keys are their children's first keys; counts add up at every level; sibling links
// agree both ways at every level; every page of the file is in the tree or on the free chain.
void CheckTree(TreeFixture& fixture, const std::multiset<Entry>& expected) {
  TIndexFile& file = fixture.File();
  TIndexTree& tree = fixture.Tree();
  const std::vector<Entry> want(expected.begin(), expected.end());
  std::set<uint32_t> in_tree;
  std::vector<Entry> leaves;
  const uint32_t root = file.Root(kPrimarySlot);
  if (root == 0) {
    ASSERT_TRUE(expected.empty());
  } else {
    struct Parent {
      Key key;
      uint32_t count;
    };
    std::vector<uint32_t> level{root};
    std::vector<Parent> parents;
    for (size_t depth = 0;; ++depth) {
      ASSERT_LT(depth, kMaxTreeDepth);
      std::vector<uint32_t> below;
      std::vector<Parent> below_parents;
      bool leaf_level = false;
      for (size_t i = 0; i < level.size(); ++i) {
        SCOPED_TRACE("depth " + std::to_string(depth) + " page " + std::to_string(level[i]));
        ASSERT_TRUE(in_tree.insert(level[i]).second) << "page reached twice";
        BufferPin pin = tree.Page(level[i]);
        const TPage& page = TIndexFile::PageOf(pin);
        const bool leaf = IsLeafPage(page.Type());
        if (i == 0) leaf_level = leaf;
        ASSERT_EQ(leaf, leaf_level) << "leaves at different depths";
        const TPageType want_type = depth == 0
                                        ? (leaf ? TPageType::ptRootLeaf : TPageType::ptRootInner)
                                        : (leaf ? TPageType::ptLeaf : TPageType::ptInner);
        ASSERT_EQ(page.Type(), want_type);
        ASSERT_GE(page.Count(), 1);
        ASSERT_LE(page.PackedSize(), page.EntryArea());
        ASSERT_EQ(page.Previous(), i > 0 ? level[i - 1] : 0u);
        ASSERT_EQ(page.Next(), i + 1 < level.size() ? level[i + 1] : 0u);
        uint64_t keys_below = leaf ? page.Count() : 0;
        for (uint16_t entry = 1; entry <= page.Count(); ++entry) {
          if (entry > 1) {
            ASSERT_LE(KeyOf(page, entry - 1), KeyOf(page, entry));
          }
          if (leaf) {
            leaves.emplace_back(KeyOf(page, entry), page.Number(entry));
          } else {
            keys_below += page.SubtreeCount(entry);
            below.push_back(page.Number(entry));
            below_parents.push_back({KeyOf(page, entry), page.SubtreeCount(entry)});
          }
        }
        if (depth > 0) {
          ASSERT_EQ(KeyOf(page, 1), parents[i].key) << "parent key is not the first key";
          if (!fixture.Shape().no_counts) {
            ASSERT_EQ(keys_below, parents[i].count);
          }
        } else if (!fixture.Shape().no_counts && !leaf) {
          ASSERT_EQ(keys_below, expected.size()) << "the root's counts";
        }
      }
      if (leaf_level) break;
      level = std::move(below);
      parents = std::move(below_parents);
    }
  }
  ASSERT_EQ(leaves, want);

  // Both walks along the leaves give every entry, with the record each step reports.
  for (const bool forward : {true, false}) {
    std::vector<Entry> walked;
    TTreeSeek seek = forward ? tree.SeekFirst() : tree.SeekLast();
    while (seek.status == TTreeStatus::tsDone && !seek.position.AtEnd()) {
      ASSERT_LE(walked.size(), want.size());
      BufferPin pin = tree.Page(seek.position.page);
      const TPage& page = TIndexFile::PageOf(pin);
      const uint32_t record = page.Number(seek.position.entry);
      if (!walked.empty()) {
        ASSERT_EQ(seek.record, record);
      }
      walked.emplace_back(KeyOf(page, seek.position.entry), record);
      seek = forward ? tree.SeekNext(seek.position) : tree.SeekPrior(seek.position);
    }
    ASSERT_EQ(seek.status, TTreeStatus::tsDone);
    if (!forward) std::reverse(walked.begin(), walked.end());
    ASSERT_EQ(walked, want);
  }

  size_t free_pages = 0;
  for (uint32_t page = file.FreePageHead(); page != 0;) {
    ASSERT_EQ(in_tree.count(page), 0u) << "page " << page << " in the tree and free";
    ASSERT_LE(free_pages, file.LastBlockNumber());
    ++free_pages;
    BufferPin pin = file.GetRawPage(page);
    page = TIndexFile::PageOf(pin).Next();
  }
  ASSERT_EQ(in_tree.size() + free_pages, file.LastBlockNumber());
}

// ---- The property test ---------------------------------------------------------------------

struct PropertyCase {
  const char* name;
  TreeShape shape;
  int operations;
  int check_every;
};

class TreeProperty : public ::testing::TestWithParam<PropertyCase> {};

// Keys like those of string fields: a run of two letters of random length (long shared
// beginnings), zeros after it, and the RecordID of a non-unique index. Every third long key has a
// second run after a gap of zeros, as a key of several fields has, so that neighbours share more
// than the 254 bytes a compressed entry can count.
Key RandomKey(std::mt19937& random, const TreeFixture& fixture, uint32_t record) {
  const TreeShape& shape = fixture.Shape();
  const uint32_t part = shape.key_size - (shape.unique ? 0 : kRecordIdKeySize);
  Key key(shape.key_size, 0);
  key[0] = 1;
  const bool gap = part > 300 && random() % 3 == 0;
  const uint32_t length = 1 + random() % (gap ? 8 : part - 1);
  for (uint32_t i = 1; i <= length; ++i) key[i] = static_cast<uint8_t>('A' + random() % 2);
  if (gap) {
    const uint32_t second = 260 + random() % (part - 270);
    for (uint32_t i = second; i < second + random() % 4; ++i) {
      key[i] = static_cast<uint8_t>('A' + random() % 2);
    }
  }
  fixture.SetRecordId(key, record);
  return key;
}

TEST_P(TreeProperty, RandomInsertsAndDeletesKeepEveryPromise) {
  const PropertyCase& property = GetParam();
  TreeFixture fixture(property.shape);
  std::mt19937 random(20261213);
  std::multiset<Entry> model;
  std::set<Key> keys;
  uint32_t next_record = 1;
  size_t most_levels = 0;
  for (int op = 0; op < property.operations; ++op) {
    // Grow, shrink nearly to nothing, grow again: splits, merges and collapses all happen.
    const int phase = op * 10 / property.operations;
    const unsigned insert_percent = phase < 4 ? 75 : phase < 7 ? 25 : 65;
    if (model.empty() || random() % 100 < insert_percent) {
      const uint32_t record = next_record++;
      Key key = RandomKey(random, fixture, record);
      if (!keys.insert(key).second) continue;
      ASSERT_NO_FATAL_FAILURE(fixture.Insert(key, record)) << "op " << op;
      model.emplace(std::move(key), record);
    } else if (random() % 40 == 0) {
      Key missing = RandomKey(random, fixture, next_record++);
      if (keys.count(missing) != 0) continue;
      ASSERT_EQ(CodeRaisedBy([&] { (void)fixture.Tree().DeleteKey(missing); }),
                kErrIndexPageCorrupt);
    } else {
      auto it = model.begin();
      std::advance(it, random() % model.size());
      ASSERT_NO_FATAL_FAILURE(fixture.Delete(it->first)) << "op " << op;
      keys.erase(it->first);
      model.erase(it);
    }
    if (op % property.check_every == 0) {
      ASSERT_NO_FATAL_FAILURE(CheckTree(fixture, model)) << "after op " << op;
      most_levels = std::max(most_levels, fixture.Levels().size());
    }
  }
  ASSERT_NO_FATAL_FAILURE(CheckTree(fixture, model));
  EXPECT_GT(most_levels, 2u) << "the tree never grew a level between root and leaves";
  while (!model.empty()) {
    ASSERT_NO_FATAL_FAILURE(fixture.Delete(model.begin()->first));
    model.erase(model.begin());
  }
  ASSERT_NO_FATAL_FAILURE(CheckTree(fixture, model));
  EXPECT_EQ(fixture.File().Root(kPrimarySlot), 0u);
}

constexpr TreeShape Shape(TKeyCompression compression, bool unique, uint16_t key_size,
                          bool no_counts = false) {
  return TreeShape{compression, unique, key_size, no_counts, 1024};
}

INSTANTIATE_TEST_SUITE_P(
    CompressionModes, TreeProperty,
    ::testing::Values(
        PropertyCase{"NoneSmall", Shape(TKeyCompression::kcNone, false, 40), 6000, 97},
        PropertyCase{"NoneLargest", Shape(TKeyCompression::kcNone, true, 337), 2500, 61},
        PropertyCase{"DupByteSmall", Shape(TKeyCompression::kcDuplicateByte, true, 40), 6000, 97},
        PropertyCase{"DupByteLargest", Shape(TKeyCompression::kcDuplicateByte, false, 341), 2500,
                     61},
        PropertyCase{"TrailByteSmall", Shape(TKeyCompression::kcTrailingByte, false, 40), 6000, 97},
        PropertyCase{"TrailByteLargest", Shape(TKeyCompression::kcTrailingByte, true, 337), 2500,
                     61},
        PropertyCase{"FullSmall", Shape(TKeyCompression::kcFull, true, 40), 6000, 97},
        PropertyCase{"FullLargest", Shape(TKeyCompression::kcFull, false, 341), 2500, 61},
        PropertyCase{"FullNoCounts", Shape(TKeyCompression::kcFull, false, 68, true), 6000, 97}),
    [](const ::testing::TestParamInfo<PropertyCase>& info) { return info.param.name; });

// ---- Shapes -----------------------------------------------------------------------------------

// With room for c entries per leaf, the (c + 1)-th key splits the root leaf into a root inner
// page over two leaves. Keys added at the right edge leave the first leaf full (c and 1); keys
// added in front of the others split half and half.
struct RootSplitCase {
  const char* name;
  bool ascending;
  bool left_full;
};

class RootSplit : public ::testing::TestWithParam<RootSplitCase> {};

TEST_P(RootSplit, TheFirstSplitGivesARootOverTwoLeaves) {
  TreeFixture fixture(Shape(TKeyCompression::kcNone, true, 5));
  const uint32_t capacity = (1024 - kPageHeaderSize) / (5 + 4);
  for (uint32_t i = 1; i <= capacity + 1; ++i) {
    const uint32_t value = GetParam().ascending ? i : capacity + 2 - i;
    ASSERT_NO_FATAL_FAILURE(fixture.Insert(fixture.IntegerKey(value), value));
    if (i == capacity) {
      ASSERT_EQ(fixture.Levels().size(), 1u);
    }
  }
  const auto levels = fixture.Levels();
  ASSERT_EQ(levels.size(), 2u);
  ASSERT_EQ(levels[1].size(), 2u);
  BufferPin root = fixture.Tree().Page(levels[0][0]);
  EXPECT_EQ(TIndexFile::PageOf(root).Type(), TPageType::ptRootInner);
  BufferPin left = fixture.Tree().Page(levels[1][0]);
  BufferPin right = fixture.Tree().Page(levels[1][1]);
  const uint32_t want_left = GetParam().left_full ? capacity : (capacity + 2) / 2;
  EXPECT_EQ(TIndexFile::PageOf(left).Count(), want_left);
  EXPECT_EQ(TIndexFile::PageOf(right).Count(), capacity + 1 - want_left);
  std::multiset<Entry> model;
  for (uint32_t value = 1; value <= capacity + 1; ++value) {
    model.emplace(fixture.IntegerKey(value), value);
  }
  ASSERT_NO_FATAL_FAILURE(CheckTree(fixture, model));
}

INSTANTIATE_TEST_SUITE_P(Orders, RootSplit,
                         ::testing::Values(RootSplitCase{"Ascending", true, true},
                                           RootSplitCase{"Descending", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// An ascending load fills its leaves: every leaf but the last holds as many entries as fit, and
// the index takes half the pages a half-and-half split would leave it with.
TEST(IndexTree, AscendingKeysFillTheirLeaves) {
  TreeFixture fixture(Shape(TKeyCompression::kcNone, true, 5));
  constexpr uint32_t kKeys = 10'000;
  const uint32_t capacity = (1024 - kPageHeaderSize) / (5 + 4);
  std::multiset<Entry> model;
  for (uint32_t value = 1; value <= kKeys; ++value) {
    ASSERT_NO_FATAL_FAILURE(fixture.Insert(fixture.IntegerKey(value), value));
    model.emplace(fixture.IntegerKey(value), value);
  }
  ASSERT_NO_FATAL_FAILURE(CheckTree(fixture, model));
  const auto levels = fixture.Levels();
  const std::vector<uint32_t>& leaves = levels.back();
  EXPECT_EQ(leaves.size(), (kKeys + capacity - 1) / capacity);
  for (size_t i = 0; i + 1 < leaves.size(); ++i) {
    BufferPin pin = fixture.Tree().Page(leaves[i]);
    ASSERT_EQ(TIndexFile::PageOf(pin).Count(), capacity) << "leaf " << i;
  }
  size_t pages = 0;
  for (const auto& level : levels) pages += level.size();
  EXPECT_EQ(fixture.File().LastBlockNumber(), pages);
  EXPECT_LE(pages, kKeys / capacity + 5);
}

// ---- Search ----------------------------------------------------------------------------------

// Keys that lie between two inner keys sit in the child on the left of the greater one: every
// key of a three-level tree is found and deleted, and a missing key seeks to the next one.
TEST(IndexTree, EveryKeyBetweenInnerKeysIsFoundAndDeleted) {
  TreeFixture fixture(Shape(TKeyCompression::kcNone, true, 100));
  constexpr uint32_t kKeys = 600;
  std::multiset<Entry> model;
  std::vector<uint32_t> order;
  for (uint32_t i = 1; i <= kKeys; ++i) order.push_back(2 * i);
  std::mt19937 random(7);
  std::shuffle(order.begin(), order.end(), random);
  for (uint32_t value : order) {
    ASSERT_NO_FATAL_FAILURE(fixture.Insert(fixture.IntegerKey(value), value));
    model.emplace(fixture.IntegerKey(value), value);
  }
  ASSERT_GE(fixture.Levels().size(), 3u);
  for (uint32_t value = 1; value <= 2 * kKeys + 1; ++value) {
    const TTreeSeek seek = fixture.Tree().SeekAtLeast(fixture.IntegerKey(value));
    ASSERT_EQ(seek.status, TTreeStatus::tsDone);
    if (value > 2 * kKeys) {
      EXPECT_TRUE(seek.position.AtEnd());
      continue;
    }
    ASSERT_FALSE(seek.position.AtEnd()) << value;
    BufferPin pin = fixture.Tree().Page(seek.position.page);
    EXPECT_EQ(TIndexFile::PageOf(pin).Number(seek.position.entry), value + value % 2) << value;
  }
  std::shuffle(order.begin(), order.end(), random);
  for (uint32_t value : order) {
    ASSERT_NO_FATAL_FAILURE(fixture.Delete(fixture.IntegerKey(value))) << value;
    model.erase(model.find(Entry{fixture.IntegerKey(value), value}));
    if (model.size() % 50 == 0) {
      ASSERT_NO_FATAL_FAILURE(CheckTree(fixture, model));
    }
  }
  EXPECT_EQ(fixture.File().Root(kPrimarySlot), 0u);
}

// ---- Mended faults -----------------------------------------------------------------------------

// A key that is not there is 8965 and leaves every count as it was.
TEST(IndexTree, DeletingAMissingKeyLeavesTheCountsAlone) {
  TreeFixture fixture(Shape(TKeyCompression::kcNone, true, 100));
  std::multiset<Entry> model;
  for (uint32_t value = 10; value < 10 * 400; value += 10) {
    ASSERT_NO_FATAL_FAILURE(fixture.Insert(fixture.IntegerKey(value), value));
    model.emplace(fixture.IntegerKey(value), value);
  }
  ASSERT_GE(fixture.Levels().size(), 3u);
  for (uint32_t missing : {5u, 15u, 1995u, 3995u, 5000u}) {
    EXPECT_EQ(CodeRaisedBy([&] { (void)fixture.Tree().DeleteKey(fixture.IntegerKey(missing)); }),
              kErrIndexPageCorrupt)
        << missing;
  }
  ASSERT_NO_FATAL_FAILURE(CheckTree(fixture, model));
}

// On a fully compressed leaf the successor of a deleted key is stored again after the key before
// it: here it shared 254 bytes with the deleted key and keeps only its own zero tail, while after
// the first key it must store nearly all its bytes. The page grows past its room and is split.
TEST(IndexTree, ACompressedLeafThatGrowsOnADeleteIsSplit) {
  TreeFixture fixture(Shape(TKeyCompression::kcFull, true, 337));
  auto make = [](uint8_t second, uint32_t b_at, uint8_t extra) {
    Key key(337, 0);
    key[0] = 1;
    key[1] = second;
    if (b_at != 0) key[b_at] = 'B';
    if (extra != 0) key[b_at + 1] = extra;
    return key;
  };
  const Key first = make('@', 0, 0);
  const Key deleted = make('A', 0, 0);
  const Key successor = make('A', 302, 0);
  std::multiset<Entry> model{{first, 1}, {deleted, 2}, {successor, 3}};
  for (const auto& [key, record] : model) ASSERT_NO_FATAL_FAILURE(fixture.Insert(key, record));
  // Keys after the successor that share its first 254 bytes, until the page is nearly full.
  uint32_t record = 4;
  for (uint8_t extra = 1;; ++extra) {
    BufferPin root = fixture.Tree().Page(fixture.File().Root(kPrimarySlot));
    if (TIndexFile::PageOf(root).PackedSize() > 1011 - 60) break;
    root.Reset();
    const Key key = make('A', 302, extra);
    ASSERT_NO_FATAL_FAILURE(fixture.Insert(key, record));
    model.emplace(key, record++);
  }
  ASSERT_EQ(fixture.Levels().size(), 1u) << "the setup needs one full root leaf";
  ASSERT_NO_FATAL_FAILURE(fixture.Delete(deleted));
  model.erase(model.find(Entry{deleted, 2}));
  EXPECT_EQ(fixture.Levels().size(), 2u);
  ASSERT_NO_FATAL_FAILURE(CheckTree(fixture, model));
}

// ---- The free chain and the file's size -----------------------------------------------------

// Deleting every key frees every page; the next insert's root is the head of the free chain.
TEST(IndexTree, AnEmptiedIndexReusesTheFreeChainHead) {
  TreeFixture fixture(Shape(TKeyCompression::kcNone, true, 5));
  for (uint32_t value = 1; value <= 1000; ++value) {
    ASSERT_NO_FATAL_FAILURE(fixture.Insert(fixture.IntegerKey(value), value));
  }
  const uint32_t pages = fixture.File().LastBlockNumber();
  for (uint32_t value = 1; value <= 1000; ++value) {
    ASSERT_NO_FATAL_FAILURE(fixture.Delete(fixture.IntegerKey(value)));
  }
  EXPECT_EQ(fixture.File().Root(kPrimarySlot), 0u);
  ASSERT_NO_FATAL_FAILURE(CheckTree(fixture, {}));
  const uint32_t head = fixture.File().FreePageHead();
  ASSERT_NE(head, 0u);
  ASSERT_NO_FATAL_FAILURE(fixture.Insert(fixture.IntegerKey(5), 5));
  EXPECT_EQ(fixture.File().Root(kPrimarySlot), head);
  EXPECT_EQ(fixture.File().LastBlockNumber(), pages);
  ASSERT_NO_FATAL_FAILURE(CheckTree(fixture, {{fixture.IntegerKey(5), 5}}));
}

// An insert whose splits would grow the file past its maximum size is 9479, and the tree stays
// whole: the pages taken before the file ran out go onto the free chain.
TEST(IndexTree, AnInsertPastTheFileSizeLimitLeavesTheTreeWhole) {
  constexpr uint32_t kPageLimit = 40;
  TreeFixture fixture(Shape(TKeyCompression::kcNone, true, 337),
                      kIndexFirstPageOffset + uint64_t{kPageLimit} * 1024);
  std::multiset<Entry> model;
  std::mt19937 random(11);
  TEngineCode code = 0;
  for (int i = 0; i < 1000 && code == 0; ++i) {
    const uint32_t value = random();
    const Key key = fixture.IntegerKey(value);
    code =
        CodeRaisedBy([&] { ASSERT_EQ(fixture.Tree().InsertKey(key, value), TTreeStatus::tsDone); });
    if (code == 0) model.emplace(key, value);
  }
  EXPECT_EQ(code, kErrTableFull);
  EXPECT_EQ(fixture.File().LastBlockNumber(), kPageLimit);
  ASSERT_NO_FATAL_FAILURE(CheckTree(fixture, model));
}

// A page read that shows another process's change gives the retry answer to every operation;
// once the caller starts again the operation is done.
TEST(IndexTree, AChangeByAnotherProcessGivesTheRetryAnswer) {
  TreeFixture fixture(Shape(TKeyCompression::kcNone, true, 5));
  std::multiset<Entry> model;
  for (uint32_t value = 1; value <= 500; ++value) {
    ASSERT_NO_FATAL_FAILURE(fixture.Insert(fixture.IntegerKey(value), value));
    model.emplace(fixture.IntegerKey(value), value);
  }
  const Key key = fixture.IntegerKey(1000);
  const std::vector<std::function<TTreeStatus()>> operations = {
      [&] { return fixture.Tree().InsertKey(key, 1000); },
      [&] { return fixture.Tree().DeleteKey(key); },
      [&] { return fixture.Tree().SeekAtLeast(key).status; },
      [&] { return fixture.Tree().SeekFirst().status; },
  };
  for (size_t i = 0; i < operations.size(); ++i) {
    fixture.File().WriteBack(false);
    fixture.File().DiscardAll();
    fixture.Owner().next_outcome = ReadLockOutcome::roChanged;
    EXPECT_EQ(operations[i](), TTreeStatus::tsRetry) << i;
    EXPECT_EQ(operations[i](), TTreeStatus::tsDone) << i;
  }
  ASSERT_NO_FATAL_FAILURE(CheckTree(fixture, model));
}

// ---- Damaged trees ----------------------------------------------------------------------------

// A chain of inner pages deeper than 64 levels, and a child link back to the root, are 8965 for
// every operation rather than a walk without end.
TEST(IndexTree, APathDeeperThanTheLimitIsCorrupt) {
  for (const bool cycle : {false, true}) {
    TreeFixture fixture(Shape(TKeyCompression::kcNone, true, 5));
    const size_t pages = cycle ? 2 : kMaxTreeDepth + 2;
    std::vector<uint32_t> numbers;
    for (size_t i = 0; i < pages; ++i) {
      BufferPin pin = fixture.File().NewPage(kPrimarySlot,
                                             i == 0 ? TPageType::ptRootInner : TPageType::ptInner);
      numbers.push_back(pin->BlockNumber());
    }
    fixture.File().SetRoot(kPrimarySlot, numbers[0]);
    for (size_t i = 0; i < pages; ++i) {
      BufferPin pin = fixture.Tree().Page(numbers[i]);
      const uint32_t child = cycle && i + 1 == pages ? numbers[0] : numbers[(i + 1) % pages];
      TIndexFile::PageOf(pin).Insert(1, fixture.IntegerKey(1), child, 1);
    }
    const Key key = fixture.IntegerKey(1);
    EXPECT_EQ(CodeRaisedBy([&] { (void)fixture.Tree().InsertKey(key, 1); }), kErrIndexPageCorrupt);
    EXPECT_EQ(CodeRaisedBy([&] { (void)fixture.Tree().DeleteKey(key); }), kErrIndexPageCorrupt);
    EXPECT_EQ(CodeRaisedBy([&] { (void)fixture.Tree().SeekFirst(); }), kErrIndexPageCorrupt);
  }
}

// Random bytes of a written tree changed, then inserts, deletes, seeks and bounded walks: each
// works or raises an engine error; none reads outside a page, and none runs without end.
TEST(IndexTree, DamagedPagesGiveEngineErrorsOnly) {
  std::mt19937 random(5);
  int errors = 0;
  for (int trial = 0; trial < 120; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    TreeFixture fixture(Shape(static_cast<TKeyCompression>(trial % 4), trial % 3 != 0, 24));
    for (uint32_t record = 1; record <= 300; ++record) {
      ASSERT_NO_FATAL_FAILURE(fixture.Insert(fixture.IntegerKey(random() % 5000, record), record));
    }
    fixture.File().WriteBack(false);
    fixture.File().DiscardAll();
    std::vector<std::byte>& bytes = fixture.Storage().bytes;
    const size_t pages_bytes = bytes.size() - kIndexFirstPageOffset;
    for (uint32_t flips = 1 + random() % 3; flips > 0; --flips) {
      bytes[kIndexFirstPageOffset + random() % pages_bytes] = static_cast<std::byte>(random());
    }
    for (int op = 0; op < 40; ++op) {
      const uint32_t record = 1 + random() % 400;
      const Key key = fixture.IntegerKey(random() % 5000, record);
      try {
        switch (random() % 4) {
          case 0:
            (void)fixture.Tree().InsertKey(key, record);
            break;
          case 1:
            (void)fixture.Tree().DeleteKey(key);
            break;
          case 2:
            (void)fixture.Tree().SeekAtLeast(key);
            break;
          default: {
            TTreeSeek seek = fixture.Tree().SeekFirst();
            for (int step = 0; step < 1000 && !seek.position.AtEnd(); ++step) {
              seek = fixture.Tree().SeekNext(seek.position);
            }
          }
        }
      } catch (const EVELTRAEngineError&) {
        ++errors;
      }
    }
  }
  EXPECT_GT(errors, 0);
}

// Sibling links that disagree with the parents are 8965 when a change needs them.
TEST(IndexTree, ABrokenSiblingLinkIsCorrupt) {
  TreeFixture fixture(Shape(TKeyCompression::kcNone, true, 5));
  const uint32_t capacity = (1024 - kPageHeaderSize) / (5 + 4);
  for (uint32_t value = 1; value <= capacity + 1; ++value) {
    ASSERT_NO_FATAL_FAILURE(fixture.Insert(fixture.IntegerKey(value), value));
  }
  const auto levels = fixture.Levels();
  {
    BufferPin right = fixture.Tree().Page(levels[1][1]);
    TIndexFile::PageOf(right).SetPrevious(levels[0][0]);
  }
  // The right leaf holds one key: deleting it unlinks it from its left sibling.
  const Key last = fixture.IntegerKey(capacity + 1);
  EXPECT_EQ(CodeRaisedBy([&] { (void)fixture.Tree().DeleteKey(last); }), kErrIndexPageCorrupt);
}

}  // namespace
}  // namespace veltra
