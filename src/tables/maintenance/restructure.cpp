// Not built yet: the maintenance work of this file is under way.
#include "tables/maintenance/restructure.h"

#include <stdexcept>

namespace veltra {

uint32_t OptimizeTable(TDataCursor&, std::string_view, bool, const TMaintenanceCallbacks&) {
  throw std::logic_error("not built yet");
}
void AlterTable(TDataCursor&, const TAlterTableRequest&, const TMaintenanceCallbacks&) {
  throw std::logic_error("not built yet");
}
}  // namespace veltra
