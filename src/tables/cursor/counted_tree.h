// Counted descents of an index tree: an index whose inner pages keep subtree counts answers
// ordinals, positions by ordinal and the keys inside an interval with one descent from the root
// each (the counts of the entries left of the path add up to the keys before it). The cursor's
// record numbers and the filters' key counts read them; no record is read.
//
// Every page read may throw the retry answer (CursorRetry); a count beyond the given limit or a
// malformed path raises kErrIndexPageCorrupt naming the table.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/engine_error.h"
#include "storage/index/index_file.h"
#include "tables/btree/index_tree.h"
#include "tables/cursor/cursor_operation.h"

namespace veltra {

// One index's tree as the counted descents read it. Every page read may throw the retry answer.
class CountedTree {
 public:
  CountedTree(TIndexTree& tree, const TKeyLayout& keys, std::string_view table, uint64_t limit)
      : tree_(tree), keys_(keys), table_(table), limit_(limit) {}

  // The keys that sort before `key` (with `or_equal`: not after it).
  uint32_t KeysBefore(std::span<const uint8_t> key, bool or_equal) {
    uint64_t before = 0;
    uint32_t number = tree_.Root();
    if (number == 0) return 0;
    for (size_t level = 0;; ++level) {
      const BufferPin pin = PathPage(number, level);
      const TPage& page = TIndexFile::PageOf(pin);
      // The entries are in key order: `taken` of them lie before the key.
      uint16_t taken = 0;
      for (uint16_t high = page.Count(); taken < high;) {
        const uint16_t middle = static_cast<uint16_t>(taken + (high - taken + 1) / 2);
        const int order = keys_.Compare(page.Key(middle), key);
        if (or_equal ? order <= 0 : order < 0) {
          taken = middle;
        } else {
          high = static_cast<uint16_t>(middle - 1);
        }
      }
      if (IsLeafPage(page.Type())) return Checked(before + taken);
      // Every key below the first child is at least its first key: none lies before.
      if (taken == 0) return Checked(before);
      for (uint16_t entry = 1; entry < taken; ++entry) before += page.SubtreeCount(entry);
      Checked(before);
      number = page.Number(taken);
    }
  }

  // Every key of the index.
  uint32_t KeyCount() {
    const uint32_t number = tree_.Root();
    if (number == 0) return 0;
    const BufferPin pin = PathPage(number, 0);
    const TPage& page = TIndexFile::PageOf(pin);
    if (IsLeafPage(page.Type())) return page.Count();
    uint64_t count = 0;
    for (uint16_t entry = 1; entry <= page.Count(); ++entry) count += page.SubtreeCount(entry);
    return Checked(count);
  }

  // The leaf entry of the `ordinal`-th key (1 for the first). REQUIRES: 1 <= ordinal <= the keys.
  TLeafPosition EntryAt(uint32_t ordinal) {
    uint32_t number = tree_.Root();
    for (size_t level = 0;; ++level) {
      const BufferPin pin = PathPage(number, level);
      const TPage& page = TIndexFile::PageOf(pin);
      if (IsLeafPage(page.Type())) {
        if (ordinal > page.Count()) Corrupt();
        return {.page = number, .entry = static_cast<uint16_t>(ordinal)};
      }
      uint16_t entry = 1;
      for (; entry <= page.Count() && ordinal > page.SubtreeCount(entry); ++entry) {
        ordinal -= page.SubtreeCount(entry);
      }
      // The counts add up to fewer keys than the ones counted from the root.
      if (entry > page.Count()) Corrupt();
      number = page.Number(entry);
    }
  }

  // The key of the entry at `leaf`.
  std::vector<uint8_t> KeyAt(TLeafPosition leaf) {
    const BufferPin pin = tree_.Page(leaf.page);
    if (pin.Retry()) throw CursorRetry{};
    const TPage& page = TIndexFile::PageOf(pin);
    if (!IsLeafPage(page.Type()) || leaf.entry < 1 || leaf.entry > page.Count()) Corrupt();
    const std::span<const uint8_t> key = page.Key(leaf.entry);
    return {key.begin(), key.end()};
  }

 private:
  // Page `number` at `level` of a path from the root (0): a root type at the root only, and at
  // least one entry.
  BufferPin PathPage(uint32_t number, size_t level) {
    if (number == 0 || level >= kMaxTreeDepth) Corrupt();
    BufferPin pin = tree_.Page(number);
    if (pin.Retry()) throw CursorRetry{};
    const TPageType type = TIndexFile::PageOf(pin).Type();
    const bool root = type == TPageType::ptRootInner || type == TPageType::ptRootLeaf;
    if (root != (level == 0) || !(IsLeafPage(type) || IsInnerPage(type)) ||
        TIndexFile::PageOf(pin).Count() == 0) {
      Corrupt();
    }
    return pin;
  }
  // The counts are read from the file: a total beyond the record slots is a damaged tree.
  uint32_t Checked(uint64_t count) const {
    if (count > limit_) Corrupt();
    return static_cast<uint32_t>(count);
  }
  [[noreturn]] void Corrupt() const { RaiseEngineError(kErrIndexPageCorrupt, {.table = table_}); }

  TIndexTree& tree_;
  const TKeyLayout& keys_;
  std::string_view table_;
  uint64_t limit_;
};

}  // namespace veltra
