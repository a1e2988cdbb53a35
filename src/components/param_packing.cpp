// Packing a parameter collection into the typed values a statement takes.
#include <algorithm>
#include <optional>
#include <string>

#include "components/variant_values.h"
#include "components/veltra_params.h"
#include "core/bcd.h"
#include "core/database_error.h"
#include "platform/ascii_text.h"

namespace veltra {

namespace {

// A missing value leaves the packed item without bytes, that is NULL; text that cannot be read
// raises a convert error.
TParameterValue PackText(TParameterValue packed, const std::optional<TEngineValue>& value,
                         TFieldType field_type) {
  if (!value) return packed;
  std::optional<std::string> text = TextOfEngineValue(*value);
  if (!text) throw EConvertError(ConvertErrorText(TDataType::dtString, ""));
  // Trailing blanks are trimmed for every string type except fixed char. Text left empty is passed
  // as NULL, so "   " becomes NULL.
  if (field_type != TFieldType::ftFixedChar) {
    while (!text->empty() && platform::IsSpace(text->back())) text->pop_back();
  }
  if (text->empty()) return packed;
  // Text beyond kMaxStringSize is passed as a memo BLOB of its own length instead of a string; a
  // GUID never switches.
  if (text->size() > kMaxStringSize && field_type != TFieldType::ftGuid) {
    packed.DataType = TDataType::dtBlob;
    packed.SubType = TDataSubType::dsMemo;
    packed.Size = static_cast<uint32_t>(text->size());
    packed.Bytes.emplace(text->begin(), text->end());
    return packed;
  }
  // For a wide subtype the size counts two bytes per character, rounding up: 5 bytes give Size 3.
  const bool wide = packed.SubType == TDataSubType::dsWide;
  packed.Size = static_cast<uint32_t>(wide ? (text->size() + 1) / 2 : text->size());
  // The buffer has the stored size of a string of that length and is zero-filled past the copied
  // text.
  std::vector<uint8_t> bytes(
      StoredSizeOf(TDataType::dtString, packed.SubType, static_cast<uint16_t>(packed.Size)), 0);
  std::copy(text->begin(), text->end(), bytes.begin());
  packed.Bytes = std::move(bytes);
  return packed;
}

TParameterValue PackBlob(TParameterValue packed, const TVariant& variant,
                         const std::optional<TEngineValue>& value) {
  if (!value) return packed;
  // Raw bytes go in as they are unless the target is a memo. Otherwise, and for every non-byte
  // value, the value's text is stored.
  if (const auto* bytes = variant.Get<std::vector<uint8_t>>();
      bytes != nullptr && packed.SubType != TDataSubType::dsMemo) {
    packed.Bytes = *bytes;
  } else {
    std::optional<std::string> text = TextOfEngineValue(*value);
    if (!text) throw EConvertError(ConvertErrorText(TDataType::dtBlob, ""));
    packed.Bytes.emplace(text->begin(), text->end());
  }
  packed.Size = static_cast<uint32_t>(packed.Bytes->size());
  return packed;
}

TParameterValue PackBytes(TParameterValue packed, const TVariant& variant) {
  const auto* bytes = variant.Get<std::vector<uint8_t>>();
  // Only a byte-array variant with at least one byte gives a value; any other variant, strings
  // included, is NULL.
  if (bytes == nullptr || bytes->empty()) return packed;
  packed.Size = static_cast<uint32_t>(bytes->size());
  packed.Bytes = *bytes;
  return packed;
}

TParameterValue PackFixed(TParameterValue packed, const std::optional<TEngineValue>& value) {
  // Fixed-width types take their size from the type alone, and the size is set even for NULL.
  packed.Size = StoredSizeOf(packed.DataType, packed.SubType, 0);
  if (!value) return packed;
  std::vector<uint8_t> bytes(packed.Size, 0);
  ConvertEngineValue(*value,
                     {.type = packed.DataType, .sub_type = packed.SubType, .scale = packed.Scale},
                     bytes.data());
  packed.Bytes = std::move(bytes);
  return packed;
}

// Checks run in order: no type, no engine type, then unsupported. So ftVariant fails on the second
// check, and ftCursor, which has code 17, fails on the third.
TParameterValue Pack(const TVELTRAParam& param) {
  const TFieldType field_type = param.DataType();
  if (field_type == TFieldType::ftUnknown) {
    RaiseDatabaseError(component_errors::kNoParameterType, param.Name());
  }
  const TEngineFieldType engine_type = EngineTypeOf(field_type);
  if (engine_type.DataType == 0) {
    RaiseDatabaseError(component_errors::kFieldUnknownType, param.Name());
  }
  if (IsUnsupportedFieldType(field_type)) {
    RaiseDatabaseError(component_errors::kFieldUnsupportedType, param.Name());
  }
  TParameterValue packed;
  packed.DataType = static_cast<TDataType>(engine_type.DataType);
  packed.SubType = static_cast<TDataSubType>(engine_type.SubType);
  // BCD always packs at kBcdFixedScale; other types keep the default scale.
  if (packed.DataType == TDataType::dtBcd) packed.Scale = kBcdFixedScale;
  const TVariant& variant = param.Value();
  const std::optional<TEngineValue> value = EngineValueOf(variant);
  switch (packed.DataType) {
    case TDataType::dtString:
      return PackText(std::move(packed), value, field_type);
    case TDataType::dtBlob:
      return PackBlob(std::move(packed), variant, value);
    case TDataType::dtBytes:
    case TDataType::dtVarBytes:
      return PackBytes(std::move(packed), variant);
    default:
      return PackFixed(std::move(packed), value);
  }
}

}  // namespace

// Packs one value per parameter in collection order; the first parameter that fails to pack
// raises, and no list is returned.
std::vector<TParameterValue> TVELTRAParams::PackValues() const {
  std::vector<TParameterValue> values;
  values.reserve(items_.size());
  for (const auto& item : items_) values.push_back(Pack(*item));
  return values;
}

}  // namespace veltra
