// The B-tree of one index (TIndexTree): inserting and deleting keys, with page splits, new roots,
// the removal of empty leaves, the merging and rebalancing of inner pages, root collapse and the
// index file's free-page chain; and the search and the in-order walk that the cursor builds on.
//
// The tree. Every page is a TPage of the index's slot. A leaf entry holds a key and a record
// number; an inner entry holds the first key of its child, the child's page number and (unless
// the index keeps no counts) the number of keys below the child. The pages of each level form a
// chain through their previous and next links, from the leftmost page (previous 0) to the
// rightmost (next 0). The root is the only page of type root leaf or root inner; the header's
// root of the slot names it (0: the index is empty).
//
// Guarantees kept by every change:
// - every page holds at least one entry and fits its page (a compressed leaf by its packed size);
// - an inner entry's key is its child's first key, its count the keys below it;
// - no page leaves the tree without going onto the free-page chain, and a page taken for a split
//   is taken from the chain (or appended) before the first page changes, so an insert that would
//   grow the file past its maximum size (9479) leaves the tree as it was.
//
// Errors: 8965 for a key to delete that is missing, a path deeper than 64 levels, a page of the
// wrong type or without entries, sibling links that disagree with the parents, compressed pages
// that cannot be made to fit; 9479 when a page would be appended past the file's maximum size.
// A broken tree found part-way through a change leaves the pages changed so far as they are.
//
// Retry. When a page read shows that another process changed the table, the caches are gone and
// the operation answers tsRetry: the caller takes its locks again and starts over.
//
// One thread at a time, like the index file.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "storage/index/index_file.h"
#include "storage/index/index_key.h"

namespace veltra {

enum class TTreeStatus : uint8_t {
  tsDone,
  // A page read showed that another process changed the table; the caller starts again.
  tsRetry,
};

// An entry of a leaf page: page 0 is the position after the last entry of the index.
struct TLeafPosition {
  uint32_t page = 0;
  uint16_t entry = 0;

  bool AtEnd() const { return page == 0; }
  bool operator==(const TLeafPosition&) const = default;
};

struct TTreeSeek {
  TTreeStatus status = TTreeStatus::tsDone;
  TLeafPosition position;
  uint32_t record = 0;  // SeekNext and SeekPrior: the record of the entry at `position`
};

// The deepest path from the root to a leaf that a tree may have.
inline constexpr size_t kMaxTreeDepth = 64;

class TIndexTree {
 public:
  // The tree of index `slot` of `file`, whose keys compare by `keys`. The page layout (key size,
  // compression, counts) is taken from the slot's definition now: a tree is made again after the
  // definition changes. REQUIRES: file and keys outlive the tree; keys.KeySize() is the slot's
  // key size.
  TIndexTree(TIndexFile& file, uint8_t slot, const TKeyLayout& keys);

  uint8_t Slot() const { return slot_; }
  uint32_t Root() const { return file_.Root(slot_); }
  uint32_t KeySize() const { return key_size_; }
  bool KeepsCounts() const { return !layout_.no_counts; }

  // Adds (key, record). REQUIRES: key.size() == KeySize(); the caller has checked uniqueness.
  [[nodiscard]] TTreeStatus InsertKey(std::span<const uint8_t> key, uint32_t record);
  // Removes one entry whose key equals `key`; 8965 when there is none, and nothing changes then.
  [[nodiscard]] TTreeStatus DeleteKey(std::span<const uint8_t> key);

  // The first entry whose key is not less than `key` (the end when none is).
  [[nodiscard]] TTreeSeek SeekAtLeast(std::span<const uint8_t> key);
  // The first entry of the index (the end when it is empty).
  [[nodiscard]] TTreeSeek SeekFirst();
  // The entry after `position` in key order, along the leaf chain (the end after the last), and
  // its record. With a `bound`, an entry whose key lies beyond it (above it for SeekNext, below
  // it for SeekPrior) is the end too: a walk inside a key range needs no second look at the page.
  [[nodiscard]] TTreeSeek SeekNext(TLeafPosition position, std::span<const uint8_t> bound = {});
  // The last entry of the index (the end when it is empty).
  [[nodiscard]] TTreeSeek SeekLast();
  // The entry before `position` in key order, along the leaf chain (the end before the first);
  // as SeekNext.
  [[nodiscard]] TTreeSeek SeekPrior(TLeafPosition position, std::span<const uint8_t> bound = {});
  // Page `page` of the index, bound to its layout; or the retry answer.
  BufferPin Page(uint32_t page) { return file_.GetPage(page, slot_); }

