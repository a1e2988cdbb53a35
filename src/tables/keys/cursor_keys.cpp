// Keys, search and ranges on a cursor. The searches stand on records through the cursor's
// bookmark search, which lands on the first visible key not less than the one given (inside the
// range when one is set); the padding decides which key that is.
#include "tables/keys/cursor_keys.h"

#include <algorithm>
#include <cstring>

#include "core/byte_order.h"
#include "core/engine_error.h"
#include "core/error_codes.h"
#include "storage/index/index_definition.h"
#include "tables/cursor/counted_tree.h"
#include "tables/table/data_table.h"

namespace veltra {

namespace {

inline constexpr int kMaxSeekAttempts = 64;

const TKeyLayout& LayoutOf(const TDataCursor& cursor) {
  const TKeyLayout* keys = cursor.KeyLayout();
  if (keys == nullptr) RaiseEngineError(kErrIndexLimits, {.table = cursor.DisplayName()});
  return *keys;
}

void CheckKeySize(const TDataCursor& cursor, const TKeyLayout& keys, std::span<const uint8_t> key) {
  if (key.size() != keys.KeySize()) {
    RaiseEngineError(kErrIndexLimits, {.table = cursor.DisplayName()});
  }
}

std::vector<uint8_t> PaddedCopy(const TKeyLayout& keys, std::span<const uint8_t> key,
                                uint32_t length, bool upper) {
  std::vector<uint8_t> padded(key.begin(), key.end());
  PadKey(keys, padded, length, upper);
  return padded;
}

// Whether a bound or search key of `fields` whole fields and a partial length needs padding.
bool NeedsPadding(const TKeyLayout& keys, uint32_t fields, uint32_t partial_length) {
  const size_t count = keys.Fields().size();
  return (fields > 0 && fields < count) || (fields == 0 && partial_length > 0) || !keys.Unique();
}

[[noreturn]] void RaiseCorrupt(const TDataCursor& cursor) {
  RaiseEngineError(kErrIndexPageCorrupt, {.table = cursor.DisplayName()});
}

// The significant bytes of an interval's bounds, after checking that each bound is a whole key.
uint32_t IntervalLength(const TDataCursor& cursor, const TKeyLayout& keys,
                        const TKeyInterval& interval) {
  if (!interval.lower.empty()) CheckKeySize(cursor, keys, interval.lower);
  if (!interval.upper.empty()) CheckKeySize(cursor, keys, interval.upper);
  return interval.length == 0 ? keys.KeySize() : std::min(interval.length, keys.KeySize());
}

// Runs `search` inside the cursor's operation bracket until it gives an answer; nullopt from it is
// the retry answer of a page read, and the search starts again with the fresh headers.
template <typename Result, typename Search>
Result RunSearch(TDataCursor& cursor, Search&& search) {
  for (int attempt = 0; attempt < kMaxSeekAttempts; ++attempt) {
    cursor.BeginOperation();
    std::optional<Result> result;
    try {
      result = search();
    } catch (...) {
      cursor.EndOperation();
      throw;
    }
    cursor.EndOperation();
    if (result) return *result;
  }
  RaiseCorrupt(cursor);
}

}  // namespace

// ---- Choosing the index -------------------------------------------------------------------------

void SwitchIndex(TDataCursor& cursor, uint8_t slot) {
  const bool had_record = cursor.CurrentRecordNumber() != 0;
  const std::vector<uint8_t> record(cursor.CurrentRecord().begin(), cursor.CurrentRecord().end());
  const uint32_t number = cursor.CurrentRecordNumber();
  // On the index it reads already, without a range, the cursor only stands on its record again:
  // selecting the index anew would first stand it on the first record.
  if (!had_record || slot != cursor.CurrentIndex() || cursor.HasKeyRange()) {
    cursor.SelectIndex(slot);
  }
  if (!had_record) return;
  if (slot == kNaturalOrder) {
    std::vector<uint8_t> bookmark(4, 0);
    StoreU32Le(bookmark.data(), number);
    cursor.GotoBookmark(bookmark);
  } else {
    cursor.GotoBookmark(cursor.BuildKey(record));
  }
}

void SwitchIndexByName(TDataCursor& cursor, std::string_view name) {
  const TIndexFile& index = cursor.table().files().Index();
  const uint8_t current = cursor.CurrentIndex();
  if (current != kNaturalOrder && current < kIndexSlotCount &&
      SameIndexName(index.Definition(current).name, name)) {
    return;
  }
  const uint8_t slot = name.empty() ? kPrimarySlot : index.Find(name);
  if (slot == kNoIndex) {
    RaiseEngineError(kErrInvalidIndexName, {.table = cursor.DisplayName(), .index = name});
  }
  SwitchIndex(cursor, slot);
}

// ---- Keys ---------------------------------------------------------------------------------------

uint32_t SignificantLength(const TKeyLayout& keys, uint32_t fields, uint32_t partial_length) {
  const std::span<const TKeyField> all = keys.Fields();
  const bool whole = fields == 0 && partial_length == 0;
  const size_t count = whole ? all.size() : std::min<size_t>(fields, all.size());
  uint32_t length = 0;
  for (size_t at = 0; at < count; ++at) length += all[at].width + 1u;
  if (partial_length > 0 && count < all.size()) {
    length += std::min<uint32_t>(partial_length, all[count].width) + 1u;
  }
  return std::min(length, keys.KeySize());
}

void PadKey(const TKeyLayout& keys, std::span<uint8_t> key, uint32_t length, bool upper) {
  const uint32_t size = std::min<uint32_t>(keys.KeySize(), static_cast<uint32_t>(key.size()));
  for (const TKeyField& field : keys.Fields()) {
    // A descending field is highest where an ascending one is lowest.
    const uint8_t fill = (upper != field.descending) ? 0xFF : 0x00;
    const uint32_t end = std::min<uint32_t>(field.offset + field.width + 1u, size);
    for (uint32_t at = std::max(field.offset, length); at < end; ++at) key[at] = fill;
  }
  const uint32_t suffix = std::max(keys.KeyPartSize(), length);
  for (uint32_t at = suffix; at < size; ++at) key[at] = upper ? 0xFF : 0x00;
}

int CompareKeys(const TDataCursor& cursor, std::span<const uint8_t> a, std::span<const uint8_t> b,
                uint32_t fields, uint32_t partial_length) {
  const TKeyLayout& keys = LayoutOf(cursor);
  CheckKeySize(cursor, keys, a);
  CheckKeySize(cursor, keys, b);
  const uint32_t length = (fields == 0 && partial_length == 0)
                              ? keys.KeySize()
                              : SignificantLength(keys, fields, partial_length);
  return keys.Compare(a.data(), b.data(), length);
}

// ---- Search -------------------------------------------------------------------------------------

bool FindKey(TDataCursor& cursor, std::span<const uint8_t> key, uint32_t fields,
             uint32_t partial_length) {
  const TKeyLayout& keys = LayoutOf(cursor);
  CheckKeySize(cursor, keys, key);
  const bool padded = NeedsPadding(keys, fields, partial_length);
  // A non-unique index compares the given fields only, never the RecordID suffix.
  const uint32_t length = padded ? SignificantLength(keys, fields, partial_length) : keys.KeySize();
  const std::vector<uint8_t> search = PaddedCopy(keys, key, length, false);
  cursor.GotoBookmark(search);
  if (cursor.CurrentRecordNumber() == 0) return false;
  const std::vector<uint8_t> here = cursor.BuildKey(cursor.CurrentRecord());
  return keys.Compare(here.data(), search.data(), length) == 0;
}

bool FindRecordKey(TDataCursor& cursor, std::span<const uint8_t> record, uint32_t fields,
                   uint32_t partial_length) {
  LayoutOf(cursor);
  if (record.size() != cursor.RecordSize()) {
    RaiseEngineError(kErrIndexLimits, {.table = cursor.DisplayName()});
  }
  return FindKey(cursor, cursor.BuildKey(record), fields, partial_length);
}

bool KeyExists(TDataCursor& cursor, std::span<const uint8_t> key) {
  const TKeyLayout& keys = LayoutOf(cursor);
  CheckKeySize(cursor, keys, key);
  TIndexTree& tree = *cursor.Tree();
  return RunSearch<bool>(cursor, [&]() -> std::optional<bool> {
    const TTreeSeek seek = tree.SeekAtLeast(key);
    if (seek.status == TTreeStatus::tsRetry) return std::nullopt;
    if (seek.position.AtEnd()) return false;
    const BufferPin pin = tree.Page(seek.position.page);
    if (pin.Retry()) return std::nullopt;
    const TPage& page = TIndexFile::PageOf(pin);
    return seek.position.entry >= 1 && seek.position.entry <= page.Count() &&
           keys.Compare(page.Key(seek.position.entry), key) == 0;
  });
}

void ScanRange(TDataCursor& cursor, std::span<const uint8_t> lower, std::span<const uint8_t> upper,
               TRecordsBitmap& bitmap) {
  const TKeyLayout& keys = LayoutOf(cursor);
  CheckKeySize(cursor, keys, lower);
  CheckKeySize(cursor, keys, upper);
  const TKeyInterval interval{.lower = {lower.begin(), lower.end()},
                              .upper = {upper.begin(), upper.end()}};
  ScanRange(cursor, *cursor.Tree(), keys, interval, bitmap);
}

void ScanRange(TDataCursor& cursor, TIndexTree& tree, const TKeyLayout& keys,
               const TKeyInterval& interval, TRecordsBitmap& bitmap) {
  const uint32_t length = IntervalLength(cursor, keys, interval);
  const std::vector<uint8_t>& lower = interval.lower;
  const std::vector<uint8_t>& upper = interval.upper;
  // The walk starts at the first key not below the lower bound's significant bytes (above them
  // for an exclusive bound); equal keys are then left out one by one.
  const std::vector<uint8_t> start =
      lower.empty() ? std::vector<uint8_t>{}
                    : PaddedCopy(keys, lower, length, interval.lower_exclusive);
  const auto above_lower = [&](const uint8_t* key) {
    if (lower.empty()) return true;
    const int order = keys.Compare(key, lower.data(), length);
    return interval.lower_exclusive ? order > 0 : order >= 0;
  };
  const auto below_upper = [&](const uint8_t* key) {
    if (upper.empty()) return true;
    const int order = keys.Compare(key, upper.data(), length);
    return interval.upper_exclusive ? order < 0 : order <= 0;
  };
  RunSearch<bool>(cursor, [&]() -> std::optional<bool> {
    const TDataFile& data = cursor.table().files().Data();
    const uint32_t slots = data.PhysicalRecordCount();
    bitmap.SetSize(slots);
    bitmap.ClearAll();
    if (!lower.empty() && !below_upper(lower.data())) return true;
    // A leaf chain that passes more pages than the file has loops (a full-text index holds
    // several keys of one record, so the entries alone bound nothing).
    const uint64_t pages = cursor.table().files().Index().NextPageNumber();
    uint64_t visited = 0;
    bool past_lower = false;  // the keys are in order: once one is past the bound, all are
    for (TTreeSeek seek = start.empty() ? tree.SeekFirst() : tree.SeekAtLeast(start);;) {
      if (seek.status == TTreeStatus::tsRetry) return std::nullopt;
      if (seek.position.AtEnd()) return true;
      const BufferPin pin = tree.Page(seek.position.page);
      if (pin.Retry()) return std::nullopt;
      const TPage& page = TIndexFile::PageOf(pin);
      if (seek.position.entry < 1 || seek.position.entry > page.Count() || ++visited > pages) {
        RaiseCorrupt(cursor);
      }
      for (uint16_t entry = seek.position.entry; entry <= page.Count(); ++entry) {
        const uint8_t* key = page.Key(entry).data();
        if (!below_upper(key)) return true;
        if (!past_lower) {
          if (!above_lower(key)) continue;
          past_lower = true;
        }
        const uint32_t number = page.Number(entry);
        if (number == 0 || number > slots) RaiseCorrupt(cursor);
        bitmap.Set(number);
      }
      seek = tree.SeekNext({seek.position.page, page.Count()});
    }
  });
}

uint32_t CountRange(TDataCursor& cursor, TIndexTree& tree, const TKeyLayout& keys,
                    const TKeyInterval& interval) {
  if (!tree.KeepsCounts()) {
    TRecordsBitmap bitmap;
    ScanRange(cursor, tree, keys, interval, bitmap);
    return bitmap.Count();
  }
  const uint32_t length = IntervalLength(cursor, keys, interval);
  return RunSearch<uint32_t>(cursor, [&]() -> std::optional<uint32_t> {
    const uint64_t limit = uint64_t{cursor.table().files().Data().PhysicalRecordCount()} + 1;
    try {
      CountedTree counted(tree, keys, cursor.DisplayName(), limit);
      // Keys before the interval, and keys up to its end.
      const bool lower_open = interval.lower.empty();
      const uint32_t before =
          lower_open ? 0
                     : counted.KeysBefore(
                           PaddedCopy(keys, interval.lower, length, interval.lower_exclusive),
                           interval.lower_exclusive);
      const uint32_t through = interval.upper.empty()
                                   ? counted.KeyCount()
                                   : counted.KeysBefore(PaddedCopy(keys, interval.upper, length,
                                                                   !interval.upper_exclusive),
                                                        !interval.upper_exclusive);
      return through > before ? through - before : 0u;
    } catch (const CursorRetry&) {
      return std::nullopt;
    }
  });
}

// ---- Ranges -------------------------------------------------------------------------------------

void SetRange(TDataCursor& cursor, std::optional<TKeyBound> lower, std::optional<TKeyBound> upper) {
  const TKeyLayout& keys = LayoutOf(cursor);
  // An absent bound is the lowest (highest) key of all: every byte after none is significant.
  auto bound = [&](const std::optional<TKeyBound>& given, bool is_upper) {
    std::vector<uint8_t> key(keys.KeySize(), 0);
    if (!given) {
      PadKey(keys, key, 0, is_upper);
      return key;
    }
    CheckKeySize(cursor, keys, given->key);
    std::copy(given->key.begin(), given->key.end(), key.begin());
    if (NeedsPadding(keys, given->fields, 0)) {
      const uint32_t fields =
          given->fields == 0 ? static_cast<uint32_t>(keys.Fields().size()) : given->fields;
      PadKey(keys, key, SignificantLength(keys, fields, 0), is_upper);
    }
    return key;
  };
  cursor.SetKeyRange(bound(lower, false), bound(upper, true));
}

void CancelRange(TDataCursor& cursor) { cursor.CancelKeyRange(); }

}  // namespace veltra
