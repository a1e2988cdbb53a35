#include "sql/statements/statement_parameters.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "core/bcd.h"
#include "core/data_types.h"
#include "core/value_conversion.h"
#include "expressions/evaluator.h"
#include "expressions/exp_token.h"
#include "expressions/type_verification.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"

namespace veltra {

namespace {

// The longest BLOB value a node holds: its size, and a Memo's terminator, fit the node's 32-bit
// data size.
constexpr size_t kMaxBlobParameterSize = std::numeric_limits<uint32_t>::max() - 1;

// Whether the value fits its declared type and size: a NULL may leave its type unknown.
bool ValueFits(const TParameterValue& value) {
  if (!value.Bytes)
    return value.DataType == TDataType::dtUnknown || DataTypeOfCode(CodeOf(value.DataType));
  const std::vector<uint8_t>& bytes = *value.Bytes;
  if (!DataTypeOfCode(CodeOf(value.DataType))) return false;
  if (value.DataType == TDataType::dtBlob) {
    if (bytes.size() > kMaxBlobParameterSize) return false;
    return value.SubType != TDataSubType::dsMemo ||
           std::find(bytes.begin(), bytes.end(), uint8_t{0}) == bytes.end();
  }
  if (HasDeclaredSize(value.DataType)) {
    if (value.Size == 0 || value.Size > MaxDeclaredSize(value.DataType, value.SubType)) {
      return false;
    }
  }
  const uint16_t declared = static_cast<uint16_t>(value.Size);
  const uint16_t stored = StoredSizeOf(value.DataType, value.SubType, declared);
  if (!HasDeclaredSize(value.DataType) && value.Size != 0 && value.Size != stored) return false;
  if (bytes.size() != stored) return false;
  switch (value.DataType) {
    case TDataType::dtString:
      return std::find(bytes.begin(), bytes.end(), uint8_t{0}) != bytes.end();
    case TDataType::dtBoolean:
      return LoadU16Le(bytes.data()) <= 1;
    case TDataType::dtBcd:
      return IsValidBcd(LoadBcd(bytes.data()));
    default:
      return true;
  }
}

// Copies `text` into the node as a string or memo holds it: the characters and a terminator.
void StoreText(TExpToken& node, std::string_view text) {
  node.SetDataSize(static_cast<uint32_t>(text.size() + 1));
  std::copy(text.begin(), text.end(), node.Data());
  node.Data()[text.size()] = 0;
}

// A value of another type than the one the statement's verification gave its '?': converted to
// that type, since the operations around the node were chosen for it. A text keeps its whole
// length. False when the value does not convert.
bool ConvertInto(TExpToken& node, const TParameterValue& value) {
  const std::vector<uint8_t>& bytes = *value.Bytes;
  const TValueDesc source{.type = value.DataType,
                          .sub_type = value.SubType,
                          .size = static_cast<uint32_t>(bytes.size()),
                          .scale = value.Scale};
  if (node.DataType == TDataType::dtString || node.DataType == TDataType::dtBlob) {
    const std::optional<std::string> text = ValueToText(source, bytes.data());
    if (!text || text->size() >= kMaxBlobParameterSize) return false;
    StoreText(node, *text);
    return true;
  }
  const TValueDesc target{.type = node.DataType,
                          .sub_type = node.SubType,
                          .size = node.DataSize(),
                          .scale = node.Scale};
  node.SetDataSize(ValueWidth(target));
  return ConvertValue(source, bytes.data(), target, node.Data());
}

// Makes the node the value; false when it must be converted and does not convert.
bool AssignValue(TExpToken& node, const TParameterValue& value) {
  if (!value.Bytes) {
    if (IsUntyped(node)) {
      node.DataType = value.DataType;
      node.SubType = value.SubType;
      node.Scale = value.Scale;
    }
    SetNull(node);
    return true;
  }
  node.IsNull = false;
  if (!IsUntyped(node) && node.DataType != value.DataType) return ConvertInto(node, value);
  node.DataType = value.DataType;
  node.SubType = value.SubType;
  node.Scale = value.Scale;
  const std::vector<uint8_t>& bytes = *value.Bytes;
  if (value.DataType == TDataType::dtBlob && value.SubType == TDataSubType::dsMemo) {
    StoreText(node, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return true;
  }
  node.SetDataSize(static_cast<uint32_t>(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), node.Data());
  return true;
}

}  // namespace

void AssignParameters(const std::vector<TExpToken*>& parameters,
                      const std::vector<TParameterValue>& values, const TDataQuery& query) {
  for (size_t i = 0; i < parameters.size(); ++i) {
    TExpToken& node = *parameters[i];
    if (i >= values.size()) {
      SetNull(node);
      continue;
    }
    const TParameterValue& value = values[i];
    if (!ValueFits(value)) {
      query.RaiseExecutionError("The value of parameter " + std::to_string(i + 1) +
                                " does not fit its data type and size");
    }
    if (!AssignValue(node, value)) {
      SetNull(node);
      query.RaiseExecutionError("The value of parameter " + std::to_string(i + 1) +
                                " does not convert to the type the statement gives it");
    }
  }
}

}  // namespace veltra
