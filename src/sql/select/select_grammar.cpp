#include "sql/select/select_grammar.h"

#include "core/engine_error.h"
#include "core/error_codes.h"

namespace veltra {

// Replaced by the SELECT grammar.
void ParseSelect(TDataQuery&) { RaiseEngineError(kErrSqlParse, {}); }

}  // namespace veltra
