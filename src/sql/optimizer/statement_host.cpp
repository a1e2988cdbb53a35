/*
 * Serves the evaluator's callbacks for a statement: sub-query row tests, text searches, column
 * fetches and custom function calls. For a sub-query test it installs a filter "result column =
 * outer value" on the sub-query's result cursor once for each pair of node and cursor. Later calls
 * only copy the new outer value into that constant and refresh the filter. filters_ owns these
 * trees and the constants they hold. Reset drops them between executions and removes a filter from
 * its cursor only when that cursor is still the sub-query's result and still lists the filter.
 * Custom function arguments are converted to their declared types, passed to the engine hook, and
 * the result bytes are stored back on the node.
 */
#include "sql/optimizer/statement_host.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/custom_function_call.h"
#include "core/data_engine.h"
#include "core/data_types.h"
#include "core/value_conversion.h"
#include "expressions/comparison.h"
#include "expressions/compile_expression.h"
#include "expressions/type_verification.h"
#include "sql/optimizer/optimizer_plan.h"
#include "sql/statements/data_query.h"
#include "tables/cursor/data_cursor.h"
#include "tables/filters/cursor_filters.h"
#include "tables/sessions/data_directory.h"

namespace veltra {

struct TStatementHost::TSubQueryFilter {
  const TExpToken* node = nullptr;
  TDataCursor* cursor = nullptr;
  std::unique_ptr<TExpToken> tree;  // result column = outer value
  TExpToken* outer = nullptr;       // the constant holding the outer value
  TFilter* filter = nullptr;
};

namespace {

// The sub-query's one column as a filter column of its result cursor: field 1 of a result table,
// the column's own field of a live result (the source table's cursor).
std::unique_ptr<TExpToken> ResultColumn(const TDataQuery& sub_query, TDataCursor& result) {
  // A live result reads the selected column's own field number; any other result reads field 1.
  const uint16_t number = sub_query.Live ? sub_query.Select.Columns.front()->FieldNumber : 1;
  const TFieldDefinition& field = *result.FieldDefinition(number);
  auto column = MakeToken(TNodeKind::nkColumn, TOperator::opNone, field.name);
  column->ColumnName = field.name;
  // A type code the engine does not know gives dtUnknown.
  column->DataType = DataTypeOfCode(field.data_type).value_or(TDataType::dtUnknown);
  column->SubType = static_cast<TDataSubType>(field.sub_type);
  column->Scale = field.stored_decimals;
  column->SetDataSize(result.FieldWidth(number));
  column->FieldNumber = number;
  column->SourceTable = &result;
  return column;
}

bool FilterListed(TDataCursor& cursor, const TFilter* filter) {
  TCursorFilters& filters = cursor.Filters();
  // Matches by address, so Reset removes only the filter it added.
  for (size_t at = 0; at < filters.Count(); ++at) {
    if (&filters.At(at) == filter) return true;
  }
  return false;
}

TSourceTable& SourceOf(const TExpToken& column) {
  return *static_cast<TSourceTable*>(column.SourceTable);
}

// A node's value as an argument of `declared` type: as it stands when the types agree (or the
// declared type is none the engine has), else converted; NULL when it does not convert.
TCustomFunctionValue ArgumentValue(const TExpToken& node, const TCustomFunctionArgument& declared) {
  const std::optional<TDataType> type = DataTypeOfCode(declared.DataType);
  // A known declared type supplies both the type and the subtype; otherwise the node's own are
  // kept.
  TCustomFunctionValue value{
      .DataType = type.value_or(node.DataType),
      .SubType = type ? static_cast<TDataSubType>(declared.SubType) : node.SubType,
      .Scale = node.Scale,
      .Bytes = std::nullopt};
  // A NULL node leaves Bytes empty, which passes the argument as NULL.
  if (node.IsNull) return value;
  const bool text_target = IsTextOrBlobType(value.DataType) || IsByteType(value.DataType);
  if (value.DataType == node.DataType) {
    // Text is passed without its terminator; other types pass DataSize raw bytes.
    if (IsTextType(node.DataType, node.SubType)) {
      const std::string_view text = NodeText(node);
      value.Bytes.emplace(text.begin(), text.end());
    } else {
      value.Bytes.emplace(node.Data(), node.Data() + node.DataSize());
    }
    return value;
  }
  const TValueDesc source{.type = node.DataType,
                          .sub_type = node.SubType,
                          .size = node.DataSize(),
                          .scale = node.Scale};
  if (text_target) {
    // A failed conversion to text leaves Bytes empty, so the argument becomes NULL.
    if (std::optional<std::string> text = ValueToText(source, node.Data())) {
      value.Bytes.emplace(text->begin(), text->end());
    }
    return value;
  }
  // Only BCD keeps a scale, so a BCD value with scale 2 passed as an integer gets scale 0.
  if (value.DataType != TDataType::dtBcd) value.Scale = 0;
  const TValueDesc target{.type = value.DataType, .sub_type = value.SubType, .scale = value.Scale};
  std::vector<uint8_t> bytes(ValueWidth(target), 0);
  // The bytes are kept only when the conversion succeeds; otherwise the argument is NULL.
  if (ConvertValue(source, node.Data(), target, bytes.data())) value.Bytes = std::move(bytes);
  return value;
}

// Stores the hook's result bytes (custom_function_call.h) as the node's value.
void StoreResult(TExpToken& node, const std::vector<uint8_t>& bytes, const TDataQuery& query) {
  const bool text = IsTextType(node.DataType, node.SubType);
  // Fixed-size types must receive exactly their stored size; text, blob and byte results may have
  // any length.
  if (!text && !IsTextOrBlobType(node.DataType) && !IsByteType(node.DataType) &&
      bytes.size() != StoredSizeOf(node.DataType, node.SubType, 0)) {
    query.RaiseExecutionError("Internal error: the result of function " + node.Text +
                              " does not fit its type");
  }
  node.IsNull = false;
  // Text gets one extra byte for the zero terminator, so "abc" is stored with data size 4.
  node.SetDataSize(static_cast<uint32_t>(bytes.size() + (text ? 1 : 0)));
  std::copy(bytes.begin(), bytes.end(), node.Data());
  if (text) node.Data()[bytes.size()] = 0;
}

}  // namespace

TStatementHost::TStatementHost(TDataQuery& query) : query_(query) {}

TStatementHost::~TStatementHost() = default;

void TStatementHost::Reset() {
  for (const auto& each : filters_) {
    const auto* sub_query = static_cast<const TDataQuery*>(each->node->Children[1]->Query);
    // The filter is removed only when the sub-query still uses this cursor and the cursor still
    // lists the filter.
    if (sub_query->ResultCursor == each->cursor && FilterListed(*each->cursor, each->filter)) {
      RemoveFilter(*each->cursor, each->filter);
    }
  }
  filters_.clear();
}

TStatementHost::TSubQueryFilter& TStatementHost::Install(TExpToken& node,
                                                         const TDataQuery& sub_query,
                                                         TDataCursor& result) {
  auto entry = std::make_unique<TSubQueryFilter>();
  entry->node = &node;
  entry->cursor = &result;
  // The outer value is a constant copied from the node's first child. entry->outer keeps a pointer
  // to it so that later tests can overwrite it in place.
  auto equality = MakeToken(TNodeKind::nkBinary, TOperator::opEqual, "=");
  equality->Line = node.Line;
  equality->Column = node.Column;
  equality->Left = ResultColumn(sub_query, result);
  auto outer = MakeToken(TNodeKind::nkConstant, TOperator::opNone, node.Children[0]->Text);
  outer->CopyValue(*node.Children[0]);
  entry->outer = outer.get();
  equality->Right = std::move(outer);
  equality->UpdateHeight();
  entry->tree = std::move(equality);
  TExpressionVerifier verifier;
  // Verification errors are reported under the result cursor's display name, and NULL is allowed.
  verifier.SetErrors(FilterErrors({}, result.DisplayName()));
  VerifyParsedExpression(entry->tree, verifier, {.NullAllowed = true});
  // Unlike join filters, this filter always estimates costs.
  entry->filter =
      &AddFilter(result, *entry->tree,
                 {.no_partial_compare = true, .narrowing = true, .estimate_costs = true});
  ActivateFilter(result, entry->filter);
  if (query_.CollectPlan()) {
    AddPlanHeading(query_, "Sub-Query Execution");
    AddExpressionLines(query_, node);
    query_.AddPlanLine(InstalledLevelText(*entry->filter) + " and is estimated to cost " +
                       std::to_string(FilterCost(*entry->filter)) + " bytes per candidate row");
    query_.AddPlanLine("");
  }
  filters_.push_back(std::move(entry));
  // The entry is owned through a unique_ptr, so the returned reference stays valid as filters_
  // grows.
  return *filters_.back();
}

bool TStatementHost::SubQueryHasRow(TExpToken& node, TEvaluationContext&) {
  auto& sub_query = *static_cast<TDataQuery*>(node.Children[1]->Query);
  TDataCursor* result = sub_query.ResultCursor;
  // A sub-query without a result cursor is raised as an execution error.
  if (result == nullptr) query_.RaiseExecutionError("Internal error: sub-query has no result");
  TSubQueryFilter* entry = nullptr;
  // An entry is matched by both node and cursor, so a new result cursor gets its own filter.
  for (const auto& each : filters_) {
    if (each->node == &node && each->cursor == result) entry = each.get();
  }
  if (entry == nullptr) {
    entry = &Install(node, sub_query, *result);
  } else {
    entry->outer->CopyValue(*node.Children[0]);
    RefreshFilter(*result, *entry->filter);
  }
  result->FirstRecord();
  // True when at least one record passes the filter; GetNextRecord returns 0 when it reads a
  // record.
  return result->GetNextRecord() == 0;
}

bool TStatementHost::TextSearch(const TExpToken& column, std::string_view words,
                                TEvaluationContext& context) {
  // The column's source table is reached through its SourceTable pointer, and the cursor answers
  // the search.
  return SourceOf(column).Cursor->TextSearch(column, words, context);
}

int32_t TStatementHost::TextOccurs(const TExpToken& column, std::string_view words,
                                   TEvaluationContext& context) {
  return SourceOf(column).Cursor->TextOccurs(column, words, context);
}

void TStatementHost::FetchCurrentValue(TExpToken& node, TEvaluationContext& context) {
  // The source table fetches the column's current value into the node.
  SourceOf(node).FetchColumn(node, context);
}

void TStatementHost::CallCustomFunction(TExpToken& node, TEvaluationContext&) {
  const TDataEngine& engine = query_.Database().engine();
  const TCustomFunctionDefinition* definition = engine.FindCustomFunction(node.Text);
  const TCustomFunctionHook& hook = engine.Hooks().CustomFunction;
  // An unknown function, a missing hook or an argument-count mismatch sets the node to NULL
  // without calling anything.
  if (definition == nullptr || !hook || definition->Arguments.size() != node.ChildCount()) {
    SetNull(node);
    return;
  }
  TCustomFunctionCall call(*definition);
  call.Arguments.reserve(node.ChildCount());
  for (size_t i = 0; i < node.ChildCount(); ++i) {
    call.Arguments.push_back(ArgumentValue(*node.Children[i], definition->Arguments[i]));
  }
  hook(call);
  // A hook that leaves Result empty sets the node to NULL.
  if (!call.Result) {
    SetNull(node);
    return;
  }
  StoreResult(node, *call.Result, query_);
}

}  // namespace veltra
