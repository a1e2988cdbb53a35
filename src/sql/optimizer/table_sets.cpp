/*
 * Works out which source tables the columns of a condition tree read and whether the tree mixes
 * tables, and builds the join analysis's tests on that result. TablesOf walks a node's operands
 * and then its children, merging each part's set through Combine, which flags a mix whenever
 * neither set contains the other. SingleTableOf and IsTwoTableComparison read that set and flag,
 * and ContainsTwoTableComparison looks through NOT, AND and OR. AndInto grows a condition by
 * wrapping it in new AND nodes.
 */
#include "sql/optimizer/table_sets.h"

#include <algorithm>

#include "expressions/evaluator.h"
#include "expressions/tree_utilities.h"

namespace veltra {

namespace {

bool IsSubQueryTest(const TExpToken& node) {
  return node.Operator == TOperator::opInSubQuery || node.Operator == TOperator::opNotInSubQuery;
}

// Adds `part` to `set`, noting a mix when neither holds the other.
void Combine(TTableSet& set, const TTableSet& part) {
  // An empty set is contained in any set, so merging into an empty set never flags a mix:
  // combining {A} into {} keeps Mixes false, while combining {B} into {A} sets it.
  if (!set.Contains(part) && !part.Contains(set)) set.Mixes = true;
  set.Mixes |= part.Mixes;
  for (TSourceTable* table : part.Tables) {
    if (std::find(set.Tables.begin(), set.Tables.end(), table) == set.Tables.end()) {
      set.Tables.push_back(table);
    }
  }
}

}  // namespace

// True for an empty `other`, since all_of over no tables holds.
bool TTableSet::Contains(const TTableSet& other) const {
  return std::all_of(other.Tables.begin(), other.Tables.end(), [&](TSourceTable* table) {
    return std::find(Tables.begin(), Tables.end(), table) != Tables.end();
  });
}

bool IsComparison(const TExpToken& node) {
  return node.Kind == TNodeKind::nkBinary && node.Operator >= TOperator::opEqual &&
         node.Operator <= TOperator::opLessOrEqual && node.Left != nullptr && node.Right != nullptr;
}

bool IsLogical(const TExpToken& node, TOperator op) {
  if (op == TOperator::opNot) {
    return node.Kind == TNodeKind::nkUnary && node.Operator == op && node.Left != nullptr;
  }
  return node.Kind == TNodeKind::nkBinary && node.Operator == op && node.Left != nullptr &&
         node.Right != nullptr;
}

TTableSet TablesOf(const TExpToken& node) {
  TTableSet set;
  if (node.Kind == TNodeKind::nkColumn && node.SourceTable != nullptr) {
    set.Tables.push_back(static_cast<TSourceTable*>(node.SourceTable));
    return set;
  }
  // Mixes is taken from the sides alone, overriding the flag Combine may set: a.x = b.y gives {A,
  // B} without a mix.
  if (IsComparison(node) && ContainsColumns(*node.Left) && ContainsColumns(*node.Right)) {
    const TTableSet left = TablesOf(*node.Left);
    const TTableSet right = TablesOf(*node.Right);
    set = left;
    Combine(set, right);
    set.Mixes = left.Mixes || right.Mixes;
    return set;
  }
  for (const TExpToken* operand : {node.Left.get(), node.Right.get()}) {
    if (operand != nullptr) Combine(set, TablesOf(*operand));
  }
  for (const auto& child : node.Children) {
    if (child != nullptr) Combine(set, TablesOf(*child));
  }
  // Only an IN or NOT IN sub-query test is forced to mix, whatever tables it reads, so it never
  // counts as referring to one table.
  if (IsSubQueryTest(node)) set.Mixes = true;
  return set;
}

TSourceTable* SingleTableOf(const TExpToken& node) {
  const TTableSet set = TablesOf(node);
  // a.x + 1 gives A, a constant alone gives null (no table), and a.x + b.y gives null (mix).
  return !set.Mixes && set.Tables.size() == 1 ? set.Tables.front() : nullptr;
}

bool IsTwoTableComparison(const TExpToken& node) {
  if (!IsComparison(node)) return false;
  TSourceTable* left = SingleTableOf(*node.Left);
  TSourceTable* right = SingleTableOf(*node.Right);
  // Both sides must resolve, and to different tables: a.x = a.y is false.
  return left != nullptr && right != nullptr && left != right;
}

bool ContainsTwoTableComparison(const TExpToken& node) {
  // IsLogical has already checked that the operands exist, so dereferencing them here is sound.
  if (IsLogical(node, TOperator::opNot)) return ContainsTwoTableComparison(*node.Left);
  if (IsLogical(node, TOperator::opAnd) || IsLogical(node, TOperator::opOr)) {
    return ContainsTwoTableComparison(*node.Left) || ContainsTwoTableComparison(*node.Right);
  }
  return IsTwoTableComparison(node);
}

// A null part leaves target as it was. Each call puts the old target on the left, so p1, p2, p3
// build ((p1 AND p2) AND p3).
void AndInto(std::unique_ptr<TExpToken>& target, std::unique_ptr<TExpToken> part) {
  if (part == nullptr) return;
  if (target == nullptr) {
    target = std::move(part);
    return;
  }
  auto node = MakeToken(TNodeKind::nkBinary, TOperator::opAnd, "AND");
  SetResultType(*node, TDataType::dtBoolean);
  node->Left = std::move(target);
  node->Right = std::move(part);
  node->UpdateHeight();
  // Typed Boolean, height updated and operation chosen, the new AND node is ready to evaluate like
  // a compiled one.
  node->Operation = SelectOperation(*node);
  target = std::move(node);
}

}  // namespace veltra
