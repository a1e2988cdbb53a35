// The custom function table and the calls of the OnCustomFunction event.
#include "components/custom_function_dispatch.h"

#include <algorithm>
#include <string>

#include "components/variant_values.h"
#include "core/bcd.h"
#include "core/database_error.h"
#include "core/engine_error.h"
#include "core/error_codes.h"

namespace veltra {

// Builds one definition per function, in collection order. The first function whose result or a
// parameter has no engine type (code 0) raises and stops the build, so no partial table is
// returned.
std::vector<TCustomFunctionDefinition> CustomFunctionTable(const TVELTRAFunctions& functions) {
  std::vector<TCustomFunctionDefinition> table;
  table.reserve(functions.Count());
  for (size_t i = 0; i < functions.Count(); ++i) {
    const TVELTRAFunction& function = functions[i];
    TCustomFunctionDefinition definition;
    // Names longer than kMaxCustomFunctionNameLength are cut, not rejected; the error messages
    // below still use the full name.
    definition.Name = function.Name().substr(0, kMaxCustomFunctionNameLength);
    const TEngineFieldType result = EngineTypeOf(function.ResultType());
    if (result.DataType == 0) {
      RaiseDatabaseError(component_errors::kNoFunctionResultType, function.Name());
    }
    definition.ResultType = result.DataType;
    definition.ResultSubType = result.SubType;
    for (size_t p = 0; p < function.Params().Count(); ++p) {
      const TEngineFieldType argument = EngineTypeOf(function.Params()[p].DataType());
      if (argument.DataType == 0) {
        RaiseDatabaseError(component_errors::kFunctionParameterTypeMissing, function.Name());
      }
      definition.Arguments.push_back({argument.DataType, argument.SubType});
    }
    table.push_back(std::move(definition));
  }
  return table;
}

TVELTRAParams ParamsOfArguments(const std::vector<TCustomFunctionValue>& arguments) {
  TVELTRAParams params;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const TCustomFunctionValue& argument = arguments[i];
    // Names are numbered from 1: the third argument becomes "Param3".
    const std::string name = "Param" + std::to_string(i + 1);
    const std::optional<TFieldType> type = FieldTypeOf(argument.DataType, argument.SubType);
    if (!type) RaiseDatabaseError(component_errors::kFieldUnknownType, name);
    TVELTRAParam& param = params.CreateParam(*type, name);
    // An argument without bytes is NULL, so the parameter is cleared instead of given a value.
    if (argument.Bytes) {
      param.SetValue(VariantOfEngineValue(argument.DataType, argument.SubType, *argument.Bytes));
    } else {
      param.Clear();
    }
  }
  return params;
}

namespace {

// The engine value the handler's result is taken as before the conversion to the declared type.
std::optional<TEngineValue> TakenResult(const TVariant& result, bool blob_result) {
  // A BLOB result accepts only a string kind; any other kind, numbers included, becomes NULL
  // before the general switch.
  if (blob_result) {
    if (result.Kind() != TVariantKind::vkString) return std::nullopt;
  }
  switch (result.Kind()) {
    case TVariantKind::vkSmallInt:
    case TVariantKind::vkByte:
    case TVariantKind::vkBoolean:
    case TVariantKind::vkInteger:
    case TVariantKind::vkSingle:
    case TVariantKind::vkDouble:
    case TVariantKind::vkCurrency:
    case TVariantKind::vkDate:
    case TVariantKind::vkString:
      return EngineValueOf(result);
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<std::vector<uint8_t>> ResultOfVariant(const TCustomFunctionDefinition& definition,
                                                    const TVariant& result) {
  // The length check comes before the declared type is looked up, so an overlong string raises
  // even when the result type is unknown or not text.
  if (const auto* text = result.Get<std::string>();
      text != nullptr && text->size() > kMaxCustomFunctionTextResult) {
    RaiseEngineError(kErrSqlExecution,
                     {.message = "The result of function " + definition.Name + " is longer than " +
                                 std::to_string(kMaxCustomFunctionTextResult) + " characters"});
  }
  const std::optional<TDataType> type = DataTypeOfCode(definition.ResultType);
  if (!type) return std::nullopt;
  const std::optional<TEngineValue> value = TakenResult(result, *type == TDataType::dtBlob);
  if (!value) return std::nullopt;
  const auto sub_type = static_cast<TDataSubType>(definition.ResultSubType);
  // For a BLOB, TakenResult has already required a string, so text is non-null here; its bytes are
  // returned without conversion or terminator.
  if (*type == TDataType::dtBlob) {
    const auto* text = result.Get<std::string>();
    return std::vector<uint8_t>(text->begin(), text->end());
  }
  // Converts into the widest stored form of the declared type, with BCD at the fixed scale, so the
  // buffer is sized for any value of that type.
  const TValueDesc target{.type = *type,
                          .sub_type = sub_type,
                          .size = StoredSizeOf(*type, sub_type, MaxDeclaredSize(*type, sub_type)),
                          .scale = kBcdFixedScale};
  std::vector<uint8_t> bytes(ValueWidth(target), 0);
  if (!ConvertValue(value->Desc, value->Bytes.data(), target, bytes.data())) return std::nullopt;
  // A string target is zero-padded to its full width; everything from the first zero byte is
  // dropped, so "ab" comes back as two bytes.
  if (*type == TDataType::dtString)
    bytes.erase(std::find(bytes.begin(), bytes.end(), 0), bytes.end());
  return bytes;
}

void CallCustomFunctionEvent(TVELTRAEngine& sender, const TCustomFunctionEvent& event,
                             TCustomFunctionCall& call) {
  // The parameters are built before the event, so an argument of unknown type raises here and the
  // handler is never called.
  TVELTRAParams params = ParamsOfArguments(call.Arguments);
  TVariant result;
  event(sender, call.Definition.Name, params, result);
  call.Result = ResultOfVariant(call.Definition, result);
}

}  // namespace veltra
