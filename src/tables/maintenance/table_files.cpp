// Not built yet: the maintenance work of this file is under way.
#include "tables/maintenance/table_files.h"

#include <stdexcept>

namespace veltra {

void ValidateTableDefinition(const TDataEngine&, std::string_view, TTableDefinition&) {
  throw std::logic_error("not built yet");
}
void CreateTable(TDataCursor&, TTableDefinition, bool) { throw std::logic_error("not built yet"); }
void DeleteTable(TDataCursor&) { throw std::logic_error("not built yet"); }
void RenameTable(TDataCursor&, std::string_view) { throw std::logic_error("not built yet"); }
uint32_t EmptyTable(TDataCursor&) { throw std::logic_error("not built yet"); }
bool UpgradeTable(TDataCursor&, const TMaintenanceCallbacks&) {
  throw std::logic_error("not built yet");
}
void SaveTableToStream(TDataCursor&, std::ostream&) { throw std::logic_error("not built yet"); }
void LoadTableFromStream(TDataCursor&, std::istream&) { throw std::logic_error("not built yet"); }
}  // namespace veltra
