/*
 * Implements the aggregate accumulators of an aggregated result. Each TAggregator fixes its
 * argument and result types when it is built. Add turns one source value into a contribution and
 * folds it into an accumulator record through MergeValue. Merge folds the stored fields of one
 * accumulator into another, and Finish turns the running values into AVG or STDDEV once all rows
 * are in. The local helpers load, compare, add and divide raw stored values by their TDataType, so
 * every merge works on the bytes GetField returns.
 */
#include "sql/execution/aggregates.h"

#include <array>
#include <cmath>
#include <cstring>

#include "core/bcd.h"
#include "expressions/comparison.h"
#include "platform/locale.h"
#include "storage/data/record_layout.h"
#include "tables/cursor/data_cursor.h"
#include "tables/table/data_table.h"

namespace veltra {
namespace {

using D = TDataType;
using TValueBytes = std::array<uint8_t, kMaxStoredSize + kFloatSize>;

// A string's size counts one byte more than the field's size, so a 20-character field gives a
// value size of 21.
TValueDesc DescOf(const TFieldDefinition& field) {
  const auto type = static_cast<D>(field.data_type);
  return {.type = type,
          .sub_type = static_cast<TDataSubType>(field.sub_type),
          .size = type == D::dtString ? field.size + 1u : field.size,
          .scale = field.decimals};
}

std::string_view TextOf(const uint8_t* bytes, uint32_t width) {
  const char* text = reinterpret_cast<const char*>(bytes);
  // The text stops at the first zero byte or at `width`, whichever comes first, so a value that
  // fills its whole width still ends inside it.
  return {text, strnlen(text, width)};
}

// <0, 0, >0 as value `a` sorts before, equal to or after `b`, both of type `desc`.
int CompareValue(const TValueDesc& desc, const uint8_t* a, const uint8_t* b,
                 const platform::LocaleServices* locale) {
  // Uses only operator<, so it serves every loaded type; two values where neither is less than the
  // other give 0.
  const auto order = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
  switch (desc.type) {
    case D::dtSmallInt:
      return order(LoadSmallInt(a), LoadSmallInt(b));
    case D::dtWord:
    case D::dtBoolean:
      return order(LoadWord(a), LoadWord(b));
    case D::dtInteger:
    case D::dtDate:
    case D::dtTime:
      return order(LoadInteger(a), LoadInteger(b));
    case D::dtLargeInt:
      return order(LoadLargeInt(a), LoadLargeInt(b));
    case D::dtFloat:
    case D::dtTimestamp:
      return order(LoadFloat(a), LoadFloat(b));
    case D::dtBcd:
      return order(BcdToFixedSaturated(LoadBcd(a)), BcdToFixedSaturated(LoadBcd(b)));
    case D::dtString: {
      const uint32_t width = ValueWidth(desc);
      // Strings compare by the given locale, each bounded by the value's width.
      return CompareTexts(TextOf(a, width), TextOf(b, width), locale, false);
    }
    default:
      // Any other type compares its raw bytes over the value width.
      return std::memcmp(a, b, ValueWidth(desc));
  }
}

// a + b into `a`, both of type `desc`; integers wrap as the stored width does.
void AddValue(const TValueDesc& desc, uint8_t* a, const uint8_t* b) {
  switch (desc.type) {
    case D::dtSmallInt:
    case D::dtWord:
      // SmallInt and Word both add as unsigned 16-bit values, so the sum wraps: a SmallInt 32767 +
      // 1 stores the bit pattern of -32768.
      StoreWord(a, static_cast<uint16_t>(LoadWord(a) + LoadWord(b)));
      return;
    case D::dtInteger:
    case D::dtDate:
    case D::dtTime:
      // Adding through uint32_t keeps the overflow defined, wrapping modulo 2^32. The same holds
      // for LargeInt at 64 bits below.
      StoreInteger(a, static_cast<int32_t>(static_cast<uint32_t>(LoadInteger(a)) +
                                           static_cast<uint32_t>(LoadInteger(b))));
      return;
    case D::dtLargeInt:
      StoreLargeInt(a, static_cast<int64_t>(static_cast<uint64_t>(LoadLargeInt(a)) +
                                            static_cast<uint64_t>(LoadLargeInt(b))));
      return;
    case D::dtFloat:
    case D::dtTimestamp:
      StoreFloat(a, LoadFloat(a) + LoadFloat(b));
      return;
    case D::dtBcd: {
      const int64_t sum = BcdToFixedSaturated(LoadBcd(a)) + BcdToFixedSaturated(LoadBcd(b));
      // A sum that cannot be stored as BCD at the column's scale is stored as zero at that scale.
      StoreBcd(a, BcdFromFixed(sum, desc.scale).value_or(BcdZero(desc.scale)));
      return;
    }
    default:
      return;
  }
}

// `value` / `count` into `value`, of type `desc`: truncating for the integer types, rounded to
// the scale for BCD.
void DivideValue(const TValueDesc& desc, uint8_t* value, int64_t count) {
  switch (desc.type) {
    case D::dtInteger:
    case D::dtDate:
    case D::dtTime:
      // Integer division truncates toward zero: a sum of 7 over a count of 2 gives 3, and -7 gives
      // -3.
      StoreInteger(value, static_cast<int32_t>(LoadInteger(value) / count));
      return;
    case D::dtLargeInt:
      StoreLargeInt(value, LoadLargeInt(value) / count);
      return;
    case D::dtFloat:
    case D::dtTimestamp:
      StoreFloat(value, LoadFloat(value) / static_cast<double>(count));
      return;
    case D::dtBcd: {
      const double quotient =
          static_cast<double>(BcdToFixedSaturated(LoadBcd(value))) / static_cast<double>(count);
      StoreBcd(value, BcdFromFixed(std::llround(quotient), desc.scale).value_or(BcdZero(0)));
      return;
    }
    default:
      return;
  }
}

// Reads an Integer count field. GetField answers true for a NULL field, so a NULL count reads as
// 0, which Finish turns into a NULL result.
int64_t CountOf(const TDataCursor& result, std::span<const uint8_t> record, uint16_t field) {
  std::array<uint8_t, kIntegerSize> count{};
  if (result.GetField(field, record, count)) return 0;
  return LoadInteger(count.data());
}

}  // namespace

// argument_ starts from the column's declared argument type. value_ and value_field_ both describe
// the column's own field in the result table.
TAggregator::TAggregator(const TResultField& column, const TDataCursor& result)
    : column_(column),
      result_(result),
      argument_{.type = column.ArgumentType,
                .sub_type = column.ArgumentSubType,
                .size = column.ArgumentSize,
                .scale = column.ArgumentScale},
      value_(DescOf(*result.FieldDefinition(column.ResultFieldNumber))),
      locale_(platform::LocaleServicesOf(result.table().files().Data().Locale())),
      value_field_(result.FieldDefinition(column.ResultFieldNumber)) {
  // COUNT(*) and arguments without a source column keep the declared description. The others take
  // the source field's. Direct reading is allowed only for MIN and MAX over a stored, non-BLOB
  // field whose type and stored size match the result field, so the bytes can be copied without
  // conversion.
  if (column.Source == nullptr || column.CountStar) return;
  const TFieldDefinition& source = *column.Source->Cursor->FieldDefinition(column.FieldNumber);
  argument_ = DescOf(source);
  const bool min_max =
      column.Aggregate == TAggregateKind::akMin || column.Aggregate == TAggregateKind::akMax;
  if (min_max && source.data_type == value_field_->data_type &&
      source.stored_size == value_field_->stored_size && !source.computed &&
      static_cast<D>(source.data_type) != D::dtBlob) {
    source_field_ = &source;
  }
}

// A NULL source value contributes nothing. An accumulator that is still NULL takes the first value
// as is.
void TAggregator::AddFromSource(std::span<uint8_t> record, std::span<const uint8_t> source) const {
  if (IsFieldNull(source, *source_field_)) return;
  const std::span<const uint8_t> value = FieldValueBytes(source, *source_field_);
  if (!IsFieldNull(record, *value_field_)) {
    const int order = CompareValue(
        value_, value.data(),
        FieldValueBytes(std::span<const uint8_t>(record), *value_field_).data(), locale_);
    // Ties keep the held value: MIN replaces it only with a strictly smaller value, MAX only with
    // a strictly larger one.
    if (column_.Aggregate == TAggregateKind::akMin ? order >= 0 : order <= 0) return;
  }
  SetFieldValueBytes(record, *value_field_, value);
}

// MIN and MAX merge by comparison. Every other kind adds: SUM, RUNSUM, AVG, COUNT, and STDDEV's
// sum of squares.
TAggregator::TMergeRule TAggregator::ValueRule() const {
  switch (column_.Aggregate) {
    case TAggregateKind::akMin:
      return TMergeRule::mrMin;
    case TAggregateKind::akMax:
      return TMergeRule::mrMax;
    default:
      return TMergeRule::mrAdd;
  }
}

void TAggregator::MergeValue(std::span<uint8_t> record, uint16_t field, TMergeRule rule,
                             const uint8_t* value) const {
  // The aggregate column uses the cached value_. A hidden count or sum field reads its definition
  // from the result on each call.
  const TValueDesc desc =
      field == column_.ResultFieldNumber ? value_ : DescOf(*result_.FieldDefinition(field));
  // Sized for the widest stored value plus a Float, so any field fits.
  TValueBytes held;  // GetField writes the value's width
  // A NULL accumulator field takes the contribution unchanged; no rule applies to the first value.
  if (result_.GetField(field, record, held)) {
    result_.SetField(field, record, std::span<const uint8_t>(value, ValueWidth(desc)));
    return;
  }
  switch (rule) {
    case TMergeRule::mrAdd:
      AddValue(desc, held.data(), value);
      break;
    case TMergeRule::mrMin:
      if (CompareValue(desc, value, held.data(), locale_) >= 0) return;
      std::memcpy(held.data(), value, ValueWidth(desc));
      break;
    case TMergeRule::mrMax:
      if (CompareValue(desc, value, held.data(), locale_) <= 0) return;
      std::memcpy(held.data(), value, ValueWidth(desc));
      break;
  }
  result_.SetField(field, record, std::span<const uint8_t>(held.data(), ValueWidth(desc)));
}

void TAggregator::Add(std::span<uint8_t> record, const uint8_t* value, bool null) const {
  TValueBytes contribution;  // written to the width of the value put in it
  const TAggregateKind kind = column_.Aggregate;
  // NULL values are skipped except under COUNT(*). The 1 is written in LargeInt or Integer form to
  // match the result field's type.
  if (kind == TAggregateKind::akCount) {
    if (null && !column_.CountStar) return;
    if (value_.type == D::dtLargeInt) {
      StoreLargeInt(contribution.data(), 1);
    } else {
      StoreInteger(contribution.data(), 1);
    }
    MergeValue(record, column_.ResultFieldNumber, TMergeRule::mrAdd, contribution.data());
    return;
  }
  if (null) return;
  // x is converted to Float, and a value that does not convert contributes nothing, not even a
  // count. For values 2 and 4 the result field gathers 4 + 16 = 20 and the sum field 2 + 4 = 6.
  if (kind == TAggregateKind::akStdDev) {
    std::array<uint8_t, kFloatSize> x{};
    if (!ConvertValue(argument_, value, {.type = D::dtFloat}, x.data())) return;
    const double number = LoadFloat(x.data());
    StoreFloat(contribution.data(), number * number);
    MergeValue(record, column_.ResultFieldNumber, TMergeRule::mrAdd, contribution.data());
    MergeValue(record, column_.SumFieldNumber, TMergeRule::mrAdd, x.data());
  } else {
    const uint8_t* converted = value;
    // Converts only when type or scale differ, for example an Integer argument summed into a
    // LargeInt column. A failed conversion drops the row, count included.
    if (argument_.type != value_.type || argument_.scale != value_.scale) {
      if (!ConvertValue(argument_, value, value_, contribution.data())) return;
      converted = contribution.data();
    }
    MergeValue(record, column_.ResultFieldNumber, ValueRule(), converted);
  }
  // Only AVG and STDDEV get a count field (field 0 means none). It counts each non-NULL value that
  // converted.
  if (column_.CountFieldNumber != 0) {
    std::array<uint8_t, kIntegerSize> one{};
    StoreInteger(one.data(), 1);
    MergeValue(record, column_.CountFieldNumber, TMergeRule::mrAdd, one.data());
  }
}

// Copies up to three stored fields from `from` through one reused buffer. A missing field (0) or a
// NULL one in `from` is skipped, so it leaves `into` as it was.
void TAggregator::Merge(std::span<uint8_t> into, std::span<const uint8_t> from) const {
  TValueBytes contribution{};
  const auto merge_field = [&](uint16_t field, TMergeRule rule) {
    if (field == 0 || result_.GetField(field, from, contribution)) return;
    MergeValue(into, field, rule, contribution.data());
  };
  merge_field(column_.ResultFieldNumber, ValueRule());
  merge_field(column_.CountFieldNumber, TMergeRule::mrAdd);
  merge_field(column_.SumFieldNumber, TMergeRule::mrAdd);
}

void TAggregator::Finish(std::span<uint8_t> record) const {
  const TAggregateKind kind = column_.Aggregate;
  // COUNT, SUM, MIN, MAX and RUNSUM are complete as merged.
  if (kind != TAggregateKind::akAvg && kind != TAggregateKind::akStdDev) return;
  const int64_t count = CountOf(result_, record, column_.CountFieldNumber);
  TValueBytes value{};
  const bool null = result_.GetField(column_.ResultFieldNumber, record, value);
  // No counted values, or a NULL running value, finish as NULL.
  if (count == 0 || null) {
    result_.SetField(column_.ResultFieldNumber, record, std::nullopt);
    return;
  }
  if (kind == TAggregateKind::akAvg) {
    DivideValue(value_, value.data(), count);
  } else {
    std::array<uint8_t, kFloatSize> sum{};
    static_cast<void>(result_.GetField(column_.SumFieldNumber, record, sum));
    const double n = static_cast<double>(count);
    const double sum_of_squares = LoadFloat(value.data());
    const double total = LoadFloat(sum.data());
    // Sample variance is (Σx² − (Σx)²/n)/(n − 1). For 2 and 4 this is (20 − 36/2)/1 = 2, so the
    // deviation is √2 ≈ 1.414. One value gives 0, and a variance at or below 0 gives a deviation
    // of 0.
    const double variance = count == 1 ? 0 : (sum_of_squares - total * total / n) / (n - 1);
    StoreFloat(value.data(), variance > 0 ? std::sqrt(variance) : 0);
  }
  result_.SetField(column_.ResultFieldNumber, record,
                   std::span<const uint8_t>(value.data(), ValueWidth(value_)));
}

// Only a COUNT that received no rows is still NULL. It becomes zero bytes over the value width,
// which reads as 0 in either Integer or LargeInt.
void TAggregator::ZeroCount(std::span<uint8_t> record) const {
  if (column_.Aggregate != TAggregateKind::akCount) return;
  TValueBytes zero{};
  if (result_.GetField(column_.ResultFieldNumber, record, zero)) {
    result_.SetField(column_.ResultFieldNumber, record,
                     std::span<const uint8_t>(zero.data(), ValueWidth(value_)));
  }
}

// The first group passes an empty `previous` and keeps its own total. Later groups add the
// previous total, and a NULL total takes `previous` unchanged.
void TAggregator::AddRunning(std::span<uint8_t> record, std::span<const uint8_t> previous) const {
  if (previous.empty()) return;
  MergeValue(record, column_.ResultFieldNumber, TMergeRule::mrAdd, previous.data());
}

std::vector<TAggregator> MakeAggregators(const TSelectParts& select, const TDataCursor& result) {
  std::vector<TAggregator> aggregators;
  for (const auto& column : select.Columns) {
    // Non-aggregate columns are skipped, so a position in the vector is not the column's position.
    if (column->Aggregate != TAggregateKind::akNone) aggregators.emplace_back(*column, result);
  }
  return aggregators;
}

}  // namespace veltra
