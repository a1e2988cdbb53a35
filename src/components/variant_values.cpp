// Variants as engine values and back.
#include "components/variant_values.h"

#include <algorithm>
#include <limits>
#include <type_traits>

#include "core/bcd.h"
#include "core/date_time.h"

namespace veltra {

namespace {

// The buffer is StoredSizeOf(type) zero bytes, so a store function only has to write its own bytes
// into it.
TEngineValue FixedValue(TDataType type, uint8_t scale = 0) {
  TEngineValue value;
  value.Desc = {.type = type, .scale = scale};
  value.Bytes.assign(StoredSizeOf(type, TDataSubType::dsNone, 0), 0);
  return value;
}

// Text longer than kMaxStringSize becomes a memo BLOB whose Desc.size is the plain length, with no
// terminator.
TEngineValue TextValue(std::string_view text) {
  TEngineValue value;
  if (text.size() > kMaxStringSize) {
    value.Desc = {.type = TDataType::dtBlob,
                  .sub_type = TDataSubType::dsMemo,
                  .size = static_cast<uint32_t>(text.size())};
    value.Bytes.assign(text.begin(), text.end());
    return value;
  }
  // A string's size counts its zero byte. For example, "abc" gives Desc.size 4 and the bytes 'a',
  // 'b', 'c', 0.
  value.Desc = {.type = TDataType::dtString, .size = static_cast<uint32_t>(text.size() + 1)};
  value.Bytes.assign(text.begin(), text.end());
  value.Bytes.push_back(0);
  return value;
}

TEngineValue BytesValue(const std::vector<uint8_t>& bytes) {
  TEngineValue value;
  // An empty array does not fit either, so it becomes a BLOB of size 0.
  const bool fits = !bytes.empty() && bytes.size() <= kMaxStringSize;
  value.Desc = {.type = fits ? TDataType::dtVarBytes : TDataType::dtBlob,
                .size = static_cast<uint32_t>(bytes.size())};
  value.Bytes = bytes;
  return value;
}

// Writes `number` with `store` into a zeroed fixed-size value of `type`.
template <typename Store, typename T>
TEngineValue Fixed(TDataType type, Store store, T number) {
  TEngineValue value = FixedValue(type);
  store(value.Bytes.data(), number);
  return value;
}

}  // namespace

std::optional<TEngineValue> EngineValueOf(const TVariant& variant) {
  switch (variant.Kind()) {
    case TVariantKind::vkUnassigned:
    case TVariantKind::vkNull:
      return std::nullopt;
    case TVariantKind::vkSmallInt:
      return Fixed(TDataType::dtSmallInt, StoreSmallInt, *variant.Get<int16_t>());
    case TVariantKind::vkByte:
      // Both 8-bit kinds widen to int16_t without loss, so they share the SmallInt form.
      return Fixed(TDataType::dtSmallInt, StoreSmallInt, int16_t{*variant.Get<uint8_t>()});
    case TVariantKind::vkShortInt:
      return Fixed(TDataType::dtSmallInt, StoreSmallInt, int16_t{*variant.Get<int8_t>()});
    case TVariantKind::vkInteger:
      return Fixed(TDataType::dtInteger, StoreInteger, *variant.Get<int32_t>());
    case TVariantKind::vkWord:
      return Fixed(TDataType::dtWord, StoreWord, *variant.Get<uint16_t>());
    case TVariantKind::vkLongWord:
      // An unsigned 32-bit value can exceed int32_t, so it widens to int64_t and is stored as
      // LargeInt. For example, 4,000,000,000 stays exact.
      return Fixed(TDataType::dtLargeInt, StoreLargeInt, int64_t{*variant.Get<uint32_t>()});
    case TVariantKind::vkInt64:
      return Fixed(TDataType::dtLargeInt, StoreLargeInt, *variant.Get<int64_t>());
    case TVariantKind::vkSingle:
      // Single widens to double, so it reads back as vkDouble, not vkSingle.
      return Fixed(TDataType::dtFloat, StoreFloat, double{*variant.Get<float>()});
    case TVariantKind::vkDouble:
      return Fixed(TDataType::dtFloat, StoreFloat, *variant.Get<double>());
    case TVariantKind::vkCurrency: {
      TEngineValue value = FixedValue(TDataType::dtBcd, kBcdFixedScale);
      // The scaled integer goes to BCD at kBcdFixedScale, so Scaled 12345 stands for 1.2345.
      StoreBcd(value.Bytes.data(), *BcdFromFixed(variant.Get<TCurrency>()->Scaled, kBcdFixedScale));
      return value;
    }
    case TVariantKind::vkDate: {
      const std::optional<TTimestamp> timestamp =
          TimestampFromDateTime(variant.Get<TDateTimeValue>()->Days);
      // A day count that TimestampFromDateTime rejects gives no value, the same as null.
      if (!timestamp) return std::nullopt;
      return Fixed(TDataType::dtTimestamp, StoreTimestamp, *timestamp);
    }
    case TVariantKind::vkBoolean:
      return Fixed(TDataType::dtBoolean, StoreBoolean, *variant.Get<bool>());
    case TVariantKind::vkString:
      return TextValue(*variant.Get<std::string>());
    case TVariantKind::vkWideString:
      // Wide text is narrowed first, so units outside Latin-1 are stored as '?'.
      return TextValue(NarrowText(*variant.Get<std::u16string>()));
    case TVariantKind::vkBytes:
      return BytesValue(*variant.Get<std::vector<uint8_t>>());
  }
  // Reached only for a kind index outside the enumerators.
  return std::nullopt;
}

std::optional<std::string> TextOfEngineValue(const TEngineValue& value) {
  // BLOB bytes are returned as they are, with no terminator to strip, whatever the sub-type.
  if (value.Desc.type == TDataType::dtBlob) {
    return std::string(value.Bytes.begin(), value.Bytes.end());
  }
  return ValueToText(value.Desc, value.Bytes.data());
}

void ConvertEngineValue(const TEngineValue& value, const TValueDesc& target, uint8_t* out) {
  if (ConvertValue(value.Desc, value.Bytes.data(), target, out)) return;
  // When the value has no text, the message is built with an empty string.
  throw EConvertError(ConvertErrorText(target.type, TextOfEngineValue(value).value_or("")));
}

namespace {

TVariant DateTimeVariant(TTimestamp timestamp) {
  const std::optional<double> days = DateTimeFromTimestamp(timestamp);
  // A timestamp outside the date-time range gives an unassigned variant.
  if (!days) return TVariant();
  return TVariant(TDateTimeValue{*days});
}

// The day a time read back as a date-time lies on: 30 December 1899.
constexpr TDate kTimeOnlyDay = 693'594;

}  // namespace

TVariant VariantOfEngineValue(TDataType type, TDataSubType sub_type,
                              const std::vector<uint8_t>& bytes) {
  // Everything up to the first zero byte is kept, or every byte when there is none. This makes a
  // stored string's terminator optional.
  if (type == TDataType::dtString ||
      (type == TDataType::dtBlob && sub_type == TDataSubType::dsMemo)) {
    const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
    return TVariant(std::string(bytes.begin(), end));
  }
  // Non-memo BLOBs and the byte types keep all their bytes, whatever their size.
  if (type == TDataType::dtBlob || IsByteType(type)) return TVariant(bytes);
  // Fixed types must be a known type and exactly their stored size. For example, 3 bytes for a
  // SmallInt give an unassigned variant.
  if (!DataTypeOfCode(CodeOf(type)) || bytes.size() != StoredSizeOf(type, sub_type, 0)) {
    return TVariant();
  }
  const uint8_t* data = bytes.data();
  switch (type) {
    case TDataType::dtSmallInt:
      return TVariant(LoadSmallInt(data));
    case TDataType::dtInteger:
      return TVariant(LoadInteger(data));
    case TDataType::dtWord:
      return TVariant(LoadWord(data));
    case TDataType::dtLargeInt:
      return TVariant(LoadLargeInt(data));
    case TDataType::dtFloat:
      return TVariant(LoadFloat(data));
    case TDataType::dtBoolean:
      return TVariant(LoadBoolean(data));
    case TDataType::dtBcd: {
      const TBcd bcd = LoadBcd(data);
      // The fixed-point form is tried first. A BCD without one falls back to double, and one with
      // neither gives unassigned.
      if (const std::optional<int64_t> fixed = BcdToFixed(bcd)) return TVariant(TCurrency{*fixed});
      if (const std::optional<double> number = BcdToDouble(bcd)) return TVariant(*number);
      return TVariant();
    }
    case TDataType::dtDate:
      // A date alone becomes midnight of that day, time 0.
      return DateTimeVariant(TimestampOf(LoadDate(data), 0));
    case TDataType::dtTime:
      // A time alone is placed on kTimeOnlyDay, so only the fraction carries it.
      return DateTimeVariant(TimestampOf(kTimeOnlyDay, LoadTime(data)));
    case TDataType::dtTimestamp:
      return DateTimeVariant(LoadTimestamp(data));
    // Fixed types without a case here read back as unassigned.
    default:
      return TVariant();
  }
}

}  // namespace veltra
