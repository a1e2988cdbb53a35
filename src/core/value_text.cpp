// Readers and writers of the values' text forms. Numbers in texts are read with saturation, so a
// run of any length of digits cannot overflow; a saturated part is simply out of range.
#include "core/value_text.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "core/date_time.h"
#include "platform/ascii_text.h"

namespace veltra {

namespace {

// Larger than any part of a date or time, so a saturated part fails the range checks.
constexpr int64_t kPartCap = 1'000'000'000;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A run of one or more digits as a number capped at kPartCap.
std::optional<int64_t> PartValue(std::string_view digits) {
  // An empty part is rejected, so texts such as "2024--05" or one ending in "-" fail.
  if (digits.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : digits) {
    if (!IsDigit(c)) return std::nullopt;
    // The cap holds value at or below kPartCap before each step, so value * 10 + 9 stays far
    // inside int64_t; eleven nines, for example, read as 1'000'000'000.
    value = std::min(value * 10 + (c - '0'), kPartCap);
  }
  return value;
}

// Text with a two-character hole (the removed AM or PM), read character by character.
class HoledText {
 public:
  // A hole of npos (no AM or PM found) leaves the text whole, since no index is at or past npos.
  HoledText(std::string_view text, size_t hole) : text_(text), hole_(hole) {}

  // For "10:30 PM" the hole is at 6, so the size is 6 and the visible text is "10:30 ".
  size_t size() const { return text_.size() - (hole_ < text_.size() ? 2 : 0); }
  // Indices at or past the hole skip its two characters; callers keep i below size().
  char operator[](size_t i) const { return text_[i < hole_ ? i : i + 2]; }

 private:
  std::string_view text_;
  size_t hole_;
};

// Only the text is upper-cased, so first and second must be passed in upper case; the earliest
// match wins, and npos means none.
size_t FindIgnoringCase(std::string_view text, char first, char second) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (platform::AsciiUpper(text[i]) == first && platform::AsciiUpper(text[i + 1]) == second)
      return i;
  }
  return std::string_view::npos;
}

// Characters beyond TValueText::kCapacity are dropped silently, so every writer here truncates
// instead of failing.
void Append(TValueText& out, std::string_view text) {
  for (char c : text) {
    if (out.length < TValueText::kCapacity) out.chars[out.length++] = c;
  }
}

// Writes only the last two decimal digits, zero-padded: 7 gives "07".
void AppendTwoDigits(TValueText& out, int32_t value) {
  const char pair[2] = {static_cast<char>('0' + value / 10 % 10),
                        static_cast<char>('0' + value % 10)};
  Append(out, {pair, 2});
}

// 24 characters hold any int64_t, sign included, so to_chars cannot run out of room and its error
// code is not checked.
void AppendNumber(TValueText& out, int64_t value) {
  std::array<char, 24> digits{};
  const std::to_chars_result result =
      std::to_chars(digits.data(), digits.data() + digits.size(), value);
  Append(out, {digits.data(), static_cast<size_t>(result.ptr - digits.data())});
}

// The year is written as two pairs, so year 5 gives "0005"; an invalid date writes nothing and
// returns false.
bool AppendDate(TValueText& out, TDate date) {
  if (!IsValidDate(date)) return false;
  const TDateParts parts = DecodeDate(date);
  AppendTwoDigits(out, parts.year / 100);
  AppendTwoDigits(out, parts.year % 100);
  Append(out, "-");
  AppendTwoDigits(out, parts.month);
  Append(out, "-");
  AppendTwoDigits(out, parts.day);
  return true;
}

bool AppendTime(TValueText& out, TTime time, TTimeTextForm form) {
  const std::optional<TTimeParts> parts = DecodeTime(time);
  if (!parts) return false;
  int32_t hour = parts->hour;
  // In 12-hour form hours 0 and 12 both print as 12 and 13 prints as 1; the AM/PM choice below
  // uses the original 24-hour hour.
  if (form == TTimeTextForm::tf12Hour) {
    hour %= 12;
    if (hour == 0) hour = 12;
  }
  AppendTwoDigits(out, hour);
  Append(out, ":");
  AppendTwoDigits(out, parts->minute);
  // Seconds are printed only when non-zero, and milliseconds only inside that branch, unpadded
  // through AppendNumber, which matches TextToTime reading ".5" as 5 milliseconds.
  if (parts->second != 0) {
    Append(out, ":");
    AppendTwoDigits(out, parts->second);
    if (parts->millisecond != 0) {
      Append(out, ".");
      AppendNumber(out, parts->millisecond);
    }
  }
  if (form == TTimeTextForm::tf12Hour) Append(out, parts->hour < 12 ? " AM" : " PM");
  return true;
}

