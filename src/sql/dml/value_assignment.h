// Writing an evaluated value into a target field of a record being inserted or updated: NULL
// makes the field NULL; a BLOB field (memo included) takes the whole value, a text without its
// terminating zero, a BLOB column's value copied from its record; any other field takes the value
// as SetField stores it (a string kept to the field's capacity), converted to the field's type
// first when the types differ.
#pragma once

#include <span>
#include <string_view>

#include "sql/dml/dml_model.h"

namespace veltra {

class TDataCursor;
class TDataQuery;

// Where the BLOB value of a column node that reads no source table comes from (a column of the
// INSERT source's result): that result's cursor and its current record.
struct TBlobRow {
  TDataCursor* Cursor = nullptr;
  std::span<uint8_t> Record;
};

// Stores `value` (evaluated) into `field` of `record`, a record of `target`. A value that does not
// convert to the field's type raises 11950 "Internal error: type mismatch between column " +
// column + " and constant value " + value + " in " + `statement` + " statement".
void AssignFieldValue(const TDataQuery& query, TDataCursor& target, const TUpdateField& field,
                      const TExpToken& value, std::span<uint8_t> record, std::string_view statement,
                      const TBlobRow& row = {});

}  // namespace veltra
