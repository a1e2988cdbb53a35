// The date and time formats of delimited text: the format letters written and read back, the
// twelve-hour clock, two-digit years, and the values that must not read.
#include "tables/maintenance/delimited_date_time.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace veltra {
namespace {

// One write case: the format, the date and time parts Append is given, and the exact text it must
// produce; as the cases show, date parts go year, month, day and time parts go hour, minute,
// second, millisecond.
struct WriteCase {
  const char* format;
  TDateParts date;
  TTimeParts time;
  const char* text;
};

// Doubled letters pad and single letters do not (mm gives 03, d gives 5). yy keeps the last two
// digits of the year (2009 gives 09) and yyyy pads to four (987 gives 0987). Upper case works like
// lower case. With an am/pm marker, hour 0 writes as 12 AM, 12 as 12 PM and 23 as 11 PM.
TEST(DelimitedDateTime, FormatLettersWriteTheirParts) {
  const WriteCase cases[] = {
      {"yyyy-mm-dd", {2024, 3, 7}, {}, "2024-03-07"},
      {"d/m/yy", {2009, 11, 5}, {}, "5/11/09"},
      {"mm.dd.yyyy", {987, 1, 31}, {}, "01.31.0987"},
      {"DD-MM-YYYY", {2024, 12, 24}, {}, "24-12-2024"},
      {"hh:mm:ss.zzz ampm", {}, {0, 5, 9, 7}, "12:05:09.007 AM"},
      {"hh:mm:ss.zzz ampm", {}, {12, 0, 0, 0}, "12:00:00.000 PM"},
      {"hh:mm:ss.zzz ampm", {}, {23, 59, 59, 999}, "11:59:59.999 PM"},
      {"h:mm am/pm", {}, {13, 4, 0, 0}, "1:04 PM"},
      {"hh:mm:ss", {}, {13, 4, 5, 0}, "13:04:05"},
      {"h.m.s.z", {}, {7, 8, 9, 10}, "7.8.9.10"},
  };
  for (const WriteCase& c : cases) {
    std::string text;
    // Append adds to the end of `text`, which starts empty so it holds only this value.
    TDateTimeFormat(c.format).Append(c.date, c.time, text);
    EXPECT_EQ(text, c.text) << c.format;
  }
}

struct DateCase {
  const char* format;
  const char* text;
  std::optional<TDateParts> date;  // nullopt: does not read
};

// Parts may be one digit and surrounded by spaces, and a two-digit year is completed against the
// current year. These all fail to read: a day the month lacks, a missing, extra or empty part,
// another separator, a year too long, empty text, and a format without separators or without a
// day.
TEST(DelimitedDateTime, DatesReadInTheFormatsPartOrder) {
  const DateCase cases[] = {
      {"yyyy-mm-dd", "2024-03-07", TDateParts{2024, 3, 7}},
      {"yyyy-mm-dd", " 2024-3-7 ", TDateParts{2024, 3, 7}},
      {"dd/mm/yyyy", "07/03/2024", TDateParts{2024, 3, 7}},
      {"mm.dd.yy", "12.31.99", TDateParts{1999, 12, 31}},
      {"mm.dd.yy", "01.02.03", TDateParts{2003, 1, 2}},
      {"d/m/yy", "29/2/24", TDateParts{2024, 2, 29}},
      {"yyyy-mm-dd", "0987-01-31", TDateParts{987, 1, 31}},
      {"yyyy-mm-dd", "2023-02-29", std::nullopt},
      {"yyyy-mm-dd", "2024-03", std::nullopt},
      {"yyyy-mm-dd", "2024-03-07-01", std::nullopt},
      {"yyyy-mm-dd", "2024/03/07", std::nullopt},
      {"yyyy-mm-dd", "2024-x3-07", std::nullopt},
      {"yyyy-mm-dd", "2024--07", std::nullopt},
      {"yyyy-mm-dd", "9999999999-01-01", std::nullopt},
      {"yyyy-mm-dd", "", std::nullopt},
      {"yyyymmdd", "20240307", std::nullopt},
      {"mm/yyyy", "03/2024", std::nullopt},
  };
  for (const DateCase& c : cases) {
    // 2026 is the current year used for two-digit years: 99 reads as 1999 and 03 as 2003.
    const std::optional<TDate> date = TDateTimeFormat(c.format).ReadDate(c.text, 2026);
    // Asserting first stops the case before *c.date is read when the expected value is nullopt.
    ASSERT_EQ(date.has_value(), c.date.has_value()) << c.format << " " << c.text;
    if (date) {
      EXPECT_EQ(DecodeDate(*date), *c.date) << c.format << " " << c.text;
    }
  }
}

struct TimeCase {
  const char* format;
  const char* text;
  std::optional<TTimeParts> time;
};

// 12 AM reads as hour 0 and 12 PM as 12. The marker may be lower case, come first, or be left out
// (13:02 then reads as a 24-hour time), but 13 with PM fails. Missing parts read as 0, and a
// format without zzz still reads a fourth part as milliseconds.
TEST(DelimitedDateTime, TimesReadWithTheHalfOfTheDay) {
  const TimeCase cases[] = {
      {"hh:mm:ss.zzz ampm", "12:05:09.007 AM", TTimeParts{0, 5, 9, 7}},
      {"hh:mm:ss.zzz ampm", "12:00:00.000 pm", TTimeParts{12, 0, 0, 0}},
      {"hh:mm:ss.zzz ampm", "11:59:59.999 PM", TTimeParts{23, 59, 59, 999}},
      {"hh:mm:ss.zzz ampm", "01:02:03.004 am", TTimeParts{1, 2, 3, 4}},
      {"hh:mm:ss.zzz ampm", "13:02", TTimeParts{13, 2, 0, 0}},
      {"hh:mm:ss.zzz ampm", "13:02 PM", std::nullopt},
      {"hh:mm ampm", "PM 3:30", TTimeParts{15, 30, 0, 0}},
      {"hh:mm:ss", "10:20:30.5", TTimeParts{10, 20, 30, 5}},
      {"hh:mm:ss", "10:20", TTimeParts{10, 20, 0, 0}},
      {"hh:mm:ss", "10:20:30 PM", std::nullopt},
      {"hh.mm.ss.zzz", "10.20.30.400", TTimeParts{10, 20, 30, 400}},
      {"hh:mm:ss", "24:00:00", std::nullopt},
      {"hh:mm:ss", "10:60:00", std::nullopt},
      {"hh:mm:ss", "10:20:30:40", std::nullopt},
      {"hh:mm:ss", "10::30", std::nullopt},
      {"hh:mm:ss", "ten", std::nullopt},
      {"hh:mm:ss", "", std::nullopt},
  };
  for (const TimeCase& c : cases) {
    const std::optional<TTime> time = TDateTimeFormat(c.format).ReadTime(c.text);
    ASSERT_EQ(time.has_value(), c.time.has_value()) << c.format << " " << c.text;
    if (time) {
      EXPECT_EQ(DecodeTime(*time), *c.time) << c.format << " " << c.text;
    }
  }
}

// The window runs from 50 years before the current year to 49 after it: with 2026, 76 gives 1976
// and 75 gives 2075; with 2099, 49 gives 2049 and 48 gives 2148.
TEST(DelimitedDateTime, TwoDigitYearsFallInTheHundredYearsAroundTheCurrentOne) {
  struct Case {
    int32_t year;
    int32_t current;
    int32_t completed;
  };
  const Case cases[] = {
      {76, 2026, 1976}, {75, 2026, 2075}, {0, 2026, 2000},
      {99, 2026, 1999}, {49, 2099, 2049}, {48, 2099, 2148},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompleteTwoDigitYear(c.year, c.current), c.completed) << c.year << " " << c.current;
  }
}

}  // namespace
}  // namespace veltra
