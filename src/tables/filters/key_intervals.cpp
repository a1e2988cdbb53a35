// Key intervals for comparisons, IN lists and BETWEEN (the rules are at the top of the header).
#include "tables/filters/key_intervals.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/value_conversion.h"
#include "expressions/comparison.h"
#include "platform/locale.h"
#include "storage/data/field_definition.h"
#include "tables/cursor/data_cursor.h"
#include "tables/filters/filter_indexes.h"
#include "tables/table/data_table.h"

namespace veltra {

namespace {

// A bound over a field's values, NULL the lowest.
enum class TBoundKind : uint8_t { bkOpen, bkNull, bkValue };
// An open bound has no key. A value bound borrows its key vector by address, so that vector must
// live until KeyIntervalOf copies it into a key interval.
struct TValueBound {
  TBoundKind kind = TBoundKind::bkOpen;
  bool exclusive = false;
  const std::vector<uint8_t>* key = nullptr;  // bkValue
};
struct TValueInterval {
  TValueBound low;
  TValueBound high;
};

constexpr TValueBound kOpen{};
// A pair of kNullIncluded bounds selects only NULL keys; kNullExcluded as a low bound selects
// everything above NULL.
constexpr TValueBound kNullIncluded{TBoundKind::bkNull, false, nullptr};
constexpr TValueBound kNullExcluded{TBoundKind::bkNull, true, nullptr};

TValueBound At(const std::vector<uint8_t>& key, bool exclusive) {
  return {TBoundKind::bkValue, exclusive, &key};
}

bool IsOrdering(TOperator op) {
  return op == TOperator::opGreater || op == TOperator::opLess ||
         op == TOperator::opGreaterOrEqual || op == TOperator::opLessOrEqual;
}

// Used when the constant stands on the left of a comparison; = and <> stay as they are.
TOperator Mirrored(TOperator op) {
  switch (op) {
    case TOperator::opGreater:
      return TOperator::opLess;
    case TOperator::opLess:
      return TOperator::opGreater;
    case TOperator::opGreaterOrEqual:
      return TOperator::opLessOrEqual;
    case TOperator::opLessOrEqual:
      return TOperator::opGreaterOrEqual;
    default:
      return op;
  }
}

// The intervals of `op` against the constant whose key is `value` (null: a NULL constant).
std::vector<TValueInterval> OperatorIntervals(TOperator op, const std::vector<uint8_t>* value,
                                              bool text) {
  // For a NULL-like constant, = and <= select only NULL keys and <> selects everything above NULL.
  // > selects everything above NULL for texts and nothing otherwise, >= selects everything for
  // texts and only NULL otherwise, and < selects nothing.
  if (value == nullptr) {
    switch (op) {
      case TOperator::opEqual:
      case TOperator::opLessOrEqual:
        return {{kNullIncluded, kNullIncluded}};
      case TOperator::opNotEqual:
        return {{kNullExcluded, kOpen}};
      case TOperator::opGreater:
        if (text) return {{kNullExcluded, kOpen}};
        return {};
      case TOperator::opGreaterOrEqual:
        if (text) return {{kOpen, kOpen}};
        return {{kNullIncluded, kNullIncluded}};
      default:  // opLess
        return {};
    }
  }
  // For texts, a < or <= range starts open and so includes NULL keys; for other types it starts
  // just above NULL. Example: a number < 5 gives (NULL, 5), and a text < 'b' gives (open, 'b').
  const TValueBound lowest = text ? kOpen : kNullExcluded;
  switch (op) {
    case TOperator::opEqual:
      return {{At(*value, false), At(*value, false)}};
    case TOperator::opNotEqual:
      // The two intervals of one vector are alternatives; the planner's estimate sums the keys
      // within a group.
      return {{kOpen, At(*value, true)}, {At(*value, true), kOpen}};
    case TOperator::opGreater:
      return {{At(*value, true), kOpen}};
    case TOperator::opGreaterOrEqual:
      return {{At(*value, false), kOpen}};
    case TOperator::opLess:
      return {{lowest, At(*value, true)}};
    default:  // opLessOrEqual
      return {{lowest, At(*value, false)}};
  }
}

// A column term with its chosen index.
struct TIndexedTerm {
  TDataCursor& cursor;
  TFilterIndex& index;
  const TFieldDefinition& field;
  TColumnTerm term;
  bool text = false;
  bool case_insensitive = false;  // the comparison itself ignores case
  // The index's key for NULL in its first field, filled in by IndexTerm and used for NULL bounds.
  std::vector<uint8_t> null_key;
};

// Unknown and blob fields get no index, and UPPER and LOWER apply only to strings. For texts, a
// case-insensitive index is requested when the comparison ignores case or a case function wraps
// the column. case_insensitive keeps only the comparison's own flag, which ConstantKey reads
// later.
std::optional<TIndexedTerm> IndexTerm(TDataCursor& cursor, TFilterIndexes& indexes,
                                      const TColumnTerm& term, bool node_case_insensitive) {
  const TFieldDefinition* field = cursor.FieldDefinition(term.field);
  if (field == nullptr) return std::nullopt;
  const TDataType type = DataTypeOfCode(field->data_type).value_or(TDataType::dtUnknown);
  if (type == TDataType::dtUnknown || type == TDataType::dtBlob) return std::nullopt;
  const bool text = type == TDataType::dtString;
  if (term.wrapper != TOperator::opNone && !text) return std::nullopt;
  const bool wants_case_insensitive = node_case_insensitive || term.wrapper != TOperator::opNone;
  TFilterIndex* index = indexes.Choose(term.field, text && wants_case_insensitive);
  if (index == nullptr) return std::nullopt;
  TIndexedTerm indexed{.cursor = cursor,
                       .index = *index,
                       .field = *field,
                       .term = term,
                       .text = text,
                       .case_insensitive = node_case_insensitive,
                       .null_key = std::vector<uint8_t>(index->keys->KeySize(), 0)};
  // A null value pointer encodes NULL into the first key field.
  index->keys->EncodeField(0, nullptr, indexed.null_key);
  return indexed;
}

const platform::LocaleServices* LocaleOf(const TDataCursor& cursor) {
  return platform::LocaleServicesOf(cursor.table().files().Data().Locale());
}

// Whether UPPER (LOWER) leaves `text` as it is.
bool CaseStable(std::string_view text, TOperator wrapper, const platform::LocaleServices* locale) {
  const bool upper = wrapper == TOperator::opUpper;
  return std::all_of(text.begin(), text.end(), [&](char c) {
    const auto byte = static_cast<uint8_t>(c);
    uint8_t mapped = byte;
    // With a locale, its byte mapping decides; without one, only ASCII letters change. Example:
    // under UPPER, 'ABC' is stable and 'AbC' is not.
    if (locale != nullptr) {
      mapped = upper ? locale->Upper(byte) : locale->Lower(byte);
    } else if (upper && byte >= 'a' && byte <= 'z') {
      mapped = static_cast<uint8_t>(byte - 'a' + 'A');
    } else if (!upper && byte >= 'A' && byte <= 'Z') {
      mapped = static_cast<uint8_t>(byte - 'A' + 'a');
    }
    return mapped == byte;
  });
}

// Whether `constant` stands for the NULL value in this comparison: NULL, or the empty text in an
// ordering of texts.
bool NullConstant(const TIndexedTerm& term, const TExpToken& constant, TOperator op) {
  // Equality with empty text is not treated as NULL; only orderings are.
  if (constant.IsNull) return true;
  return term.text && IsOrdering(op) && IsTextType(constant.DataType, constant.SubType) &&
         NodeText(constant).empty();
}

// The key of the constant in the term's index; nullopt when the field's type does not hold the
// constant exactly, or a case function around the column would change it, or the comparison
// compares truth values (a Boolean beside a number: every number but 0 equals TRUE), which no
// key order follows.
std::optional<std::vector<uint8_t>> ConstantKey(const TIndexedTerm& term,
                                                const TExpToken& constant) {
  if (constant.Kind != TNodeKind::nkConstant || constant.DataType == TDataType::dtUnknown) {
    return std::nullopt;
  }
  const TFieldDefinition& field = term.field;
  const TDataType type = DataTypeOfCode(field.data_type).value_or(TDataType::dtUnknown);
  if ((type == TDataType::dtBoolean) != (constant.DataType == TDataType::dtBoolean)) {
    return std::nullopt;
  }
  const TValueDesc target{.type = type,
                          .sub_type = static_cast<TDataSubType>(field.sub_type),
                          .size = field.stored_size,
                          .scale = field.stored_decimals};
  const TValueDesc source{.type = constant.DataType,
                          .sub_type = constant.SubType,
                          .size = constant.DataSize(),
                          .scale = constant.Scale};
  const uint32_t width = std::max<uint32_t>(ValueWidth(target), field.stored_size);
  std::vector<uint8_t> stored(size_t{width} + 1, 0);
  if (!ConvertValue(source, constant.Data(), target, stored.data())) return std::nullopt;
  const platform::LocaleServices* locale = LocaleOf(term.cursor);
  // This check applies only when the comparison itself heeds case: the constant must be one the
  // case function could return, such as 'ABC' for UPPER, or no key is made.
  if (term.text && term.term.wrapper != TOperator::opNone && !term.case_insensitive &&
      !CaseStable(NodeText(constant), term.term.wrapper, locale)) {
    return std::nullopt;
  }
  // Exact: the value as the field holds it compares equal with the constant.
  TExpToken probe;
  probe.Kind = TNodeKind::nkConstant;
  probe.DataType = type;
  probe.SubType = target.sub_type;
  probe.Scale = target.scale;
  probe.SetDataSize(width);
  std::memcpy(probe.Data(), stored.data(), width);
  const TValueComparer comparer = ValueComparerOf(type, constant.DataType);
  TEvaluationContext context;
  context.Locale = locale;
  // The converted value must compare equal to the constant under the table's locale. A value the
  // conversion altered, or a pair of types with no comparer, gives no key, and the comparison is
  // then judged record by record.
  if (comparer == nullptr || comparer(probe, constant, context) != 0) return std::nullopt;
  std::vector<uint8_t> key(term.index.keys->KeySize(), 0);
  term.index.keys->EncodeField(0, stored.data(), key);
  return key;
}

TKeyInterval KeyIntervalOf(const TIndexedTerm& term, TValueInterval interval, uint32_t length) {
  // On a descending first key field larger values come first, so the bounds swap: the value
  // interval (5, open) becomes the key interval from the open end to 5.
  if (term.index.keys->Fields()[0].descending) std::swap(interval.low, interval.high);
  const auto key_of = [&](const TValueBound& bound) -> std::vector<uint8_t> {
    switch (bound.kind) {
      case TBoundKind::bkOpen:
        return {};
      case TBoundKind::bkNull:
        return term.null_key;
      default:
        return *bound.key;
    }
  };
  // An open bound becomes an empty key vector and is never exclusive.
  return {.lower = key_of(interval.low),
          .upper = key_of(interval.high),
          .lower_exclusive = interval.low.kind != TBoundKind::bkOpen && interval.low.exclusive,
          .upper_exclusive = interval.high.kind != TBoundKind::bkOpen && interval.high.exclusive,
          .length = length};
}

std::vector<TKeyInterval> KeyIntervalsOf(const TIndexedTerm& term,
                                         const std::vector<TValueInterval>& intervals,
                                         uint32_t length) {
  std::vector<TKeyInterval> result;
  result.reserve(intervals.size());
  for (const TValueInterval& interval : intervals) {
    result.push_back(KeyIntervalOf(term, interval, length));
  }
  return result;
}

uint32_t FieldLength(const TIndexedTerm& term) { return SignificantLength(*term.index.keys, 1, 0); }

// The intervals of `op` between the term and `constant`; nullopt when not exact.
std::optional<std::vector<TKeyInterval>> TermIntervals(const TIndexedTerm& term, TOperator op,
                                                       const TExpToken& constant) {
  // LOWER with an ordering operator is left to record-by-record evaluation, as is any constant
  // without an exact key; NULL-like constants take the NULL intervals.
  if (term.term.wrapper == TOperator::opLower && IsOrdering(op)) return std::nullopt;
  if (NullConstant(term, constant, op)) {
    return KeyIntervalsOf(term, OperatorIntervals(op, nullptr, term.text), FieldLength(term));
  }
  const std::optional<std::vector<uint8_t>> key = ConstantKey(term, constant);
  if (!key) return std::nullopt;
  return KeyIntervalsOf(term, OperatorIntervals(op, &*key, term.text), FieldLength(term));
}

bool IsComparison(TOperator op) {
  // Relies on the comparison operators lying contiguously in TOperator, from opEqual to
  // opLessOrEqual.
  return op >= TOperator::opEqual && op <= TOperator::opLessOrEqual;
}

}  // namespace

// Accepts a column of this cursor's own table, either bare or as the single argument of UPPER or
// LOWER; columns of other sources and field number 0 yield nullopt.
std::optional<TColumnTerm> ColumnTermOf(const TDataCursor& cursor, const TExpToken& node) {
  const TExpToken* column = &node;
  TOperator wrapper = TOperator::opNone;
  if (node.Kind == TNodeKind::nkFunction &&
      (node.Operator == TOperator::opUpper || node.Operator == TOperator::opLower)) {
    if (node.Children.size() != 1 || !node.Children[0]) return std::nullopt;
    column = node.Children[0].get();
    wrapper = node.Operator;
  }
  if (column->Kind != TNodeKind::nkColumn || column->FieldNumber == 0 ||
      column->SourceTable != &cursor) {
    return std::nullopt;
  }
  return TColumnTerm{.field = column->FieldNumber, .wrapper = wrapper};
}

std::optional<TKeySelection> ComparisonSelection(TDataCursor& cursor, TFilterIndexes& indexes,
                                                 const TExpToken& node) {
  if (node.Kind != TNodeKind::nkBinary && node.Kind != TNodeKind::nkCompare) return std::nullopt;
  if (!IsComparison(node.Operator) || !node.Left || !node.Right) return std::nullopt;
  TOperator op = node.Operator;
  // The column is looked for on the left first. Only when the left side is not a column of this
  // cursor are the sides swapped and the operator mirrored, so 10 < Price becomes Price > 10.
  std::optional<TColumnTerm> column = ColumnTermOf(cursor, *node.Left);
  const TExpToken* constant = node.Right.get();
  if (!column) {
    column = ColumnTermOf(cursor, *node.Right);
    constant = node.Left.get();
    op = Mirrored(op);
  }
  // The other side must be a literal constant; an expression is judged record by record.
  if (!column || constant->Kind != TNodeKind::nkConstant) return std::nullopt;
  const std::optional<TIndexedTerm> term =
      IndexTerm(cursor, indexes, *column, node.CaseInsensitive);
  if (!term) return std::nullopt;
  // Only nkCompare nodes carry a prefix length.
  const uint32_t prefix = node.Kind == TNodeKind::nkCompare ? node.PrefixLength : 0;
  if (prefix == 0) {
    std::optional<std::vector<TKeyInterval>> intervals = TermIntervals(*term, op, *constant);
    if (!intervals) return std::nullopt;
    return TKeySelection{.slot = term->index.slot, .groups = {std::move(*intervals)}};
  }
  // The texts whose first `prefix` characters are the constant's; `<>` takes the rest.
  if (constant->IsNull) return std::nullopt;
  const std::optional<std::vector<uint8_t>> key = ConstantKey(*term, *constant);
  if (!key) return std::nullopt;
  // The equality intervals are built with the length of the first `prefix` characters rather than
  // FieldLength, so keys are matched on their start only.
  const uint32_t length = SignificantLength(*term->index.keys, 0, prefix);
  std::vector<TKeyInterval> equal =
      KeyIntervalsOf(*term, OperatorIntervals(TOperator::opEqual, &*key, term->text), length);
  return TKeySelection{.slot = term->index.slot,
                       .groups = {std::move(equal)},
                       .complement = op == TOperator::opNotEqual};
}

// Children[0] is the column; the remaining children are the values (IN) or the two bounds
// (BETWEEN).
std::optional<TKeySelection> ListSelection(TDataCursor& cursor, TFilterIndexes& indexes,
                                           const TExpToken& node) {
  if (node.Kind != TNodeKind::nkExtended || node.Children.empty() || !node.Children[0]) {
    return std::nullopt;
  }
  const std::optional<TColumnTerm> column = ColumnTermOf(cursor, *node.Children[0]);
  if (!column) return std::nullopt;
  const std::optional<TIndexedTerm> term =
      IndexTerm(cursor, indexes, *column, node.CaseInsensitive);
  if (!term) return std::nullopt;
  TKeySelection selection{.slot = term->index.slot, .groups = {}};
  switch (node.Operator) {
    case TOperator::opInList:
    case TOperator::opNotInList: {
      const bool in = node.Operator == TOperator::opInList;
      // IN gathers every value's equality interval into one group, so IN (1, 3) gives [1,1] and
      // [3,3] in a single group. With no values that group stays empty, and the estimate counts 0.
      if (in) selection.groups.emplace_back();
      for (size_t at = 1; at < node.Children.size(); ++at) {
        if (!node.Children[at]) return std::nullopt;
        std::optional<std::vector<TKeyInterval>> intervals = TermIntervals(
            *term, in ? TOperator::opEqual : TOperator::opNotEqual, *node.Children[at]);
        // Any value without an exact key leaves the whole list to record-by-record evaluation.
        if (!intervals) return std::nullopt;
        if (in) {
          for (TKeyInterval& interval : *intervals) {
            selection.groups[0].push_back(std::move(interval));
          }
        } else {
          // NOT IN gives each value its own group of the two <> intervals: NOT IN (1, 3) gives
          // groups (open,1),(1,open) and (open,3),(3,open). With no values there are no groups.
          selection.groups.push_back(std::move(*intervals));
        }
      }
      return selection;
    }
    case TOperator::opBetween:
    case TOperator::opNotBetween: {
      if (node.Children.size() != 3 || !node.Children[1] || !node.Children[2]) return std::nullopt;
      // LOWER is refused here, as it is for orderings in TermIntervals.
      if (term->term.wrapper == TOperator::opLower) return std::nullopt;
      const TExpToken& low = *node.Children[1];
      const TExpToken& high = *node.Children[2];
      // A NULL (or, for texts, empty) bound is left to evaluation record by record.
      if (NullConstant(*term, low, TOperator::opLess) ||
          NullConstant(*term, high, TOperator::opLess)) {
        return std::nullopt;
      }
      const std::optional<std::vector<uint8_t>> low_key = ConstantKey(*term, low);
      const std::optional<std::vector<uint8_t>> high_key = ConstantKey(*term, high);
      if (!low_key || !high_key) return std::nullopt;
      std::vector<TValueInterval> intervals;
      if (node.Operator == TOperator::opBetween) {
        intervals = {{At(*low_key, false), At(*high_key, false)}};
      } else {
        // NOT BETWEEN keeps the values below the low bound or above the high bound.
        intervals = {{kOpen, At(*low_key, true)}, {At(*high_key, true), kOpen}};
      }
      selection.groups.push_back(KeyIntervalsOf(*term, intervals, FieldLength(*term)));
      return selection;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace veltra
