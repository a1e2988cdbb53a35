#include <stdexcept>

#include "tables/maintenance/table_files.h"

namespace veltra {
uint32_t EmptyTable(TDataCursor&) { throw std::logic_error("not built yet"); }
bool UpgradeTable(TDataCursor&, const TMaintenanceCallbacks&) {
  throw std::logic_error("not built yet");
}
void SaveTableToStream(TDataCursor&, std::ostream&) { throw std::logic_error("not built yet"); }
void LoadTableFromStream(TDataCursor&, std::istream&) { throw std::logic_error("not built yet"); }
}  // namespace veltra
