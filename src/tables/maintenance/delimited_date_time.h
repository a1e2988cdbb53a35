// The date and time formats of delimited text files: how a date or time is written with a format
// of letters and read back with it.
//
// Format letters (any case; everything else is literal text):
//   yyyy (three or four y)  the four-digit year       yy (one or two y)  the year's last two digits
//   mm, m                   the month, two digits or unpadded; right after an hour, the minutes
//   dd, d                   the day                   hh, h              the hour
//   ss, s                   the seconds               zzz, z             the milliseconds
//   ampm, am/pm             "AM" or "PM"; its presence makes the hours run 12, 1, ... 11
//
// Reading is looser than writing: a date value is split at the format's separator (its first
// literal character that is not a blank) and the parts are taken as day, month and year in the
// order in which the format names them first; a year of at most two digits is completed to the
// hundred years around the current year (the 50 years before it and the 49 after). A time value
// is split the same way into hours, minutes, seconds and milliseconds (parts left out are 0; the
// milliseconds may also follow the seconds after a "."); when the format has "ampm" an "AM" or
// "PM" in the value (any case) selects the half of the day, 12 AM being hour 0. Every part is a
// decimal number of at most nine digits.
//
// Thread-safe once made (const use only).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/data_types.h"
#include "core/date_time.h"

namespace veltra {

class TDateTimeFormat {
 public:
  explicit TDateTimeFormat(std::string_view format);

  // Appends the date and time parts in the format to `out`.
  void Append(const TDateParts& date, const TTimeParts& time, std::string& out) const;

  // The date a value gives, `current_year` completing a two-digit year; nullopt when the value
  // does not read as a date (wrong number of parts, a part that is no number, a day that does
  // not exist), or when the format does not name the day, the month and the year.
  std::optional<TDate> ReadDate(std::string_view text, int32_t current_year) const;
  // The time a value gives; nullopt when it does not read as a time of day.
  std::optional<TTime> ReadTime(std::string_view text) const;

 private:
  enum class TPart : uint8_t {
    fpLiteral,
    fpYear4,
    fpYear2,
    fpMonth,
    fpMonth2,
    fpDay,
    fpDay2,
    fpHour,
    fpHour2,
    fpMinute,
    fpMinute2,
    fpSecond,
    fpSecond2,
    fpMillisecond,
    fpMillisecond3,
    fpAmPm,
  };
  struct TItem {
    TPart part = TPart::fpLiteral;
    char literal = 0;
  };
  // What a value's part stands for when read.
  enum class TField : uint8_t { ffYear, ffMonth, ffDay, ffHour, ffMinute, ffSecond, ffMillisecond };

  // The fields in the order the format names them first, of the kinds `wanted` accepts.
  template <typename Wanted>
  std::vector<TField> FieldOrder(Wanted&& wanted) const;

  std::vector<TItem> items_;
  char separator_ = 0;  // 0: the format has none
  bool twelve_hour_ = false;
};

// `year` (at most two digits written) completed to the hundred years from `current_year` − 50 on.
int32_t CompleteTwoDigitYear(int32_t year, int32_t current_year);

}  // namespace veltra
