/*
 * Implements the shared helpers that the function families use to read argument values and to
 * write results into a function node's own buffer. Integer and number arguments are read by their
 * declared data type, and FloatArgument hands every type other than float and BCD to
 * IntegerArgument. A text result is written in two steps, TextResultBuffer and then
 * FinishTextResult, and they must come in that order: the first grows the buffer, and the second
 * writes the zero, clears the rest of the buffer and clears IsNull. AssignConverted chooses
 * between a text copy, a raw byte copy and ConvertValue.
 */
#include "expressions/function_support.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/bcd.h"
#include "core/engine_error.h"
#include "core/error_codes.h"
#include "core/value_conversion.h"
#include "expressions/builtin_functions.h"
#include "expressions/comparison.h"

namespace veltra::functions {

int64_t IntegerArgument(const TExpToken& node) {
  const uint8_t* data = node.Data();
  switch (node.DataType) {
    case TDataType::dtSmallInt:
      return LoadSmallInt(data);
    case TDataType::dtInteger:
      return LoadInteger(data);
    case TDataType::dtWord:
      return LoadWord(data);
    case TDataType::dtLargeInt:
      return LoadLargeInt(data);
    case TDataType::dtBoolean:
      return LoadBoolean(data) ? 1 : 0;
    default:
      // Any other type, float and BCD among them, reads as 0.
      return 0;
  }
}

std::optional<double> FloatArgument(const TExpToken& node) {
  switch (node.DataType) {
    case TDataType::dtFloat:
      return LoadFloat(node.Data());
    case TDataType::dtBcd:
      return BcdToDouble(LoadBcd(node.Data()));
    default:
      // Every type other than float and BCD reads through IntegerArgument, so a text argument
      // reads as 0.0.
      return static_cast<double>(IntegerArgument(node));
  }
}

// The buffer grows to exactly length + 1 bytes. For example, a 10-byte buffer asked for 12
// characters becomes 13 bytes, while a request for 5 characters keeps all 10.
char* TextResultBuffer(TExpToken& node, size_t length) {
  // Callers check lengths against kMaxFunctionTextLength, so the size fits 32 bits.
  if (length + 1 > node.DataSize()) node.SetDataSize(static_cast<uint32_t>(length + 1));
  return reinterpret_cast<char*>(node.Data());
}

void FinishTextResult(TExpToken& node, size_t length) {
  node.IsNull = false;
  // Zeroes from the end of the text to the end of the buffer, which writes the terminating zero
  // and clears the tail of any longer earlier result. For example, with length 3 in a 10-byte
  // buffer, bytes 3 to 9 are cleared. TextResultBuffer guarantees that length is below DataSize.
  std::memset(node.Data() + length, 0, node.DataSize() - length);
}

void SetTextResult(TExpToken& node, std::string_view text, bool empty_is_null) {
  // An empty text becomes NULL only when empty_is_null is set; otherwise it is a non-NULL value
  // with zero characters.
  if (text.empty() && empty_is_null) {
    SetNull(node);
    return;
  }
  char* out = TextResultBuffer(node, text.size());
  // The copy is skipped for an empty text, because the data pointer of an empty string_view may be
  // null.
  if (!text.empty()) std::memcpy(out, text.data(), text.size());
  FinishTextResult(node, text.size());
}

void RaiseTextTooLong(const TExpToken& node) {
  std::string message = "The result of " + node.Text + " would be longer than " +
                        std::to_string(kMaxFunctionTextLength) + " characters";
  RaiseEngineError(kErrSqlExecution,
                   {.message = message, .line = node.Line, .column = node.Column});
}

void SetFloatResult(TExpToken& node, double value) {
  if (!std::isfinite(value)) {
    SetNull(node);
    return;
  }
  node.IsNull = false;
  StoreFloat(node.Data(), value);
}

namespace {

TValueDesc DescOf(const TExpToken& node) {
  return {.type = node.DataType,
          .sub_type = node.SubType,
          .size = node.DataSize(),
          .scale = node.Scale};
}

}  // namespace

void AssignConverted(TExpToken& node, const TExpToken& source, TTextFit fit) {
  // A source of type dtUnknown has no value to convert, so it is treated like NULL.
  if (source.IsNull || source.DataType == TDataType::dtUnknown) {
    SetNull(node);
    return;
  }
  if (IsTextOrBlobType(node.DataType) && IsTextOrBlobType(source.DataType)) {
    std::string_view text = TextOf(source);
    // Only a string target under tfCut is cut, to DataSize - 1 characters so the zero still fits.
    // For example, a 6-byte node keeps "abcde" of "abcdefgh". A memo target, or tfGrow, takes the
    // whole text and the buffer grows.
    if (fit == TTextFit::tfCut && node.DataType == TDataType::dtString &&
        text.size() + 1 > node.DataSize()) {
      text = text.substr(0, node.DataSize() == 0 ? 0 : node.DataSize() - 1);
    }
    SetTextResult(node, text, false);
    return;
  }
  // When type, subtype, scale and size all match, the value bytes are copied as they are, with no
  // conversion.
  if (source.DataType == node.DataType && source.SubType == node.SubType &&
      source.Scale == node.Scale && source.DataSize() == node.DataSize()) {
    std::memcpy(node.Data(), source.Data(), node.DataSize());
    node.IsNull = false;
    return;
  }
  // When ConvertValue fails, the result is NULL rather than an error.
  node.IsNull = !ConvertValue(DescOf(source), source.Data(), DescOf(node), node.Data());
}

bool ValuesEqual(const TExpToken& left, const TExpToken& right, TEvaluationContext& context) {
  // The comparer is chosen from the pair of data types on each call.
  return CompareValues(TOperator::opEqual, left, right,
                       ValueComparerOf(left.DataType, right.DataType), context);
}

}  // namespace veltra::functions
