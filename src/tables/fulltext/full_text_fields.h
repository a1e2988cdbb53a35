// Which fields hold full-text words: string fields, and memo fields with a slot in the record. The
// record changes index their words, and filters search them, under this one rule.
#pragma once

#include <cstdint>

#include "storage/data/field_definition.h"

namespace veltra {

enum class TFullTextFieldKind : uint8_t { fkNone, fkString, fkMemo };

// The kind of `field` in a record of `record_size` bytes; fkNone for a field that holds no text
// or whose slot does not fit the record (a damaged definition).
TFullTextFieldKind FullTextFieldKind(const TFieldDefinition& field, uint32_t record_size);

}  // namespace veltra
