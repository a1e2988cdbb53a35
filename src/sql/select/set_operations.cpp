/*
 * Checks that the queries merged into a first query by UNION, INTERSECT or EXCEPT line up with it
 * column by column. The visible columns of each side are collected and their counts compared. Each
 * pair then passes a BLOB check and an assignment check, made by verifying an equality node built
 * from two typed column nodes. Every failure raises through the verifier at a column's expression.
 */
#include "sql/select/set_operations.h"

#include <memory>
#include <vector>

#include "expressions/compile_expression.h"
#include "sql/statements/data_query.h"

namespace veltra {

namespace {

// Keeps the order of Columns, so position i here is the i-th column the user sees; hidden
// aggregate columns are skipped.
std::vector<const TResultField*> VisibleColumns(const TSelectParts& select) {
  std::vector<const TResultField*> visible;
  for (const auto& column : select.Columns) {
    if (!column->Hidden) visible.push_back(column.get());
  }
  return visible;
}

// A typed column node standing for result column `column`, at its expression's place.
std::unique_ptr<TExpToken> TypedColumn(const TResultField& column) {
  auto node = MakeToken(TNodeKind::nkColumn, TOperator::opNone, column.SourceText);
  node->ColumnName = column.OutputName;
  node->DataType = column.DataType;
  node->SubType = column.SubType;
  node->Scale = column.Scale;
  node->SetDataSize(column.Size);
  // The node takes its position from the expression, so an error raised on this node points at the
  // written column.
  node->Line = column.Expression->Line;
  node->Column = column.Expression->Column;
  return node;
}

bool WithoutAll(TMergeKind kind) {
  return kind == TMergeKind::mkUnion || kind == TMergeKind::mkIntersect ||
         kind == TMergeKind::mkExcept;
}

// The merged column must pass the assignment to the first query's column: its type checked
// beside the first's by the equality rules, a BLOB beside a BLOB accepted.
void CheckAssignable(const TResultField& target, const TResultField& value,
                     TExpressionVerifier& verifier) {
  if (target.DataType == TDataType::dtBlob && value.DataType == TDataType::dtBlob) return;
  auto assignment = MakeToken(TNodeKind::nkBinary, TOperator::opEqual, "=");
  assignment->Left = TypedColumn(target);
  assignment->Right = TypedColumn(value);
  // The node has just received its children, so its height is recomputed before verification.
  assignment->UpdateHeight();
  VerifyParsedExpression(assignment, verifier, {.NullAllowed = false});
}

}  // namespace

void CheckMergedQueries(const TDataQuery& first, TExpressionVerifier& verifier) {
  const std::vector<const TResultField*> columns = VisibleColumns(first.Select);
  for (const auto& merged : first.MergedQueries()) {
    const std::vector<const TResultField*> others = VisibleColumns(merged->Select);
    if (others.size() != columns.size()) {
      // Points at the first column that one side has and the other lacks: with 3 columns in the
      // first query and 2 in the merged one, it is the first query's third column. The pairing
      // below relies on this raise, because it indexes both lists up to the first query's count.
      const TResultField& place =
          others.size() > columns.size() ? *others[columns.size()] : *columns[others.size()];
      verifier.RaiseAtNode(*place.Expression,
                           "The number of columns in queries involved in a UNION, INTERSECT, or "
                           "EXCEPT operation must match");
    }
    for (size_t i = 0; i < columns.size(); ++i) {
      const bool blob =
          columns[i]->DataType == TDataType::dtBlob || others[i]->DataType == TDataType::dtBlob;
      if (blob && WithoutAll(merged->MergeKind)) {
        verifier.RaiseAtNode(*others[i]->Expression,
                             "You cannot perform a UNION, INTERSECT, or EXCEPT operation without "
                             "the ALL clause on queries containing BLOB columns");
      }
      CheckAssignable(*columns[i], *others[i], verifier);
    }
  }
}

}  // namespace veltra
