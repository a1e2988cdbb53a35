// Arithmetic node operations. Every operation is a template over the operands' loaders and the
// result's encoding, picked once from the verified types.
#include "expressions/arithmetic.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "core/bcd.h"
#include "expressions/comparison.h"
#include "expressions/value_loaders.h"

namespace veltra {

std::optional<int64_t> FloatToInt64(double value) {
  // 2^63 is exactly representable; every double in [-2^63, 2^63) converts (NaN fails both tests).
  constexpr double kLimit = 9223372036854775808.0;
  if (!(value >= -kLimit && value < kLimit)) return std::nullopt;
  // Truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
  return static_cast<int64_t>(std::trunc(value));
}

std::optional<int32_t> FloatToInt32(double value) {
  // Both bounds are exclusive and one step outside the int32_t range, so -2147483648.9 truncates
  // to INT32_MIN and is accepted while 2147483648.0 is rejected; NaN fails both comparisons.
  if (!(value > -2147483649.0 && value < 2147483648.0)) return std::nullopt;
  return static_cast<int32_t>(std::trunc(value));
}

// Converts a fixed value to BCD at the node's Scale; when BcdFromFixed fails the node becomes NULL
// and false is returned, so callers need not set NULL again.
bool StoreFixedValue(TExpToken& node, int64_t fixed) {
  std::optional<TBcd> value = BcdFromFixed(fixed, node.Scale);
  if (!value) {
    SetNull(node);
    return false;
  }
  node.IsNull = false;
  StoreBcd(node.Data(), *value);
  return true;
}

namespace {

// The int64_t limits in the wide type, so a result computed in TFixedWide can be range-checked
// before narrowing.
constexpr TFixedWide kFixedMax = std::numeric_limits<int64_t>::max();
constexpr TFixedWide kFixedMin = std::numeric_limits<int64_t>::min();

// n / d rounded half away from zero. REQUIRES: d != 0.
TFixedWide RoundedQuotient(TFixedWide n, TFixedWide d) {
  // Division truncates toward zero, so the remainder's size is compared with half the divisor and
  // the quotient moved one step away from zero: 7/2 gives 4, -7/2 gives -4, 5/3 gives 2 and 4/3
  // gives 1.
  TFixedWide q = n / d;
  TFixedWide r = n % d;
  if (r < 0) r = -r;
  TFixedWide ad = d < 0 ? -d : d;
  if (2 * r >= ad) q += ((n < 0) != (d < 0)) ? -1 : 1;
  return q;
}

// Both operands evaluated; true when the result is NULL (and has been set so).
inline bool OperandsNull(TExpToken& node, TEvaluationContext& context) {
  // Both operands are always evaluated, left before right, even when the left one turns out NULL.
  Evaluate(*node.Left, context);
  Evaluate(*node.Right, context);
  if (node.Left->IsNull || node.Right->IsNull) [[unlikely]] {
    SetNull(node);
    return true;
  }
  return false;
}

// ---- Integers --------------------------------------------------------------------------------

template <class T>
struct IntegerResult {
  // Range-checks the 64-bit result against T and writes it with the store of T's width: 8 bytes as
  // LargeInt, 4 as Integer, other signed T as SmallInt, otherwise as Word. For int32_t,
  // 3'000'000'000 becomes NULL.
  static void Store(TExpToken& node, int64_t value) {
    if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max()) {
      SetNull(node);
      return;
    }
    node.IsNull = false;
    if constexpr (sizeof(T) == 8) {
      StoreLargeInt(node.Data(), value);
    } else if constexpr (sizeof(T) == 4) {
      StoreInteger(node.Data(), static_cast<int32_t>(value));
    } else if constexpr (std::is_signed_v<T>) {
      StoreSmallInt(node.Data(), static_cast<int16_t>(value));
    } else {
      StoreWord(node.Data(), static_cast<uint16_t>(value));
    }
  }
};

// Both operands are widened to int64_t by their loaders; add, subtract and multiply detect 64-bit
// overflow, which gives NULL, and the result is then narrowed by Result. Any Op besides those
// three is computed as the remainder.
template <class L, class R, TOperator Op, class Result>
void IntegerArithmetic(TExpToken& node, TEvaluationContext& context) {
  if (OperandsNull(node, context)) return;
  int64_t a = L::Int(node.Left->Data());
  int64_t b = R::Int(node.Right->Data());
  int64_t result = 0;
  bool overflow = false;
  if constexpr (Op == TOperator::opAdd) {
    overflow = __builtin_add_overflow(a, b, &result);
  } else if constexpr (Op == TOperator::opSubtract) {
    overflow = __builtin_sub_overflow(a, b, &result);
  } else if constexpr (Op == TOperator::opMultiply) {
    overflow = __builtin_mul_overflow(a, b, &result);
  } else {  // opMod
    // A zero divisor gives NULL rather than a division trap.
    if (b == 0) {
      SetNull(node);
      return;
    }
    // INT64_MIN % -1 overflows in C++, and anything modulo -1 is 0, so that case is answered
    // directly; otherwise the sign follows the dividend: -7 % 3 is -1.
    result = (b == -1) ? 0 : a % b;
  }
  if (overflow) {
    SetNull(node);
    return;
  }
  Result::Store(node, result);
}

// ---- Floats ------------------------------------------------------------------------------------

template <class L, class R, TOperator Op>
void FloatArithmetic(TExpToken& node, TEvaluationContext& context) {
  // Loaders convert each operand, integer, float or decimal, to double; only a zero divisor gives
  // NULL.
  if (OperandsNull(node, context)) return;
  double a = L::Float(node.Left->Data());
  double b = R::Float(node.Right->Data());
  double result;
  if constexpr (Op == TOperator::opAdd) {
    result = a + b;
  } else if constexpr (Op == TOperator::opSubtract) {
    result = a - b;
  } else if constexpr (Op == TOperator::opMultiply) {
    result = a * b;
  } else {
    if (b == 0.0) {
      SetNull(node);
      return;
    }
    result = a / b;
  }
  node.IsNull = false;
  StoreFloat(node.Data(), result);
}

// ---- Decimal numbers ---------------------------------------------------------------------------

template <class L, class R, TOperator Op>
void FixedArithmetic(TExpToken& node, TEvaluationContext& context) {
  // FixedExact gives each operand as an integer scaled by kBcdFixedFactor, or nothing when it
  // cannot be held exactly, which gives NULL. Sums and differences keep the factor; a product
  // carries it twice and is divided back with rounding; a dividend is scaled once more first so
  // the quotient keeps it. With factor F, 1.5 times 2 is 1.5F times 2F, divided by F: 3F.
  if (OperandsNull(node, context)) return;
  std::optional<TFixedWide> a = L::FixedExact(node.Left->Data());
  std::optional<TFixedWide> b = R::FixedExact(node.Right->Data());
  if (!a || !b) {
    SetNull(node);
    return;
  }
  TFixedWide result;
  if constexpr (Op == TOperator::opAdd) {
    result = *a + *b;
  } else if constexpr (Op == TOperator::opSubtract) {
    result = *a - *b;
  } else if constexpr (Op == TOperator::opMultiply) {
    // An integer operand's fixed value reaches 2^63 times the factor: a product beyond 127 bits
    // is far out of range.
    TFixedWide product = 0;
    if (__builtin_mul_overflow(*a, *b, &product)) {
      SetNull(node);
      return;
    }
    result = RoundedQuotient(product, kBcdFixedFactor);
  } else {
    TFixedWide scaled = 0;
    // A zero divisor, or a dividend too large to scale, gives NULL.
    if (*b == 0 || __builtin_mul_overflow(*a, kBcdFixedFactor, &scaled)) {
      SetNull(node);
      return;
    }
    result = RoundedQuotient(scaled, *b);
  }
  // The wide result must fit int64_t before StoreFixedValue, which can still set NULL when the
  // value does not convert at the node's Scale.
  if (result > kFixedMax || result < kFixedMin) {
    SetNull(node);
    return;
  }
  StoreFixedValue(node, static_cast<int64_t>(result));
}

// ---- Dates, times and timestamps -------------------------------------------------------------

// The low 32 bits of an integer operand, as the day or millisecond offset.
template <class I>
int64_t Offset(const uint8_t* p) {
  // The casts keep the low 32 bits as a signed value: 4'294'967'301 gives 5 and 4'294'967'295
  // gives -1.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(I::Int(p))));
}

// date or time (T at `kMomentLeft`'s side) plus or minus an integer: a 32-bit result.
template <class I, bool kMomentLeft, TOperator Op>
void MomentPlusInteger(TExpToken& node, TEvaluationContext& context) {
  // Dates and times share LoadInteger's 32-bit form and the offset is added in its unit; the
  // int64_t sum of two 32-bit values cannot overflow, and a result outside int32_t gives NULL.
  if (OperandsNull(node, context)) return;
  int64_t moment = kMomentLeft ? LoadInteger(node.Left->Data()) : LoadInteger(node.Right->Data());
  int64_t offset = kMomentLeft ? Offset<I>(node.Right->Data()) : Offset<I>(node.Left->Data());
  int64_t result = Op == TOperator::opAdd ? moment + offset : moment - offset;
  IntegerResult<int32_t>::Store(node, result);
}

template <class I, bool kMomentLeft, TOperator Op>
void TimestampPlusInteger(TExpToken& node, TEvaluationContext& context) {
  if (OperandsNull(node, context)) return;
  double moment =
      kMomentLeft ? LoadTimestamp(node.Left->Data()) : LoadTimestamp(node.Right->Data());
  // The offset is added to the timestamp's value unscaled, unlike TimestampDifference, which
  // scales a date by kMillisecondsPerDay.
  double offset = static_cast<double>(kMomentLeft ? Offset<I>(node.Right->Data())
                                                  : Offset<I>(node.Left->Data()));
  node.IsNull = false;
  StoreTimestamp(node.Data(), Op == TOperator::opAdd ? moment + offset : moment - offset);
}

// date - date, time - time: an integer.
void MomentDifference(TExpToken& node, TEvaluationContext& context) {
  if (OperandsNull(node, context)) return;
  // Two 32-bit values subtract without overflow in int64_t; the difference is then range-checked
  // for int32_t.
  IntegerResult<int32_t>::Store(
      node, int64_t{LoadInteger(node.Left->Data())} - LoadInteger(node.Right->Data()));
}

// timestamp - date, time or timestamp: float milliseconds.
template <TDataType kRight>
void TimestampDifference(TExpToken& node, TEvaluationContext& context) {
  if (OperandsNull(node, context)) return;
  double right;
  if constexpr (kRight == TDataType::dtDate) {
    // A date is turned into milliseconds with kMillisecondsPerDay while a time's value is used as
    // loaded; once both operands are present the result is never NULL.
    right = LoadDate(node.Right->Data()) * static_cast<double>(kMillisecondsPerDay);
  } else if constexpr (kRight == TDataType::dtTime) {
    right = LoadTime(node.Right->Data());
  } else {
    right = LoadTimestamp(node.Right->Data());
  }
  node.IsNull = false;
  StoreFloat(node.Data(), LoadTimestamp(node.Left->Data()) - right);
}

// ---- Texts -------------------------------------------------------------------------------------

void ConcatenateTexts(TExpToken& node, TEvaluationContext& context) {
  Evaluate(*node.Left, context);
  Evaluate(*node.Right, context);
  // Operand NULL flags are not read here; the texts come from NodeText and the result is always
  // marked non-NULL.
  std::string_view a = NodeText(*node.Left);
  std::string_view b = NodeText(*node.Right);
  // Room for both texts and a terminating zero: "ab" plus "cde" needs 6 bytes. The buffer only
  // grows, never shrinks.
  size_t needed = a.size() + b.size() + 1;
  if (node.DataSize() < needed) node.SetDataSize(static_cast<uint32_t>(needed));
  // Data() is taken after the resize, so the pointer refers to the resized buffer.
  uint8_t* out = node.Data();
  std::memcpy(out, a.data(), a.size());
  std::memcpy(out + a.size(), b.data(), b.size());
  out[a.size() + b.size()] = 0;
  node.IsNull = false;
}

// ---- Unary -------------------------------------------------------------------------------------

template <class L, class Result>
void NegateInteger(TExpToken& node, TEvaluationContext& context) {
  TExpToken& operand = *node.Left;
  Evaluate(operand, context);
  if (operand.IsNull) {
    SetNull(node);
    return;
  }
  int64_t value = L::Int(operand.Data());
  // INT64_MIN has no int64_t negation, so it gives NULL; narrower types rely on Store's range
  // check instead: -(-32768) is outside int16_t, and any non-zero Word negates below 0, both
  // giving NULL.
  if (value == std::numeric_limits<int64_t>::min()) {
    SetNull(node);
    return;
  }
  Result::Store(node, -value);
}

void NegateFloat(TExpToken& node, TEvaluationContext& context) {
  TExpToken& operand = *node.Left;
  Evaluate(operand, context);
  if (operand.IsNull) {
    SetNull(node);
    return;
  }
  node.IsNull = false;
  StoreFloat(node.Data(), -LoadFloat(operand.Data()));
}

void NegateBcd(TExpToken& node, TEvaluationContext& context) {
  TExpToken& operand = *node.Left;
  Evaluate(operand, context);
  if (operand.IsNull) {
    SetNull(node);
    return;
  }
  TBcd value = LoadBcd(operand.Data());
  // Zero keeps its sign bit, so negation never yields a negative zero.
  if (!IsBcdZero(value)) value.sign_scale ^= TBcd::kSignBit;
  node.IsNull = false;
  StoreBcd(node.Data(), value);
}

void UnaryPlus(TExpToken& node, TEvaluationContext& context) {
  TExpToken& operand = *node.Left;
  Evaluate(operand, context);
  if (operand.IsNull) {
    SetNull(node);
    return;
  }
  // Raw bytes are copied, limited to the smaller buffer so neither is overrun.
  uint32_t size = std::min(node.DataSize(), operand.DataSize());
  std::memcpy(node.Data(), operand.Data(), size);
  node.IsNull = false;
}

void AlwaysNull(TExpToken& node, TEvaluationContext& context) {
  // Operands are still evaluated before the NULL result is set.
  if (node.Left) Evaluate(*node.Left, context);
  if (node.Right) Evaluate(*node.Right, context);
  SetNull(node);
}

// ---- Selection ---------------------------------------------------------------------------------

// Calls `visit.template operator()<Loader>()` with the loader of `type`; `fallback()` for a type
// outside the set. kWithFloats adds floats and decimal numbers to the integer types.
template <bool kWithFloat, bool kWithBcd, class Visit, class Fallback>
TNodeOperation VisitNumber(TDataType type, Visit visit, Fallback fallback) {
  // Integer types are visited in every instantiation; the float and decimal cases are compiled
  // only when their flag is set, otherwise they fall through to fallback().
  switch (type) {
    case TDataType::dtSmallInt:
      return visit.template operator()<LoadSmallIntValue>();
    case TDataType::dtInteger:
      return visit.template operator()<LoadIntegerValue>();
    case TDataType::dtWord:
      return visit.template operator()<LoadWordValue>();
    case TDataType::dtLargeInt:
      return visit.template operator()<LoadLargeIntValue>();
    case TDataType::dtFloat:
      if constexpr (kWithFloat) return visit.template operator()<LoadFloatValue>();
      break;
    case TDataType::dtBcd:
      if constexpr (kWithBcd) return visit.template operator()<LoadBcdValue>();
      break;
    default:
      break;
  }
  return fallback();
}

template <TOperator Op>
TNodeOperation SelectNumberOperation(TDataType result, TDataType left, TDataType right) {
  // The fallback for an operand outside the allowed set, turning the selection into a null
  // operation.
  auto none = [] { return TNodeOperation{nullptr}; };
  switch (result) {
    case TDataType::dtInteger:
    case TDataType::dtLargeInt: {
      // Integer results take integer operands only, and division has no integer form.
      if constexpr (Op == TOperator::opDivide) {
        return nullptr;
      } else {
        // A LargeInt result range-checks against int64_t, an Integer result against int32_t; the
        // nested visits give one instantiation per pair of operand loaders.
        bool wide = result == TDataType::dtLargeInt;
        return VisitNumber<false, false>(
            left,
            [&]<class L>() {
              return VisitNumber<false, false>(
                  right,
                  [&]<class R>() -> TNodeOperation {
                    if (wide) return IntegerArithmetic<L, R, Op, IntegerResult<int64_t>>;
                    return IntegerArithmetic<L, R, Op, IntegerResult<int32_t>>;
                  },
                  none);
            },
            none);
      }
    }
    case TDataType::dtFloat:
      // A float result accepts every numeric operand; the remainder has no float form.
      if constexpr (Op == TOperator::opMod) {
        return nullptr;
      } else {
        return VisitNumber<true, true>(
            left,
            [&]<class L>() {
              return VisitNumber<true, true>(
                  right, [&]<class R>() -> TNodeOperation { return FloatArithmetic<L, R, Op>; },
                  none);
            },
            none);
      }
    case TDataType::dtBcd:
      // A decimal result accepts integers and decimals but not floats; the remainder has no
      // decimal form.
      if constexpr (Op == TOperator::opMod) {
        return nullptr;
      } else {
        return VisitNumber<false, true>(
            left,
            [&]<class L>() {
              return VisitNumber<false, true>(
                  right, [&]<class R>() -> TNodeOperation { return FixedArithmetic<L, R, Op>; },
                  none);
            },
            none);
      }
    // Other result types, SmallInt and Word among them, have no binary arithmetic here.
    default:
      return nullptr;
  }
}

bool IsMomentType(TDataType type) {
  return type == TDataType::dtDate || type == TDataType::dtTime || type == TDataType::dtTimestamp;
}

template <TOperator Op>
TNodeOperation SelectMomentOperation(TDataType result, TDataType left, TDataType right) {
  auto none = [] { return TNodeOperation{nullptr}; };
  if constexpr (Op == TOperator::opSubtract) {
    // Subtractions between moments are matched first: date minus date or time minus time gives an
    // integer, and a timestamp minus any moment a float.
    if (left == right && (left == TDataType::dtDate || left == TDataType::dtTime)) {
      return MomentDifference;
    }
    if (left == TDataType::dtTimestamp) {
      if (right == TDataType::dtDate) return TimestampDifference<TDataType::dtDate>;
      if (right == TDataType::dtTime) return TimestampDifference<TDataType::dtTime>;
      if (right == TDataType::dtTimestamp) return TimestampDifference<TDataType::dtTimestamp>;
    }
  }
  if constexpr (Op == TOperator::opAdd || Op == TOperator::opSubtract) {
    // Otherwise the non-moment operand must be an integer type, or the visit's fallback gives
    // nullptr; an integer may stand on either side of '+' but only on the right of '-', so 5 -
    // date fails, and date + time fails too.
    bool moment_left = IsMomentType(left);
    TDataType integer = moment_left ? right : left;
    if (!moment_left && Op == TOperator::opSubtract) return nullptr;
    return VisitNumber<false, false>(
        integer,
        [&]<class I>() -> TNodeOperation {
          // The result type, not the moment's own type, picks the timestamp form.
          if (result == TDataType::dtTimestamp) {
            return moment_left ? TimestampPlusInteger<I, true, Op>
                               : TimestampPlusInteger<I, false, Op>;
          }
          return moment_left ? MomentPlusInteger<I, true, Op> : MomentPlusInteger<I, false, Op>;
        },
        none);
  }
  // Multiply, divide and remainder have no moment forms.
  return nullptr;
}

template <TOperator Op>
TNodeOperation SelectBinary(const TExpToken& node) {
  TDataType left = node.Left->DataType;
  TDataType right = node.Right->DataType;
  // An operand of unknown type makes the result NULL instead of failing the selection.
  if (left == TDataType::dtUnknown || right == TDataType::dtUnknown) return AlwaysNull;
  if (IsMomentType(left) || IsMomentType(right)) {
    return SelectMomentOperation<Op>(node.DataType, left, right);
  }
  return SelectNumberOperation<Op>(node.DataType, left, right);
}

TNodeOperation SelectNegate(const TExpToken& node) {
  // The result is stored at the operand's own width; dates, times and other types have no
  // negation.
  switch (node.Left->DataType) {
    case TDataType::dtSmallInt:
      return NegateInteger<LoadSmallIntValue, IntegerResult<int16_t>>;
    case TDataType::dtInteger:
      return NegateInteger<LoadIntegerValue, IntegerResult<int32_t>>;
    case TDataType::dtWord:
      return NegateInteger<LoadWordValue, IntegerResult<uint16_t>>;
    case TDataType::dtLargeInt:
      return NegateInteger<LoadLargeIntValue, IntegerResult<int64_t>>;
    case TDataType::dtFloat:
      return NegateFloat;
    case TDataType::dtBcd:
      return NegateBcd;
    case TDataType::dtUnknown:
      return AlwaysNull;
    default:
      return nullptr;
  }
}

}  // namespace

