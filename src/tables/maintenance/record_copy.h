// Copying a field's value from a record of one table into a new record of another, as optimise
// and alter fill the table they rebuild: the value converted to the target field's type and size,
// a BLOB value read from the source's BLOB file and written as a new value of the target's.
#pragma once

#include <cstdint>
#include <span>

#include "core/value_conversion.h"
#include "storage/data/field_definition.h"

namespace veltra {

class TDataCursor;

// The description of a field's stored value for the conversions: its type, subtype, stored size
// and scale (also the delimited text's value forms use it).
TValueDesc StoredValueDesc(const TFieldDefinition& field);

// Sets field `to_field` of `to_record` (a whole record of `to`, being built for an insert) to the
// value of field `from_field` of `from_record` (a record as `from`'s table stores it). NULL stays
// NULL; a BLOB value goes only into a BLOB field; any other value is converted to the target's
// type and size (into a BLOB field, as its text). Returns false when the value does not convert
// (the target field is then NULL). A computed target field is left alone.
bool CopyFieldValue(TDataCursor& from, int32_t from_field, std::span<const uint8_t> from_record,
                    TDataCursor& to, int32_t to_field, std::span<uint8_t> to_record);

}  // namespace veltra