// The grammar of a float text, and the decimal magnitude of its first significant digit
// (for telling an underflow from an overflow).
struct FloatShape {
  // Set only after the whole text, exponent included, has matched the grammar.
  bool valid = false;
  int64_t magnitude = 0;  // meaningful only when some digit is not zero
  bool any_nonzero = false;
};

// The grammar is an optional sign, digits with an optional point (at least one digit in all), then
// an optional e or E with an optional sign and at least one digit, and nothing more. For
// "-0.00123e2": leading_zeros 2, whole_digits 0, exponent 2, so magnitude is -3 + 2 = -1, the
// place of 0.123.
FloatShape ShapeOfFloat(std::string_view text) {
  FloatShape shape;
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  int64_t whole_digits = 0;   // significant digits before the point
  int64_t leading_zeros = 0;  // zeros after the point before the first significant digit
  bool digits = false;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    digits = true;
    // Zeros ahead of the first non-zero digit are not counted, but every digit after it is:
    // "00120" gives whole_digits 3.
    if (text[i] != '0' || shape.any_nonzero) {
      shape.any_nonzero = true;
      ++whole_digits;
    }
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
      digits = true;
      // After the point only the zeros before the first significant digit matter; later digits do
      // not move the magnitude.
      if (!shape.any_nonzero) {
        if (text[i] == '0') {
          ++leading_zeros;
        } else {
          shape.any_nonzero = true;
        }
      }
    }
  }
  // Texts with no digits at all, such as "+", "." or "-e5", are rejected here.
  if (!digits) return shape;
  int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const size_t start = i;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
      // The exponent saturates like date parts, so "1e99999999999" keeps a huge positive magnitude
      // and is still classed as an overflow.
      exponent = std::min<int64_t>(exponent * 10 + (text[i] - '0'), kPartCap);
    }
    // An exponent marker without digits, as in "1e" or "1e-", makes the text invalid.
    if (i == start) return shape;
    if (negative) exponent = -exponent;
  }
  if (i != text.size()) return shape;
  shape.valid = true;
  // With an integer part the first digit sits at place whole_digits - 1, otherwise at
  // -(leading_zeros + 1): "123.4" gives 2 and "0.05" gives -2.
  shape.magnitude = (whole_digits > 0 ? whole_digits - 1 : -leading_zeros - 1) + exponent;
  return shape;
}

}  // namespace

