// Not built yet: the maintenance work of this file is under way.
#include "tables/maintenance/delimited_text.h"

#include <stdexcept>

namespace veltra {

uint32_t ExportTable(TDataCursor&, const TDelimitedTextOptions&, const TMaintenanceCallbacks&) {
  throw std::logic_error("not built yet");
}
uint32_t ImportTable(TDataCursor&, const TDelimitedTextOptions&, const TMaintenanceCallbacks&) {
  throw std::logic_error("not built yet");
}
}  // namespace veltra
