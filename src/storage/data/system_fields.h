// The numbers of the system fields every table has, RecordID and RecordHash. Field definitions,
// record slots and index keys all name a field by number: 1 to the field count for the table's
// own fields, these two below zero for the system fields. A field number always fits 16 bits
// (at most 1,024 fields), the width an index key stores.
//
// Kept apart from the record layout so that the data file's and the index file's headers share
// one declaration.
#pragma once

#include <cstdint>

namespace veltra {

inline constexpr int16_t kRecordIdFieldNumber = -1;
inline constexpr int16_t kRecordHashFieldNumber = -2;

}  // namespace veltra
