/*
 * Binds the select list. It expands stars into one column per field, verifies and types each
 * column expression against the source tables, and classifies each column as an aggregate, a plain
 * column or a calculated one. Aggregates inside a calculated expression are moved into hidden
 * result columns appended after the visible ones, and a column node is left in their place. Once
 * result field numbers and output names are assigned, those nodes are pointed at their hidden
 * columns. TSelectListBinder carries these pending references between the steps, then sets the
 * query-wide flags from the final columns.
 */
#include "sql/select/select_list_binding.h"

#include <string>
#include <utility>
#include <vector>

#include "expressions/compile_expression.h"
#include "expressions/tree_utilities.h"
#include "sql/select/column_scope.h"
#include "sql/select/output_names.h"
#include "sql/select/result_columns.h"
#include "tables/cursor/data_cursor.h"

namespace veltra {

namespace {

using D = TDataType;

// The largest String result column with its terminator, and the largest Bytes or VarBytes one.
constexpr uint16_t kMaxResultStringSize = kMaxStringSize + 1;
constexpr uint16_t kMaxResultBytesSize = kMaxStringSize;

// The error points at the first column beyond the limit. It is checked after each star expansion
// and once more over the whole list.
void RaiseColumnLimit(const TExpressionVerifier& verifier, const TResultColumnList& columns) {
  if (columns.size() > kMaxSelectColumns) {
    verifier.RaiseAtNode(
        *columns[kMaxSelectColumns]->Expression,
        "Maximum number of columns (" + std::to_string(kMaxSelectColumns) + ") exceeded");
  }
}

bool IsStar(const TExpToken& node) {
  return node.Kind == TNodeKind::nkColumn && node.ColumnName == "*";
}

// One plain column per field of `table`, placed at `star`.
void AppendFields(TSourceTable& table, const TExpToken& star, TResultColumnList& into) {
  // Field numbers are 1-based and run through FieldCount inclusive.
  for (uint16_t field = 1; field <= table.Cursor->FieldCount(); ++field) {
    const std::string& name = table.Cursor->FieldDefinition(field)->name;
    auto column = std::make_unique<TResultField>();
    column->Expression = MakeToken(TNodeKind::nkColumn, TOperator::opNone, name);
    column->Expression->ColumnName = name;
    column->Expression->TableName = table.CorrelationName;
    column->Expression->Line = star.Line;
    column->Expression->Column = star.Column;
    column->Expression->Query = star.Query;
    column->TableName = table.CorrelationName;
    column->ColumnName = name;
    // The source text is the bare field name, without the correlation name.
    column->SourceText = name;
    into.push_back(std::move(column));
  }
}

// `*` and `t.*` become the fields of every source table, or of `t`.
void ExpandStars(TSelectParts& select, const TExpressionVerifier& verifier) {
  TResultColumnList expanded;
  for (auto& column : select.Columns) {
    const TExpToken& node = *column->Expression;
    if (!IsStar(node)) {
      // Columns are moved into `expanded` in order, which leaves select.Columns holding moved-from
      // pointers until the assignment at the end.
      expanded.push_back(std::move(column));
      continue;
    }
    // A star cannot carry an alias.
    if (column->Alias != nullptr) {
      verifier.RaiseAtNode(*column->Alias,
                           "Invalid use of column correlation name " + column->Alias->ColumnName);
    }
    // A bare "*" expands every source table in source order; "t.*" expands only the table found by
    // correlation name t.
    if (node.TableName.empty()) {
      for (const auto& table : select.SourceTables) AppendFields(*table, node, expanded);
    } else {
      TSourceTable* table = FindSourceTable(select.SourceTables, node.TableName);
      if (table == nullptr) verifier.RaiseExpectedKinds(node, ksColumn);
      AppendFields(*table, node, expanded);
    }
    RaiseColumnLimit(verifier, expanded);
  }
  select.Columns = std::move(expanded);
}

TAggregateKind AggregateKindOf(TOperator op) {
  switch (op) {
    case TOperator::opSum:
      return TAggregateKind::akSum;
    case TOperator::opRunSum:
      return TAggregateKind::akRunSum;
    case TOperator::opMin:
      return TAggregateKind::akMin;
    case TOperator::opMax:
      return TAggregateKind::akMax;
    case TOperator::opAvg:
      return TAggregateKind::akAvg;
    case TOperator::opStdDev:
      return TAggregateKind::akStdDev;
    // This is reached only for aggregate nodes, so any operator not listed maps to akCount.
    default:
      return TAggregateKind::akCount;
  }
}

void TakeTypes(TResultField& column, const TExpToken& node) {
  column.DataType = node.DataType;
  column.SubType = node.SubType;
  // Size is narrowed to 16 bits; the size rules below check the full DataSize of the node.
  column.Size = static_cast<uint16_t>(node.DataSize());
  column.Scale = node.Scale;
}

// The size rules of a result column: a String of at most 512 characters (513 when its length is
// not known), Bytes and VarBytes of at most 512 bytes (512 when not known).
void ApplySizeRules(TResultField& column, const TExpToken& node,
                    const TExpressionVerifier& verifier) {
  const uint32_t size = node.DataSize();
  const bool text = column.DataType == D::dtString;
  const bool bytes = column.DataType == D::dtBytes || column.DataType == D::dtVarBytes;
  // The String limit includes the terminator: taking kMaxStringSize as 512, a String of size 513
  // passes and one of 514 raises.
  if ((text && size > kMaxResultStringSize) || (bytes && size > kMaxResultBytesSize)) {
    verifier.RaiseAtNode(node, "Maximum field size (" + std::to_string(kMaxStringSize) +
                                   ") exceeded for column expression " + column.SourceText);
  }
  // A String size of 0 or 1, or a Bytes size of 0, means an unknown length and becomes the
  // maximum.
  if (text && size <= 1) column.Size = kMaxResultStringSize;
  if (bytes && size == 0) column.Size = kMaxResultBytesSize;
}

// Fills an aggregate column from its aggregate node: its kind, its argument's column and types.
void BindAggregate(TResultField& column, const TExpToken& node,
                   const TExpressionVerifier& verifier) {
  TExpToken* argument = node.Child(0);
  // A nested aggregate such as SUM(MAX(a)) raises at the inner MAX.
  if (argument != nullptr && ContainsAggregates(*argument)) {
    verifier.RaiseAtNode(*FindAggregates(*argument).front(),
                         "Invalid nesting of aggregate functions");
  }
  column.Aggregate = AggregateKindOf(node.Operator);
  // An aggregate without an argument keeps only its kind.
  if (argument == nullptr) return;
  // Only a column argument gives a source table and field number; for an expression argument, only
  // its types are kept. COUNT(*) has a column argument named "*".
  if (argument->Kind == TNodeKind::nkColumn) {
    column.TableName = argument->TableName;
    column.ColumnName = argument->ColumnName;
    column.CountStar = IsStar(*argument);
    column.Source = static_cast<TSourceTable*>(argument->SourceTable);
    column.FieldNumber = argument->FieldNumber;
  }
  column.ArgumentType = argument->DataType;
  column.ArgumentSubType = argument->SubType;
  column.ArgumentSize = static_cast<uint16_t>(argument->DataSize());
  column.ArgumentScale = argument->Scale;
}

// The first column node of the tree that is not inside an aggregate, or null.
const TExpToken* ColumnOutsideAggregates(const TExpToken& node) {
  // A column inside an aggregate is allowed, so the search does not go below an aggregate.
  if (IsAggregateNode(node)) return nullptr;
  if (node.Kind == TNodeKind::nkColumn) return &node;
  for (const TExpToken* operand : {node.Left.get(), node.Right.get()}) {
    if (operand == nullptr) continue;
    if (const TExpToken* found = ColumnOutsideAggregates(*operand)) return found;
  }
  for (const auto& child : node.Children) {
    if (child == nullptr) continue;
    if (const TExpToken* found = ColumnOutsideAggregates(*child)) return found;
  }
  return nullptr;
}

// A column node that stands where an aggregate was, and the hidden column it reads.
struct THiddenReference {
  // The node lives in a column's expression tree, and the column is owned by select.Columns once
  // Bind appends the hidden columns.
  TExpToken* node;
  const TResultField* column;
};

class TSelectListBinder {
 public:
  TSelectListBinder(TSelectParts& select, TExpressionVerifier& verifier, TColumnResolver& scope)
      : select_(select), verifier_(verifier), scope_(scope) {}

