/*
 * Builds a link condition's filter for the child table's cursor and keeps it current. The
 * constructor copies the condition bound to the child and swaps every column of another table for
 * a NULL constant, keeping the original column in outer_. It then selects the tree's operations.
 * Refill re-evaluates the kept columns and copies any changed values into their constants.
 */
#include "sql/optimizer/join_filters.h"

#include <algorithm>
#include <utility>

#include "expressions/tree_utilities.h"
#include "sql/optimizer/condition_pieces.h"
#include "tables/cursor/data_cursor.h"

namespace veltra {

namespace {

// Replaces, under `node`, each column of a table other than `child` by a typed NULL constant;
// the columns go to `outer` beside their constants.
template <typename Outer>
void ReplaceOuterColumns(std::unique_ptr<TExpToken>& slot, const TSourceTable& child,
                         Outer& outer) {
  TExpToken& node = *slot;
  if (node.Kind == TNodeKind::nkColumn && node.SourceTable != nullptr &&
      node.SourceTable != child.Cursor.get()) {
    // The constant copies the column's attributes, so it keeps the column's type, but it reads no
    // table and starts as NULL.
    auto constant = MakeToken(TNodeKind::nkConstant, TOperator::opNone, node.Text);
    constant->CopyAttributes(node);
    constant->Kind = TNodeKind::nkConstant;
    constant->SourceTable = nullptr;
    constant->FieldNumber = 0;
    SetNull(*constant);
    constant->Operation = EvaluateConstant;
    // The raw constant pointer is taken before ownership moves, and the column leaves the slot
    // before the constant enters it. The tree then owns the constant, and outer_ owns the column.
    outer.push_back({.constant = constant.get(), .column = std::move(slot)});
    slot = std::move(constant);
    return;
  }
  if (node.Left) ReplaceOuterColumns(node.Left, child, outer);
  if (node.Right) ReplaceOuterColumns(node.Right, child, outer);
  for (auto& each : node.Children) {
    if (each) ReplaceOuterColumns(each, child, outer);
  }
}

bool SameValue(const TExpToken& a, const TExpToken& b) {
  if (a.IsNull != b.IsNull || a.DataSize() != b.DataSize()) return false;
  return std::equal(a.Data(), a.Data() + a.DataSize(), b.Data());
}

}  // namespace

TJoinFilter::TJoinFilter(const TExpToken& condition, const TSourceTable& child)
    : tree_(CopyBoundToCursor(condition, child)) {
  ReplaceOuterColumns(tree_, child, outer_);
  SelectOperations(*tree_);
}

bool TJoinFilter::Refill(TEvaluationContext& context) {
  // filled_ makes the first call report a change even when every value still equals the initial
  // NULLs.
  bool changed = !filled_;
  filled_ = true;
  for (TOuterValue& value : outer_) {
    Evaluate(*value.column, context);
    if (SameValue(*value.constant, *value.column)) continue;
    value.constant->CopyValue(*value.column);
    changed = true;
  }
  return changed;
}

}  // namespace veltra
