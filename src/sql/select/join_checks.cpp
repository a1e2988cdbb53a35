#include "sql/select/join_checks.h"

#include <string>
#include <utility>

#include "expressions/tree_utilities.h"
#include "sql/select/column_scope.h"

namespace veltra {

namespace {

bool IsComparison(const TExpToken& node) {
  return node.Kind == TNodeKind::nkBinary && node.Operator >= TOperator::opEqual &&
         node.Operator <= TOperator::opLessOrEqual && node.Left != nullptr && node.Right != nullptr;
}

// The table of the first column of `side`, or null when it reads no column.
TSourceTable* SideTable(TExpToken& side) {
  std::vector<TExpToken*> columns = FindColumns(side);
  return columns.empty() ? nullptr : static_cast<TSourceTable*>(columns.front()->SourceTable);
}

// The parent the condition in `node` names for `joined`: in a comparison of columns with
// columns, the table of the side that is not the joined table (turned round so that the
// parent's side is on the left); under AND and OR the later of the two sides' parents; in any
// other node the first parent among its operands.
TSourceTable* ParentOf(TExpToken& node, const TSourceTable& joined) {
  if (node.Kind == TNodeKind::nkBinary &&
      (node.Operator == TOperator::opAnd || node.Operator == TOperator::opOr)) {
    TSourceTable* left = node.Left ? ParentOf(*node.Left, joined) : nullptr;
    TSourceTable* right = node.Right ? ParentOf(*node.Right, joined) : nullptr;
    if (left == nullptr) return right;
    if (right == nullptr) return left;
    return right->OrderNumber > left->OrderNumber ? right : left;
  }
  if (IsComparison(node)) {
    TSourceTable* left = SideTable(*node.Left);
    TSourceTable* right = SideTable(*node.Right);
    if (left == nullptr || right == nullptr) return nullptr;
    if (left != &joined) return left;
    if (right == &joined) return nullptr;
    SwapComparisonOperands(node);
    return right;
  }
  for (TExpToken* operand : {node.Left.get(), node.Right.get()}) {
    if (operand == nullptr) continue;
    if (TSourceTable* parent = ParentOf(*operand, joined)) return parent;
  }
  for (auto& child : node.Children) {
    if (child == nullptr) continue;
    if (TSourceTable* parent = ParentOf(*child, joined)) return parent;
  }
  return nullptr;
}

void FindParent(TJoinExpression& join, const TExpressionVerifier& verifier) {
  const TSourceTable& joined = *join.Joined;
  // Messages name the condition's first token as written, before any operands are turned round.
  const TExpToken& place = FirstTokenNode(*join.Condition);
  join.Parent = ParentOf(*join.Condition, joined);
  if (join.Parent == nullptr) {
    verifier.RaiseAtNode(place,
                         "JOIN clause expression for table " + joined.TableName + " is invalid");
  }
  bool later_column = false;
  for (TExpToken* column : FindColumns(*join.Condition)) {
    const auto* table = static_cast<const TSourceTable*>(column->SourceTable);
    later_column |= table != nullptr && table->OrderNumber > joined.OrderNumber;
  }
  if (join.Parent->OrderNumber >= joined.OrderNumber || later_column) {
    verifier.RaiseAtNode(place, "Table correlation name " + join.Parent->CorrelationName +
                                    " in JOIN clause expression is invalid");
  }
}

}  // namespace

void BindJoins(TSelectParts& select, TExpressionVerifier& verifier) {
  for (TJoinExpression& join : select.Joins) {
    BindCondition(join.Condition, select.SourceTables, verifier);
    FindParent(join, verifier);
    if (join.Type == TJoinType::jtRightOuter) {
      std::swap(join.Joined, join.Parent);
      join.Type = TJoinType::jtLeftOuter;
    }
  }
  for (const auto& table : select.SourceTables) {
    size_t parents = 0;
    for (const TJoinExpression& join : select.Joins) parents += join.Joined == table.get() ? 1 : 0;
    if (parents > 1) {
      RaiseAtTable(verifier, *table,
                   "Table correlation name " + table->CorrelationName +
                       " is the target of multiple join conditions in the WHERE or JOIN clause");
    }
  }
}

}  // namespace veltra
