#include "tables/fulltext/full_text_tree_target.h"

#include "core/error_codes.h"

namespace veltra {

void RequireTreeDone(TTreeStatus status, const EngineErrorContext& context) {
  if (status == TTreeStatus::tsRetry) RaiseEngineError(kErrTableReadLock, context);
}

bool TreeHoldsKey(TIndexTree& tree, const TKeyLayout& keys, std::span<const uint8_t> key,
                  const EngineErrorContext& context) {
  const TTreeSeek seek = tree.SeekAtLeast(key);
  RequireTreeDone(seek.status, context);
  if (seek.position.AtEnd()) return false;
  const BufferPin pin = tree.Page(seek.position.page);
  if (pin.Retry()) RequireTreeDone(TTreeStatus::tsRetry, context);
  const TPage& page = TIndexFile::PageOf(pin);
  return seek.position.entry >= 1 && seek.position.entry <= page.Count() &&
         keys.Compare(page.Key(seek.position.entry), key) == 0;
}

bool TFullTextTreeTarget::DeleteKeyIfPresent(std::span<const uint8_t> key) {
  // Looking first keeps the tree's own delete strict: its 8965 still reports a key that must be
  // there, while a missing word key here is skipped.
  if (!TreeHoldsKey(tree_, keys_, key, context_)) return false;
  RequireTreeDone(tree_.DeleteKey(key), context_);
  return true;
}

void TFullTextTreeTarget::InsertKey(std::span<const uint8_t> key, uint32_t record_number) {
  RequireTreeDone(tree_.InsertKey(key, record_number), context_);
}

}  // namespace veltra