  void Bind(bool in_list_sub_query) {
    ExpandStars(select_, verifier_);
    RaiseColumnLimit(verifier_, select_.Columns);
    for (auto& column : select_.Columns) BindColumn(*column);
    // Grouping is checked before the hidden columns are appended, so only the written columns
    // count.
    CheckGrouping();
    // The IN sub-query count is also taken before the hidden columns are added, so SELECT SUM(a)+1
    // still counts as one column.
    if (in_list_sub_query && select_.Columns.size() > 1) {
      verifier_.RaiseAtNode(*select_.Columns[1]->Expression,
                            "The number of columns in an IN sub-query cannot be more than 1");
    }
    // The hidden columns go after the visible ones, so the visible columns keep the numbers 1 to
    // n.
    for (auto& hidden : select_.HiddenAggregates) select_.Columns.push_back(std::move(hidden));
    select_.HiddenAggregates.clear();
    for (size_t i = 0; i < select_.Columns.size(); ++i) {
      select_.Columns[i]->ResultFieldNumber = static_cast<uint16_t>(i + 1);
    }
    AssignOutputNames(select_.Columns);
    // The readers are pointed at their columns only now, because they copy OutputName and
    // ResultFieldNumber, which are assigned after HideAggregates made the readers.
    for (const THiddenReference& reference : hidden_references_) {
      PointAtResultColumn(*reference.node, *reference.column);
    }
    SetFlags();
  }

