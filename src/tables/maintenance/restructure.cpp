// Not built yet: altering a table's structure is under way.
#include "tables/maintenance/restructure.h"

#include <stdexcept>

namespace veltra {

void AlterTable(TDataCursor&, const TAlterTableRequest&, const TMaintenanceCallbacks&) {
  throw std::logic_error("not built yet");
}

}  // namespace veltra
