#include "sql/optimizer/statement_host.h"

#include <string>

#include "core/data_types.h"
#include "expressions/compile_expression.h"
#include "expressions/type_verification.h"
#include "sql/optimizer/optimizer_plan.h"
#include "sql/statements/data_query.h"
#include "tables/cursor/data_cursor.h"
#include "tables/filters/cursor_filters.h"

namespace veltra {

struct TStatementHost::TSubQueryFilter {
  const TExpToken* node = nullptr;
  TDataCursor* cursor = nullptr;
  std::unique_ptr<TExpToken> tree;  // result column = outer value
  TExpToken* outer = nullptr;       // the constant holding the outer value
  TFilter* filter = nullptr;
};

namespace {

// The result cursor's one column (field 1) as a filter column.
std::unique_ptr<TExpToken> ResultColumn(TDataCursor& result) {
  const TFieldDefinition& field = *result.FieldDefinition(1);
  auto column = MakeToken(TNodeKind::nkColumn, TOperator::opNone, field.name);
  column->ColumnName = field.name;
  column->DataType = DataTypeOfCode(field.data_type).value_or(TDataType::dtUnknown);
  column->SubType = static_cast<TDataSubType>(field.sub_type);
  column->Scale = field.stored_decimals;
  column->SetDataSize(result.FieldWidth(1));
  column->FieldNumber = 1;
  column->SourceTable = &result;
  return column;
}

bool FilterListed(TDataCursor& cursor, const TFilter* filter) {
  TCursorFilters& filters = cursor.Filters();
  for (size_t at = 0; at < filters.Count(); ++at) {
    if (&filters.At(at) == filter) return true;
  }
  return false;
}

TSourceTable& SourceOf(const TExpToken& column) {
  return *static_cast<TSourceTable*>(column.SourceTable);
}

}  // namespace

TStatementHost::TStatementHost(TDataQuery& query) : query_(query) {}

TStatementHost::~TStatementHost() = default;

void TStatementHost::Reset() {
  for (const auto& each : filters_) {
    const auto* sub_query = static_cast<const TDataQuery*>(each->node->Children[1]->Query);
    if (sub_query->ResultCursor == each->cursor && FilterListed(*each->cursor, each->filter)) {
      RemoveFilter(*each->cursor, each->filter);
    }
  }
  filters_.clear();
}

TStatementHost::TSubQueryFilter& TStatementHost::Install(TExpToken& node, TDataCursor& result) {
  auto entry = std::make_unique<TSubQueryFilter>();
  entry->node = &node;
  entry->cursor = &result;
  auto equality = MakeToken(TNodeKind::nkBinary, TOperator::opEqual, "=");
  equality->Line = node.Line;
  equality->Column = node.Column;
  equality->Left = ResultColumn(result);
  auto outer = MakeToken(TNodeKind::nkConstant, TOperator::opNone, node.Children[0]->Text);
  outer->CopyValue(*node.Children[0]);
  entry->outer = outer.get();
  equality->Right = std::move(outer);
  equality->UpdateHeight();
  entry->tree = std::move(equality);
  TExpressionVerifier verifier;
  verifier.SetErrors(FilterErrors({}, result.DisplayName()));
  VerifyParsedExpression(entry->tree, verifier, {.NullAllowed = true});
  entry->filter = &AddFilter(result, *entry->tree, {.narrowing = true, .estimate_costs = true});
  ActivateFilter(result, entry->filter);
  if (query_.CollectPlan()) {
    AddPlanHeading(query_, "Sub-Query Execution");
    AddExpressionLines(query_, node);
    query_.AddPlanLine(InstalledLevelText(*entry->filter) + " and is estimated to cost " +
                       std::to_string(FilterCost(*entry->filter)) + " bytes per candidate row");
    query_.AddPlanLine("");
  }
  filters_.push_back(std::move(entry));
  return *filters_.back();
}

bool TStatementHost::SubQueryHasRow(TExpToken& node, TEvaluationContext&) {
  auto& sub_query = *static_cast<TDataQuery*>(node.Children[1]->Query);
  TDataCursor* result = sub_query.ResultCursor;
  if (result == nullptr) query_.RaiseExecutionError("Internal error: sub-query has no result");
  TSubQueryFilter* entry = nullptr;
  for (const auto& each : filters_) {
    if (each->node == &node && each->cursor == result) entry = each.get();
  }
  if (entry == nullptr) {
    entry = &Install(node, *result);
  } else {
    entry->outer->CopyValue(*node.Children[0]);
    RefreshFilter(*result, *entry->filter);
  }
  result->FirstRecord();
  return result->GetNextRecord() == 0;
}

bool TStatementHost::TextSearch(const TExpToken& column, std::string_view words,
                                TEvaluationContext& context) {
  return SourceOf(column).Cursor->TextSearch(column, words, context);
}

int32_t TStatementHost::TextOccurs(const TExpToken& column, std::string_view words,
                                   TEvaluationContext& context) {
  return SourceOf(column).Cursor->TextOccurs(column, words, context);
}

void TStatementHost::FetchCurrentValue(TExpToken& node, TEvaluationContext& context) {
  SourceOf(node).FetchColumn(node, context);
}

}  // namespace veltra
