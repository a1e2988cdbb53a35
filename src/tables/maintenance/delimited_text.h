// EXPORT and IMPORT of delimited text: one line per record ended by CR LF, one value per column
// separated by the delimiter, an optional header line of column names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tables/maintenance/maintenance_support.h"

namespace veltra {

class TDataCursor;

struct TDelimitedTextOptions {
  std::string file_name{};
  char delimiter = ',';
  bool with_headers = false;
  std::vector<std::string> columns{};  // empty: every field in field order
  std::string date_format = "yyyy-mm-dd";
  std::string time_format = "hh:mm:ss.zzz ampm";
  char decimal_separator = '.';
};

// Writes the open cursor's visible records in its current order; returns the records written.
// Errors are 11310.
uint32_t ExportTable(TDataCursor& cursor, const TDelimitedTextOptions& options,
                     const TMaintenanceCallbacks& callbacks);
// Appends a record for each line of the file to the open cursor's table; returns the records
// appended. Errors are 11309.
uint32_t ImportTable(TDataCursor& cursor, const TDelimitedTextOptions& options,
                     const TMaintenanceCallbacks& callbacks);

}  // namespace veltra
