// The math functions: ABS, ROUND, TRUNC, CEILING, FLOOR and SIGN, chosen per argument type; MOD;
// the floating-point functions, PI and RAND. A result that does not fit its type, and a math error
// of a floating-point function, is NULL.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>

#include "core/bcd.h"
#include "expressions/function_support.h"

namespace veltra::functions {

namespace {

using TOp = TOperator;
using TType = TDataType;

// 2^63 as a double: every double below it in magnitude truncates to an int64.
constexpr double kLargeIntLimit = 9'223'372'036'854'775'808.0;

// NaN and any double whose magnitude is at least 2^63 give nullopt. For example, 1e19 gives
// nullopt and -3.0 gives -3.
std::optional<int64_t> FloatToLargeInt(double value) {
  if (!(std::fabs(value) < kLargeIntLimit)) return std::nullopt;  // NaN too
  return static_cast<int64_t>(value);
}

// True for the four integer storage types. Float and BCD take the other branches in each per-type
// operation.
template <TType T>
constexpr bool kIsIntegral =
    T == TType::dtSmallInt || T == TType::dtInteger || T == TType::dtWord || T == TType::dtLargeInt;

// Widens each integer type to int64 so that one code path serves all four. Any T not matched by
// the earlier branches is read as a large integer.
template <TType T>
int64_t LoadIntegral(const uint8_t* data) {
  if constexpr (T == TType::dtSmallInt) return LoadSmallInt(data);
  if constexpr (T == TType::dtInteger) return LoadInteger(data);
  if constexpr (T == TType::dtWord) return LoadWord(data);
  return LoadLargeInt(data);
}

// Stores `value` as T; false when it does not fit.
template <TType T>
bool StoreIntegral(uint8_t* data, int64_t value) {
  if constexpr (T == TType::dtSmallInt) {
    // The range is checked in int64 before narrowing, so a value that does not fit is reported
    // instead of wrapped. For example, 40000 fails as a small integer but fits a word.
    if (value < INT16_MIN || value > INT16_MAX) return false;
    StoreSmallInt(data, static_cast<int16_t>(value));
  } else if constexpr (T == TType::dtInteger) {
    if (value < INT32_MIN || value > INT32_MAX) return false;
    StoreInteger(data, static_cast<int32_t>(value));
  } else if constexpr (T == TType::dtWord) {
    if (value < 0 || value > UINT16_MAX) return false;
    StoreWord(data, static_cast<uint16_t>(value));
  } else {
    // Any int64 fits a large integer, so this branch cannot fail.
    StoreLargeInt(data, value);
  }
  return true;
}

// Picks Op<T> for the number type of `type`; null for any other type.
template <template <TType> class Op>
TNodeOperation ForNumberType(TType type) {
  // Each case names an instantiation fixed at compile time. The switch only maps the runtime
  // argument type onto one of the six.
  switch (type) {
    case TType::dtSmallInt:
      return Op<TType::dtSmallInt>::Evaluate;
    case TType::dtInteger:
      return Op<TType::dtInteger>::Evaluate;
    case TType::dtWord:
      return Op<TType::dtWord>::Evaluate;
    case TType::dtLargeInt:
      return Op<TType::dtLargeInt>::Evaluate;
    case TType::dtFloat:
      return Op<TType::dtFloat>::Evaluate;
    case TType::dtBcd:
      return Op<TType::dtBcd>::Evaluate;
    default:
      return nullptr;
  }
}

// Installed when the argument has no number type, so every evaluation gives NULL without reading
// the arguments.
void EvaluateNullResult(TExpToken& node, TEvaluationContext&) { SetNull(node); }

TType ArgType(const TExpToken& node, size_t index) {
  // A missing child reads as dtUnknown, which ForNumberType does not map, so the operation falls
  // to EvaluateNullResult.
  const TExpToken* arg = node.Child(index);
  return arg == nullptr ? TType::dtUnknown : arg->DataType;
}

// ---- ABS -------------------------------------------------------------------------------------

// In the argument's type; the smallest value of a signed integer type has no absolute value
// there and gives NULL.
template <TType T>
struct TAbs {
  static void Evaluate(TExpToken& node, TEvaluationContext& context) {
    if (!EvaluateArgumentsOrNull(node, 1, context)) return;
    TExpToken& arg = Arg(node, 0);
    if constexpr (kIsIntegral<T>) {
      int64_t value = LoadIntegral<T>(arg.Data());
      // The int64 minimum has no int64 negation. For a narrower type, the minimum negates fine in
      // int64 but then fails StoreIntegral. For example, small integer -32768 becomes 32768, which
      // does not fit, so the result is NULL.
      if (value == std::numeric_limits<int64_t>::min()) return SetNull(node);
      if (!StoreIntegral<T>(node.Data(), value < 0 ? -value : value)) return SetNull(node);
      // StoreIntegral writes the value but leaves IsNull untouched, so it is cleared here.
      node.IsNull = false;
    } else if constexpr (T == TType::dtFloat) {
      SetFloatResult(node, std::fabs(LoadFloat(arg.Data())));
    } else {
      TBcd value = LoadBcd(arg.Data());
      if (!IsValidBcd(value)) return SetNull(node);
      // The absolute value is taken by clearing kSignBit in sign_scale; the digits and scale bytes
      // are kept.
      value.sign_scale &= static_cast<uint8_t>(~TBcd::kSignBit);
      StoreBcd(node.Data(), value);
      node.IsNull = false;
    }
  }
};

// ---- ROUND and TRUNC -------------------------------------------------------------------------

inline constexpr int64_t kMaxFloatPlaces = 20;

// x * 10^places rounded half away from zero (or truncated) and scaled back. The scaled value is
// first read at 15 significant digits, so that 2.675 (held as 2.67499999...) rounds to 2.68 as
// written.
double RoundFloat(double value, int64_t places, bool round) {
  double factor = std::pow(10.0, static_cast<double>(places));
  double scaled = value * factor;
  // A scaled value of magnitude 2^52 or more has no fractional part left, so rounding cannot
  // change it and the input is returned as it is. An overflowing scale is also returned unchanged.
  if (!std::isfinite(scaled) || std::fabs(scaled) >= 4'503'599'627'370'496.0) return value;
  char text[40];
  // The text round trip replaces scaled with the double nearest its 15-digit reading. For example,
  // 2.675 * 100 is 267.49999..., which reads back as 267.5 and so rounds to 268.
  auto written = std::to_chars(text, text + sizeof text, scaled, std::chars_format::general, 15);
  std::from_chars(text, written.ptr, scaled, std::chars_format::general);
  // std::round takes halves away from zero; std::trunc drops toward zero.
  double whole = round ? std::round(scaled) : std::trunc(scaled);
  double result = whole / factor;
  return result == 0 ? 0.0 : result;  // no negative zero
}

// The fixed-point value (x 10,000) rounded or truncated to `places` (0 to 4) decimals; nullopt
// when rounding up leaves the 64-bit range.
std::optional<int64_t> RoundFixed(int64_t fixed, int64_t places, bool round) {
  int64_t divisor = 1;
  // divisor is 10 raised to the number of fixed decimals left after places. For example, with four
  // fixed decimals and places 2, divisor is 100.
  for (int64_t i = places; i < kBcdFixedScale; ++i) divisor *= 10;
  int64_t whole = fixed / divisor;
  int64_t rest = fixed % divisor;
  // Rounds half away from zero by the remainder's magnitude. For example, fixed 12345 at 2 places
  // gives whole 123 and rest 45; 90 < 100, so the result is 12300. Fixed -12355 gives rest -55;
  // 110 >= 100, so whole becomes -124 and the result is -12400.
  if (round && rest != 0 && (rest < 0 ? -rest : rest) * 2 >= divisor) whole += rest < 0 ? -1 : 1;
  int64_t result = 0;
  // Scaling the rounded whole back up can leave the int64 range; the overflow check reports that.
  if (__builtin_mul_overflow(whole, divisor, &result)) return std::nullopt;
  return result;
}

template <bool kRound>
struct TRounding {
  template <TType T>
  struct Op {
    static void Evaluate(TExpToken& node, TEvaluationContext& context) {
      // The places argument is optional; without it the value is rounded or truncated to 0 places.
      bool has_places = node.ChildCount() > 1;
      if (!EvaluateArgumentsOrNull(node, has_places ? 2 : 1, context)) return;
      TExpToken& arg = Arg(node, 0);
      // IntegerArgument reads a places argument of float or BCD type as 0.
      int64_t places = has_places ? IntegerArgument(Arg(node, 1)) : 0;
      if constexpr (kIsIntegral<T>) {
        node.CopyValue(arg);  // integers are unchanged
        node.IsNull = false;
      } else if constexpr (T == TType::dtFloat) {
        // Negative places are raised to 0 and larger ones are cut to kMaxFloatPlaces, so the
        // operation never reaches left of the decimal point.
        places = std::clamp<int64_t>(places, 0, kMaxFloatPlaces);
        SetFloatResult(node, RoundFloat(LoadFloat(arg.Data()), places, kRound));
      } else {
        // BCD places are bounded by the fixed scale; no more decimals than that are held.
        places = std::clamp<int64_t>(places, 0, kBcdFixedScale);
        std::optional<int64_t> fixed = BcdToFixed(LoadBcd(arg.Data()));
        if (fixed) fixed = RoundFixed(*fixed, places, kRound);
        // The fixed value is turned back into a BCD at the node's own scale. A failure at any of
        // the three steps leaves nullopt and gives NULL.
        std::optional<TBcd> result = fixed ? BcdFromFixed(*fixed, node.Scale) : std::nullopt;
        if (!result) return SetNull(node);
        StoreBcd(node.Data(), *result);
        node.IsNull = false;
      }
    }
  };
};

// ---- CEILING, FLOOR, SIGN --------------------------------------------------------------------

template <bool kCeiling>
struct TCeilingFloor {
  template <TType T>
  struct Op {
    static void Evaluate(TExpToken& node, TEvaluationContext& context) {
      if (!EvaluateArgumentsOrNull(node, 1, context)) return;
      TExpToken& arg = Arg(node, 0);
      std::optional<int64_t> result;
      if constexpr (kIsIntegral<T>) {
        // An integer is already whole and passes through unchanged.
        result = LoadIntegral<T>(arg.Data());
      } else if constexpr (T == TType::dtFloat) {
        double value = LoadFloat(arg.Data());
        // NaN, or a ceiling or floor outside int64, gives NULL through FloatToLargeInt.
        result = FloatToLargeInt(kCeiling ? std::ceil(value) : std::floor(value));
      } else {
        std::optional<int64_t> fixed = BcdToFixed(LoadBcd(arg.Data()));
        if (fixed) {
          // Division truncates toward zero, so ceiling raises only for a positive remainder and
          // floor lowers only for a negative one. For example, fixed -15000 gives whole -1 and
          // rest -5000, so floor is -2 and ceiling is -1.
          int64_t whole = *fixed / kBcdFixedFactor;
          int64_t rest = *fixed % kBcdFixedFactor;
          if (kCeiling && rest > 0) ++whole;
          if (!kCeiling && rest < 0) --whole;
          result = whole;
        }
      }
      if (!result) return SetNull(node);
      // Every argument type gives a large integer result.
      SetLargeIntResult(node, *result);
    }
  };
};

template <TType T>
struct TSign {
  static void Evaluate(TExpToken& node, TEvaluationContext& context) {
    if (!EvaluateArgumentsOrNull(node, 1, context)) return;
    TExpToken& arg = Arg(node, 0);
    int32_t sign = 0;
    if constexpr (kIsIntegral<T>) {
      int64_t value = LoadIntegral<T>(arg.Data());
      // Each comparison gives 0 or 1, so their difference is -1, 0 or 1.
      sign = (value > 0) - (value < 0);
    } else if constexpr (T == TType::dtFloat) {
      double value = LoadFloat(arg.Data());
      if (std::isnan(value)) return SetNull(node);
      sign = (value > 0) - (value < 0);
    } else {
      TBcd value = LoadBcd(arg.Data());
      if (!IsValidBcd(value)) return SetNull(node);
      // Zero is tested before the sign, so a zero carrying the sign bit still answers 0.
      sign = IsBcdZero(value) ? 0 : (value.IsNegative() ? -1 : 1);
    }
    SetIntegerResult(node, sign);
  }
};

// ---- MOD -------------------------------------------------------------------------------------

// The remainder with the dividend's sign, in the node's type (integer or large integer). By 0 it
// is NULL; by -1 it is 0, computed without the division that traps for the smallest dividend.
template <TType R>
void EvaluateMod(TExpToken& node, TEvaluationContext& context) {
  if (!EvaluateArgumentsOrNull(node, 2, context)) return;
  TExpToken& left = Arg(node, 0);
  TExpToken& right = Arg(node, 1);
  // Both operands are read as int64 through IntegerArgument, whatever their integer types.
  int64_t divisor = IntegerArgument(right);
  if (divisor == 0) return SetNull(node);
  // The division by -1 is skipped because INT64_MIN % -1 overflows; anything modulo -1 is 0. The
  // C++ % operator keeps the dividend's sign, so -7 % 3 gives -1.
  int64_t remainder = divisor == -1 ? 0 : IntegerArgument(left) % divisor;
  // The remainder may not fit the result type; in that case the result is NULL.
  if (!StoreIntegral<R>(node.Data(), remainder)) return SetNull(node);
  node.IsNull = false;
}

// ---- Floating-point functions ----------------------------------------------------------------

double Cotangent(double x) { return 1.0 / std::tan(x); }
// Degrees and Radians multiply by 180/pi and pi/180.
double Degrees(double x) { return x * 57.295779513082320877; }
double Radians(double x) { return x * 0.017453292519943295769; }
double Acos(double x) { return std::acos(x); }
double Asin(double x) { return std::asin(x); }
double Atan(double x) { return std::atan(x); }
double Cos(double x) { return std::cos(x); }
double Exp(double x) { return std::exp(x); }
double Log(double x) { return std::log(x); }
double Log10(double x) { return std::log10(x); }
double Sin(double x) { return std::sin(x); }
double Sqrt(double x) { return std::sqrt(x); }
double Tan(double x) { return std::tan(x); }
double Atan2(double y, double x) { return std::atan2(y, x); }
double Power(double x, double y) { return std::pow(x, y); }

// Each function pointer yields its own TNodeOperation. An argument that FloatArgument cannot read
// gives NULL. A NaN or infinite result gives NULL through SetFloatResult; for example, Log of 0
// and Sqrt of -1 both do.
template <double (*F)(double)>
void EvaluateUnaryFloat(TExpToken& node, TEvaluationContext& context) {
  if (!EvaluateArgumentsOrNull(node, 1, context)) return;
  std::optional<double> value = FloatArgument(Arg(node, 0));
  if (!value) return SetNull(node);
  SetFloatResult(node, F(*value));
}

template <double (*F)(double, double)>
void EvaluateBinaryFloat(TExpToken& node, TEvaluationContext& context) {
  if (!EvaluateArgumentsOrNull(node, 2, context)) return;
  std::optional<double> a = FloatArgument(Arg(node, 0));
  std::optional<double> b = FloatArgument(Arg(node, 1));
  // If either argument cannot be read as a number, the result is NULL.
  if (!a || !b) return SetNull(node);
  SetFloatResult(node, F(*a, *b));
}

void EvaluatePi(TExpToken& node, TEvaluationContext&) { SetFloatResult(node, 3.141592653589793); }

// RAND: a float in [0, 1); RAND(n): a whole number in [0, n) as a float.
void EvaluateRand(TExpToken& node, TEvaluationContext& context) {
  // Each thread has its own generator, seeded once from random_device, so concurrent evaluations
  // share no generator state.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  // The draw is made before the range argument is evaluated, and whether or not that argument is
  // present.
  double unit = std::uniform_real_distribution<double>(0.0, 1.0)(generator);
  if (node.ChildCount() > 0) {
    TExpToken& range = EvaluateArg(node, 0, context);
    // A NULL or unreadable range is ignored, and the plain [0, 1) value is answered. For example,
    // unit 0.73 with RAND(10) floors 7.3 to 7.
    if (!range.IsNull) {
      std::optional<double> limit = FloatArgument(range);
      if (limit) unit = std::floor(unit * *limit);
    }
  }
  SetFloatResult(node, unit);
}

}  // namespace

TNodeOperation SelectMathFunction(const TExpToken& node) {
  // The per-type operation is chosen once, from the first argument's verified type, when the
  // operation is selected rather than at each evaluation.
  TType arg = ArgType(node, 0);
  TNodeOperation per_type = nullptr;
  switch (node.Operator) {
    case TOp::opAbs:
      per_type = ForNumberType<TAbs>(arg);
      break;
    case TOp::opRound:
      per_type = ForNumberType<TRounding<true>::Op>(arg);
      break;
    case TOp::opTrunc:
      per_type = ForNumberType<TRounding<false>::Op>(arg);
      break;
    case TOp::opCeiling:
      per_type = ForNumberType<TCeilingFloor<true>::Op>(arg);
      break;
    case TOp::opFloor:
      per_type = ForNumberType<TCeilingFloor<false>::Op>(arg);
      break;
    case TOp::opSign:
      per_type = ForNumberType<TSign>(arg);
      break;
    case TOp::opMod:
      // MOD chooses its store width from the node's own verified type: large integer, or integer
      // for any other type.
      return node.DataType == TType::dtLargeInt ? EvaluateMod<TType::dtLargeInt>
                                                : EvaluateMod<TType::dtInteger>;
    case TOp::opACos:
      return EvaluateUnaryFloat<Acos>;
    case TOp::opASin:
      return EvaluateUnaryFloat<Asin>;
    case TOp::opATan:
      return EvaluateUnaryFloat<Atan>;
    case TOp::opCos:
      return EvaluateUnaryFloat<Cos>;
    case TOp::opCot:
      return EvaluateUnaryFloat<Cotangent>;
    case TOp::opDegrees:
      return EvaluateUnaryFloat<Degrees>;
    case TOp::opExp:
      return EvaluateUnaryFloat<Exp>;
    case TOp::opLog:
      return EvaluateUnaryFloat<Log>;
    case TOp::opLog10:
      return EvaluateUnaryFloat<Log10>;
    case TOp::opRadians:
      return EvaluateUnaryFloat<Radians>;
    case TOp::opSin:
      return EvaluateUnaryFloat<Sin>;
    case TOp::opSqrt:
      return EvaluateUnaryFloat<Sqrt>;
    case TOp::opTan:
      return EvaluateUnaryFloat<Tan>;
    case TOp::opATan2:
      return EvaluateBinaryFloat<Atan2>;
    case TOp::opPower:
      return EvaluateBinaryFloat<Power>;
    case TOp::opPi:
      return EvaluatePi;
    case TOp::opRand:
      return EvaluateRand;
    default:
      return nullptr;
  }
  // An untyped NULL argument has no number type: the result is NULL.
  return per_type != nullptr ? per_type : EvaluateNullResult;
}

}  // namespace veltra::functions