// Only year-month-day in plain digits is read; a sign cannot appear, since '-' is the separator
// and PartValue rejects '+'. Range checking is left to EncodeDate.
std::optional<TDate> TextToDate(std::string_view text) {
  text = platform::Trim(text, platform::IsSpaceOrTab);
  // For "2024-3-5" first is 4 and second is 6, giving the parts "2024", "3" and "5".
  const size_t first = text.find('-');
  if (first == std::string_view::npos) return std::nullopt;
  const size_t second = text.find('-', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::optional<int64_t> year = PartValue(text.substr(0, first));
  const std::optional<int64_t> month = PartValue(text.substr(first + 1, second - first - 1));
  // A third "-" makes the day part fail as a number.
  const std::optional<int64_t> day = PartValue(text.substr(second + 1));
  if (!year || !month || !day) return std::nullopt;
  return EncodeDate(*year, *month, *day);
}

std::optional<TTime> TextToTime(std::string_view text) {
  enum class Half { kNone, kAm, kPm } half = Half::kNone;
  // AM is searched before PM, and the marker may sit anywhere: "10:30PM", "10:30 pm" and "PM
  // 10:30" all read as hour 22, minute 30 once the hole is cut out.
  size_t hole = FindIgnoringCase(text, 'A', 'M');
  if (hole != std::string_view::npos) {
    half = Half::kAm;
  } else {
    hole = FindIgnoringCase(text, 'P', 'M');
    if (hole != std::string_view::npos) half = Half::kPm;
  }
  // The marker is removed before trimming, so blanks left beside it at either end are trimmed as
  // well.
  const HoledText rest(text, hole);
  size_t begin = 0;
  size_t end = rest.size();
  while (begin < end && platform::IsSpaceOrTab(rest[begin])) ++begin;
  while (end > begin && platform::IsSpaceOrTab(rest[end - 1])) --end;

  // hours ":" minutes [":" seconds ["." milliseconds]]
  std::array<int64_t, 4> part{};
  // parts counts the separators seen and indexes the part being read; at most three separators are
  // accepted, so the index stays within the four-element array.
  int parts = 0;
  bool digits = false;
  for (size_t i = begin; i < end; ++i) {
    const char c = rest[i];
    if (IsDigit(c)) {
      part[parts] = std::min(part[parts] * 10 + (c - '0'), kPartCap);
      digits = true;
      continue;
    }
    // The first two separators must be ':' and the third '.', each after at least one digit:
    // "1:2:3.4" is accepted, "1.5" and "1::2" are not.
    const bool separator = (c == ':' && parts < 2) || (c == '.' && parts == 2);
    if (!separator || !digits) return std::nullopt;
    ++parts;
    digits = false;
  }
  // The text must end in a digit and hold at least hours and minutes, so "10" and "10:" fail;
  // parts not read stay zero.
  if (!digits || parts < 1) return std::nullopt;

  int64_t hour = part[0];
  // 12 AM becomes hour 0 and 1 PM becomes 13; 12 PM stays 12, and 13 PM gives 25.
  if (half == Half::kAm && hour == 12) hour = 0;
  if (half == Half::kPm && hour != 12) hour += 12;
  return EncodeTime(hour, part[1], part[2], part[3]);
}

std::optional<TTimestamp> TextToTimestamp(std::string_view text) {
  text = platform::Trim(text, platform::IsSpaceOrTab);
  // A space means a date followed by a time, split at the first space: "2024-03-05 10:30 PM" gives
  // "2024-03-05" and "10:30 PM". Tabs do not split.
  const size_t blank = text.find(' ');
  if (blank != std::string_view::npos) {
    const std::optional<TDate> date = TextToDate(text.substr(0, blank));
    const std::optional<TTime> time = TextToTime(text.substr(blank + 1));
    if (!date || !time) return std::nullopt;
    return TimestampOf(*date, *time);
  }
  // With no space, a ':' marks a time alone, placed on kDateTimeEpochDay; otherwise the text must
  // be a date, taken at time 0.
  if (text.find(':') != std::string_view::npos) {
    const std::optional<TTime> time = TextToTime(text);
    if (!time) return std::nullopt;
    return TimestampOf(kDateTimeEpochDay, *time);
  }
  const std::optional<TDate> date = TextToDate(text);
  if (!date) return std::nullopt;
  return TimestampOf(*date, 0);
}

std::optional<bool> TextToBoolean(std::string_view text) {
  text = platform::Trim(text, platform::IsSpaceOrTab);
  // Only the words TRUE and FALSE are accepted, in any letter case.
  if (platform::EqualsIgnoringAsciiCase(text, "TRUE")) return true;
  if (platform::EqualsIgnoringAsciiCase(text, "FALSE")) return false;
  return std::nullopt;
}

std::optional<int64_t> TextToInteger(std::string_view text, int64_t min, int64_t max) {
  text = platform::Trim(text, platform::IsSpaceOrTab);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Magnitudes above 2^63 are out of every range; stop growing there.
  constexpr uint64_t kLimit = uint64_t{1} << 63;
  uint64_t magnitude = 0;
  for (char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    // Checking against kLimit / 10 before multiplying keeps magnitude * 10 + 9 below 2^64, so the
    // unsigned arithmetic never wraps.
    if (magnitude > kLimit / 10) {
      magnitude = kLimit + 1;  // saturated: out of every range
    } else {
      magnitude = std::min(magnitude * 10 + static_cast<uint64_t>(c - '0'), kLimit + 1);
    }
  }
  // 2^63 is allowed only with a minus sign, as INT64_MIN: "-9223372036854775808" passes and
  // "9223372036854775808" fails.
  if (magnitude > kLimit || (!negative && magnitude == kLimit)) return std::nullopt;
  const int64_t value =
      negative ? static_cast<int64_t>(~magnitude + 1) : static_cast<int64_t>(magnitude);
  // Both bounds are inclusive.
  if (value < min || value > max) return std::nullopt;
  return value;
}

std::optional<double> TextToFloat(std::string_view text) {
  text = platform::Trim(text, platform::IsSpaceOrTab);
  // The shape check runs first: it rejects forms std::from_chars would take, such as "inf" or
  // "nan", and supplies the magnitude used below.
  const FloatShape shape = ShapeOfFloat(text);
  if (!shape.valid) return std::nullopt;
  const bool negative = !text.empty() && text.front() == '-';
  // The sign is removed and reapplied because std::from_chars does not accept a leading '+'.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  double value = 0;
  const std::from_chars_result result =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // A positive magnitude means overflow, as in "1e400" (magnitude 400); otherwise, as in
    // "1e-400" (magnitude -400), the value underflowed and becomes zero, keeping its sign.
    if (shape.magnitude > 0) return std::nullopt;  // too large for a double
    value = 0;                                     // too small: zero
  } else if (result.ec != std::errc{} || result.ptr != text.data() + text.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::optional<TValueText> DateToText(TDate date) {
  TValueText out;
  if (!AppendDate(out, date)) return std::nullopt;
  return out;
}

std::optional<TValueText> TimeToText(TTime time, TTimeTextForm form) {
  TValueText out;
  if (!AppendTime(out, time, form)) return std::nullopt;
  return out;
}

std::optional<TValueText> TimestampToText(TTimestamp timestamp, TTimeTextForm form) {
  const std::optional<TDate> date = DateOfTimestamp(timestamp);
  const std::optional<TTime> time = TimeOfTimestamp(timestamp);
  if (!date || !time) return std::nullopt;
  TValueText out;
  if (!AppendDate(out, *date)) return std::nullopt;
  Append(out, " ");
  AppendTime(out, *time, form);
  return out;
}

TValueText BooleanToText(bool value) {
  TValueText out;
  Append(out, value ? "True" : "False");
  return out;
}

TValueText IntegerToText(int64_t value) {
  TValueText out;
  AppendNumber(out, value);
  return out;
}

TValueText FloatToText(double value) {
  TValueText out;
  // Special values come first: NaN, the infinities and zero of either sign get fixed texts, so the
  // digit logic below never sees them.
  if (std::isnan(value)) {
    Append(out, "NAN");
    return out;
  }
  if (std::isinf(value)) {
    Append(out, value < 0 ? "-INF" : "INF");
    return out;
  }
  if (value == 0) {
    Append(out, "0");
    return out;
  }
  // "-d.ddddddddddddddde+ddd": the value correctly rounded to 15 significant digits.
  std::array<char, 32> text{};
  const std::to_chars_result result = std::to_chars(text.data(), text.data() + text.size(), value,
                                                    std::chars_format::scientific, 14);
  const char* p = text.data();
  if (*p == '-') {
    Append(out, "-");
    ++p;
  }
  std::array<char, 15> digits{};
  int count = 0;
  // Copies the digits before the 'e', dropping the point; precision 14 yields exactly 15 of them,
  // filling digits.
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits[count++] = *p;
  }
  int exponent = 0;
  // The exponent follows the 'e'; a '+' is skipped because std::from_chars for integers accepts
  // '-' but not '+'.
  std::from_chars(p[1] == '+' ? p + 2 : p + 1, result.ptr, exponent);
  while (count > 1 && digits[count - 1] == '0') --count;

  // Very large or small exponents use E notation, trailing zeros already stripped: 1.5e20 gives
  // "1.5E20" and 1e-7 gives "1E-7".
  if (exponent < -5 || exponent >= 15) {
    Append(out, {digits.data(), 1});
    if (count > 1) {
      Append(out, ".");
      Append(out, {digits.data() + 1, static_cast<size_t>(count - 1)});
    }
    Append(out, "E");
    AppendNumber(out, exponent);
    return out;
  }
  // Exponents from -5 to -1 are written out: 0.00125 (exponent -3) gives "0." plus two zeros plus
  // "125".
  if (exponent < 0) {
    Append(out, "0.");
    for (int i = 0; i < -exponent - 1; ++i) Append(out, "0");
    Append(out, {digits.data(), static_cast<size_t>(count)});
    return out;
  }
  // Digits up to place zero go before the point, padded with zeros past the significant ones: 1200
  // (digits "12", exponent 3) gives "1200", and 3.25 gives "3" then ".25".
  const int whole = exponent + 1;
  for (int i = 0; i < whole; ++i) Append(out, {i < count ? &digits[i] : "0", 1});
  if (count > whole) {
    Append(out, ".");
    Append(out, {digits.data() + whole, static_cast<size_t>(count - whole)});
  }
  return out;
}

std::optional<TValueText> BcdValueToText(const TBcd& value) {
  TValueText out;
  const std::optional<size_t> length = BcdToText(value, out.chars.data());
  if (!length) return std::nullopt;
  // BcdToText writes into chars directly; the length it returns is narrowed to the uint8_t length
  // field.
  out.length = static_cast<uint8_t>(*length);
  return out;
}

}  // namespace veltra
