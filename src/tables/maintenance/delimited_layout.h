// Where a delimited text file of a cursor lies and which fields its columns are.
//
// Threads: as the cursor.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "storage/data/field_definition.h"

namespace veltra {

class TDataCursor;

// The path of the file `name`: a name that starts with "/" as it is; any other name in the
// cursor's database directory, or for the in-memory database relative to the current directory.
std::string DelimitedFilePath(const TDataCursor& cursor, std::string_view name);

// The field of the open cursor whose name equals `name` without regard to ASCII case; null when
// there is none.
const TFieldDefinition* FindFieldByName(const TDataCursor& cursor, std::string_view name);

// The fields of `names` in their order, or every field of the open cursor in field order when
// `names` is empty. Raises kErrInvalidField (9985 "Invalid field number or name '%s' specified for
// the table '%s'") for a name that is not a field.
std::vector<const TFieldDefinition*> DelimitedColumns(const TDataCursor& cursor,
                                                      const std::vector<std::string>& names);

}  // namespace veltra
