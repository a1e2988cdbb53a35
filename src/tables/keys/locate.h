// Locate: finding the first record, in the cursor's current order, whose fields carry given
// values.
//
// With an index whose leading key fields are exactly the located fields, in the same order (and,
// when a string field is located, whose case flag is the request's), the record is found by key
// search in that index, and the cursor then goes back to its own order standing on it. Such an
// index is not used while a range is set on another index: the range decides what is visible.
//
// Without one, the located values become a condition (locate_condition.h) evaluated against each
// record of the current order from the first, and the cursor stands on the first that carries
// them.
//
// Both ways end alike: when a record is found the cursor stands on it (BOF and EOF clear) and its
// image is copied out; when none is, the cursor is back where it stood before.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "tables/cursor/data_cursor.h"
#include "tables/keys/locate_condition.h"

namespace veltra {

// Whether a record with the requested values exists; see the top of the file. `out`, when not
// empty, receives the found record. Errors: those of TLocateCondition; kErrIndexLimits for a
// cursor without an order (a maintenance open). REQUIRES: open.
bool Locate(TDataCursor& cursor, const TLocateRequest& request, std::span<uint8_t> out = {});

// The index Locate would use for `request`; nullopt when it walks the records instead.
std::optional<uint8_t> LocateIndex(const TDataCursor& cursor, const TLocateRequest& request);

}  // namespace veltra
