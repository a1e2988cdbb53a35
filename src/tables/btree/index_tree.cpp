#include "tables/btree/index_tree.h"

#include <algorithm>
#include <vector>

#include "core/engine_error.h"

namespace veltra {
namespace {

// Thrown when a page read gives the retry answer; the public operation turns it into tsRetry.
struct RetryAnswer {};

BufferPin Pinned(BufferPin pin) {
  if (pin.Retry()) throw RetryAnswer{};
  return pin;
}

bool IsRootPage(TPageType type) {
  return type == TPageType::ptRootInner || type == TPageType::ptRootLeaf;
}

std::vector<uint8_t> CopyOf(std::span<const uint8_t> key) { return {key.begin(), key.end()}; }

}  // namespace

// Entries taken out of one or two pages (and perhaps a new one), in key order, while the pages
// are rewritten.
class TIndexTree::EntryList {
 public:
  explicit EntryList(uint32_t key_size) : key_size_(key_size) {}

  size_t Size() const { return numbers_.size(); }
  std::span<const uint8_t> Key(size_t index) const {
    return {keys_.data() + index * key_size_, key_size_};
  }
  uint32_t Number(size_t index) const { return numbers_[index]; }
  uint32_t Count(size_t index) const { return counts_[index]; }

  void Add(std::span<const uint8_t> key, uint32_t number, uint32_t count) {
    keys_.insert(keys_.end(), key.begin(), key.end());
    numbers_.push_back(number);
    counts_.push_back(count);
  }
  // Every entry of `page` but entry `skip` (0: none).
  void AddPage(const TPage& page, uint16_t skip = 0) {
    keys_.reserve(keys_.size() + size_t{page.Count()} * key_size_);
    for (uint16_t entry = 1; entry <= page.Count(); ++entry) {
      if (entry != skip) Add(page.Key(entry), page.Number(entry), page.SubtreeCount(entry));
    }
  }
  // REQUIRES: index <= Size().
  void InsertAt(size_t index, std::span<const uint8_t> key, uint32_t number, uint32_t count) {
    keys_.insert(keys_.begin() + static_cast<std::ptrdiff_t>(index * key_size_), key.begin(),
                 key.end());
    numbers_.insert(numbers_.begin() + static_cast<std::ptrdiff_t>(index), number);
    counts_.insert(counts_.begin() + static_cast<std::ptrdiff_t>(index), count);
  }

