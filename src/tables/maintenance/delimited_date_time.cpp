/*
 * Turns a date/time format string into a list of items, then uses that list both to write dates
 * and times and to read them back from delimited text. The constructor scans the format, recording
 * value parts and single-character literals. It also records the first non-blank literal as the
 * separator, and notes whether an AM/PM marker makes the clock twelve-hour. Append walks the items
 * to print values. ReadDate and ReadTime ask FieldOrder in which order the values appear, split
 * the text at the separator and read one decimal part per field. CompleteTwoDigitYear places a
 * two-digit year in a 100-year window.
 */
#include "tables/maintenance/delimited_date_time.h"

#include <algorithm>
#include <array>

#include "platform/ascii_text.h"

namespace veltra {

namespace {

// The most parts a date or time value is split into; a value with more does not read.
constexpr size_t kMaxValueParts = 8;
// The most digits of one part: nine always fit an int32.
constexpr size_t kMaxPartDigits = 9;
// Years around the current one that a two-digit year may stand for: the 50 before it on.
constexpr int32_t kTwoDigitYearWindow = 50;

std::string_view TrimBlanks(std::string_view text) {
  return platform::Trim(text, platform::IsSpace);
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         platform::EqualsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

// The length of the run of `letter` (any case) at the start of `text`.
size_t RunOf(std::string_view text, char letter) {
  // For "yyyy-mm" and 'y' the run is 4; the comparison lowers only the text, so letter must be
  // given in lower case.
  size_t run = 0;
  while (run < text.size() && platform::AsciiLower(text[run]) == letter) ++run;
  return run;
}

struct TNumber {
  int32_t value = 0;
  size_t digits = 0;
};

// A part of a value: blanks around it, then one to nine decimal digits.
std::optional<TNumber> ReadNumber(std::string_view text) {
  text = TrimBlanks(text);
  // More than nine characters is rejected before the loop, so value cannot overflow an int32.
  // digits keeps the written count: "07" gives value 7 and digits 2, which ReadDate uses to spot a
  // two-digit year.
  if (text.empty() || text.size() > kMaxPartDigits) return std::nullopt;
  TNumber number{.value = 0, .digits = text.size()};
  for (const char c : text) {
    // Signs, inner blanks and any other non-digit make the part unreadable.
    if (c < '0' || c > '9') return std::nullopt;
    number.value = number.value * 10 + (c - '0');
  }
  return number;
}

// Splits `text` at every `separator`; nullopt for more than kMaxValueParts parts.
struct TParts {
  std::array<std::string_view, kMaxValueParts> part{};
  size_t count = 0;
};
std::optional<TParts> SplitAt(std::string_view text, char separator) {
  TParts parts;
  while (true) {
    // The check runs before each part is stored, so a ninth part returns nullopt. A separator of 0
    // never splits. "1/2/2024" with '/' gives 3 parts, and "1//2" gives an empty middle part,
    // which ReadNumber later rejects.
    if (parts.count == kMaxValueParts) return std::nullopt;
    const size_t at = separator == 0 ? std::string_view::npos : text.find(separator);
    parts.part[parts.count++] = text.substr(0, at);
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// Only leading zeros are added. A value wider than width is written in full, so 2024 at width 2
// stays "2024".
void AppendPadded(int32_t value, size_t width, std::string& out) {
  const std::string digits = std::to_string(value);
  if (digits.size() < width) out.append(width - digits.size(), '0');
  out += digits;
}

// Removes the first `designator` (any case) from `text`; whether there was one.
bool RemoveDesignator(std::string& text, std::string_view designator) {
  // The search runs on an upper-cased copy, so designator must be upper case. The erase uses the
  // same position in the original, which holds because ASCII case change keeps the length.
  const std::string upper = platform::AsciiUpperCase(text);
  const size_t at = upper.find(designator);
  if (at == std::string::npos) return false;
  text.erase(at, designator.size());
  return true;
}

}  // namespace

TDateTimeFormat::TDateTimeFormat(std::string_view format) {
  TPart last_value_part = TPart::fpLiteral;
  size_t i = 0;
  while (i < format.size()) {
    const std::string_view rest = format.substr(i);
    const char letter = platform::AsciiLower(rest.front());
    TItem item;
    size_t taken = 1;
    // The AM/PM marker is tested first so that its 'm' is not taken as a month or minute.
    if (StartsWithIgnoringCase(rest, "am/pm") || StartsWithIgnoringCase(rest, "ampm")) {
      item.part = TPart::fpAmPm;
      // rest[2] is '/' only for the five-letter form, and both matched forms have at least four
      // characters, so index 2 exists.
      taken = rest[2] == '/' ? 5 : 4;
      twelve_hour_ = true;
    } else if (letter == 'y') {
      // "yyy" and "yyyy" read as a four-digit year, "y" and "yy" as a two-digit one. A longer run
      // starts a new item, so "yyyyy" is a four-digit year followed by a two-digit one.
      taken = std::min<size_t>(RunOf(rest, 'y'), 4);
      item.part = taken >= 3 ? TPart::fpYear4 : TPart::fpYear2;
    } else if (letter == 'm' || letter == 'd' || letter == 'h' || letter == 's') {
      // Runs over two split in the same way: "ddd" is a two-digit day followed by a one-digit day.
      taken = std::min<size_t>(RunOf(rest, letter), 2);
      const bool two = taken == 2;
      // An 'm' whose previous value part is an hour (literals in between do not count) is a
      // minute; otherwise it is a month. In "hh:mm" it is minutes, in "mm/dd/yy" a month.
      const bool after_hour = last_value_part == TPart::fpHour || last_value_part == TPart::fpHour2;
      switch (letter) {
        case 'm':
          item.part = after_hour ? (two ? TPart::fpMinute2 : TPart::fpMinute)
                                 : (two ? TPart::fpMonth2 : TPart::fpMonth);
          break;
        case 'd':
          item.part = two ? TPart::fpDay2 : TPart::fpDay;
          break;
        case 'h':
          item.part = two ? TPart::fpHour2 : TPart::fpHour;
          break;
        default:
          item.part = two ? TPart::fpSecond2 : TPart::fpSecond;
          break;
      }
    } else if (letter == 'z') {
      // Only a run of three gives the three-digit form; "z" and "zz" both write milliseconds
      // unpadded.
      taken = std::min<size_t>(RunOf(rest, 'z'), 3);
      item.part = taken == 3 ? TPart::fpMillisecond3 : TPart::fpMillisecond;
    } else {
      // Every other character, digits included, is a literal. The first non-blank one becomes the
      // single separator for both ReadDate and ReadTime: '/' for "dd/mm/yyyy".
      item.literal = rest.front();
      if (separator_ == 0 && item.literal != ' ') separator_ = item.literal;
    }
    // Literals leave last_value_part alone, which is what lets "h:m" read its 'm' as a minute.
    if (item.part != TPart::fpLiteral) last_value_part = item.part;
    items_.push_back(item);
    i += taken;
  }
}

void TDateTimeFormat::Append(const TDateParts& date, const TTimeParts& time,
                             std::string& out) const {
  for (const TItem& item : items_) {
    switch (item.part) {
      case TPart::fpLiteral:
        out += item.literal;
        break;
      case TPart::fpYear4:
        AppendPadded(date.year, 4, out);
        break;
      case TPart::fpYear2:
        // Only the last two digits are written, padded: 2024 gives "24" and 2005 gives "05".
        AppendPadded(date.year % 100, 2, out);
        break;
      case TPart::fpMonth:
      case TPart::fpMonth2:
        AppendPadded(date.month, item.part == TPart::fpMonth2 ? 2 : 1, out);
        break;
      case TPart::fpDay:
      case TPart::fpDay2:
        AppendPadded(date.day, item.part == TPart::fpDay2 ? 2 : 1, out);
        break;
      case TPart::fpHour:
      case TPart::fpHour2: {
        int32_t hour = time.hour;
        // Twelve-hour output maps hour 0 to 12, 13 to 1 and keeps 12 as 12.
        if (twelve_hour_) hour = hour % 12 == 0 ? 12 : hour % 12;
        AppendPadded(hour, item.part == TPart::fpHour2 ? 2 : 1, out);
        break;
      }
      case TPart::fpMinute:
      case TPart::fpMinute2:
        AppendPadded(time.minute, item.part == TPart::fpMinute2 ? 2 : 1, out);
        break;
      case TPart::fpSecond:
      case TPart::fpSecond2:
        AppendPadded(time.second, item.part == TPart::fpSecond2 ? 2 : 1, out);
        break;
      case TPart::fpMillisecond:
      case TPart::fpMillisecond3:
        AppendPadded(time.millisecond, item.part == TPart::fpMillisecond3 ? 3 : 1, out);
        break;
      case TPart::fpAmPm:
        out += time.hour < 12 ? "AM" : "PM";
        break;
    }
  }
}

// Maps each value item to its field in format order, keeps the wanted ones, and drops repeats so
// that a field counts once at its first place. For "dd/mm/yyyy" the date order is day, month,
// year.
template <typename Wanted>
std::vector<TDateTimeFormat::TField> TDateTimeFormat::FieldOrder(Wanted&& wanted) const {
  std::vector<TField> order;
  for (const TItem& item : items_) {
    TField field;
    switch (item.part) {
      case TPart::fpYear4:
      case TPart::fpYear2:
        field = TField::ffYear;
        break;
      case TPart::fpMonth:
      case TPart::fpMonth2:
        field = TField::ffMonth;
        break;
      case TPart::fpDay:
      case TPart::fpDay2:
        field = TField::ffDay;
        break;
      case TPart::fpHour:
      case TPart::fpHour2:
        field = TField::ffHour;
        break;
      case TPart::fpMinute:
      case TPart::fpMinute2:
        field = TField::ffMinute;
        break;
      case TPart::fpSecond:
      case TPart::fpSecond2:
        field = TField::ffSecond;
        break;
      case TPart::fpMillisecond:
      case TPart::fpMillisecond3:
        field = TField::ffMillisecond;
        break;
      default:
        continue;
    }
    if (wanted(field) && std::find(order.begin(), order.end(), field) == order.end()) {
      order.push_back(field);
    }
  }
  return order;
}

std::optional<TDate> TDateTimeFormat::ReadDate(std::string_view text, int32_t current_year) const {
  const std::vector<TField> order = FieldOrder([](TField field) {
    return field == TField::ffYear || field == TField::ffMonth || field == TField::ffDay;
  });
  // Nothing reads unless the format has all three of year, month and day and also has a separator.
  if (order.size() != 3 || separator_ == 0) return std::nullopt;
  const std::optional<TParts> parts = SplitAt(TrimBlanks(text), separator_);
  // The text must have exactly three parts, one per date field in format order.
  if (!parts || parts->count != order.size()) return std::nullopt;
  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    const std::optional<TNumber> number = ReadNumber(parts->part[i]);
    if (!number) return std::nullopt;
    switch (order[i]) {
      case TField::ffYear:
        // One or two written digits are completed through the window, and three or more are taken
        // as is, so "024" is year 24. Month and day ranges are not checked here; they go to
        // EncodeDate as read.
        year =
            number->digits <= 2 ? CompleteTwoDigitYear(number->value, current_year) : number->value;
        break;
      case TField::ffMonth:
        month = number->value;
        break;
      default:
        day = number->value;
        break;
    }
  }
  return EncodeDate(year, month, day);
}

std::optional<TTime> TDateTimeFormat::ReadTime(std::string_view text) const {
  std::string value(TrimBlanks(text));
  std::optional<bool> afternoon;
  if (twelve_hour_) {
    // Designators are looked for only in a twelve-hour format, anywhere in the text, and AM is
    // tried before PM.
    if (RemoveDesignator(value, "AM")) {
      afternoon = false;
    } else if (RemoveDesignator(value, "PM")) {
      afternoon = true;
    }
  }
  const std::vector<TField> order = FieldOrder([](TField field) {
    return field == TField::ffHour || field == TField::ffMinute || field == TField::ffSecond ||
           field == TField::ffMillisecond;
  });
  const std::optional<TParts> parts = SplitAt(TrimBlanks(value), separator_);
  // Fewer parts than the format has are accepted, and missing fields stay 0: "10:30" against
  // "hh:mm:ss" reads second and millisecond as 0. More parts fail.
  if (order.empty() || !parts || parts->count > order.size()) return std::nullopt;
  std::array<int32_t, 4> values{};  // hour, minute, second, millisecond
  const auto slot = [](TField field) { return static_cast<size_t>(field) - 3; };
  for (size_t i = 0; i < parts->count; ++i) {
    std::string_view part = parts->part[i];
    // Unless the separator is '.', a fraction on the seconds part becomes milliseconds:
    // "10:30:15.250" gives second 15 and millisecond 250. The digits are read as a whole number,
    // so ".5" gives 5.
    if (order[i] == TField::ffSecond && separator_ != '.') {
      const size_t point = part.find('.');
      if (point != std::string_view::npos) {
        const std::optional<TNumber> milliseconds = ReadNumber(part.substr(point + 1));
        if (!milliseconds) return std::nullopt;
        values[slot(TField::ffMillisecond)] = milliseconds->value;
        part = part.substr(0, point);
      }
    }
    const std::optional<TNumber> number = ReadNumber(part);
    if (!number) return std::nullopt;
    values[slot(order[i])] = number->value;
  }
  int32_t& hour = values[slot(TField::ffHour)];
  // Conversion happens only when a designator was found: 12 AM becomes 0, 12 PM stays 12, 3 PM
  // becomes 15, and an hour above 12 fails. Without a designator the hour is taken as read.
  if (afternoon) {
    if (hour > 12) return std::nullopt;
    if (hour == 12) hour = 0;
    if (*afternoon) hour += 12;
  }
  return EncodeTime(hour, values[slot(TField::ffMinute)], values[slot(TField::ffSecond)],
                    values[slot(TField::ffMillisecond)]);
}

// With current_year 2024 the base is 1974, so 1900 is added first. Year 30 gives 1930, which is
// below the base, so it becomes 2030; year 80 stays 1980. Two-digit years therefore cover 1974 to
// 2073.
int32_t CompleteTwoDigitYear(int32_t year, int32_t current_year) {
  const int32_t base = current_year - kTwoDigitYearWindow;
  year += base / 100 * 100;
  if (year < base) year += 100;
  return year;
}

}  // namespace veltra