 private:
  void BindColumn(TResultField& column) {
    TExpToken& node = *column.Expression;
    // An untyped NULL constant gives the column no type to take.
    if (node.Kind == TNodeKind::nkConstant && node.IsNull && IsUntyped(node)) {
      verifier_.RaiseAtNode(node, "Invalid column expression");
    }
    // Verification can replace the tree in column.Expression, so the node is read again
    // afterwards.
    VerifyParsedExpression(column.Expression, verifier_, {.Resolver = &scope_});
    TExpToken& verified = *column.Expression;
    TakeTypes(column, verified);
    ApplySizeRules(column, verified, verifier_);
    if (IsAggregateNode(verified)) {
      BindAggregate(column, verified, verifier_);
    } else if (verified.Kind == TNodeKind::nkColumn) {
      column.Source = static_cast<TSourceTable*>(verified.SourceTable);
      column.FieldNumber = verified.FieldNumber;
    } else {
      column.Calculated = true;
      if (ContainsAggregates(verified)) HideAggregates(column);
    }
  }

  // Every aggregate inside the expression becomes a hidden result column, read in its place.
  void HideAggregates(TResultField& column) {
    // SUM(a) + b raises at b, while SUM(a) * 2 is accepted.
    if (const TExpToken* outside = ColumnOutsideAggregates(*column.Expression)) {
      verifier_.RaiseAtNode(*outside, "Invalid use of non-aggregated column in expression");
    }
    column.HasAggregateInside = true;
    for (TExpToken* aggregate : FindAggregates(*column.Expression)) {
      auto hidden = std::make_unique<TResultField>();
      hidden->Hidden = true;
      hidden->SourceText = column.SourceText;
      TakeTypes(*hidden, *aggregate);
      BindAggregate(*hidden, *aggregate, verifier_);
      // The slot is looked up while the aggregate is still in the tree. The exchange puts the
      // reader there and moves the aggregate subtree into the hidden column: SUM(a) * 2 becomes
      // reader * 2, with a hidden column holding SUM(a).
      std::unique_ptr<TExpToken>& slot = *FindSlot(column.Expression, *aggregate);
      std::unique_ptr<TExpToken> reader = MakeResultColumnNode(*hidden, *aggregate);
      // The raw pointers stay valid because the node and the column are owned through unique_ptrs;
      // moving the owners does not move the objects.
      hidden_references_.push_back({reader.get(), hidden.get()});
      hidden->Expression = std::exchange(slot, std::move(reader));
      select_.HiddenAggregates.push_back(std::move(hidden));
    }
  }

  // Aggregates beside a column that reads the source rows need a GROUP BY.
  void CheckGrouping() const {
    // With a GROUP BY, aggregates may stand beside row-reading columns.
    if (!select_.GroupBy.empty()) return;
    const TResultField* first_aggregate = nullptr;
    bool reads_rows = false;
    for (const auto& column : select_.Columns) {
      const bool aggregate =
          column->Aggregate != TAggregateKind::akNone || column->HasAggregateInside;
      if (aggregate && first_aggregate == nullptr) first_aggregate = column.get();
      // A plain column reads rows, and so does a calculated one that contains a column. SELECT
      // COUNT(*), 1 is accepted, while SELECT COUNT(*), a raises at COUNT(*).
      if (!aggregate && (!column->Calculated || ContainsColumns(*column->Expression))) {
        reads_rows = true;
      }
    }
    if (first_aggregate != nullptr && reads_rows) {
      verifier_.RaiseAtNode(
          *first_aggregate->Expression,
          "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing");
    }
  }

  void SetFlags() const {
    for (const auto& column : select_.Columns) {
      const TAggregateKind kind = column->Aggregate;
      // The flags are only ever set here, never cleared. The hidden aggregate columns are in
      // Columns by now, so they count as well.
      select_.HasAggregates |= kind != TAggregateKind::akNone;
      select_.HasAvg |= kind == TAggregateKind::akAvg;
      select_.HasStdDev |= kind == TAggregateKind::akStdDev;
      select_.HasRunSum |= kind == TAggregateKind::akRunSum;
      select_.HasCalculated |= column->Calculated;
      select_.HasExpressionsOverAggregates |= column->HasAggregateInside;
      select_.HasBlobs |= column->DataType == D::dtBlob;
    }
  }

  TSelectParts& select_;
  TExpressionVerifier& verifier_;
  TColumnResolver& scope_;
  std::vector<THiddenReference> hidden_references_;
};

}  // namespace

void BindSelectList(TSelectParts& select, TExpressionVerifier& verifier, bool in_list_sub_query) {
  // The scope resolves the select list's names against the source tables for the select-list
  // clause.
  TSelectColumnScope scope(select.SourceTables, verifier, TScopeClause::scSelectList);
  TSelectListBinder(select, verifier, scope).Bind(in_list_sub_query);
}

}  // namespace veltra
