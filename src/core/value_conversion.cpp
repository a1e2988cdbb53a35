// Conversion dispatches on the target first (byte-like and text targets take any source), then
// on the source (texts and bytes go to any fixed type), then on the pair. Numbers pass through
// one of three exact carriers: a 64-bit integer, a double or a decimal number.
#include "core/value_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/bcd.h"
#include "core/date_time.h"
#include "core/value_text.h"
#include "platform/ascii_text.h"

namespace veltra {

namespace {

// These are the types that StoreNumber range-checks and stores through StoreIntegerAs; dtBoolean
// is handled separately.
bool IsIntegerType(TDataType type) {
  return type == TDataType::dtSmallInt || type == TDataType::dtInteger ||
         type == TDataType::dtWord || type == TDataType::dtLargeInt;
}

// The range of an integer type.
struct IntegerRange {
  int64_t min;
  int64_t max;
};

// A type other than SmallInt, Integer or Word gets the full int64 range, which is the LargeInt
// range. dtWord runs from 0 to 65535.
IntegerRange RangeOf(TDataType type) {
  switch (type) {
    case TDataType::dtSmallInt:
      return {std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()};
    case TDataType::dtInteger:
      return {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
    case TDataType::dtWord:
      return {0, std::numeric_limits<uint16_t>::max()};
    default:
      return {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()};
  }
}

// A string's characters: up to its first zero byte or its width.
std::string_view TextOf(const uint8_t* bytes, uint32_t width) {
  // A zero width yields an empty text without reading any bytes.
  if (width == 0) return {};
  const char* chars = reinterpret_cast<const char*>(bytes);
  const void* zero = std::memchr(chars, 0, width);
  // With no zero byte the whole width is the text, so a string that fills its field exactly has no
  // terminator: width 4 over "abcd" gives "abcd".
  const size_t length = zero ? static_cast<size_t>(static_cast<const char*>(zero) - chars) : width;
  return {chars, length};
}

// Copies as many bytes as fit; the rest of the target stays zero.
void CopyBytes(const uint8_t* source, uint32_t source_width, uint8_t* target,
               uint32_t target_width) {
  // Extra source bytes are dropped. A shorter source leaves the target's tail as it was, which
  // ConvertValue has zeroed beforehand.
  const uint32_t count = std::min(source_width, target_width);
  if (count != 0) std::memcpy(target, source, count);
}

// A text into a string target: cut to width - 1 characters and ended by a zero byte.
bool StoreString(std::string_view text, uint8_t* target, uint32_t width) {
  // A zero-width target cannot hold even the terminator, so the conversion fails.
  if (width == 0) return false;
  // No zero byte is written here: the terminator relies on ConvertValue having zeroed the target.
  // With width 5, "hello" is stored as "hell".
  const size_t count = std::min<size_t>(text.size(), width - 1);
  if (count != 0) std::memcpy(target, text.data(), count);
  return true;
}

// The narrowing casts rely on the caller having checked the value against RangeOf(type).
void StoreIntegerAs(TDataType type, int64_t value, uint8_t* target) {
  switch (type) {
    case TDataType::dtSmallInt:
      StoreSmallInt(target, static_cast<int16_t>(value));
      break;
    case TDataType::dtInteger:
      StoreInteger(target, static_cast<int32_t>(value));
      break;
    case TDataType::dtWord:
      StoreWord(target, static_cast<uint16_t>(value));
      break;
    default:
      StoreLargeInt(target, value);
      break;
  }
}

// A number in one of its exact carriers.
struct Number {
  // Only the member that kind selects is meaningful; the others keep their defaults.
  enum class Kind { kInteger, kFloat, kBcd } kind = Kind::kInteger;
  int64_t integer = 0;
  double real = 0;
  TBcd bcd;
};

// A boolean enters as the integer 0 or 1. A BCD that fails IsValidBcd, or any non-numeric type,
// gives nullopt.
std::optional<Number> NumberOf(TDataType type, const uint8_t* bytes) {
  Number number;
  switch (type) {
    case TDataType::dtSmallInt:
      number.integer = LoadSmallInt(bytes);
      return number;
    case TDataType::dtInteger:
      number.integer = LoadInteger(bytes);
      return number;
    case TDataType::dtWord:
      number.integer = LoadWord(bytes);
      return number;
    case TDataType::dtLargeInt:
      number.integer = LoadLargeInt(bytes);
      return number;
    case TDataType::dtBoolean:
      number.integer = LoadBoolean(bytes) ? 1 : 0;
      return number;
    case TDataType::dtFloat:
      number.kind = Number::Kind::kFloat;
      number.real = LoadFloat(bytes);
      return number;
    case TDataType::dtBcd:
      number.kind = Number::Kind::kBcd;
      number.bcd = LoadBcd(bytes);
      if (!IsValidBcd(number.bcd)) return std::nullopt;
      return number;
    default:
      return std::nullopt;
  }
}

// A double truncated toward zero, when it lies in the range.
std::optional<int64_t> TruncatedInRange(double value, IntegerRange range) {
  // NaN has no integer value; infinities are caught by the bound check below.
  if (std::isnan(value)) return std::nullopt;
  const double whole = std::trunc(value);
  // 2^63 is exact as a double; every int64 bound below it converts exactly or rounds outward.
  if (whole < -9223372036854775808.0 || whole >= 9223372036854775808.0) return std::nullopt;
  const auto integer = static_cast<int64_t>(whole);
  // Checked again so that a float inside the int64 range but outside a narrower type fails:
  // 40000.7 truncates to 40000, which exceeds dtSmallInt's 32767.
  if (integer < range.min || integer > range.max) return std::nullopt;
  return integer;
}

// Dispatches on the target type first, then on the number's carrier. It returns false when the
// value does not fit the target or the target type has no branch here.
bool StoreNumber(const Number& number, const TValueDesc& target, uint8_t* bytes) {
  const TDataType type = target.type;
  if (type == TDataType::dtBoolean) {
    bool truth = false;
    switch (number.kind) {
      case Number::Kind::kInteger:
        truth = number.integer != 0;
        break;
      case Number::Kind::kFloat:
        truth = number.real != 0 || std::isnan(number.real);
        break;
      case Number::Kind::kBcd:
        truth = !IsBcdZero(number.bcd);
        break;
    }
    StoreBoolean(bytes, truth);
    return true;
  }
  if (IsIntegerType(type)) {
    const IntegerRange range = RangeOf(type);
    std::optional<int64_t> value;
    switch (number.kind) {
      case Number::Kind::kInteger:
        value = number.integer;
        break;
      case Number::Kind::kFloat:
        // The fraction is dropped toward zero: 3.9 stores 3 and -3.9 stores -3.
        value = TruncatedInRange(number.real, range);
        break;
      case Number::Kind::kBcd:
        value = BcdToInt64(number.bcd);
        break;
    }
    // This range check also covers integer and BCD sources: the integer 70000 into dtSmallInt
    // fails rather than wrapping.
    if (!value || *value < range.min || *value > range.max) return false;
    StoreIntegerAs(type, *value, bytes);
    return true;
  }
  if (type == TDataType::dtFloat) {
    double value = 0;
    switch (number.kind) {
      case Number::Kind::kInteger:
        value = static_cast<double>(number.integer);
        break;
      case Number::Kind::kFloat:
        value = number.real;
        break;
      case Number::Kind::kBcd:
        // When BcdToDouble yields nothing, 0 is stored and the conversion still reports success.
        value = BcdToDouble(number.bcd).value_or(0);
        break;
    }
    StoreFloat(bytes, value);
    return true;
  }
  if (type == TDataType::dtBcd) {
    std::optional<TBcd> value;
    switch (number.kind) {
      case Number::Kind::kInteger:
        // The target's scale is applied to every carrier; a BCD source is rescaled rather than
        // copied.
        value = BcdFromInt64(number.integer, target.scale);
        break;
      case Number::Kind::kFloat:
        value = BcdFromDouble(number.real, target.scale);
        break;
      case Number::Kind::kBcd:
        value = BcdRescale(number.bcd, target.scale);
        break;
    }
    if (!value) return false;
    StoreBcd(bytes, *value);
    return true;
  }
  return false;
}

// Boolean counts as a number, so it converts to and from the numeric types as 0 or 1.
bool IsNumberLike(TDataType type) { return IsNumericType(type) || type == TDataType::dtBoolean; }

// The text of a fixed-size value; nullopt for a value without one.
std::optional<TValueText> FixedValueText(TDataType type, const uint8_t* bytes) {
  // Types without a case here, such as dtString and dtBlob, give nullopt.
  switch (type) {
    case TDataType::dtDate:
      return DateToText(LoadDate(bytes));
    case TDataType::dtTime:
      return TimeToText(LoadTime(bytes));
    case TDataType::dtTimestamp:
      return TimestampToText(LoadTimestamp(bytes));
    case TDataType::dtBoolean:
      return BooleanToText(LoadBoolean(bytes));
    case TDataType::dtSmallInt:
      return IntegerToText(LoadSmallInt(bytes));
    case TDataType::dtInteger:
      return IntegerToText(LoadInteger(bytes));
    case TDataType::dtWord:
      return IntegerToText(LoadWord(bytes));
    case TDataType::dtLargeInt:
      return IntegerToText(LoadLargeInt(bytes));
    case TDataType::dtFloat:
      return FloatToText(LoadFloat(bytes));
    case TDataType::dtBcd:
      return BcdValueToText(LoadBcd(bytes));
    default:
      return std::nullopt;
  }
}

// A text read as a fixed-size type.
bool StoreText(std::string_view text, const TValueDesc& target, uint8_t* bytes) {
  const TDataType type = target.type;
  switch (type) {
    case TDataType::dtDate: {
      const std::optional<TDate> value = TextToDate(text);
      if (!value) return false;
      StoreDate(bytes, *value);
      return true;
    }
    case TDataType::dtTime: {
      const std::optional<TTime> value = TextToTime(text);
      if (!value) return false;
      StoreTime(bytes, *value);
      return true;
    }
    case TDataType::dtTimestamp: {
      const std::optional<TTimestamp> value = TextToTimestamp(text);
      if (!value) return false;
      StoreTimestamp(bytes, *value);
      return true;
    }
    case TDataType::dtBoolean: {
      const std::optional<bool> value = TextToBoolean(text);
      if (!value) return false;
      StoreBoolean(bytes, *value);
      return true;
    }
    case TDataType::dtSmallInt:
    case TDataType::dtInteger:
    case TDataType::dtWord:
    case TDataType::dtLargeInt: {
      const IntegerRange range = RangeOf(type);
      // TextToInteger is given the target type's range, so the value that StoreIntegerAs narrows
      // is one the parser accepted for that range.
      const std::optional<int64_t> value = TextToInteger(text, range.min, range.max);
      if (!value) return false;
      StoreIntegerAs(type, *value, bytes);
      return true;
    }
    case TDataType::dtFloat: {
      const std::optional<double> value = TextToFloat(text);
      if (!value) return false;
      StoreFloat(bytes, *value);
      return true;
    }
    case TDataType::dtBcd: {
      const std::optional<TBcd> value = TextToBcd(text, target.scale);
      if (!value) return false;
      StoreBcd(bytes, *value);
      return true;
    }
    default:
      return false;
  }
}

// Date, time and timestamp among themselves.
bool ConvertTemporal(TDataType source, const uint8_t* source_bytes, TDataType target,
                     uint8_t* target_bytes) {
  // A date becomes a timestamp at time 0 of that day.
  if (source == TDataType::dtDate && target == TDataType::dtTimestamp) {
    StoreTimestamp(target_bytes, TimestampOf(LoadDate(source_bytes), 0));
    return true;
  }
  if (source == TDataType::dtTime && target == TDataType::dtTimestamp) {
    const TTime time = LoadTime(source_bytes);
    if (!IsValidTime(time)) return false;
    // A time alone is placed on kDateTimeEpochDay; a stored time that is not valid fails instead.
    StoreTimestamp(target_bytes, TimestampOf(kDateTimeEpochDay, time));
    return true;
  }
  if (source == TDataType::dtTimestamp && target == TDataType::dtDate) {
    // Extracting a part of a timestamp can fail, and then nothing is stored.
    const std::optional<TDate> date = DateOfTimestamp(LoadTimestamp(source_bytes));
    if (!date) return false;
    StoreDate(target_bytes, *date);
    return true;
  }
  if (source == TDataType::dtTimestamp && target == TDataType::dtTime) {
    const std::optional<TTime> time = TimeOfTimestamp(LoadTimestamp(source_bytes));
    if (!time) return false;
    StoreTime(target_bytes, *time);
    return true;
  }
  // Any other pair, such as date to time, does not convert.
  return false;
}

bool Convert(const TValueDesc& source, const uint8_t* source_bytes, const TValueDesc& target,
             uint8_t* target_bytes) {
  // Widths come from ValueWidth: the declared size for sized types and BLOBs, and the type's
  // stored size otherwise.
  const uint32_t source_width = ValueWidth(source);
  const uint32_t target_width = ValueWidth(target);
  const TDataType from = source.type;
  const TDataType to = target.type;
  // dtUnknown on either side never converts.
  if (from == TDataType::dtUnknown || to == TDataType::dtUnknown) return false;

  const bool source_is_text = from == TDataType::dtString;
  const bool source_is_raw = IsByteType(from) || from == TDataType::dtBlob;

  // Byte and BLOB targets take every source. A string goes in by its characters up to its zero
  // byte, and other sources as copied bytes. The exception is a fixed-type value going into a
  // BLOB, which is stored as its text.
  if (IsByteType(to) || to == TDataType::dtBlob) {
    if (source_is_text) {
      const std::string_view text = TextOf(source_bytes, source_width);
      CopyBytes(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()),
                target_bytes, target_width);
      return true;
    }
    if (source_is_raw || IsByteType(to)) {
      CopyBytes(source_bytes, source_width, target_bytes, target_width);
      return true;
    }
    // A typed value becomes a BLOB as its text.
    const std::optional<TValueText> text = FixedValueText(from, source_bytes);
    if (!text) return false;
    CopyBytes(reinterpret_cast<const uint8_t*>(text->chars.data()), text->length, target_bytes,
              target_width);
    return true;
  }
  // String targets take any source as well; a source type that has no text fails.
  if (to == TDataType::dtString) {
    if (source_is_text || source_is_raw) {
      return StoreString(TextOf(source_bytes, source_width), target_bytes, target_width);
    }
    const std::optional<TValueText> text = FixedValueText(from, source_bytes);
    return text && StoreString(text->View(), target_bytes, target_width);
  }
  // From here on the target is a fixed type. A text source is parsed, a byte source copies its
  // bytes unchanged, and a BLOB source cannot be converted.
  if (source_is_text) return StoreText(TextOf(source_bytes, source_width), target, target_bytes);
  if (IsByteType(from)) {
    CopyBytes(source_bytes, source_width, target_bytes, target_width);
    return true;
  }
  if (from == TDataType::dtBlob) return false;

  // For the same type, booleans are stored again, BCDs of a different scale are rescaled, and
  // everything else is copied byte for byte.
  if (from == to) {
    if (to == TDataType::dtBoolean) {
      StoreBoolean(target_bytes, LoadBoolean(source_bytes));
      return true;
    }
    if (to == TDataType::dtBcd && source.scale != target.scale) {
      const std::optional<TBcd> value = BcdRescale(LoadBcd(source_bytes), target.scale);
      if (!value) return false;
      StoreBcd(target_bytes, *value);
      return true;
    }
    if (target_width != 0) std::memcpy(target_bytes, source_bytes, target_width);
    return true;
  }
  // Numeric and boolean pairs go through a Number carrier; a source that NumberOf refuses makes
  // the conversion fail.
  if (IsNumberLike(from) && IsNumberLike(to)) {
    const std::optional<Number> number = NumberOf(from, source_bytes);
    return number && StoreNumber(*number, target, target_bytes);
  }
  // What remains are temporal pairs and pairs that do not convert at all.
  return ConvertTemporal(from, source_bytes, to, target_bytes);
}

}  // namespace

uint32_t ValueWidth(const TValueDesc& desc) {
  // For other types the declared size is ignored, and StoredSizeOf with a size of 0 gives their
  // fixed width.
  if (HasDeclaredSize(desc.type) || desc.type == TDataType::dtBlob) return desc.size;
  return StoredSizeOf(desc.type, desc.sub_type, 0);
}

bool ConvertValue(const TValueDesc& source, const uint8_t* source_bytes, const TValueDesc& target,
                  uint8_t* target_bytes) {
  const uint32_t target_width = ValueWidth(target);
  // The target is zeroed before converting because several paths write fewer bytes than its width
  // and rely on zeros after them, such as the string terminator.
  if (target_width != 0) std::memset(target_bytes, 0, target_width);
  if (Convert(source, source_bytes, target, target_bytes)) return true;
  // A failed conversion may have written part of the target; zeroing it again leaves no partial
  // value behind.
  if (target_width != 0) std::memset(target_bytes, 0, target_width);
  return false;
}

bool TextToValue(std::string_view text, const TValueDesc& target, uint8_t* target_bytes) {
  // The text is described as a string of its exact size, so TextOf reads it without needing a
  // terminator.
  const TValueDesc source{.type = TDataType::dtString, .size = static_cast<uint32_t>(text.size())};
  return ConvertValue(source, reinterpret_cast<const uint8_t*>(text.data()), target, target_bytes);
}

bool TextConvertsTo(std::string_view text, TDataType type, uint8_t scale) {
  // Sized types and BLOBs accept any text, so their check passes without converting.
  if (HasDeclaredSize(type) || type == TDataType::dtBlob) return true;
  // The conversion writes into scratch space of kMaxStoredSize bytes only to see whether it
  // succeeds.
  uint8_t scratch[kMaxStoredSize] = {};
  const TValueDesc target{.type = type, .scale = scale};
  return TextToValue(text, target, scratch);
}

bool IsValidFieldValueText(std::string_view text, TDataType type, uint8_t scale) {
  // An empty text is accepted for every type.
  if (text.empty()) return true;
  auto is_word = [&](std::string_view word) {
    return platform::EqualsIgnoringAsciiCase(text, word);
  };
  switch (type) {
    case TDataType::dtDate:
      // Keyword matches ignore ASCII case, so "current_date" passes.
      return is_word("CURRENT_DATE") || TextToDate(text).has_value();
    case TDataType::dtTime:
      return is_word("CURRENT_TIME") || TextToTime(text).has_value();
    // A timestamp also accepts the date keyword and the time keyword.
    case TDataType::dtTimestamp:
      return is_word("CURRENT_TIMESTAMP") || is_word("CURRENT_DATE") || is_word("CURRENT_TIME") ||
             TextToTimestamp(text).has_value();
    // BLOB and unknown types accept no non-empty text.
    case TDataType::dtBlob:
      return false;
    case TDataType::dtUnknown:
      return false;
    default:
      return TextConvertsTo(text, type, scale);
  }
}

std::optional<std::string> ValueToText(const TValueDesc& source, const uint8_t* source_bytes) {
  const uint32_t width = ValueWidth(source);
  // String, byte and BLOB sources are read up to their first zero byte or their width. Other types
  // use their formatted text, and give nullopt when they have none.
  if (source.type == TDataType::dtString || IsByteType(source.type) ||
      source.type == TDataType::dtBlob) {
    return std::string(TextOf(source_bytes, width));
  }
  const std::optional<TValueText> text = FixedValueText(source.type, source_bytes);
  if (!text) return std::nullopt;
  return text->ToString();
}

std::string ConvertErrorText(TDataType target, std::string_view text) {
  std::string_view what = "value";
  switch (target) {
    case TDataType::dtDate:
      what = "date";
      break;
    case TDataType::dtTime:
      what = "time";
      break;
    case TDataType::dtTimestamp:
      what = "date and time";
      break;
    case TDataType::dtBoolean:
      what = "boolean";
      break;
    case TDataType::dtSmallInt:
    case TDataType::dtInteger:
    case TDataType::dtWord:
    case TDataType::dtLargeInt:
      what = "integer value";
      break;
    case TDataType::dtFloat:
      what = "floating point value";
      break;
    case TDataType::dtBcd:
      what = "BCD value";
      break;
    default:
      break;
  }
  std::string message;
  // The 20 extra bytes cover the message's fixed characters, 19 of them: the two quotes and " is
  // not a valid ".
  message.reserve(text.size() + what.size() + 20);
  // For example, dtInteger with "12x" gives "'12x' is not a valid integer value".
  message.append("'").append(text).append("' is not a valid ").append(what);
  return message;
}

// Runs the same conversion, but a failure throws EConvertError with ConvertErrorText's message and
// leaves the target zeroed.
void TextToValueOrRaise(std::string_view text, const TValueDesc& target, uint8_t* target_bytes) {
  if (!TextToValue(text, target, target_bytes)) {
    throw EConvertError(ConvertErrorText(target.type, text));
  }
}

}  // namespace veltra
