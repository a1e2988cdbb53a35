// Not built yet: the maintenance work of this file is under way.
#include "tables/maintenance/table_definition.h"

#include <stdexcept>

namespace veltra {

TTableDefinition ReadTableDefinition(TDataCursor&) { throw std::logic_error("not built yet"); }
}  // namespace veltra
