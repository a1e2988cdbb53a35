// The pages of one index, as the index benchmarks report them: every level walked from its
// leftmost page along the sibling chain, counting the pages, and at the leaf level the bytes the
// entries take.
#pragma once

#include <cstdint>

#include "storage/index/index_file.h"
#include "tables/btree/index_tree.h"

namespace veltra::bench {

struct LeafFigures {
  uint64_t pages = 0;  // of every level
  uint64_t leaves = 0;
  uint64_t used = 0;  // bytes the entries take
  // The entries' bytes over the leaves' room (the page less its 13-byte header).
  double Fill(uint32_t page_size) const {
    return leaves == 0
               ? 0
               : static_cast<double>(used) / (static_cast<double>(leaves) * (page_size - 13));
  }
};

inline LeafFigures MeasureLeaves(TIndexTree& tree) {
  LeafFigures figures;
  uint32_t page = tree.Root();
  if (page == 0) return figures;
  for (;;) {
    BufferPin pin = tree.Page(page);
    const TPage& node = TIndexFile::PageOf(pin);
    if (IsLeafPage(node.Type())) break;
    page = node.Number(1);
    for (uint32_t inner = node.Next(); inner != 0;) {
      BufferPin next = tree.Page(inner);
      ++figures.pages;
      inner = TIndexFile::PageOf(next).Next();
    }
    ++figures.pages;
  }
  while (page != 0) {
    BufferPin pin = tree.Page(page);
    const TPage& leaf = TIndexFile::PageOf(pin);
    ++figures.leaves;
    ++figures.pages;
    figures.used += leaf.PackedSize();
    page = leaf.Next();
  }
  return figures;
}

}  // namespace veltra::bench
