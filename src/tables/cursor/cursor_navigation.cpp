// The cursor's moves: the first and last record, the next and prior one, the current one, and
// moves over several records, in natural and in index order.
//
// A place is found in two steps: the order gives its next entry (a slot in natural order, a leaf
// entry or an entry of the ordered key list in index order), and the entry counts only when its
// record is visible: not deleted and, while filtered, in the visible bitmap (tested before the
// record is read, so hidden records cost no read). Every walk is bounded by the number of record
// slots, so a damaged sibling chain that loops ends as a clean error, never a hang.
#include <algorithm>
#include <cstring>

#include "core/engine_error.h"
#include "storage/data/data_record.h"
#include "storage/data/record_layout.h"
#include "storage/index/index_definition.h"
#include "tables/cursor/cursor_operation.h"
#include "tables/cursor/data_cursor.h"
#include "tables/filters/cursor_filters.h"
#include "tables/table/data_table.h"

namespace veltra {

namespace {

// Zeroes the whole buffer; StandNowhere and the failed moves use it, so a caller's buffer never
// keeps a stale record.
void ZeroRecord(std::span<uint8_t> record) { std::fill(record.begin(), record.end(), uint8_t{0}); }

// Copies as many bytes as both buffers hold and zeroes the rest of the target. For example, a
// 100-byte record into a 120-byte buffer copies 100 bytes and clears the last 20; an empty target
// is left alone.
void CopyRecord(std::span<const uint8_t> from, std::span<uint8_t> to) {
  if (to.empty()) return;
  const size_t count = std::min(from.size(), to.size());
  std::memcpy(to.data(), from.data(), count);
  std::fill(to.begin() + static_cast<ptrdiff_t>(count), to.end(), uint8_t{0});
}

}  // namespace

// ---- Records --------------------------------------------------------------------------------

uint32_t TDataCursor::SlotCount() const { return table_->files().Data().PhysicalRecordCount(); }

// Computed in 64 bits so that a file with the largest 32-bit slot count still gets a bound one
// above it instead of wrapping to zero.
uint64_t TDataCursor::WalkLimit() const { return uint64_t{SlotCount()} + 1; }

// Marks the read as in file order when it continues the previous pin in its direction. For
// example, after 41, a forward pin of 42 is in order, while a forward pin of 40 is not. A retry
// answer becomes CursorRetry, which the Repeating loop catches before it resynchronises.
BufferPin TDataCursor::PinRecord(uint32_t number, ReadAheadDirection direction) {
  in_file_order_ = (direction == ReadAheadDirection::rdForward && number == last_pinned_ + 1) ||
                   (direction == ReadAheadDirection::rdBackward && number + 1 == last_pinned_);
  last_pinned_ = number;
  ++record_reads_;
  BufferPin pin = table_->files().Data().GetRecord(
      number, {.cursor = this,
               .direction = direction,
               .read_ahead = direction != ReadAheadDirection::rdNone});
  if (pin.Retry()) throw CursorRetry{};
  return pin;
}

// The visible bitmap is tested before any pin, so a record hidden by a filter costs no read.
bool TDataCursor::RecordVisible(uint32_t number, ReadAheadDirection direction) {
  if (visible_ != nullptr && !visible_->Test(number)) return false;
  const BufferPin pin = PinRecord(number, direction);
  const std::span<const uint8_t> bytes = static_cast<const TRecord&>(*pin).Bytes();
  // Only a deleted slot is hidden: a cached copy marks its live changed rows with status 3,
  // and those are rows like any other.
  if (bytes[kRecordStatusOffset] == static_cast<uint8_t>(TRecordStatus::rsDeleted)) return false;
  // Every place found is stood on next: taking its record now saves pinning it twice.
  CopyRecord(bytes, current_);
  // Records which record current_ now holds, so StandOn can skip reading it again.
  loaded_record_ = number;
  return true;
}

// Gives the record number stored at a leaf entry. It gives nothing only when check_range is set, a
// range is active and the entry's key lies below its lower or above its upper bound. An entry
// outside 1..Count raises kErrIndexPageCorrupt.
std::optional<uint32_t> TDataCursor::RecordInRange(TLeafPosition leaf, bool check_range) {
  // One pin of the leaf for both questions: index walks ask them at every step.
  const BufferPin pin = tree_->Page(leaf.page);
  if (pin.Retry()) throw CursorRetry{};
  const TPage& page = TIndexFile::PageOf(pin);
  if (leaf.entry < 1 || leaf.entry > page.Count()) {
    RaiseEngineError(kErrIndexPageCorrupt, {.table = DisplayName()});
  }
  if (check_range && range_active_) {
    const std::span<const uint8_t> key = page.Key(leaf.entry);
    if (keys_->Compare(key, range_lower_) < 0 || keys_->Compare(key, range_upper_) > 0) {
      return std::nullopt;
    }
  }
  return page.Number(leaf.entry);
}

// With the range check off, RecordInRange always gives a number or raises, so the dereference has
// a value.
uint32_t TDataCursor::RecordAt(TLeafPosition leaf) { return *RecordInRange(leaf, false); }

void TDataCursor::LoadCurrent() {
  const BufferPin pin = PinRecord(record_, ReadAheadDirection::rdNone);
  CopyRecord(static_cast<const TRecord&>(*pin).Bytes(), current_);
  loaded_record_ = record_;
}

// Clears both edge flags; callers that stand on an edge set the flag again after this call.
void TDataCursor::StandOn(const Place& place) {
  record_ = place.record;
  leaf_ = place.leaf;
  listed_ = place.listed;
  bof_ = eof_ = false;
  if (loaded_record_ != record_) LoadCurrent();
}

// Both flags set together is the state that CurrentResult reports as kErrNoCurrentRecord.
void TDataCursor::StandNowhere() {
  bof_ = eof_ = true;
  record_ = 0;
  leaf_ = {};
  listed_ = 0;
  sequence_ = 0;
  loaded_record_ = 0;
  ZeroRecord(current_);
}

// ---- Places in the order ----------------------------------------------------------------------

uint32_t TDataCursor::NextCandidate(uint32_t number, bool forward) const {
  // Zero means no candidate. Unfiltered, stepping back from 1 gives 0, which ends the backward
  // loop; stepping forward past the last slot gives slots+1, which the forward loop's slot check
  // ends.
  if (visible_ == nullptr) return forward ? number + 1 : number - 1;
  const std::optional<uint32_t> next =
      forward ? visible_->NextSet(number) : visible_->PriorSet(number);
  return next.value_or(0);
}

// List positions count from 1. When the entry at an edge is hidden, the walk goes inward: forward
// from the first entry, backward from the last.
std::optional<TDataCursor::Place> TDataCursor::ListedEdge(bool last) {
  if (ordered_.empty()) return std::nullopt;
  const auto at = static_cast<uint32_t>(last ? ordered_.size() : 1);
  const Place edge{.record = ordered_[at - 1].record, .leaf = {}, .steps = 0, .listed = at};
  if (RecordVisible(edge.record, ReadAheadDirection::rdNone)) return edge;
  return ListedStep(edge, !last);
}

std::optional<TDataCursor::Place> TDataCursor::ListedStep(const Place& from, bool forward) {
  const auto count = static_cast<uint32_t>(ordered_.size());
  // The clamp lets a stale position beyond the list step back onto its last entry. Stepping back
  // from position 0 or 1 wraps or falls below 1, and the bounds check rejects both.
  uint32_t at = std::min(from.listed, count + 1);
  for (uint32_t steps = 1;; ++steps) {
    at = forward ? at + 1 : at - 1;
    if (at < 1 || at > count) return std::nullopt;
    const uint32_t record = ordered_[at - 1].record;
    if (RecordVisible(record, ReadAheadDirection::rdNone)) {
      return Place{.record = record, .leaf = {}, .steps = steps, .listed = at};
    }
  }
}

// The list is sorted by key, so lower_bound gives the first entry not below the key. A key above
// every entry falls back to the last visible entry.
std::optional<TDataCursor::Place> TDataCursor::ListedAtLeast(std::span<const uint8_t> key) {
  const auto found =
      std::lower_bound(ordered_.begin(), ordered_.end(), key,
                       [&](const TOrderedKey& entry, std::span<const uint8_t> wanted) {
                         return keys_->Compare(entry.key, wanted) < 0;
                       });
  if (found == ordered_.end()) return ListedEdge(true);
  const auto at = static_cast<uint32_t>(found - ordered_.begin()) + 1;
  const Place place{.record = found->record, .leaf = {}, .steps = 0, .listed = at};
  if (RecordVisible(place.record, ReadAheadDirection::rdNone)) return place;
  std::optional<Place> next = ListedStep(place, true);
  if (!next) next = ListedStep(place, false);
  return next;
}

// Natural order: the first place is a forward step from the virtual record 0, and the last is the
// nearest visible slot to the final one, looked for forward first and then backward.
std::optional<TDataCursor::Place> TDataCursor::EdgePlace(bool last) {
  if (index_ != kNaturalOrder && ordered_active_) return ListedEdge(last);
  if (index_ == kNaturalOrder) {
    const uint32_t slots = SlotCount();
    if (slots == 0) return std::nullopt;
    if (last) return NearestNatural(slots);
    return StepPlace({.record = 0, .leaf = {}, .steps = 0}, true);
  }
  // The first edge of a range is the first key at or above its lower bound.
  TTreeSeek seek = last ? tree_->SeekLast() : FirstSeek();
  if (last && range_active_) {
    // The last key not above the upper bound: the one before the first key above it.
    seek = tree_->SeekAtLeast(range_upper_);
    if (seek.status == TTreeStatus::tsRetry) throw CursorRetry{};
    // Every key is below the upper bound, so the tree's last key is the candidate.
    if (seek.position.AtEnd()) {
      seek = tree_->SeekLast();
    } else if (!InRange(seek.position)) {
      seek = tree_->SeekPrior(seek.position);
    }
  }
  if (seek.status == TTreeStatus::tsRetry) throw CursorRetry{};
  if (seek.position.AtEnd()) return std::nullopt;
  // This rejects an edge outside the range, for example a range lying wholly between two keys,
  // which then has no records.
  const std::optional<uint32_t> record = RecordInRange(seek.position);
  if (!record) return std::nullopt;
  const Place edge{.record = *record, .leaf = seek.position, .steps = 0};
  if (RecordVisible(edge.record, ReadAheadDirection::rdNone)) return edge;
  return StepPlace(edge, !last);
}

// Gives the next visible place and the number of index entries stepped over, hidden ones included;
// sequence numbers add these steps.
std::optional<TDataCursor::Place> TDataCursor::StepPlace(const Place& from, bool forward) {
  const ReadAheadDirection direction =
      forward ? ReadAheadDirection::rdForward : ReadAheadDirection::rdBackward;
  if (index_ == kNaturalOrder) {
    const uint32_t slots = SlotCount();
    if (forward) {
      for (uint32_t number = NextCandidate(from.record, true); number != 0 && number <= slots;
           number = NextCandidate(number, true)) {
        // A forward natural scan takes VisibleInScan's answer when it has one; only otherwise is
        // the record pinned.
        const std::optional<bool> scanned = VisibleInScan(number);
        if (scanned ? *scanned : RecordVisible(number, direction)) {
          return Place{.record = number, .leaf = {}, .steps = 0};
        }
      }
    } else {
      // A start beyond the slots is clamped to slots+1, so its first candidate is the last slot.
      for (uint32_t number = NextCandidate(std::min(from.record, slots + 1), false); number != 0;
           number = NextCandidate(number, false)) {
        if (RecordVisible(number, direction)) {
          return Place{.record = number, .leaf = {}, .steps = 0};
        }
      }
    }
    return std::nullopt;
  }
  if (ordered_active_) return ListedStep(from, forward);
  TLeafPosition leaf = from.leaf;
  const uint64_t limit = WalkLimit();
  // Each step moves one leaf entry, and the walk limit exceeds the slot count. A walk that uses up
  // the limit can only be looping on a damaged chain.
  for (uint32_t steps = 1; steps <= limit; ++steps) {
    // A walk that starts inside the range leaves it only past the bound ahead of it.
    const TTreeSeek seek =
        forward ? tree_->SeekNext(leaf, range_active_ ? range_upper_ : std::span<const uint8_t>{})
                : tree_->SeekPrior(leaf, range_active_ ? range_lower_ : std::span<const uint8_t>{});
    if (seek.status == TTreeStatus::tsRetry) throw CursorRetry{};
    if (seek.position.AtEnd()) return std::nullopt;
    leaf = seek.position;
    if (RecordVisible(seek.record, direction)) {
      return Place{.record = seek.record, .leaf = leaf, .steps = steps};
    }
  }
  RaiseEngineError(kErrIndexPageCorrupt, {.table = DisplayName()});
}

// The clamped record itself is tried first, by stepping forward from the one before it, and then
// its predecessors. For example, bookmark 0 in a 10-slot file becomes 1, and the forward step from
// 0 finds slot 1 or a later visible one.
std::optional<TDataCursor::Place> TDataCursor::NearestNatural(uint32_t record) {
  const uint32_t slots = SlotCount();
  if (slots == 0) return std::nullopt;
  record = std::clamp<uint32_t>(record, 1, slots);
  std::optional<Place> place = StepPlace({.record = record - 1, .leaf = {}, .steps = 0}, true);
  if (!place) place = StepPlace({.record = record, .leaf = {}, .steps = 0}, false);
  return place;
}

std::optional<TDataCursor::Place> TDataCursor::NearestByKey(std::span<const uint8_t> record) {
  return PlaceAtLeast(KeyOf(record));
}

TTreeSeek TDataCursor::FirstSeek() {
  return range_active_ ? tree_->SeekAtLeast(range_lower_) : tree_->SeekFirst();
}

bool TDataCursor::InRange(TLeafPosition leaf) {
  // An end position counts as inside, so callers tell the end from a key beyond the range with
  // AtEnd themselves.
  return !range_active_ || leaf.AtEnd() || RecordInRange(leaf).has_value();
}

std::optional<TDataCursor::Place> TDataCursor::PlaceAtLeast(std::span<const uint8_t> key) {
  if (ordered_active_) return ListedAtLeast(key);
  // A key below the range starts at the range's first key.
  const bool below = range_active_ && keys_->Compare(key, range_lower_) < 0;
  const TTreeSeek seek = tree_->SeekAtLeast(below ? std::span<const uint8_t>(range_lower_) : key);
  if (seek.status == TTreeStatus::tsRetry) throw CursorRetry{};
  const std::optional<uint32_t> record =
      seek.position.AtEnd() ? std::nullopt : RecordInRange(seek.position);
  // No key at or above the wanted one lies inside the range, so the search falls back to the last
  // record of the order.
  if (!record) return EdgePlace(true);
  const Place found{.record = *record, .leaf = seek.position, .steps = 0};
  if (RecordVisible(found.record, ReadAheadDirection::rdNone)) return found;
  // A hidden record yields to its visible follower, else to its visible predecessor.
  std::optional<Place> place = StepPlace(found, true);
  if (!place) place = StepPlace(found, false);
  return place;
}

std::vector<uint8_t> TDataCursor::KeyOf(std::span<const uint8_t> record) const {
  return KeyOf(*keys_, table_->files().Index().Definition(index_), record);
}

std::vector<uint8_t> TDataCursor::KeyOf(const TKeyLayout& keys, const TIndexDefinition& definition,
                                        std::span<const uint8_t> record) const {
  // Fields start as zero bytes; a NULL field hands EncodeField a null pointer.
  std::vector<uint8_t> key(keys.KeySize(), 0);
  const size_t field_count = keys.Fields().size();
  for (size_t at = 0; at < field_count; ++at) {
    const int16_t number = definition.fields[at];
    const uint8_t* stored = nullptr;
    if (number == kRecordIdField) {
      stored = record.data() + kRecordIdOffset;
    } else if (number == kRecordHashField) {
      stored = record.data() + kRecordHashOffset;
    } else {
      const TFieldDefinition& field = *FieldDefinition(number);
      if (!IsFieldNull(record, field)) stored = FieldValueBytes(record, field).data();
    }
    keys.EncodeField(at, stored, key);
  }
  // A non-unique index ends every key with the record's RecordID, so two records with equal fields
  // still get distinct keys, and a bookmark finds its own record.
  if (!keys.Unique()) keys.SetRecordId(key, RecordIdOf(record));
  return key;
}

// ---- Moves ------------------------------------------------------------------------------------

void TDataCursor::DoFirst(bool last) {
  // The first place's sequence is 1 plus the hidden entries skipped before it. At the last place
  // the sequence is 0, which means unknown until it is asked for.
  const std::optional<Place> place = EdgePlace(last);
  if (!place) {
    StandNowhere();
    return;
  }
  StandOn(*place);
  sequence_ = last ? 0 : place->steps + 1;
  (last ? eof_ : bof_) = true;
}

void TDataCursor::FirstRecord() {
  InOperation([this] { DoFirst(false); });
}

void TDataCursor::LastRecord() {
  InOperation([this] { DoFirst(true); });
}

// Without a record, or on the edge flag behind the direction of travel, the step lands on the edge
// place itself. For example, right after FirstRecord set BOF, the next record is the first record,
// not its follower.
int TDataCursor::DoStep(bool forward, std::span<uint8_t> record) {
  const int end_code = forward ? kErrEndOfTable : kErrBeginningOfTable;
  std::optional<Place> place;
  if (record_ == 0 || (forward ? bof_ : eof_)) {
    place = EdgePlace(!forward);
    if (!place) {
      StandNowhere();
      ZeroRecord(record);
      return end_code;
    }
    StandOn(*place);
    sequence_ = forward ? place->steps + 1 : 0;
  } else {
    place = StepPlace(Here(), forward);
    if (!place) {
      (forward ? eof_ : bof_) = true;
      ZeroRecord(record);
      return end_code;
    }
    // An unknown sequence (0) stays unknown.
    if (sequence_ != 0) sequence_ = forward ? sequence_ + place->steps : sequence_ - place->steps;
    StandOn(*place);
  }
  CopyRecord(current_, record);
  return 0;
}

bool TDataCursor::NextFromScanArea(std::span<uint8_t> record) {
  // The visitor accepts nothing further. A nonzero answer means current_ holds the next record,
  // which is handed out without entering the operation bracket.
  if (VisitScanRun([](std::span<const uint8_t>) { return false; }) == 0) return false;
  CopyRecord(current_, record);
  return true;
}

int TDataCursor::GetNextRecord(std::span<uint8_t> record) {
  if (NextFromScanArea(record)) return 0;
  return InOperation([&] { return DoStep(true, record); });
}

int TDataCursor::GetPriorRecord(std::span<uint8_t> record) {
  return InOperation([&] { return DoStep(false, record); });
}

int TDataCursor::CurrentResult(std::span<uint8_t> record) {
  if (record_ != 0 && !RecordVisible(record_, ReadAheadDirection::rdNone)) {
    // The record went since it was loaded: its follower takes its place, else its predecessor
    // with EOF set.
    const Place here = Here();
    // at_end records whether the record had no visible follower. It then decides EOF, and BOF
    // survives only when a follower was found.
    std::optional<Place> place = StepPlace(here, true);
    const bool at_end = !place;
    if (!place) place = StepPlace(here, false);
    if (!place) {
      StandNowhere();
    } else {
      const bool was_bof = bof_;
      StandOn(*place);
      sequence_ = 0;
      bof_ = was_bof && !at_end;
      eof_ = at_end;
    }
  } else if (record_ != 0) {
    // A record still visible is read again, so changes made since it was loaded are returned.
    LoadCurrent();
  }
  int result = 0;
  if (bof_ && eof_) {
    result = kErrNoCurrentRecord;
  } else if (bof_) {
    result = kErrBeginningOfTable;
  } else if (eof_) {
    result = kErrEndOfTable;
  } else if (record_ == 0) {
    result = kErrNoCurrentRecord;
  }
  if (result != 0) {
    ZeroRecord(record);
  } else {
    CopyRecord(current_, record);
  }
  return result;
}

int TDataCursor::GetCurrentRecord(std::span<uint8_t> record, bool lock) {
  if (lock) return GetCurrentRecordLocked(record);
  return InOperation([&] { return CurrentResult(record); });
}

// Starting from nowhere, the move first stands on the first record (or the last, for a negative
// count) and then takes every step of the count. So MoveBy(1) from nowhere ends on the second
// record.
void TDataCursor::DoMoveBy(int32_t count) {
  if (count == 0) return;
  if (record_ == 0) {
    DoFirst(count < 0);
    if (record_ == 0) return;
  }
  const bool forward = count > 0;
  // The negation is done in 64 bits, so a count of INT32_MIN gives 2147483648 steps instead of
  // overflowing.
  uint64_t left = forward ? uint64_t(count) : uint64_t(-int64_t{count});
  Place at = Here();
  uint32_t sequence = sequence_;
  bool reached_end = false;
  for (; left > 0; --left) {
    const std::optional<Place> next = StepPlace(at, forward);
    if (!next) {
      reached_end = true;
      break;
    }
    if (sequence != 0) sequence = forward ? sequence + next->steps : sequence - next->steps;
    at = *next;
  }
  // The cursor re-stands only when it moved, so an unmoved cursor is not read again. A move cut
  // short stays on the last place reached, with the edge flag of its direction set.
  if (at.record != record_ || at.leaf != leaf_ || at.listed != listed_) StandOn(at);
  sequence_ = sequence;
  bof_ = reached_end && !forward;
  eof_ = reached_end && forward;
}

void TDataCursor::MoveBy(int32_t count) {
  InOperation([&] { DoMoveBy(count); });
}

}  // namespace veltra
