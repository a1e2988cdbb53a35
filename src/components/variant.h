// TVariant: the value an application hands a parameter or gets from one, and the result a custom
// function's handler gives back. It is one of a fixed set of kinds: unassigned (nothing was ever
// given), null (a value that is known to be missing), the integer widths, single and double,
// currency (a fixed-point number with four decimals), a date-time, Boolean, an 8-bit string, a
// wide string and a byte array. Unassigned and null are different kinds.
//
// A date-time counts days since 30 December 1899 with the time of day as the fraction (the form
// core/date_time.h converts to and from timestamps). A wide string holds UTF-16 units; where the
// engine needs 8-bit text it is taken character by character in ISO-8859-1, a character without
// a byte there becoming '?'.
//
// A value type; used by one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace veltra {

// The kinds, in the order of TVariant's alternatives.
enum class TVariantKind : uint8_t {
  vkUnassigned,
  vkNull,
  vkSmallInt,  // signed 16-bit
  vkByte,      // unsigned 8-bit
  vkShortInt,  // signed 8-bit
  vkInteger,   // signed 32-bit
  vkWord,      // unsigned 16-bit
  vkLongWord,  // unsigned 32-bit
  vkInt64,
  vkSingle,
  vkDouble,
  vkCurrency,
  vkDate,
  vkBoolean,
  vkString,      // 8-bit text
  vkWideString,  // UTF-16 text
  vkBytes,
};

struct TNullValue {
  bool operator==(const TNullValue&) const = default;
};

// A currency value: the amount times 10,000.
struct TCurrency {
  int64_t Scaled = 0;
  bool operator==(const TCurrency&) const = default;
};

// A date-time: days since 30 December 1899, the time of day as the fraction.
struct TDateTimeValue {
  double Days = 0;
  bool operator==(const TDateTimeValue&) const = default;
};

class TVariant {
 public:
  using TStorage =
      std::variant<std::monostate, TNullValue, int16_t, uint8_t, int8_t, int32_t, uint16_t,
                   uint32_t, int64_t, float, double, TCurrency, TDateTimeValue, bool, std::string,
                   std::u16string, std::vector<uint8_t>>;

  TVariant() = default;  // unassigned
  TVariant(TNullValue value) : value_(value) {}
  TVariant(int16_t value) : value_(value) {}
  TVariant(uint8_t value) : value_(value) {}
  TVariant(int8_t value) : value_(value) {}
  TVariant(int32_t value) : value_(value) {}
  TVariant(uint16_t value) : value_(value) {}
  TVariant(uint32_t value) : value_(value) {}
  TVariant(int64_t value) : value_(value) {}
  TVariant(float value) : value_(value) {}
  TVariant(double value) : value_(value) {}
  TVariant(TCurrency value) : value_(value) {}
  TVariant(TDateTimeValue value) : value_(value) {}
  TVariant(bool value) : value_(value) {}
  TVariant(std::string value) : value_(std::move(value)) {}
  TVariant(std::string_view value) : value_(std::string(value)) {}
  TVariant(const char* value) : value_(std::string(value)) {}
  TVariant(std::u16string value) : value_(std::move(value)) {}
  TVariant(std::vector<uint8_t> value) : value_(std::move(value)) {}

  static TVariant Null() { return TVariant(TNullValue{}); }

  TVariantKind Kind() const { return static_cast<TVariantKind>(value_.index()); }
  bool IsUnassigned() const { return Kind() == TVariantKind::vkUnassigned; }
  // True for null and for unassigned: no value to pass on.
  bool IsEmpty() const { return Kind() <= TVariantKind::vkNull; }

  // The value when it is of kind T, else null.
  template <typename T>
  const T* Get() const {
    return std::get_if<T>(&value_);
  }

  // Same kind and same value.
  bool operator==(const TVariant&) const = default;

 private:
  TStorage value_;
};

// The 8-bit text of a wide string: each character as its ISO-8859-1 byte, '?' where it has none.
std::string NarrowText(std::u16string_view text);
// The wide string of an 8-bit text read as ISO-8859-1.
std::u16string WideText(std::string_view text);

}  // namespace veltra
