/*
 * Turns one field's stored value into its delimited-text form and back, choosing the form by the
 * field's stored type. Append handles BLOB, Float, Date, Time and Timestamp itself and hands the
 * other types to the engine's text conversion, quoting strings and bytes and putting the decimal
 * character into numbers. Read mirrors it: strings and bytes are checked against the stored size
 * before converting, numbers get their point back, and dates and times go through the two format
 * objects using the year given at construction. The object holds only the options' decimal
 * character, the two formats and that year.
 */
#include "tables/maintenance/delimited_values.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>

#include "core/value_conversion.h"
#include "core/value_text.h"
#include "platform/ascii_text.h"
#include "tables/maintenance/delimited_text.h"
#include "tables/maintenance/record_copy.h"

namespace veltra {

namespace {

// Wraps text in double quotes and doubles each quote inside, so a"b is written as "a""b".
void AppendQuoted(std::string_view text, std::string& out) {
  out += '"';
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// Appends `text` with its '.' written as `decimal`.
void AppendWithDecimal(std::string_view text, char decimal, std::string& out) {
  for (const char c : text) out += c == '.' ? decimal : c;
}

// The shortest text that reads back to the same double; the engine's text for NaN and the
// infinities, which have none.
void AppendFloat(double value, char decimal, std::string& out) {
  // Non-finite values take the engine's text, and no decimal replacement is applied to it.
  if (!std::isfinite(value)) {
    out += FloatToText(value).View();
    return;
  }
  // 32 characters exceed the longest shortest-form double text (24, as in
  // -2.2250738585072014e-308), so to_chars succeeds and result.ptr marks the end.
  std::array<char, 32> text{};
  const std::to_chars_result result = std::to_chars(text.data(), text.data() + text.size(), value);
  AppendWithDecimal(std::string_view(text.data(), result.ptr - text.data()), decimal, out);
}

}  // namespace

TDelimitedValues::TDelimitedValues(const TDelimitedTextOptions& options, int32_t current_year)
    : decimal_(options.decimal_separator),
      date_(options.date_format),
      time_(options.time_format),
      current_year_(current_year) {}

bool TDelimitedValues::Append(const TFieldDefinition& field, std::span<const uint8_t> value,
                              std::string& out) const {
  const TValueDesc desc = StoredValueDesc(field);
  switch (desc.type) {
    // A BLOB writes nothing, the same as a NULL, and true lets the export go on.
    case TDataType::dtBlob:
      return true;
    case TDataType::dtFloat:
      AppendFloat(LoadFloat(value.data()), decimal_, out);
      return true;
    case TDataType::dtDate: {
      const TDate date = LoadDate(value.data());
      // A stored date that is not valid has no text; false makes the export raise its error for
      // this field.
      if (!IsValidDate(date)) return false;
      date_.Append(DecodeDate(date), {}, out);
      return true;
    }
    case TDataType::dtTime: {
      const std::optional<TTimeParts> time = DecodeTime(LoadTime(value.data()));
      if (!time) return false;
      time_.Append({}, *time, out);
      return true;
    }
    case TDataType::dtTimestamp: {
      const TTimestamp timestamp = LoadTimestamp(value.data());
      const std::optional<TDate> date = DateOfTimestamp(timestamp);
      const std::optional<TTime> time = TimeOfTimestamp(timestamp);
      // A timestamp whose date or time part cannot be derived, or whose date is invalid, has no
      // text.
      if (!date || !IsValidDate(*date) || !time) return false;
      date_.Append(DecodeDate(*date), {}, out);
      // A single blank separates the parts, and Read splits at the first blank.
      out += ' ';
      time_.Append({}, *DecodeTime(*time), out);
      return true;
    }
    default:
      break;
  }
  const std::optional<std::string> text = ValueToText(desc, value.data());
  if (!text) return false;
  // Strings and byte types are quoted so that a delimiter inside them stays within one value.
  // BLOB, Float and the date and time types returned above, so BCD, Boolean and the integers fall
  // through to the decimal replacement instead.
  if (desc.type == TDataType::dtString || IsByteType(desc.type)) {
    AppendQuoted(*text, out);
  } else {
    AppendWithDecimal(*text, decimal_, out);
  }
  return true;
}

bool TDelimitedValues::Read(const TFieldDefinition& field, std::string_view text,
                            std::span<uint8_t> value) const {
  const TValueDesc desc = StoredValueDesc(field);
  switch (desc.type) {
    case TDataType::dtString: {
      std::string_view kept = text;
      // Only variable strings drop trailing blanks before the size check. For an all-blank text,
      // find_last_not_of gives npos, and npos + 1 wraps to 0, which leaves the empty text.
      if (desc.sub_type != TDataSubType::dsFixed) {
        kept = kept.substr(0, kept.find_last_not_of(' ') + 1);
      }
      // One stored byte must remain beyond the text, so a field of stored size 10 takes at most 9
      // characters. Longer text is refused, never cut.
      if (kept.size() >= field.stored_size) return false;
      return TextToValue(kept, desc, value.data());
    }
    case TDataType::dtBytes:
    case TDataType::dtVarBytes:
      // Bytes may fill the whole stored size, unlike strings.
      if (text.size() > field.stored_size) return false;
      return TextToValue(text, desc, value.data());
    case TDataType::dtFloat:
    case TDataType::dtBcd: {
      std::string number(text);
      // The file's decimal character goes back to '.', which TextToValue reads: with ',' the text
      // 2,75 reads as 2.75.
      std::replace(number.begin(), number.end(), decimal_, '.');
      return TextToValue(number, desc, value.data());
    }
    case TDataType::dtDate: {
      // Two-digit years are completed with the year given at construction.
      const std::optional<TDate> date = date_.ReadDate(text, current_year_);
      if (!date) return false;
      StoreDate(value.data(), *date);
      return true;
    }
    case TDataType::dtTime: {
      const std::optional<TTime> time = time_.ReadTime(text);
      if (!time) return false;
      StoreTime(value.data(), *time);
      return true;
    }
    case TDataType::dtTimestamp: {
      // Outer white space is trimmed first so that the first blank found is the one between date
      // and time. The time part keeps any later blanks, such as the one before the am/pm letters
      // in the default time format.
      const std::string_view trimmed = platform::Trim(text, platform::IsSpace);
      const size_t blank = trimmed.find(' ');
      if (blank == std::string_view::npos) return false;
      const std::optional<TDate> date = date_.ReadDate(trimmed.substr(0, blank), current_year_);
      const std::optional<TTime> time = time_.ReadTime(trimmed.substr(blank + 1));
      if (!date || !time) return false;
      StoreTimestamp(value.data(), TimestampOf(*date, *time));
      return true;
    }
    // BLOB and unknown types never read; the importer sets BLOB columns to NULL without calling
    // here.
    case TDataType::dtBlob:
    case TDataType::dtUnknown:
      return false;
    default:
      return TextToValue(text, desc, value.data());
  }
}

}  // namespace veltra
