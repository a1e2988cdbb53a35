// The values of a statement's '?' parameters: each value is checked against its declared type
// and size and copied into its '?' node before the statement executes.
#pragma once

#include <vector>

namespace veltra {

class TDataQuery;
class TExpToken;
struct TParameterValue;

// Assigns `values` in order to the '?' nodes `parameters`. A value with bytes makes its node
// that value: type, subtype, scale, and the bytes as the node holds them (a Memo's text with its
// terminator added). A node that verification typed keeps its type: a value of another type is
// converted to it (a text keeping its whole length), since the operations around the node were
// chosen for that type. A value without bytes, and every node past the last value, becomes NULL,
// keeping the node's type (an untyped node takes the value's). Values past the last node are
// ignored.
//
// Raises 11950 through `query` naming the parameter (1-based) when a value's bytes do not fit
// its type: a type code that is no type (also for a NULL); no type for a value with bytes; a
// declared size outside the type's range; bytes not of the stored size (data_types.h) of a non-BLOB
// type; a string without its terminating zero byte; a Boolean other than 0 or 1; a BCD whose digits
// are not valid; a Memo text with a zero byte; a BLOB too long for a value buffer. Raises 11950
// likewise, the node left NULL, when a value does not convert to its node's type.
void AssignParameters(const std::vector<TExpToken*>& parameters,
                      const std::vector<TParameterValue>& values, const TDataQuery& query);

}  // namespace veltra
