#include "sql/statements/statement_parameters.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "core/bcd.h"
#include "core/data_types.h"
#include "expressions/evaluator.h"
#include "expressions/exp_token.h"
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

void AssignValue(TExpToken& node, const TParameterValue& value) {
  if (value.DataType != TDataType::dtUnknown) {
    node.DataType = value.DataType;
    node.SubType = value.SubType;
    node.Scale = value.Scale;
  }
  if (!value.Bytes) {
    SetNull(node);
    return;
  }
  const std::vector<uint8_t>& bytes = *value.Bytes;
  const bool memo = value.DataType == TDataType::dtBlob && value.SubType == TDataSubType::dsMemo;
  node.SetDataSize(static_cast<uint32_t>(bytes.size() + (memo ? 1 : 0)));
  std::copy(bytes.begin(), bytes.end(), node.Data());
  if (memo) node.Data()[bytes.size()] = 0;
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
    AssignValue(node, value);
  }
}

}  // namespace veltra
