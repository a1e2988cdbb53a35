// The cursor's view through its filters: evaluating the active filters, the visible bitmap, the
// ordered key list, and their upkeep after the cursor's own record changes.
#include <algorithm>
#include <chrono>

#include "core/data_engine.h"
#include "core/engine_error.h"
#include "storage/data/record_layout.h"
#include "tables/cursor/cursor_operation.h"
#include "tables/filters/cursor_filters.h"
#include "tables/filters/filter_evaluation.h"
#include "tables/filters/filter_indexes.h"
#include "tables/keys/cursor_keys.h"
#include "tables/sessions/data_directory.h"
#include "tables/table/data_table.h"

namespace veltra {

namespace {

// `bitmap` as a bitmap of `size` records.
TRecordsBitmap Resized(const TRecordsBitmap& bitmap, uint32_t size) {
  // The copy leaves the original at its own size; bitmaps from an earlier evaluation can cover
  // fewer or more slots than the table has now.
  TRecordsBitmap copy = bitmap;
  copy.SetSize(size);
  return copy;
}

}  // namespace

void TCursorFilters::EvaluateRange(uint32_t size) {
  if (!cursor_.range_active_) return;
  // These are the records whose keys lie between the range bounds, sized to this evaluation so
  // that every bitmap can be ANDed slot for slot.
  ScanRange(cursor_, cursor_.range_lower_, cursor_.range_upper_, range_records_);
  range_records_.SetSize(size);
}

void TCursorFilters::EvaluateOne(TFilter& filter, TFilterEvaluator& evaluator) {
  const uint32_t size = evaluator.Size();
  bool restrict = cursor_.range_active_;
  TRecordsBitmap bitmap = restrict ? Resized(range_records_, size) : TRecordsBitmap(size);
  // A narrowing filter below level 2 is judged only over records that every earlier active filter
  // (and the range, if any) accepted. When no range started the bitmap, the first such filter sets
  // all bits before its AND, so the bitmap becomes that filter's set. A level-2 filter is answered
  // from indexes and is not narrowed.
  if (filter.flags_.narrowing && filter.level_ != 2) {
    // Only what the active filters before it accept.
    for (const auto& each : list_) {
      if (each.get() == &filter) break;
      if (!each->active_) continue;
      if (!restrict) bitmap.SetAll();
      restrict = true;
      bitmap.And(Resized(each->accepted_, size));
    }
  }
  if (filter.tree_ == nullptr) {
    evaluator.Scan(
        [&](std::span<const uint8_t> record, uint32_t number) {
          return filter.callback_(filter.callback_owner_, record, number);
        },
        bitmap, restrict);
  } else {
    evaluator.Evaluate(*filter.tree_, filter.plan_, filter.context_, bitmap, restrict, restrict);
  }
  // Under narrowing, accepted_ holds only records that also passed the earlier filters, so it must
  // be evaluated again when they change.
  filter.accepted_ = std::move(bitmap);
}

void TCursorFilters::EvaluateFilters(TFilter* only) {
  const auto started = std::chrono::steady_clock::now();
  const uint64_t reads = cursor_.record_reads_;
  // Every bitmap of this evaluation covers the slots the table has now.
  const uint32_t size = cursor_.SlotCount();
  // The counters the evaluation starts under: a change made while it runs (the scans let the
  // read lock go) or an evaluation cut short leaves the filters stale.
  const TDataCursor::Counters counters = cursor_.TableCounters();
  EvaluateRange(size);
  TFilterEvaluator evaluator(cursor_, Indexes(), size);
  for (const auto& each : list_) {
    // With `only` set, every other filter keeps its previous accepted_.
    if (each->active_ && (only == nullptr || each.get() == only)) EvaluateOne(*each, evaluator);
  }
  evaluated_under_ = counters;
  last_seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  last_reads_ = cursor_.record_reads_ - reads;
}

void TCursorFilters::EvaluateNarrowing(const TFilter* after) {
  // Evaluation starts after `after`, or at the first filter when it is null. A filter not in the
  // list leaves from at the end, so nothing is evaluated. Only later narrowing filters depend on
  // earlier results, so only they are judged again.
  auto from = list_.begin();
  if (after != nullptr) {
    from = std::find_if(list_.begin(), list_.end(),
                        [&](const auto& each) { return each.get() == after; });
    if (from != list_.end()) ++from;
  }
  const auto narrowed = [](const auto& each) {
    return each->active_ && each->flags_.narrowing && each->level_ != 2;
  };
  if (std::none_of(from, list_.end(), narrowed)) return;
  const uint32_t size = cursor_.SlotCount();
  EvaluateRange(size);
  TFilterEvaluator evaluator(cursor_, Indexes(), size);
  for (auto each = from; each != list_.end(); ++each) {
    if (narrowed(*each)) EvaluateOne(**each, evaluator);
  }
}

void TCursorFilters::EvaluateActive() {
  EvaluateFilters(nullptr);
  RebuildVisible();
}

bool TCursorFilters::Stale() const {
  // Without a visible bitmap the cursor is not filtered, so nothing can be stale.
  return cursor_.visible_ != nullptr && evaluated_under_ != cursor_.TableCounters();
}

void TCursorFilters::RebuildVisible() {
  // The ordered keys are derived from visible_, so they are dropped before it changes and rebuilt
  // at the end.
  DropOrderedKeys();
  if (!AnyActive()) {
    // With no active filter the cursor gets no visible bitmap, and Stale() then reports false.
    cursor_.visible_ = nullptr;
    visible_ = {};
    return;
  }
  const uint32_t slots = cursor_.SlotCount();
  // The intersection starts from the range, else from the narrowest-looking bitmap (one in the
  // list form), so that a narrow filter over a big table costs what it holds.
  const TRecordsBitmap* start = cursor_.range_active_ ? &range_records_ : nullptr;
  for (const auto& each : list_) {
    if (start != nullptr) break;
    if (each->active_ && each->accepted_.Listed()) {
      start = &each->accepted_;
    }
  }
  if (start != nullptr) {
    visible_ = Resized(*start, slots);
  } else {
    visible_.SetSize(slots);
    visible_.SetAll();
  }
  for (const auto& each : list_) {
    // The start bitmap is skipped because it was already copied; a bitmap of the right size is
    // ANDed without a copy.
    if (!each->active_ || &each->accepted_ == start) continue;
    if (each->accepted_.Size() == slots) {
      visible_.And(each->accepted_);
    } else {
      visible_.And(Resized(each->accepted_, slots));
    }
  }
  cursor_.visible_ = &visible_;
  BuildOrderedKeys(slots);
}

void TCursorFilters::DropOrderedKeys() {
  cursor_.ordered_active_ = false;
  cursor_.ordered_.clear();
  cursor_.listed_ = 0;
}

void TCursorFilters::BuildOrderedKeys(uint32_t slots) {
  if (cursor_.index_ == kNaturalOrder || cursor_.keys_ == nullptr || cursor_.range_active_) return;
  const uint64_t count = visible_.Count();
  const uint64_t threshold = cursor_.directory().engine().Settings().TableFilterIndexThreshhold;
  // The threshold is a percentage of slots: with 10,000 slots and a threshold of 5, keys are built
  // only for 1 to 500 visible records.
  if (count == 0 || count * 100 > threshold * slots) return;
  std::vector<TOrderedKey>& ordered = cursor_.ordered_;
  ordered.reserve(count);
  for (std::optional<uint32_t> at = visible_.NextSet(0); at; at = visible_.NextSet(*at)) {
    const BufferPin pin = cursor_.PinRecord(*at, ReadAheadDirection::rdNone);
    const std::span<const uint8_t> record = static_cast<const TRecord&>(*pin).Bytes();
    // Keys are taken from the record's first RecordSize() bytes, then sorted with the key layout's
    // comparison.
    ordered.push_back({.key = cursor_.KeyOf(record.first(cursor_.RecordSize())), .record = *at});
  }
  const TKeyLayout& keys = *cursor_.keys_;
  std::sort(ordered.begin(), ordered.end(), [&](const TOrderedKey& a, const TOrderedKey& b) {
    return keys.Compare(a.key, b.key) < 0;
  });
  cursor_.ordered_active_ = true;
}

bool TCursorFilters::Judge(TFilter& filter, std::span<const uint8_t> record, uint32_t number) {
  // A record that changed under the evaluation counts as rejected; any other engine error is
  // rethrown.
  if (filter.tree_ == nullptr) return filter.callback_(filter.callback_owner_, record, number);
  try {
    filter.context_.Record = record.data();
    return EvaluateCondition(*filter.tree_, filter.context_);
  } catch (const EVELTRAEngineError& error) {
    if (error.EngineCode() != kErrRecordChanged) throw;
    return false;
  }
}

void TCursorFilters::RecordChanged(uint32_t number, std::span<const uint8_t> record,
                                   bool current_before) {
  // There is nothing to maintain without a visible bitmap, and the update is also skipped unless
  // current_before is true.
  if (cursor_.visible_ == nullptr || !current_before) return;
  const uint32_t slots = cursor_.SlotCount();
  // The record may lie in a slot added since the last evaluation, so the bitmaps grow to the
  // current slot count first.
  visible_.SetSize(slots);
  range_records_.SetSize(slots);
  std::vector<TOrderedKey>& ordered = cursor_.ordered_;
  // The record's old ordered entry is removed first; a record that stays visible is inserted again
  // below with its new key.
  std::erase_if(ordered, [&](const TOrderedKey& each) { return each.record == number; });
  bool visible = !record.empty();
  // An empty record stands for a removed one: it is cleared from the range, from every accepted
  // set and from visible_.
  if (record.empty()) {
    range_records_.Clear(number);
  } else if (cursor_.range_active_) {
    const std::vector<uint8_t> key = cursor_.KeyOf(record);
    const TKeyLayout& keys = *cursor_.keys_;
    const bool inside = keys.Compare(key, cursor_.range_lower_) >= 0 &&
                        keys.Compare(key, cursor_.range_upper_) <= 0;
    inside ? range_records_.Set(number) : range_records_.Clear(number);
    visible = inside;
  }
  for (const auto& each : list_) {
    if (!each->active_) continue;
    TRecordsBitmap& accepted = each->accepted_;
    accepted.SetSize(slots);
    // Each active filter judges the record again; visible requires the range test and every filter
    // to pass.
    const bool passes = !record.empty() && Judge(*each, record, number);
    passes ? accepted.Set(number) : accepted.Clear(number);
    visible = visible && passes;
  }
  visible ? visible_.Set(number) : visible_.Clear(number);
  if (visible && cursor_.ordered_active_) {
    TOrderedKey entry{.key = cursor_.KeyOf(record), .record = number};
    const TKeyLayout& keys = *cursor_.keys_;
    // upper_bound places the entry after any entry with an equal key, so the list stays sorted.
    const auto at = std::upper_bound(
        ordered.begin(), ordered.end(), entry,
        [&](const TOrderedKey& a, const TOrderedKey& b) { return keys.Compare(a.key, b.key) < 0; });
    ordered.insert(at, std::move(entry));
  }
  // The bitmaps now match the table after this change, so the counters are taken anew and Stale()
  // stays false.
  evaluated_under_ = cursor_.TableCounters();
}

}  // namespace veltra
