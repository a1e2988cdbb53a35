// EXPORT and IMPORT of delimited text: one line per record ended by CR LF, one value per column
// separated by the delimiter, an optional header line of column names. The value forms are in
// delimited_values.h, the date and time format letters in delimited_date_time.h and the import
// scanner in delimited_scanner.h.
//
// The file: a name that starts with "/" is taken as it is, any other in the cursor's database
// directory (for the in-memory database, relative to the current directory). Its errors are the
// engine errors of the file operation, naming the file's path (a missing file or directory is
// 11010, a file open elsewhere or not writable 11013).
//
// Threads: as the cursor.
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

// Writes the open cursor's visible records in its current order into a new file (an existing file
// of the name is replaced, once nobody has it open); returns the records written. A NULL value
// and every BLOB value are written as nothing between the delimiters. 11310 "No fields specified
// for export data" when there are no columns (a cursor that is not open has no fields), "Error
// exporting data value" (with the field) for a value that has no text (a damaged date or time);
// 9985 for a column name that is no field. Progress "Exporting data": the share of records written,
// by the step rule. A failure leaves the file as far as it was written.
uint32_t ExportTable(TDataCursor& cursor, const TDelimitedTextOptions& options,
                     const TMaintenanceCallbacks& callbacks);
// Appends a record for each line of the file to the open cursor's table (blank lines aside, the
// last line with or without its line end); returns the records appended. Each listed column gets
// exactly the line's value: an empty value is NULL, a BLOB column is always NULL; the fields
// that are not listed get their defaults. With `with_headers` the first line names the columns
// (replacing any list). Errors of the file's content are 11309 with the file's line and the
// column within it (delimited_scanner.h): "Invalid number of fields", a value that does not
// convert or is longer than its field holds (never cut), a header name that is no field, "Line
// longer than 65528 bytes"; errors of appending a record (a duplicate key, a value required,
// outside its minimum or maximum) pass through unchanged, the records before it staying.
// Progress "Importing data": the share of the file's bytes read, by the step rule.
uint32_t ImportTable(TDataCursor& cursor, const TDelimitedTextOptions& options,
                     const TMaintenanceCallbacks& callbacks);

}  // namespace veltra
