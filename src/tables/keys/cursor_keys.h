// Keys, search and ranges on a cursor: choosing the current index, building and comparing keys,
// finding a key (exact, nearest, by a prefix of its fields), and restricting the cursor to a key
// interval.
//
// Significant length. A search or range bound given by its first fields only (a field count
// below the index's, or a partial length of the next string field), or on a non-unique index
// (whose keys end in the RecordID), is significant over its first L bytes: (key width + 1) for
// each whole field, plus the indicator and the first p bytes of the next field for a partial
// length p. The rest is padded so that the key becomes the lowest (lower bound) or highest (upper
// bound) key that begins with those L bytes: an ascending field gets 0x00 for the lower bound and
// 0xFF for the upper one, a descending field the opposite, and the RecordID suffix 0x00 / 0xFF.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "expressions/records_bitmap.h"
#include "tables/cursor/data_cursor.h"

namespace veltra {

// Selects index `slot` (or natural order, kNaturalOrder) and keeps the current record: the range
// goes, and the cursor stands on the same record in the new order (the first one when it stood
// nowhere).
void SwitchIndex(TDataCursor& cursor, uint8_t slot);
// As SwitchIndex for the index named `name` (case-insensitive; empty is the primary index).
// Nothing when it is the current index. kErrInvalidIndexName (10022) when no index has the name.
void SwitchIndexByName(TDataCursor& cursor, std::string_view name);

// The significant length of a key of `keys` given by `fields` whole fields (0: all) and a partial
// length of the next field (0: none), as the top of the file describes it.
uint32_t SignificantLength(const TKeyLayout& keys, uint32_t fields, uint32_t partial_length);
// Fills `key` after its first `length` bytes as a lower (or upper) bound.
void PadKey(const TKeyLayout& keys, std::span<uint8_t> key, uint32_t length, bool upper);

// -1, 0, 1 as key `a` sorts before, equal to or after `b` in the current index, over the first
// `fields` whole fields (0: all) and `partial_length` bytes of the next.
// REQUIRES: index order; both keys of the index's key size.
int CompareKeys(const TDataCursor& cursor, std::span<const uint8_t> a, std::span<const uint8_t> b,
                uint32_t fields = 0, uint32_t partial_length = 0);

// Finds `key` (a whole key of the current index, its unused bytes any) over `fields` whole fields
// (0: all) and `partial_length` bytes of the next. The cursor stands on the first record whose key
// begins with the significant bytes; when there is none, on the nearest after it (the last record
// when none is after it): every search is a nearest search, and the result says whether the
// record stood on matches. (The search that keeps BOF and EOF, for resynchronisation, is the
// cursor's GotoBookmark with restore_edges.) REQUIRES: index order.
bool FindKey(TDataCursor& cursor, std::span<const uint8_t> key, uint32_t fields = 0,
             uint32_t partial_length = 0);
// As FindKey with the key built from `record`.
bool FindRecordKey(TDataCursor& cursor, std::span<const uint8_t> record, uint32_t fields = 0,
                   uint32_t partial_length = 0);

// Whether the current index holds a key equal to the whole of `key`. REQUIRES: index order.
bool KeyExists(TDataCursor& cursor, std::span<const uint8_t> key);

// Sets in `bitmap` (sized to the table's record slots, cleared first) the record numbers of every
// key of the current index from `lower` to `upper` (whole keys, both included); nothing when lower
// sorts after upper. A range set on the cursor plays no part. A page read that finds the table
// changed starts the scan again. kErrIndexPageCorrupt (8965) for an entry naming no record slot.
// REQUIRES: index order, both keys of the index's key size.
void ScanRange(TDataCursor& cursor, std::span<const uint8_t> lower, std::span<const uint8_t> upper,
               TRecordsBitmap& bitmap);

// A key interval of any index, as filters select records through it: the keys whose first
// `length` bytes (0: the whole key) lie between the bounds, compared as the index orders them. A
// bound holds a whole key whose bytes after `length` are not looked at; an empty bound leaves
// that side open; an exclusive bound leaves out the keys equal to it over `length` bytes.
struct TKeyInterval {
  std::vector<uint8_t> lower;
  std::vector<uint8_t> upper;
  bool lower_exclusive = false;
  bool upper_exclusive = false;
  uint32_t length = 0;
};

// Sets in `bitmap` (sized to the table's record slots, cleared first) the record numbers of every
// key of `tree` (laid out by `keys`, any index of the cursor's table) inside `interval`. A page
// read that finds the table changed starts the walk again. kErrIndexPageCorrupt (8965) for an
// entry naming no record slot, kErrIndexLimits for a bound of another key size. Reads no record.
void ScanRange(TDataCursor& cursor, TIndexTree& tree, const TKeyLayout& keys,
               const TKeyInterval& interval, TRecordsBitmap& bitmap);

// The number of keys of `tree` inside `interval`, from the subtree counts of its inner pages (one
// descent per bound; an index without counts is walked along its leaves). Reads no record. Exact
// but for keys equal to a padded bound's own filler bytes, which no record can have in practice.
uint32_t CountRange(TDataCursor& cursor, TIndexTree& tree, const TKeyLayout& keys,
                    const TKeyInterval& interval);

// One bound of a range: a whole key of the current index significant over `fields` whole fields
// (0: all).
struct TKeyBound {
  std::span<const uint8_t> key;
  uint32_t fields = 0;
};

// Restricts the cursor to the keys from `lower` to `upper`, both included; an absent bound leaves
// that side open. The cursor keeps its record when it lies inside. REQUIRES: index order.
void SetRange(TDataCursor& cursor, std::optional<TKeyBound> lower, std::optional<TKeyBound> upper);
void CancelRange(TDataCursor& cursor);

}  // namespace veltra
