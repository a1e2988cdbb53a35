// Tree evaluation into records bitmaps, and the scan.
#include "tables/filters/filter_evaluation.h"

#include <algorithm>
#include <vector>

#include "core/data_engine.h"
#include "core/engine_error.h"
#include "storage/data/record_layout.h"
#include "storage/index/index_format.h"
#include "tables/cursor/cursor_operation.h"
#include "tables/cursor/data_cursor.h"
#include "tables/filters/filter_indexes.h"
#include "tables/sessions/data_directory.h"
#include "tables/table/data_table.h"

namespace veltra {

namespace {

// The single interval of `plan`'s selection on an ordinary index (kept by a side that is scanned
// over the other's records too: it selects the same records); null for anything else.
const TKeyInterval* SingleInterval(const TNodePlan* plan) {
  if (plan == nullptr || !plan->selection) return nullptr;
  const TKeySelection& selection = *plan->selection;
  if (selection.complement || selection.slot == kFullTextSlot || selection.groups.size() != 1 ||
      selection.groups.front().size() != 1) {
    return nullptr;
  }
  return &selection.groups.front().front();
}

// Whether every bound of `interval` is a whole key of `keys`.
bool WholeBounds(const TKeyInterval& interval, const TKeyLayout& keys) {
  const auto whole = [&](const std::vector<uint8_t>& bound) {
    return bound.empty() || bound.size() == keys.KeySize();
  };
  return whole(interval.lower) && whole(interval.upper);
}

}  // namespace

std::optional<TKeySelection> TFilterEvaluator::Intersected(const TNodePlan* left,
                                                           const TNodePlan* right) {
  const TKeyInterval* a = SingleInterval(left);
  const TKeyInterval* b = SingleInterval(right);
  if (a == nullptr || b == nullptr || left->selection->slot != right->selection->slot ||
      a->length != b->length) {
    return std::nullopt;
  }
  const uint8_t slot = left->selection->slot;
  const TFilterIndex* index = indexes_.Index(slot);
  if (index == nullptr || !WholeBounds(*a, *index->keys) || !WholeBounds(*b, *index->keys)) {
    return std::nullopt;
  }
  const TKeyLayout& keys = *index->keys;
  const uint32_t length = a->length == 0 ? keys.KeySize() : std::min(a->length, keys.KeySize());
  // An index holds one key of each record: the records both intervals select are those whose key
  // lies in both, from the higher lower bound to the lower upper bound (the exclusive one of two
  // equal bounds).
  TKeyInterval both;
  both.length = a->length;
  const auto tighter = [&](const std::vector<uint8_t>& x, bool x_exclusive,
                           const std::vector<uint8_t>& y, bool y_exclusive, int towards,
                           std::vector<uint8_t>& bound, bool& exclusive) {
    const int order = x.empty() || y.empty() ? 0 : keys.Compare(x.data(), y.data(), length);
    if (y.empty() || order * towards > 0) {
      bound = x;
      exclusive = x_exclusive;
    } else if (x.empty() || order * towards < 0) {
      bound = y;
      exclusive = y_exclusive;
    } else {
      bound = x;
      exclusive = x_exclusive || y_exclusive;
    }
  };
  tighter(a->lower, a->lower_exclusive, b->lower, b->lower_exclusive, 1, both.lower,
          both.lower_exclusive);
  tighter(a->upper, a->upper_exclusive, b->upper, b->upper_exclusive, -1, both.upper,
          both.upper_exclusive);
  return TKeySelection{.slot = slot, .groups = {{std::move(both)}}, .complement = false};
}

TFilterEvaluator::TFilterEvaluator(TDataCursor& cursor, TFilterIndexes& indexes, uint32_t size)
    : cursor_(cursor), indexes_(indexes), size_(size) {}

void TFilterEvaluator::Evaluate(TExpToken& node, const TFilterPlan& plan,
                                TEvaluationContext& context, TRecordsBitmap& bitmap, bool restrict,
                                bool clean) {
  const TNodePlan* planned = plan.Find(node);
  if (planned != nullptr && planned->constant) {
    if (!EvaluateCondition(node, context)) {
      bitmap.ClearAll();
    } else if (!restrict || !clean) {
      if (!restrict) bitmap.SetAll();
      bitmap.And(Live());
    }
    return;
  }
  // Level 0, and an OR of level 1, are judged record by record.
  const bool is_or = node.Kind == TNodeKind::nkBinary && node.Operator == TOperator::opOr;
  if (planned == nullptr || planned->level == 0 || (is_or && planned->level != 2)) {
    ScanNode(node, context, bitmap, restrict);
  } else if (planned->selection) {
    Select(*planned->selection, bitmap);
  } else if (node.Kind == TNodeKind::nkUnary && node.Operator == TOperator::opNot) {
    TRecordsBitmap operand = bitmap;
    Evaluate(*node.Left, plan, context, operand, restrict, clean);
    if (!restrict) bitmap.SetAll();
    Complement(operand, bitmap);
  } else if (node.Kind == TNodeKind::nkUnary) {
    Evaluate(*node.Left, plan, context, bitmap, restrict, clean);
  } else if (is_or) {
    TRecordsBitmap left = bitmap;
    Evaluate(*node.Left, plan, context, left, restrict, clean);
    Evaluate(*node.Right, plan, context, bitmap, restrict, clean);
    bitmap.Or(left);
  } else if (const std::optional<TKeySelection> both =
                 Intersected(plan.Find(*node.Left), plan.Find(*node.Right))) {
    // AND of two intervals of one index: one walk over the keys in both.
    TRecordsBitmap selected;
    Select(*both, selected);
    if (restrict) selected.And(bitmap);
    bitmap = std::move(selected);
  } else {
    // AND: the right side only over what passed the left.
    if (!restrict) bitmap.SetAll();
    TRecordsBitmap left = bitmap;
    Evaluate(*node.Left, plan, context, left, true, restrict && clean);
    left.And(bitmap);
    TRecordsBitmap right = left;
    Evaluate(*node.Right, plan, context, right, true, true);
    right.And(left);
    bitmap = std::move(right);
  }
}

void TFilterEvaluator::ScanNode(TExpToken& node, TEvaluationContext& context,
                                TRecordsBitmap& bitmap, bool restrict) {
  Scan(
      [&](std::span<const uint8_t> record, uint32_t) {
        context.Record = record.data();
        return EvaluateCondition(node, context);
      },
      bitmap, restrict);
}

void TFilterEvaluator::Complement(const TRecordsBitmap& taken, TRecordsBitmap& bitmap) {
  bitmap.And(Live());
  bitmap.AndNot(taken);
}

void TFilterEvaluator::Select(const TKeySelection& selection, TRecordsBitmap& bitmap) {
  TFilterIndex* index = indexes_.Index(selection.slot);
  if (index == nullptr) RaiseEngineError(kErrIndexLimits, {.table = cursor_.DisplayName()});
  // No group asks for nothing: every live record.
  TRecordsBitmap result = selection.groups.empty() ? Live() : TRecordsBitmap();
  for (size_t at = 0; at < selection.groups.size(); ++at) {
    if (at == 0) {
      result = GroupRecords(*index, selection.groups[at]);
    } else {
      result.And(GroupRecords(*index, selection.groups[at]));
    }
  }
  if (selection.complement) {
    bitmap = Live();
    bitmap.AndNot(result);
  } else {
    bitmap = std::move(result);
  }
}

TRecordsBitmap TFilterEvaluator::GroupRecords(TFilterIndex& index,
                                              const std::vector<TKeyInterval>& group) {
  // The first interval is walked straight into the group's bitmap, the others added to it.
  TRecordsBitmap records(size_);
  TRecordsBitmap interval_records;
  for (size_t at = 0; at < group.size(); ++at) {
    TRecordsBitmap& into = at == 0 ? records : interval_records;
    ScanRange(cursor_, *index.tree, *index.keys, group[at], into);
    into.SetSize(size_);  // the table may have grown since the evaluation began
    if (at > 0) records.Or(interval_records);
  }
  return records;
}

const TRecordsBitmap& TFilterEvaluator::Live() {
  if (live_) return *live_;
  TRecordsBitmap live;
  if (!indexes_.Ordinary().empty()) {
    // Every live record has a key in every ordinary index.
    TFilterIndex& index = indexes_.Ordinary().front();
    ScanRange(cursor_, *index.tree, *index.keys, TKeyInterval{}, live);
    live.SetSize(size_);
  } else {
    live.SetSize(size_);
    Scan([](std::span<const uint8_t>, uint32_t) { return true; }, live, false);
  }
  live_ = std::move(live);
  return *live_;
}

void TFilterEvaluator::Scan(const TRecordJudge& judge, TRecordsBitmap& bitmap, bool restrict) {
  if (bitmap.Size() != size_) bitmap.SetSize(size_);
  const uint32_t candidates = restrict ? bitmap.Count() : size_;
  const uint32_t lock_count = std::max<uint32_t>(
      cursor_.directory().engine().Settings().TableMaxReadLockCount, uint32_t{1});
  const uint32_t release_every = candidates / lock_count;
  if (!restrict) bitmap.SetAll();
  std::vector<uint8_t> record(cursor_.RecordSize());
  uint32_t visited = 0;
  const auto next = [&](uint32_t number) -> uint32_t {
    if (restrict) return bitmap.NextSet(number).value_or(0);
    return number < size_ ? number + 1 : 0;
  };
  for (uint32_t number = next(0); number != 0; number = next(number)) {
    // The table may have grown while the read lock was released: only the slots the bitmap
    // covers are looked at, and only while the table has them.
    if (number > size_ || number > cursor_.SlotCount()) {
      bitmap.Clear(number);
      continue;
    }
    // Every slot in turn: runs straight from the data file, as a natural-order walk reads them
    // (the cursor's current record is loaded again when it stands anywhere afterwards).
    std::optional<bool> live = restrict ? std::nullopt : cursor_.LiveInScan(number);
    if (live) {
      if (*live) std::copy(cursor_.current_.begin(), cursor_.current_.end(), record.begin());
    } else {
      const BufferPin pin = cursor_.PinRecord(number, ReadAheadDirection::rdForward);
      const std::span<const uint8_t> bytes = static_cast<const TRecord&>(*pin).Bytes();
      live = !IsDeletedRecord(bytes);
      std::copy_n(bytes.begin(), std::min(bytes.size(), record.size()), record.begin());
    }
    bool keep = *live;
    if (keep) {
      try {
        keep = judge(record, number);
      } catch (const EVELTRAEngineError& error) {
        if (error.EngineCode() != kErrRecordChanged) throw;
        keep = false;
      }
    }
    if (!keep) bitmap.Clear(number);
    if (release_every > 0 && ++visited % release_every == 0) ReleaseReadLock();
  }
}

void TFilterEvaluator::ReleaseReadLock() {
  // Only the operation's own lock, at its outermost level: the next read takes it again and
  // notices a change made meanwhile.
  if (cursor_.operation_depth_ > 1) return;
  const TDataTableLocks* entry = cursor_.table().locks().entry();
  if (entry != nullptr && entry->holds_read()) cursor_.table().locks().ReadUnlock();
}

}  // namespace veltra
