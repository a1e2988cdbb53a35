// The table's indexes as the filters of one cursor use them: the key layout and tree of every
// ordinary index, in slot order, and the full-text index with the table's full-text parameters
// and word splitter. Made when a filter first needs them; the definitions change only under an
// exclusive restructure, which reopens the cursors.
//
// Threads: belongs to one cursor.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "storage/index/index_definition.h"
#include "storage/index/index_key.h"
#include "tables/btree/index_tree.h"
#include "tables/fulltext/full_text_parameters.h"
#include "tables/fulltext/word_splitter.h"

namespace veltra {

class TDataCursor;

// One index of the table.
struct TFilterIndex {
  uint8_t slot = 0;
  const TIndexDefinition* definition = nullptr;
  std::unique_ptr<TKeyLayout> keys;
  std::unique_ptr<TIndexTree> tree;
};

class TFilterIndexes {
 public:
  // REQUIRES: `cursor` is open and outlives the set.
  explicit TFilterIndexes(TDataCursor& cursor);
  ~TFilterIndexes();
  TFilterIndexes(const TFilterIndexes&) = delete;
  TFilterIndexes& operator=(const TFilterIndexes&) = delete;

  // The ordinary indexes, slot 0 first.
  std::vector<TFilterIndex>& Ordinary() { return ordinary_; }
  // The index of `slot` (kFullTextSlot: the full-text index), or null.
  TFilterIndex* Index(uint8_t slot);
  // The first index, in slot order, whose first key field is field `field` and, for a string
  // field, whose case-insensitive flag is `case_insensitive`; null when none.
  TFilterIndex* Choose(int32_t field, bool case_insensitive);

  // The full-text index when it covers field `field` (a string field), else null.
  TFilterIndex* FullTextOn(int32_t field);
  // The splitter of the table's full-text parameters (the engine defaults without a full-text
  // index), loaded when first asked for. kErrIndexPageCorrupt for damaged parameter pages.
  const TWordSplitter& Splitter();

 private:
  TDataCursor& cursor_;
  std::vector<TFilterIndex> ordinary_;
  TFilterIndex full_text_;
  TFullTextParameters parameters_;
  std::unique_ptr<TWordSplitter> splitter_;
};

}  // namespace veltra
