// The filter list: adding, activating, deactivating, removing and refreshing filters.
#include "tables/filters/cursor_filters.h"

#include <algorithm>
#include <utility>

#include "core/engine_error.h"
#include "expressions/compile_expression.h"
#include "expressions/prepare_filter.h"
#include "expressions/tree_utilities.h"
#include "platform/ascii_text.h"
#include "platform/locale.h"
#include "tables/cursor/cursor_operation.h"
#include "tables/filters/filter_evaluation.h"
#include "tables/filters/filter_indexes.h"
#include "tables/table/data_table.h"

namespace veltra {

namespace {

// Raised by RequireBoolean when a compiled or supplied tree does not have the boolean data type.
constexpr std::string_view kNotBoolean = "filter expression must be a boolean expression";
constexpr std::string_view kInvalidFilter = "invalid filter specified";

// The table's fields as the columns of a filter.
class TTableColumns final : public TColumnResolver {
 public:
  explicit TTableColumns(TDataCursor& cursor) : cursor_(cursor) {}

  // Compares the token's column name with fields 1 to FieldCount in order, ignoring ASCII case, so
  // the first field with that name wins. It then fills in the data type, subtype, scale, width,
  // field number and source table. A field code with no known data type becomes dtUnknown. Returns
  // false and leaves the token untouched when no field matches.
  bool ResolveColumn(TExpToken& column) override {
    for (uint16_t number = 1; number <= cursor_.FieldCount(); ++number) {
      const TFieldDefinition& field = *cursor_.FieldDefinition(number);
      if (!platform::EqualsIgnoringAsciiCase(field.name, column.ColumnName)) continue;
      column.DataType = DataTypeOfCode(field.data_type).value_or(TDataType::dtUnknown);
      column.SubType = static_cast<TDataSubType>(field.sub_type);
      column.Scale = field.stored_decimals;
      column.SetDataSize(cursor_.FieldWidth(number));
      column.FieldNumber = number;
      column.SourceTable = &cursor_;
      return true;
    }
    return false;
  }

