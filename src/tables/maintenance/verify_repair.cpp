// Not built yet: the maintenance work of this file is under way.
#include "tables/maintenance/verify_repair.h"

#include <stdexcept>

namespace veltra {

bool VerifyTable(TDataCursor&, const TMaintenanceCallbacks&) {
  throw std::logic_error("not built yet");
}
bool RepairTable(TDataCursor&, bool, const TMaintenanceCallbacks&) {
  throw std::logic_error("not built yet");
}
}  // namespace veltra
