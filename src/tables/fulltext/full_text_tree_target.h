// The B-tree of an index as the record changes use it for whole keys: whether it holds a key,
// and the full-text index as the target of a record's full-text key changes, whose deletes are
// tolerant (a key the index lacks is skipped, never 8965), so that a full-text index damaged
// elsewhere cannot stop a record change half-way.
//
// Used under the table's write lock, where no page read can meet another process's change: a
// retry answer there is reported as kErrTableReadLock instead of being chased.
//
// One thread at a time, like the tree.
#pragma once

#include <cstdint>
#include <span>

#include "core/engine_error.h"
#include "storage/index/index_key.h"
#include "tables/btree/index_tree.h"
#include "tables/fulltext/full_text_keys.h"

namespace veltra {

// Whether `tree` holds an entry whose key equals the whole of `key` under `keys`.
// REQUIRES: key.size() == keys.KeySize() == tree.KeySize().
bool TreeHoldsKey(TIndexTree& tree, const TKeyLayout& keys, std::span<const uint8_t> key,
                  const EngineErrorContext& context);

// Raises kErrTableReadLock with `context` when `status` is the retry answer.
void RequireTreeDone(TTreeStatus status, const EngineErrorContext& context);

class TFullTextTreeTarget final : public TFullTextIndexTarget {
 public:
  // REQUIRES: `tree` is the full-text index's tree, `keys` its layout; both and `context`'s texts
  // outlive the target.
  TFullTextTreeTarget(TIndexTree& tree, const TKeyLayout& keys, const EngineErrorContext& context)
      : tree_(tree), keys_(keys), context_(context) {}

  bool DeleteKeyIfPresent(std::span<const uint8_t> key) override;
  void InsertKey(std::span<const uint8_t> key, uint32_t record_number) override;

 private:
  TIndexTree& tree_;
  const TKeyLayout& keys_;
  EngineErrorContext context_;
};

}  // namespace veltra
