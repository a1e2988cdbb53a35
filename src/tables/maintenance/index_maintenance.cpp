// Not built yet: the maintenance work of this file is under way.
#include "tables/maintenance/index_maintenance.h"

#include <stdexcept>

namespace veltra {

void AddIndex(TDataCursor&, const TIndexDefinition&, bool, const TMaintenanceCallbacks&) {
  throw std::logic_error("not built yet");
}
void DeleteIndex(TDataCursor&, std::string_view) { throw std::logic_error("not built yet"); }
}  // namespace veltra