TNodeOperation SelectArithmeticOperation(const TExpToken& node) {
  // Returns the evaluator for the node, or nullptr when its operator, operands or types have no
  // arithmetic form; unary nodes need Left, binary nodes both sides.
  if (node.Kind == TNodeKind::nkUnary) {
    if (!node.Left) return nullptr;
    if (node.Operator == TOperator::opNegate) return SelectNegate(node);
    if (node.Operator == TOperator::opPlus) {
      return node.Left->DataType == TDataType::dtUnknown ? AlwaysNull : UnaryPlus;
    }
    return nullptr;
  }
  if (!node.Left || !node.Right) return nullptr;
  switch (node.Operator) {
    case TOperator::opAdd:
      // A text-typed result turns '+' into concatenation before any numeric selection, whatever
      // the operand types.
      if (IsTextType(node.DataType, node.SubType)) return ConcatenateTexts;
      return SelectBinary<TOperator::opAdd>(node);
    case TOperator::opSubtract:
      return SelectBinary<TOperator::opSubtract>(node);
    case TOperator::opMultiply:
      return SelectBinary<TOperator::opMultiply>(node);
    case TOperator::opDivide:
      return SelectBinary<TOperator::opDivide>(node);
    case TOperator::opMod:
      return SelectBinary<TOperator::opMod>(node);
    default:
      return nullptr;
  }
}

}  // namespace veltra
