// The forms of a field's value in a delimited text file, by the field's type:
//   strings (GUIDs included), bytes, varbytes  in double quotes, a double quote inside doubled; on
//                         reading the quotes are the scanner's business, and a text longer than
//                         the field holds (trailing blanks of a variable string aside) does not
//                         read: it is never cut
//   Float                 the shortest text that reads back to the same double, with the
//                         decimal character for the point
//   BCD                   the decimal text (at most four decimals, trailing zeros dropped), with
//                         the decimal character for the point
//   Date, Time            in the date and the time format; Timestamp: date format, a blank, time
//                         format (read: split at the first blank, both parts required)
//   BLOB                  nothing (the reader never sees them: imported BLOBs are NULL)
//   the others            the engine's text conversion (Boolean, the integers)
// NULL is the empty text; the callers write and read it.
//
// Threads: const use from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "storage/data/field_definition.h"
#include "tables/maintenance/delimited_date_time.h"

namespace veltra {

struct TDelimitedTextOptions;

class TDelimitedValues {
 public:
  // `current_year` completes two-digit years on reading.
  TDelimitedValues(const TDelimitedTextOptions& options, int32_t current_year);

  // Appends the form of a value of `field` (its stored bytes, not NULL) to `out`; false when the
  // value has no text (a damaged date or time).
  bool Append(const TFieldDefinition& field, std::span<const uint8_t> value,
              std::string& out) const;
  // Reads a non-empty `text` as a value of `field` (not a BLOB field) into `value`, the field's
  // stored size of bytes; false when it does not read.
  bool Read(const TFieldDefinition& field, std::string_view text, std::span<uint8_t> value) const;

 private:
  char decimal_;
  TDateTimeFormat date_;
  TDateTimeFormat time_;
  int32_t current_year_;
};

}  // namespace veltra
