// Record numbers, counts and bookmarks.
//
// Bookmark layout: in index order the current key, the index's key size in bytes (unique: a
// non-unique index carries the RecordID as the key's suffix); in natural order the record
// number, 4 bytes little-endian. A cursor that stands nowhere gives zeros.
//
// The sequence number of the current key is kept while the cursor steps from the first key; after
// a jump (the last record, a bookmark, a resynchronisation) it is found again when asked for. An
// index whose inner pages keep subtree counts answers ordinals, positions by ordinal and the keys
// inside a range with one descent from the root each: the counts of the entries left of the path
// add up to the keys before it. An index without counts (the full-text index, or one defined so)
// is walked along its leaves instead.
#include <algorithm>
#include <string_view>

#include "core/byte_order.h"
#include "core/engine_error.h"
#include "tables/cursor/counted_tree.h"
#include "tables/cursor/cursor_operation.h"
#include "tables/cursor/data_cursor.h"
#include "tables/filters/cursor_filters.h"
#include "tables/table/data_table.h"

namespace veltra {

namespace {

inline constexpr uint32_t kNaturalBookmarkSize = 4;

uint32_t NaturalBookmarkNumber(std::span<const uint8_t> bookmark) {
  if (bookmark.size() < kNaturalBookmarkSize) return 0;
  return LoadU32Le(bookmark.data());
}

}  // namespace

// ---- Record numbers and counts ----------------------------------------------------------------

uint32_t TDataCursor::GetRecordNumber() {
  if (index_ == kNaturalOrder || index_ == kNoIndexSelected) return 0;
  return InOperation([this]() -> uint32_t {
    if (record_ == 0) return 0;
    if (ordered_active_) return listed_;
    if (visible_ != nullptr) {
      // Only the visible records count: they are found as the walk from the first finds them.
      // (The steps of a filtered walk pass hidden keys too, so no sequence number is kept.)
      uint32_t ordinal = 1;
      std::optional<Place> place = EdgePlace(false);
      for (; place && place->record != record_ && ordinal <= WalkLimit(); ++ordinal) {
        place = StepPlace(*place, true);
      }
      LoadCurrent();  // the walk loaded the records it passed
      return place && place->record == record_ ? ordinal : 0u;
    }
    if (sequence_ != 0) return sequence_;
    if (tree_->KeepsCounts()) {
      CountedTree counted(*tree_, *keys_, DisplayName(), WalkLimit());
      const uint32_t before = counted.KeysBefore(counted.KeyAt(leaf_), false);
      const uint32_t outside = range_active_ ? counted.KeysBefore(range_lower_, false) : 0;
      // The current key lies inside the range: below its first key means a damaged tree.
      if (before < outside) RaiseEngineError(kErrIndexPageCorrupt, {.table = DisplayName()});
      sequence_ = before - outside + 1;
      return sequence_;
    }
    TTreeSeek seek = FirstSeek();
    const uint64_t limit = WalkLimit();
    for (uint32_t ordinal = 1;; ++ordinal) {
      if (seek.status == TTreeStatus::tsRetry) throw CursorRetry{};
      // The current key is in the index: not meeting it means the leaf chain is broken.
      if (seek.position.AtEnd() || ordinal > limit) {
        RaiseEngineError(kErrIndexPageCorrupt, {.table = DisplayName()});
      }
      if (seek.position == leaf_) {
        sequence_ = ordinal;
        return sequence_;
      }
      seek = tree_->SeekNext(seek.position);
    }
  });
}

bool TDataCursor::SetRecordNumber(uint32_t number) {
  if (index_ == kNoIndexSelected) return false;
  InOperation([&] {
    if (index_ == kNaturalOrder || number < 1) {
      DoFirst(false);
      if (index_ == kNaturalOrder && number > 1) DoMoveBy(static_cast<int32_t>(number - 1));
      return;
    }
    DoFirst(false);
    if (record_ == 0) return;
    if (tree_->KeepsCounts() && visible_ == nullptr) {
      CountedTree counted(*tree_, *keys_, DisplayName(), WalkLimit());
      const uint32_t outside = range_active_ ? counted.KeysBefore(range_lower_, false) : 0;
      const uint32_t through =
          range_active_ ? counted.KeysBefore(range_upper_, true) : counted.KeyCount();
      if (through < outside || number > through - outside) {
        DoFirst(true);  // beyond the last record: on it, with EOF set
        return;
      }
      const TLeafPosition leaf = counted.EntryAt(outside + number);
      const Place place{.record = RecordAt(leaf), .leaf = leaf, .steps = 0};
      std::optional<Place> visible = place;
      if (!RecordVisible(place.record, ReadAheadDirection::rdNone)) {
        visible = StepPlace(place, true);
      }
      if (!visible) {
        DoFirst(true);
        return;
      }
      StandOn(*visible);
      sequence_ = visible->steps == 0 ? number : 0;
      return;
    }
    for (uint32_t ordinal = 1; ordinal < number; ++ordinal) {
      const std::optional<Place> next = StepPlace(Here(), true);
      if (!next) {
        eof_ = true;
        return;
      }
      sequence_ += next->steps;
      StandOn(*next);
    }
    bof_ = eof_ = false;
  });
  if (index_ == kNaturalOrder || bof_ || eof_) return false;
  return GetRecordNumber() == number;
}

uint32_t TDataCursor::GetRecordCount() {
  if (visible_ != nullptr) return InOperation([this] { return visible_->Count(); });
  if (range_active_ && tree_ != nullptr) {
    return InOperation([this] {
      if (tree_->KeepsCounts()) {
        if (keys_->Compare(range_lower_, range_upper_) > 0) return 0u;
        CountedTree counted(*tree_, *keys_, DisplayName(), WalkLimit());
        const uint32_t through = counted.KeysBefore(range_upper_, true);
        const uint32_t outside = counted.KeysBefore(range_lower_, false);
        return through > outside ? through - outside : 0u;
      }
      // The keys inside the range, counted along the leaf chain.
      uint32_t count = 0;
      const uint64_t limit = WalkLimit();
      for (TTreeSeek seek = FirstSeek();; seek = tree_->SeekNext(seek.position)) {
        if (seek.status == TTreeStatus::tsRetry) throw CursorRetry{};
        if (seek.position.AtEnd() || !InRange(seek.position)) return count;
        if (++count > limit) RaiseEngineError(kErrIndexPageCorrupt, {.table = DisplayName()});
      }
    });
  }
  return InOperation(
      [this] { return static_cast<uint32_t>(std::max(table_->files().Data().RecordCount(), 0)); });
}

uint32_t TDataCursor::GetTableRecordCount() {
  return static_cast<uint32_t>(std::max(table_->files().Data().RecordCount(), 0));
}

// ---- Key range --------------------------------------------------------------------------------

void TDataCursor::Refind(std::span<const uint8_t> record) {
  if (record.empty() || index_ == kNaturalOrder) {
    DoFirst(false);
    return;
  }
  const std::optional<Place> place = PlaceAtLeast(KeyOf(record));
  if (!place) {
    StandNowhere();
    return;
  }
  StandOn(*place);
  sequence_ = 0;
}

void TDataCursor::SetKeyRange(std::span<const uint8_t> lower, std::span<const uint8_t> upper) {
  if (keys_ == nullptr || lower.size() != keys_->KeySize() || upper.size() != keys_->KeySize()) {
    RaiseEngineError(kErrIndexLimits, {.table = DisplayName()});
  }
  InOperation([&] {
    const std::vector<uint8_t> here =
        record_ == 0 ? std::vector<uint8_t>{} : std::vector<uint8_t>(current_);
    range_lower_.assign(lower.begin(), lower.end());
    range_upper_.assign(upper.begin(), upper.end());
    range_active_ = true;
    if (visible_ != nullptr) filters_->EvaluateActive();
    Refind(here);
  });
}

void TDataCursor::CancelKeyRange() {
  if (!range_active_) return;
  InOperation([&] {
    const std::vector<uint8_t> here =
        record_ == 0 ? std::vector<uint8_t>{} : std::vector<uint8_t>(current_);
    range_active_ = false;
    range_lower_.clear();
    range_upper_.clear();
    if (visible_ != nullptr) filters_->EvaluateActive();
    Refind(here);
  });
}

// ---- Bookmarks --------------------------------------------------------------------------------

uint32_t TDataCursor::BookmarkSize() const {
  if (index_ == kNaturalOrder || keys_ == nullptr) return kNaturalBookmarkSize;
  return keys_->KeySize();
}

std::vector<uint8_t> TDataCursor::GetBookmark() {
  return InOperation([this] {
    std::vector<uint8_t> bookmark(BookmarkSize(), 0);
    if (record_ == 0) return bookmark;
    if (index_ == kNaturalOrder) {
      StoreU32Le(bookmark.data(), record_);
    } else if (keys_ != nullptr) {
      bookmark = KeyOf(current_);
    }
    return bookmark;
  });
}

void TDataCursor::RestoreEdge(const Place& place, bool was_bof, bool was_eof) {
  // A step towards the edge the cursor stood at fails only when it stands at that edge again;
  // when the step succeeds the cursor steps back, so it stays on `place` either way.
  if (was_bof) {
    bof_ = !StepPlace(place, false);
  } else if (was_eof) {
    eof_ = !StepPlace(place, true);
  }
}

bool TDataCursor::GotoBookmark(std::span<const uint8_t> bookmark, bool restore_edges,
                               bool skip_begin) {
  if (index_ == kNoIndexSelected || bookmark.size() != BookmarkSize()) return false;
  auto go = [&] {
    const bool was_bof = bof_;
    const bool was_eof = eof_;
    std::optional<Place> place;
    if (index_ == kNaturalOrder) {
      place = NearestNatural(NaturalBookmarkNumber(bookmark));
    } else {
      place = PlaceAtLeast(bookmark);
    }
    if (!place) {
      StandNowhere();
      return;
    }
    StandOn(*place);
    sequence_ = 0;
    if (restore_edges) RestoreEdge(*place, was_bof, was_eof);
  };
  if (skip_begin) {
    ++operation_depth_;
    try {
      Repeating(go);
    } catch (...) {
      --operation_depth_;
      throw;
    }
    --operation_depth_;
  } else {
    InOperation(go);
  }
  if (restore_edges) return true;
  if (record_ == 0) return false;
  const std::vector<uint8_t> here = GetBookmark();
  return CompareBookmarks(here, bookmark) == 0;
}

int TDataCursor::CompareBookmarks(std::span<const uint8_t> a, std::span<const uint8_t> b) const {
  int order = 0;
  if (index_ == kNaturalOrder || keys_ == nullptr) {
    const uint32_t left = NaturalBookmarkNumber(a);
    const uint32_t right = NaturalBookmarkNumber(b);
    order = left < right ? -1 : (left > right ? 1 : 0);
  } else if (a.size() != keys_->KeySize() || b.size() != keys_->KeySize()) {
    order = a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
  } else {
    order = keys_->Compare(a, b);
  }
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace veltra