  // The number of entries that fit an inner page of this index.
  uint32_t InnerCapacity() const;

 private:
  // One level of the path from the root: the page and the entry taken (at the leaf: the last
  // entry not greater than the key, 0 when every key is greater).
  struct PathStep {
    uint32_t page = 0;
    uint16_t entry = 0;
  };
  class EntryList;
  enum class SearchKind : uint8_t { skLastAtMost, skLastBelow, skFirst, skLast };

  TTreeSeek RunSeek(std::span<const uint8_t> key, bool first);
  void Insert(std::span<const uint8_t> key, uint32_t record);
  void Delete(std::span<const uint8_t> key);

  // A page of the tree at `level` of the path (0: the root), pinned: a root type at level 0 only,
  // else 8965. Every fetch throws the retry answer up to the public operation.
  BufferPin Fetch(uint32_t page, size_t level);
  BufferPin FetchAny(uint32_t page);
  // A page reached through a sibling link: a non-root leaf or inner page, else 8965.
  BufferPin FetchSibling(uint32_t page, bool leaf);
  // Fills path_ from the root to the leaf for `key`.
  void Descend(std::span<const uint8_t> key, SearchKind kind);
  uint16_t Search(const TPage& page, std::span<const uint8_t> key, SearchKind kind) const;
  int Compare(std::span<const uint8_t> a, std::span<const uint8_t> b) const;
  // SeekNext (`forward`) or SeekPrior.
  TTreeSeek SeekBeside(TLeafPosition position, std::span<const uint8_t> bound, bool forward);
  // The seek answer for entry `entry` of the leaf `page` (number `number`): the end when its key
  // lies beyond `bound` in the walk's direction.
  TTreeSeek EntryWithin(const TPage& page, uint32_t number, uint16_t entry,
                        std::span<const uint8_t> bound, bool forward) const;

  // The keys below a page: its entries for a leaf, the sum of its counts for an inner page.
  uint32_t KeyCountOf(const TPage& page) const;
  // Sets the key of the entries that lead to the page at `level` while each is its page's first.
  void PropagateFirstKey(size_t level, std::span<const uint8_t> key);
  void ReplaceKey(TPage& page, uint16_t entry, std::span<const uint8_t> key);
  void AddToCounts(size_t levels, int delta);

  // Inserts an entry before `position` of the page at path level `level`, splitting it (and its
  // parents) when it does not fit.
  void InsertEntry(size_t level, uint16_t position, std::span<const uint8_t> key, uint32_t number,
                   uint32_t count);
  // Spreads `entries` over the page at `level` and a new right sibling, and enters the sibling in
  // the parent (or a new root). `append`: the last entry is new at the right edge of the level.
  void Split(size_t level, BufferPin& pin, const EntryList& entries, bool append);
  size_t SplitPoint(const TPage& page, const EntryList& entries, bool append) const;
  void Rewrite(TPage& page, TPageType type, const EntryList& entries, size_t begin,
               size_t end) const;

  // Takes the pages that the splits of a change will need before anything changes: one per
  // level from `level` up that splits, and one for a new root.
  void ReservePages(size_t level, bool leaf_splits);
  BufferPin TakeReservedPage(TPageType type);
  void FreeUnusedReserve();

  // The removal of the empty page at `level` (a leaf, or an inner page without entries).
  void RemoveEmptyPage(size_t level, BufferPin& pin);
  // After entry `entry` of the inner page at `level` went: first key, merge or rebalance.
  void RemoveInnerEntry(size_t level, uint16_t entry);
  void Rebalance(size_t level);
  void CollapseRoot();
  void Unlink(TPage& page);

  [[noreturn]] void RaiseCorrupt() const;

  TIndexFile& file_;
  uint8_t slot_;
  const TKeyLayout& keys_;
  TPageLayout layout_;
  uint32_t key_size_;
  std::vector<PathStep> path_;
  std::vector<uint32_t> reserved_;
};

}  // namespace veltra