 private:
  TDataCursor& cursor_;
};

// Never returns. The reported line and column come from FirstTokenNode of the given node; without
// a node both are 0.
[[noreturn]] void RaiseFilterError(const TDataCursor& cursor, std::string_view message,
                                   const TExpToken* at = nullptr) {
  const TExpToken* first = at != nullptr ? &FirstTokenNode(*at) : nullptr;
  RaiseEngineError(kErrFilterError, {.table = cursor.DisplayName(),
                                     .message = message,
                                     .line = first != nullptr ? first->Line : 0,
                                     .column = first != nullptr ? first->Column : 0});
}

void RequireBoolean(const TDataCursor& cursor, const TExpToken& tree) {
  if (tree.DataType != TDataType::dtBoolean) RaiseFilterError(cursor, kNotBoolean, &tree);
}

// The range test relies on the comparison operators lying between opEqual and opLessOrEqual in
// TOperator's order. Both operands must be present.
bool IsComparison(const TExpToken& node) {
  return node.Kind == TNodeKind::nkBinary && node.Operator >= TOperator::opEqual &&
         node.Operator <= TOperator::opLessOrEqual && node.Left && node.Right;
}

// A column, or UPPER/LOWER of a column.
bool IsColumnTerm(const TExpToken& node) {
  if (node.Kind == TNodeKind::nkColumn) return true;
  return node.Kind == TNodeKind::nkFunction &&
         (node.Operator == TOperator::opUpper || node.Operator == TOperator::opLower) &&
         node.Children.size() == 1 && node.Children[0] &&
         node.Children[0]->Kind == TNodeKind::nkColumn;
}

// Turns every comparison of a column-free value with a column term around, so that the column
// stands on the left.
void TurnComparisons(TExpToken& node) {
  // Operands are turned before their parent, so a nested comparison such as one inside an AND is
  // already turned when the parent is checked.
  if (node.Left) TurnComparisons(*node.Left);
  if (node.Right) TurnComparisons(*node.Right);
  for (auto& child : node.Children) {
    if (child) TurnComparisons(*child);
  }
  // For example, 'A' = UPPER(Name) qualifies, because its left side holds no column and its right
  // side is a column term. The operation is reselected only when SwapComparisonOperands reports
  // that it swapped, since the node's shape then differs.
  if (IsComparison(node) && !ContainsColumns(*node.Left) && IsColumnTerm(*node.Right) &&
      SwapComparisonOperands(node)) {
    node.Operation = SelectOperation(node);
  }
}

}  // namespace

TCursorFilters::TCursorFilters(TDataCursor& cursor) : cursor_(cursor) {}

TCursorFilters::~TCursorFilters() = default;

TFilterIndexes& TCursorFilters::Indexes() {
  // Built on first use, so a cursor whose filters never get planned never builds filter indexes.
  if (indexes_ == nullptr) indexes_ = std::make_unique<TFilterIndexes>(cursor_);
  return *indexes_;
}

bool TCursorFilters::AnyActive() const {
  return std::any_of(list_.begin(), list_.end(), [](const auto& each) { return each->active_; });
}

void TCursorFilters::RequireRoom() const {
  // Counts every listed filter, active or not.
  if (list_.size() >= kMaxCursorFilters) {
    RaiseEngineError(kErrTooManyFilters, {.table = cursor_.DisplayName()});
  }
}

void TCursorFilters::RequireListed(const TFilter* filter) const {
  // A null handle stands for every filter in the callers, so it passes without a lookup. Other
  // handles are matched by pointer identity.
  if (filter == nullptr) return;
  const bool listed = std::any_of(list_.begin(), list_.end(),
                                  [&](const auto& each) { return each.get() == filter; });
  if (!listed) RaiseEngineError(kErrInvalidFilterHandle, {.table = cursor_.DisplayName()});
}

void TCursorFilters::Prepare(TFilter& filter) {
  // The copy keeps source_ as given, so each Refresh turns and prepares again from the original
  // tree.
  std::unique_ptr<TExpToken> turned = CopyTree(*filter.source_);
  TurnComparisons(*turned);
  // Reset so that nothing from an earlier preparation carries over.
  filter.context_ = {};
  filter.context_.Owner = &cursor_;
  filter.context_.Fetcher = FetchThroughOwner;
  filter.context_.Locale = platform::LocaleServicesOf(cursor_.table().files().Data().Locale());
  filter.context_.Host = &cursor_;
  const TFilterOptions options{.no_partial_compare = filter.flags_.no_partial_compare,
                               .case_insensitive = filter.flags_.case_insensitive};
  filter.tree_ = PrepareFilterTree(*turned, options, filter.context_);
  BindColumnFetcher(*filter.tree_, FetchThroughOwner);
  const bool estimate = filter.flags_.estimate_costs;
  // With no_optimization, the prepared tree is neither planned nor reordered, and the level is 0.
  if (filter.flags_.no_optimization) {
    filter.plan_.Clear();
    filter.level_ = 0;
    return;
  }
  // Planning and reordering run inside a cursor operation.
  cursor_.InOperation([&] {
    filter.level_ = PlanFilter(cursor_, Indexes(), *filter.tree_, estimate, filter.plan_);
    filter.reordered_ = ReorderAndChains(filter.tree_, filter.plan_, estimate);
    // The reordered chains are new nodes to the plan, even when no operand moved; a tree without
    // any chain keeps its nodes and its plan.
    if (HasAndChains(*filter.tree_)) {
      filter.level_ = PlanFilter(cursor_, Indexes(), *filter.tree_, estimate, filter.plan_);
    }
  });
}

// Both checks run before a filter is built, so a failed add leaves the list unchanged. When owned
// is null, source_ points at the caller's tree, which must outlive the filter.
TFilter& TCursorFilters::AddExpression(std::unique_ptr<TExpToken> owned, const TExpToken& tree,
                                       const TFilterFlags& flags) {
  RequireRoom();
  RequireBoolean(cursor_, tree);
  auto filter = std::make_unique<TFilter>();
  filter->flags_ = flags;
  filter->owned_ = std::move(owned);
  filter->source_ = filter->owned_ != nullptr ? filter->owned_.get() : &tree;
  Prepare(*filter);
  return Insert(std::move(filter));
}

TFilter& TCursorFilters::AddCallback(TFilterCallback callback, void* owner,
                                     const TFilterFlags& flags) {
  RequireRoom();
  // An empty callback is rejected.
  if (!callback) RaiseFilterError(cursor_, kInvalidFilter);
  // Callback filters have no tree, so Prepare is not called here, and Refresh later skips
  // preparation for them.
  auto filter = std::make_unique<TFilter>();
  filter->flags_ = flags;
  filter->callback_ = std::move(callback);
  filter->callback_owner_ = owner;
  return Insert(std::move(filter));
}

TFilter& TCursorFilters::Insert(std::unique_ptr<TFilter> filter) {
  // Narrowing filters stay at the end of the list; others go before the first of them.
  auto at = list_.end();
  // For example, with [A, N1, N2], where the N filters are narrowing, a plain B gives [A, B, N1,
  // N2], and a narrowing N3 is appended. Within each group, insertion order is kept.
  if (!filter->flags_.narrowing) {
    at = std::find_if(list_.begin(), list_.end(),
                      [](const auto& each) { return each->flags_.narrowing; });
  }
  return **list_.insert(at, std::move(filter));
}

template <typename Evaluate>
void TCursorFilters::Show(Evaluate&& evaluate) {
  // Flags changed by the caller stay changed even when nothing is evaluated here.
  if (!cursor_.opened()) return;  // a closed cursor has nothing to show
  cursor_.InOperation([&] {
    evaluate();
    RebuildVisible();
    // A resynchronisation happens only when the current record no longer stands as a visible,
    // current, loaded record.
    if (!StandsShown()) cursor_.Resynchronise();
  });
}

bool TCursorFilters::StandsShown() const {
  const TDataCursor& cursor = cursor_;
  // All of these must hold: natural order, a current record that is loaded and within the slot
  // count, table counters unchanged since last seen, filters not stale, and either no visible set
  // or one that contains the record.
  return cursor.index_ == kNaturalOrder && cursor.record_ != 0 &&
         cursor.loaded_record_ == cursor.record_ && cursor.record_ <= cursor.SlotCount() &&
         cursor.seen_ == cursor.TableCounters() && !Stale() &&
         (cursor.visible_ == nullptr || cursor.visible_->Test(cursor.record_));
}

void TCursorFilters::Activate(TFilter* filter) {
  RequireListed(filter);
  for (auto& each : list_) {
    // A filter that is already active is still evaluated again.
    if (filter == nullptr || each.get() == filter) each->active_ = true;
  }
  // The same pointer, null included, is passed on to EvaluateFilters.
  Show([&] { EvaluateFilters(filter); });
}

void TCursorFilters::Deactivate(TFilter* filter) {
  RequireListed(filter);
  for (auto& each : list_) {
    // Only the narrowing filters are evaluated again after deactivation.
    if (filter == nullptr || each.get() == filter) each->active_ = false;
  }
  Show([&] { EvaluateNarrowing(); });
}

void TCursorFilters::Remove(TFilter* filter) {
  RequireListed(filter);
  // With a null handle, the list is emptied.
  std::erase_if(list_, [&](const auto& each) { return filter == nullptr || each.get() == filter; });
  Show([&] { EvaluateNarrowing(); });
}

void TCursorFilters::Refresh(TFilter& filter) {
  RequireListed(&filter);
  // Only expression filters have a tree to prepare again. An inactive filter is prepared but not
  // evaluated.
  if (filter.tree_ != nullptr) Prepare(filter);
  if (!filter.active_) return;
  // The other filters stand unless the table changed: only this one, and the narrowing filters
  // after it that were evaluated over what it accepted, are evaluated again.
  const bool stale = Stale();
  Show([&] {
    if (stale) {
      EvaluateFilters(nullptr);
      return;
    }
    EvaluateFilters(&filter);
    EvaluateNarrowing(&filter);
  });
}

uint8_t TCursorFilters::PlanTree(const TExpToken& tree, bool estimate_costs, TFilterPlan& plan) {
  // Plans a tree that is not added to the list, under a cursor operation, and returns the level.
  return cursor_.InOperation(
      [&] { return PlanFilter(cursor_, Indexes(), tree, estimate_costs, plan); });
}

// ---- The operations
// ------------------------------------------------------------------------------

TFilter& AddFilter(TDataCursor& cursor, std::string_view text, const TFilterFlags& flags) {
  TCursorFilters& filters = cursor.Filters();
  // Checked before compiling, so a full list fails without compiling the text.
  filters.RequireRoom();
  // Text made only of control or space characters is rejected as an invalid filter.
  if (platform::Trim(text, platform::IsControlOrSpace).empty()) {
    RaiseFilterError(cursor, kInvalidFilter);
  }
  TTableColumns columns(cursor);
  // BooleanContext is false here. The boolean result type is enforced afterwards by AddExpression
  // through RequireBoolean.
  const TExpressionRules rules{.Resolver = &columns, .NullAllowed = true, .BooleanContext = false};
  std::unique_ptr<TExpToken> tree =
      CompileExpression(text, FilterErrors({}, cursor.DisplayName()), rules);
  // Taken before the move: moving the unique_ptr keeps the same node, so the reference stays valid
  // while the filter owns it.
  const TExpToken& verified = *tree;
  return filters.AddExpression(std::move(tree), verified, flags);
}

TFilter& AddFilter(TDataCursor& cursor, const TExpToken& tree, const TFilterFlags& flags) {
  // The tree is not owned, so the caller must keep it alive as long as the filter exists.
  return cursor.Filters().AddExpression(nullptr, tree, flags);
}

TFilter& AddFilter(TDataCursor& cursor, TFilterCallback callback, void* owner,
                   const TFilterFlags& flags) {
  return cursor.Filters().AddCallback(std::move(callback), owner, flags);
}

void ActivateFilter(TDataCursor& cursor, TFilter* filter) { cursor.Filters().Activate(filter); }

void DeactivateFilter(TDataCursor& cursor, TFilter* filter) { cursor.Filters().Deactivate(filter); }

void RemoveFilter(TDataCursor& cursor, TFilter* filter) { cursor.Filters().Remove(filter); }

void RefreshFilter(TDataCursor& cursor, TFilter& filter) { cursor.Filters().Refresh(filter); }

uint8_t GetOptimizationLevel(TDataCursor& cursor, const TExpToken& tree, bool estimate_costs,
                             TFilterPlan* plan) {
  TFilterPlan local;
  // Without a caller's plan, a local one is filled and dropped, and only the level comes back.
  return cursor.Filters().PlanTree(tree, estimate_costs, plan != nullptr ? *plan : local);
}

}  // namespace veltra
