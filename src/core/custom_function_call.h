// One call of a custom SQL function, as the SQL layer hands it to the engine's custom function
// hook (TEngineHooks::CustomFunction) and gets it back: the function's definition, its argument
// values and, after the hook, its result.
//
// Values are typed engine values: a type, a subtype, a BCD's scale and the bytes, or no bytes
// for NULL. The bytes are a string's or memo's characters without a terminator, other BLOBs',
// bytes' and varbytes' bytes, and for every other type its stored value (data_types.h).
//
// A call lives for the length of one evaluation of its function node; one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/data_engine.h"
#include "core/data_types.h"

namespace veltra {

struct TCustomFunctionValue {
  TDataType DataType = TDataType::dtUnknown;
  TDataSubType SubType = TDataSubType::dsNone;
  uint8_t Scale = 0;
  std::optional<std::vector<uint8_t>> Bytes;  // none: NULL
};

class TCustomFunctionCall {
 public:
  explicit TCustomFunctionCall(const TCustomFunctionDefinition& definition)
      : Definition(definition) {}

  const TCustomFunctionDefinition& Definition;
  // One per declared argument, each in its declared type (NULL when the argument's value is NULL
  // or does not convert to that type).
  std::vector<TCustomFunctionValue> Arguments;
  // Set by the hook: the result's bytes in the declared result type, or none for NULL.
  std::optional<std::vector<uint8_t>> Result;
};

}  // namespace veltra