 private:
  uint32_t key_size_;
  std::vector<uint8_t> keys_;
  std::vector<uint32_t> numbers_;
  std::vector<uint32_t> counts_;
};

TIndexTree::TIndexTree(TIndexFile& file, uint8_t slot, const TKeyLayout& keys)
    : file_(file),
      slot_(slot),
      keys_(keys),
      layout_(PageLayoutOf(file.Definition(slot))),
      key_size_(layout_.key_size) {
  path_.reserve(kMaxTreeDepth);
}

void TIndexTree::RaiseCorrupt() const { file_.RaiseForTable(kErrIndexPageCorrupt); }

uint32_t TIndexTree::InnerCapacity() const {
  const uint32_t stored = TPage::StoredEntrySize(layout_, TPageType::ptInner, 0, 0);
  return std::min<uint32_t>((file_.PageSize() - kPageHeaderSize) / stored, TPage::kMaxEntries);
}

int TIndexTree::Compare(std::span<const uint8_t> a, std::span<const uint8_t> b) const {
  return keys_.Compare(a.data(), b.data(), key_size_);
}

// ---- Public operations ---------------------------------------------------------------------

TTreeStatus TIndexTree::InsertKey(std::span<const uint8_t> key, uint32_t record) {
  try {
    Insert(key, record);
    return TTreeStatus::tsDone;
  } catch (const RetryAnswer&) {
    reserved_.clear();  // the caches and the pages they held are gone
    return TTreeStatus::tsRetry;
  }
}

TTreeStatus TIndexTree::DeleteKey(std::span<const uint8_t> key) {
  try {
    Delete(key);
    return TTreeStatus::tsDone;
  } catch (const RetryAnswer&) {
    reserved_.clear();
    return TTreeStatus::tsRetry;
  }
}

TTreeSeek TIndexTree::SeekAtLeast(std::span<const uint8_t> key) {
  if (key.size() != key_size_) RaiseCorrupt();
  return RunSeek(key, false);
}

TTreeSeek TIndexTree::SeekFirst() { return RunSeek({}, true); }

TTreeSeek TIndexTree::EntryWithin(const TPage& page, uint32_t number, uint16_t entry,
                                  std::span<const uint8_t> bound, bool forward) const {
  if (!bound.empty()) {
    const int order = Compare(page.Key(entry), bound);
    if (forward ? order > 0 : order < 0) return {};
  }
  return {.position = {number, entry}, .record = page.Number(entry)};
}

TTreeSeek TIndexTree::SeekNext(TLeafPosition position, std::span<const uint8_t> bound) {
  return SeekBeside(position, bound, true);
}

TTreeSeek TIndexTree::SeekPrior(TLeafPosition position, std::span<const uint8_t> bound) {
  return SeekBeside(position, bound, false);
}

TTreeSeek TIndexTree::SeekBeside(TLeafPosition position, std::span<const uint8_t> bound,
                                 bool forward) {
  if (position.AtEnd()) return {};
  try {
    BufferPin pin = FetchAny(position.page);
    const TPage& page = TIndexFile::PageOf(pin);
    if (!IsLeafPage(page.Type()) || position.entry < 1 || position.entry > page.Count()) {
      RaiseCorrupt();
    }
    if (forward ? position.entry < page.Count() : position.entry > 1) {
      const uint16_t entry = forward ? position.entry + 1 : position.entry - 1;
      return EntryWithin(page, position.page, entry, bound, forward);
    }
    const uint32_t neighbour = forward ? page.Next() : page.Previous();
    if (neighbour == 0) return {};
    BufferPin neighbour_pin = FetchSibling(neighbour, true);
    const TPage& neighbour_page = TIndexFile::PageOf(neighbour_pin);
    const uint16_t count = neighbour_page.Count();
    if (count == 0) RaiseCorrupt();
    return EntryWithin(neighbour_page, neighbour, forward ? 1 : count, bound, forward);
  } catch (const RetryAnswer&) {
    return {.status = TTreeStatus::tsRetry, .position = {}};
  }
}

TTreeSeek TIndexTree::SeekLast() {
  if (Root() == 0) return {};
  try {
    Descend({}, SearchKind::skLast);
    const PathStep leaf = path_.back();
    return {.position = {leaf.page, leaf.entry}};
  } catch (const RetryAnswer&) {
    return {.status = TTreeStatus::tsRetry, .position = {}};
  }
}

TTreeSeek TIndexTree::RunSeek(std::span<const uint8_t> key, bool first) {
  if (Root() == 0) return {};
  try {
    Descend(key, first ? SearchKind::skFirst : SearchKind::skLastBelow);
    const PathStep leaf = path_.back();
    BufferPin pin = FetchAny(leaf.page);
    const TPage& page = TIndexFile::PageOf(pin);
    const uint16_t entry = first ? 1 : leaf.entry + 1;
    if (entry <= page.Count()) return {.position = {leaf.page, entry}};
    // Every key of this leaf is smaller: the answer is the first entry of the next leaf.
    return SeekNext({leaf.page, page.Count()});
  } catch (const RetryAnswer&) {
    return {.status = TTreeStatus::tsRetry, .position = {}};
  }
}

// ---- Pages and the path ---------------------------------------------------------------------

BufferPin TIndexTree::FetchAny(uint32_t page) { return Pinned(file_.GetPage(page, slot_)); }

BufferPin TIndexTree::Fetch(uint32_t page, size_t level) {
  BufferPin pin = FetchAny(page);
  // The root is the only page of a root type; a page of a root type below it is a broken tree.
  if (IsRootPage(TIndexFile::PageOf(pin).Type()) != (level == 0)) RaiseCorrupt();
  return pin;
}

BufferPin TIndexTree::FetchSibling(uint32_t page, bool leaf) {
  BufferPin pin = FetchAny(page);
  if (TIndexFile::PageOf(pin).Type() != (leaf ? TPageType::ptLeaf : TPageType::ptInner)) {
    RaiseCorrupt();
  }
  return pin;
}

uint16_t TIndexTree::Search(const TPage& page, std::span<const uint8_t> key,
                            SearchKind kind) const {
  if (kind == SearchKind::skFirst) return 1;
  if (kind == SearchKind::skLast) return page.Count();
  // The number of entries whose key is not greater (skLastAtMost) or less (skLastBelow) than key:
  // the last such entry, 0 when there is none.
  uint16_t low = 0;
  uint16_t high = page.Count();
  while (low < high) {
    const auto middle = static_cast<uint16_t>(low + (high - low + 1) / 2);
    const int order = Compare(page.Key(middle), key);
    if (order < 0 || (order == 0 && kind == SearchKind::skLastAtMost)) {
      low = middle;
    } else {
      high = static_cast<uint16_t>(middle - 1);
    }
  }
  return low;
}

void TIndexTree::Descend(std::span<const uint8_t> key, SearchKind kind) {
  path_.clear();
  uint32_t page_number = Root();
  for (size_t level = 0;; ++level) {
    if (level >= kMaxTreeDepth) RaiseCorrupt();
    BufferPin pin = Fetch(page_number, level);
    const TPage& page = TIndexFile::PageOf(pin);
    if (page.Count() == 0) RaiseCorrupt();
    const uint16_t found = Search(page, key, kind);
    if (IsLeafPage(page.Type())) {
      path_.push_back({page_number, found});
      return;
    }
    // An inner entry's key is its child's first key, so the keys from it up to the next entry's
    // key lie below it: the search follows the last entry whose key is not greater, never the
    // first entry that is not less (that one's left neighbour holds the keys in between). When
    // every key is greater, the key belongs in front of the first child.
    const uint16_t entry = std::max<uint16_t>(found, 1);
    path_.push_back({page_number, entry});
    page_number = page.Number(entry);
  }
}

uint32_t TIndexTree::KeyCountOf(const TPage& page) const {
  if (!KeepsCounts()) return 0;
  if (IsLeafPage(page.Type())) return page.Count();
  uint64_t total = 0;
  for (uint16_t entry = 1; entry <= page.Count(); ++entry) total += page.SubtreeCount(entry);
  return static_cast<uint32_t>(total);
}

void TIndexTree::ReplaceKey(TPage& page, uint16_t entry, std::span<const uint8_t> key) {
  // Inner entries are stored uncompressed: the entry takes the same room with its new key.
  const uint32_t number = page.Number(entry);
  const uint32_t count = page.SubtreeCount(entry);
  page.Delete(entry);
  page.Insert(entry, key, number, count);
}

void TIndexTree::PropagateFirstKey(size_t level, std::span<const uint8_t> key) {
  for (size_t at = level; at > 0; --at) {
    const PathStep parent = path_[at - 1];
    BufferPin pin = Fetch(parent.page, at - 1);
    ReplaceKey(TIndexFile::PageOf(pin), parent.entry, key);
    if (parent.entry != 1) return;
  }
}

void TIndexTree::AddToCounts(size_t levels, int delta) {
  if (!KeepsCounts()) return;
  for (size_t level = 0; level < levels; ++level) {
    BufferPin pin = Fetch(path_[level].page, level);
    TPage& page = TIndexFile::PageOf(pin);
    const uint16_t entry = path_[level].entry;
    page.SetSubtreeCount(entry, static_cast<uint32_t>(page.SubtreeCount(entry) + delta));
  }
}

void TIndexTree::Rewrite(TPage& page, TPageType type, const EntryList& entries, size_t begin,
                         size_t end) const {
  const uint32_t previous = page.Previous();
  const uint32_t next = page.Next();
  page.InitialiseFor(layout_, type);
  page.SetPrevious(previous);
  page.SetNext(next);
  for (size_t index = begin; index < end; ++index) {
    page.Insert(static_cast<uint16_t>(page.Count() + 1), entries.Key(index), entries.Number(index),
                entries.Count(index));
  }
}

// ---- New and free pages -----------------------------------------------------------------------

void TIndexTree::ReservePages(size_t level, bool leaf_splits) {
  size_t needed = 0;
  if (leaf_splits) {
    needed = 1;
    for (size_t at = level;; --at) {
      if (at == 0) {
        ++needed;  // the root splits: a new root above it
        break;
      }
      BufferPin pin = Fetch(path_[at - 1].page, at - 1);
      if (TIndexFile::PageOf(pin).Count() + 1u <= InnerCapacity()) break;
      ++needed;
    }
  }
  try {
    while (reserved_.size() < needed) {
      BufferPin pin = Pinned(file_.NewPage(slot_, TPageType::ptLeaf));
      reserved_.push_back(pin->BlockNumber());
    }
  } catch (const EVELTRAEngineError&) {
    // The file cannot grow (9479): the pages taken so far go back onto the free chain and the
    // tree stays as it was.
    FreeUnusedReserve();
    throw;
  }
}

BufferPin TIndexTree::TakeReservedPage(TPageType type) {
  if (reserved_.empty()) {
    BufferPin pin = Pinned(file_.NewPage(slot_, type));
    return pin;
  }
  const uint32_t page = reserved_.back();
  reserved_.pop_back();
  BufferPin pin = FetchAny(page);
  TIndexFile::PageOf(pin).InitialiseFor(layout_, type);
  return pin;
}

void TIndexTree::FreeUnusedReserve() {
  while (!reserved_.empty()) {
    const uint32_t page = reserved_.back();
    reserved_.pop_back();
    BufferPin pin = FetchAny(page);
    file_.FreePage(TIndexFile::PageOf(pin));
  }
}

// ---- Insert -------------------------------------------------------------------------------------

void TIndexTree::Insert(std::span<const uint8_t> key, uint32_t record) {
  if (key.size() != key_size_) RaiseCorrupt();
  reserved_.clear();
  if (Root() == 0) {
    BufferPin pin = Pinned(file_.NewPage(slot_, TPageType::ptRootLeaf));
    TIndexFile::PageOf(pin).Insert(1, key, record);
    file_.SetRoot(slot_, pin->BlockNumber());
    return;
  }
  Descend(key, SearchKind::skLastAtMost);
  const size_t leaf = path_.size() - 1;
  const auto position = static_cast<uint16_t>(path_[leaf].entry + 1);
  bool fits = false;
  {
    BufferPin pin = Fetch(path_[leaf].page, leaf);
    fits = TIndexFile::PageOf(pin).CanInsert(position, key);
  }
  if (!fits) ReservePages(leaf, true);
  AddToCounts(leaf, 1);
  if (position == 1) PropagateFirstKey(leaf, key);
  InsertEntry(leaf, position, key, record, 0);
  FreeUnusedReserve();
}

void TIndexTree::InsertEntry(size_t level, uint16_t position, std::span<const uint8_t> key,
                             uint32_t number, uint32_t count) {
  BufferPin pin = Fetch(path_[level].page, level);
  TPage& page = TIndexFile::PageOf(pin);
  if (position < 1 || position > page.Count() + 1) RaiseCorrupt();
  if (page.CanInsert(position, key)) {
    page.Insert(position, key, number, count);
    return;
  }
  EntryList entries(key_size_);
  entries.AddPage(page);
  entries.InsertAt(position - 1u, key, number, count);
  // An entry added after the last one of the rightmost page of its level is an append at the
  // right edge of the index (ascending keys): the full page stays full and only the new entry
  // starts the new page. A half-and-half split would leave every page of an ascending load half
  // empty for good, since no key ever lands in them again.
  const bool append = position == page.Count() + 1 && page.Next() == 0;
  Split(level, pin, entries, append);
}

size_t TIndexTree::SplitPoint(const TPage& page, const EntryList& entries, bool append) const {
  const size_t count = entries.Size();
  if (count < 2) RaiseCorrupt();
  const TPageType type = IsLeafPage(page.Type()) ? TPageType::ptLeaf : TPageType::ptInner;
  const bool compressed =
      type == TPageType::ptLeaf && layout_.compression != TKeyCompression::kcNone;
  // An entry's stored size depends on its predecessor on a compressed leaf: as the first entry
  // of a page (alone[i]) it shares nothing. sums[i]: the entries before i, stored one after the
  // other.
  std::vector<uint32_t> alone(count);
  std::vector<uint64_t> sums(count + 1, 0);
  for (size_t index = 0; index < count; ++index) {
    const TPage::TEntryCounts first =
        compressed ? TPage::CompressionCounts(layout_, {}, entries.Key(index))
                   : TPage::TEntryCounts{};
    alone[index] = TPage::StoredEntrySize(layout_, type, first.shared, first.trailing);
    uint32_t stored = alone[index];
    if (compressed && index > 0) {
      const TPage::TEntryCounts after =
          TPage::CompressionCounts(layout_, entries.Key(index - 1), entries.Key(index));
      stored = TPage::StoredEntrySize(layout_, type, after.shared, after.trailing);
    }
    sums[index + 1] = sums[index] + stored;
  }
  const uint64_t area = page.EntryArea();
  auto left_fits = [&](size_t split) { return split <= TPage::kMaxEntries && sums[split] <= area; };
  auto right_fits = [&](size_t split) {
    return count - split <= TPage::kMaxEntries &&
           alone[split] + (sums[count] - sums[split + 1]) <= area;
  };
  // The old page keeps the first half (rounded up); on a compressed leaf entries then move one
  // at a time towards the page that still has room.
  size_t split = append ? count - 1 : (count + 1) / 2;
  while (split > 1 && !left_fits(split)) --split;
  while (split < count - 1 && !right_fits(split)) ++split;
  if (!left_fits(split) || !right_fits(split)) RaiseCorrupt();
  return split;
}

void TIndexTree::Split(size_t level, BufferPin& pin, const EntryList& entries, bool append) {
  TPage& page = TIndexFile::PageOf(pin);
  const bool leaf = IsLeafPage(page.Type());
  const TPageType type = leaf ? TPageType::ptLeaf : TPageType::ptInner;
  const size_t split = SplitPoint(page, entries, append);
  const uint32_t page_number = page.BlockNumber();
  const uint32_t next_number = page.Next();
  BufferPin next_pin;
  if (next_number != 0) {
    next_pin = FetchSibling(next_number, leaf);
    if (TIndexFile::PageOf(next_pin).Previous() != page_number) RaiseCorrupt();
  }
  BufferPin sibling_pin = TakeReservedPage(type);
  TPage& sibling = TIndexFile::PageOf(sibling_pin);
  const uint32_t sibling_number = sibling.BlockNumber();

  Rewrite(page, type, entries, 0, split);
  Rewrite(sibling, type, entries, split, entries.Size());
  sibling.SetPrevious(page_number);
  sibling.SetNext(next_number);
  page.SetNext(sibling_number);
  if (next_pin) TIndexFile::PageOf(next_pin).SetPrevious(sibling_number);
  next_pin.Reset();

  const uint32_t page_keys = KeyCountOf(page);
  const uint32_t sibling_keys = KeyCountOf(sibling);
  if (level == 0) {
    BufferPin root_pin = TakeReservedPage(TPageType::ptRootInner);
    TPage& root = TIndexFile::PageOf(root_pin);
    root.Insert(1, page.Key(1), page_number, page_keys);
    root.Insert(2, sibling.Key(1), sibling_number, sibling_keys);
    file_.SetRoot(slot_, root.BlockNumber());
    return;
  }
  const std::vector<uint8_t> sibling_key = CopyOf(sibling.Key(1));
  sibling_pin.Reset();
  pin.Reset();
  const PathStep parent = path_[level - 1];
  if (KeepsCounts()) {
    BufferPin parent_pin = Fetch(parent.page, level - 1);
    TIndexFile::PageOf(parent_pin).SetSubtreeCount(parent.entry, page_keys);
  }
  InsertEntry(level - 1, static_cast<uint16_t>(parent.entry + 1), sibling_key, sibling_number,
              sibling_keys);
}

// ---- Delete -------------------------------------------------------------------------------------

void TIndexTree::Delete(std::span<const uint8_t> key) {
  if (key.size() != key_size_) RaiseCorrupt();
  reserved_.clear();
  if (Root() == 0) RaiseCorrupt();
  // Nothing changes until the key is found: lowering the counts on the way down would leave
  // them wrong when the key turns out to be missing.
  Descend(key, SearchKind::skLastAtMost);
  const size_t leaf = path_.size() - 1;
  const uint16_t entry = path_[leaf].entry;
  BufferPin pin = Fetch(path_[leaf].page, leaf);
  TPage& page = TIndexFile::PageOf(pin);
  if (entry == 0 || Compare(page.Key(entry), key) != 0) RaiseCorrupt();
  if (KeepsCounts()) {
    for (size_t level = 0; level < leaf; ++level) {
      BufferPin step = Fetch(path_[level].page, level);
      if (TIndexFile::PageOf(step).SubtreeCount(path_[level].entry) == 0) RaiseCorrupt();
    }
  }

  // On a fully compressed leaf the successor of the deleted entry is stored again after the
  // entry before it and may take more room than both took (it shared more with the deleted key,
  // and its trailing zeros are limited by what it shares): the page can grow past its room on a
  // delete, and is split then like an insert's page.
  bool overflows = false;
  if (layout_.compression != TKeyCompression::kcNone && entry < page.Count()) {
    const TPage::TEntryCounts after = TPage::CompressionCounts(
        layout_, entry > 1 ? page.Key(entry - 1) : std::span<const uint8_t>{}, page.Key(entry + 1));
    const uint64_t size =
        uint64_t{page.PackedSize()} -
        TPage::StoredEntrySize(layout_, page.Type(), page.Shared(entry), page.Trailing(entry)) -
        TPage::StoredEntrySize(layout_, page.Type(), page.Shared(entry + 1),
                               page.Trailing(entry + 1)) +
        TPage::StoredEntrySize(layout_, page.Type(), after.shared, after.trailing);
    overflows = size > page.EntryArea();
  }
  if (overflows) {
    EntryList entries(key_size_);
    entries.AddPage(page, entry);
    pin.Reset();
    ReservePages(leaf, true);
    AddToCounts(leaf, -1);
    if (entry == 1) PropagateFirstKey(leaf, entries.Key(0));
    pin = Fetch(path_[leaf].page, leaf);
    Split(leaf, pin, entries, false);
    FreeUnusedReserve();
    return;
  }

  AddToCounts(leaf, -1);
  page.Delete(entry);
  if (page.Count() > 0) {
    if (entry == 1) PropagateFirstKey(leaf, CopyOf(page.Key(1)));
    return;
  }
  RemoveEmptyPage(leaf, pin);
}

void TIndexTree::Unlink(TPage& page) {
  const bool leaf = IsLeafPage(page.Type());
  const uint32_t number = page.BlockNumber();
  BufferPin previous_pin;
  BufferPin next_pin;
  if (page.Previous() != 0) {
    previous_pin = FetchSibling(page.Previous(), leaf);
    if (TIndexFile::PageOf(previous_pin).Next() != number) RaiseCorrupt();
  }
  if (page.Next() != 0) {
    next_pin = FetchSibling(page.Next(), leaf);
    if (TIndexFile::PageOf(next_pin).Previous() != number) RaiseCorrupt();
  }
  if (previous_pin) TIndexFile::PageOf(previous_pin).SetNext(page.Next());
  if (next_pin) TIndexFile::PageOf(next_pin).SetPrevious(page.Previous());
}

void TIndexTree::RemoveEmptyPage(size_t level, BufferPin& pin) {
  TPage& page = TIndexFile::PageOf(pin);
  if (level == 0) {
    file_.SetRoot(slot_, 0);
    file_.FreePage(page);
    pin.Reset();
    return;
  }
  Unlink(page);
  file_.FreePage(page);
  pin.Reset();
  RemoveInnerEntry(level - 1, path_[level - 1].entry);
}

void TIndexTree::RemoveInnerEntry(size_t level, uint16_t entry) {
  {
    BufferPin pin = Fetch(path_[level].page, level);
    TPage& page = TIndexFile::PageOf(pin);
    page.Delete(entry);
    if (entry == 1 && page.Count() > 0) PropagateFirstKey(level, CopyOf(page.Key(1)));
  }
  Rebalance(level);
}

void TIndexTree::CollapseRoot() {
  for (size_t depth = 0; depth < kMaxTreeDepth; ++depth) {
    BufferPin pin = Fetch(Root(), 0);
    TPage& root = TIndexFile::PageOf(pin);
    if (!IsInnerPage(root.Type()) || root.Count() > 1) return;
    if (root.Count() == 0) RaiseCorrupt();
    const uint32_t child_number = root.Number(1);
    BufferPin child_pin = FetchAny(child_number);
    TPage& child = TIndexFile::PageOf(child_pin);
    if (IsRootPage(child.Type())) RaiseCorrupt();
    child.SetType(IsLeafPage(child.Type()) ? TPageType::ptRootLeaf : TPageType::ptRootInner);
    child.SetPrevious(0);
    child.SetNext(0);
    file_.SetRoot(slot_, child_number);
    file_.FreePage(root);
  }
  RaiseCorrupt();
}

void TIndexTree::Rebalance(size_t level) {
  if (level == 0) {
    CollapseRoot();
    return;
  }
  BufferPin pin = Fetch(path_[level].page, level);
  TPage& page = TIndexFile::PageOf(pin);
  const uint32_t capacity = InnerCapacity();
  if (page.Count() > 0 && page.Count() >= capacity / 2) return;

  const PathStep parent_step = path_[level - 1];
  BufferPin parent_pin = Fetch(parent_step.page, level - 1);
  TPage& parent = TIndexFile::PageOf(parent_pin);
  if (parent.Count() < 2) {
    // No sibling under the same parent (pages of one or two entries): an underfull page stays
    // as it is; an empty one goes like an empty leaf.
    parent_pin.Reset();
    if (page.Count() == 0) RemoveEmptyPage(level, pin);
    return;
  }
  const uint32_t page_number = page.BlockNumber();
  const bool use_left = parent_step.entry > 1;
  const auto neighbour_entry =
      static_cast<uint16_t>(use_left ? parent_step.entry - 1 : parent_step.entry + 1);
  const uint32_t neighbour_number = parent.Number(neighbour_entry);
  BufferPin neighbour_pin = FetchSibling(neighbour_number, false);
  TPage& neighbour = TIndexFile::PageOf(neighbour_pin);
  const bool linked = use_left
                          ? page.Previous() == neighbour_number && neighbour.Next() == page_number
                          : page.Next() == neighbour_number && neighbour.Previous() == page_number;
  if (!linked) RaiseCorrupt();

  TPage& left = use_left ? neighbour : page;
  TPage& right = use_left ? page : neighbour;
  const auto left_entry = static_cast<uint16_t>(use_left ? neighbour_entry : parent_step.entry);
  EntryList entries(key_size_);
  entries.AddPage(left);
  entries.AddPage(right);
  const size_t total = entries.Size();

  if (total < capacity) {
    // The page's entries join the neighbour; the page leaves its level and its parent.
    Rewrite(neighbour, TPageType::ptInner, entries, 0, total);
    const uint32_t outer = use_left ? page.Next() : page.Previous();
    if (outer != 0) {
      BufferPin outer_pin = FetchSibling(outer, false);
      TPage& outer_page = TIndexFile::PageOf(outer_pin);
      if ((use_left ? outer_page.Previous() : outer_page.Next()) != page_number) RaiseCorrupt();
      if (use_left) {
        outer_page.SetPrevious(neighbour_number);
      } else {
        outer_page.SetNext(neighbour_number);
      }
    }
    if (use_left) {
      neighbour.SetNext(outer);
    } else {
      neighbour.SetPrevious(outer);
    }
    ReplaceKey(parent, neighbour_entry, CopyOf(neighbour.Key(1)));
    if (KeepsCounts()) parent.SetSubtreeCount(neighbour_entry, KeyCountOf(neighbour));
    file_.FreePage(page);
    pin.Reset();
    neighbour_pin.Reset();
    parent_pin.Reset();
    RemoveInnerEntry(level - 1, parent_step.entry);
    return;
  }

  // Both keep their places; the entries are shared out, the page keeping the smaller half.
  const size_t page_share = total / 2;
  const size_t left_share = use_left ? total - page_share : page_share;
  Rewrite(left, TPageType::ptInner, entries, 0, left_share);
  Rewrite(right, TPageType::ptInner, entries, left_share, total);
  ReplaceKey(parent, left_entry, CopyOf(left.Key(1)));
  ReplaceKey(parent, static_cast<uint16_t>(left_entry + 1), CopyOf(right.Key(1)));
  if (KeepsCounts()) {
    parent.SetSubtreeCount(left_entry, KeyCountOf(left));
    parent.SetSubtreeCount(static_cast<uint16_t>(left_entry + 1), KeyCountOf(right));
  }
  if (left_entry == 1) {
    const std::vector<uint8_t> first = CopyOf(left.Key(1));
    pin.Reset();
    neighbour_pin.Reset();
    parent_pin.Reset();
    PropagateFirstKey(level - 1, first);
  }
}

}  // namespace veltra
