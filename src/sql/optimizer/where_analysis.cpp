// The WHERE analysis of the join tree: link candidates and the scan expression.
#include <string>

#include "expressions/evaluator.h"
#include "expressions/tree_utilities.h"
#include "expressions/type_verification.h"
#include "sql/optimizer/join_tree.h"
#include "sql/optimizer/table_sets.h"

namespace veltra {

namespace {

bool TurnComparison(TExpToken& node) {
  if (!SwapComparisonOperands(node)) return false;
  // Operation is chosen again only when SwapComparisonOperands reports a swap, since the operand
  // order it depends on changed.
  node.Operation = SelectOperation(node);
  return true;
}

// Whether the subtree holds a constant without being one.
bool HoldsConstantInside(const TExpToken& node) {
  // A constant itself answers false, so only constants below the top count: x + 1 is true, 1 and x
  // are false.
  if (node.Kind == TNodeKind::nkConstant) return false;
  const auto holds = [](const TExpToken* operand) {
    return operand != nullptr &&
           (operand->Kind == TNodeKind::nkConstant || HoldsConstantInside(*operand));
  };
  if (holds(node.Left.get()) || holds(node.Right.get())) return true;
  for (const auto& child : node.Children) {
    if (holds(child.get())) return true;
  }
  return false;
}

class TWhereAnalysis {
 public:
  TWhereAnalysis(TJoinTree& tree, const TExpressionVerifier& verifier)
      : tree_(tree), verifier_(verifier) {}

  // Handles the node in `slot`; true when it was taken (into a link or the scan expression) and
  // `slot` is empty.
  bool Analyse(std::unique_ptr<TExpToken>& slot) {
    TExpToken& node = *slot;
    if (IsLogical(node, TOperator::opAnd)) return AnalyseOperands(slot);
    // An OR that mixes tables or holds a two-table comparison goes whole to the scan expression;
    // otherwise its operands are analysed in place.
    if (IsLogical(node, TOperator::opOr)) {
      const TTableSet set = TablesOf(node);
      if (set.Mixes || ContainsTwoTableComparison(node)) return ToScan(slot);
      return AnalyseOperands(slot);
    }
    if (IsLogical(node, TOperator::opNot)) {
      // A NOT is never split: it moves whole to the scan or stays where it is.
      if (TablesOf(*node.Left).Mixes || ContainsTwoTableComparison(*node.Left)) {
        return ToScan(slot);
      }
      return false;
    }
    if (IsComparison(node)) {
      const bool left_columns = ContainsColumns(*node.Left);
      const bool right_columns = ContainsColumns(*node.Right);
      // Columns on both sides: a mixing comparison goes to the scan, one over a single table
      // stays, and one over two tables becomes a link candidate.
      if (left_columns && right_columns) {
        const TTableSet set = TablesOf(node);
        if (set.Mixes) return ToScan(slot);
        if (set.Tables.size() < 2) return false;
        return Candidate(slot);
      }
      // Columns only on the right are turned to the left, e.g. 5 < a.x, before the mix test below.
      if (right_columns) TurnComparison(node);
    }
    if (TablesOf(node).Mixes) return ToScan(slot);
    return false;
  }

 private:
  bool AnalyseOperands(std::unique_ptr<TExpToken>& slot) {
    // Both operands are analysed first. Both taken empties the AND; one taken replaces the AND by
    // the other operand; neither leaves it.
    const bool left = Analyse(slot->Left);
    const bool right = Analyse(slot->Right);
    if (left && right) {
      slot.reset();
      return true;
    }
    if (left || right) {
      // The taken operand's slot is already empty, so the remaining one moves up into the AND's
      // place.
      std::unique_ptr<TExpToken> kept = std::move(left ? slot->Right : slot->Left);
      slot = std::move(kept);
    }
    return false;
  }

  bool ToScan(std::unique_ptr<TExpToken>& slot) {
    AndInto(tree_.Scan, std::move(slot));
    return true;
  }

  // A comparison of the columns of two tables, A on the left and B on the right.
  bool Candidate(std::unique_ptr<TExpToken>& slot) {
    TExpToken& node = *slot;
    TSourceTable* a = SingleTableOf(*node.Left);
    TSourceTable* b = SingleTableOf(*node.Right);
    if (a == nullptr || b == nullptr || tree_.IndexOf(*a) == tree_.Tables.size() ||
        tree_.IndexOf(*b) == tree_.Tables.size()) {
      verifier_.RaiseAtNode(
          node, "Internal error: cannot validate table correlation names involved in join");
    }
    // A is made the table of lower Order, and the comparison is turned so that A's columns stay on
    // the left.
    if (tree_.Entry(*a).Order > tree_.Entry(*b).Order) {
      TurnComparison(node);
      std::swap(a, b);
    }
    // Priority: an inner A-to-B link takes the piece; any outer link between the two sends it to
    // the scan; an inner B-to-A link takes it turned round.
    if (TJoin* link = tree_.FindLink(*a, *b, kInnerJoin)) return AddTo(*link, slot);
    if (tree_.FindLink(*a, *b, kLeftOuterJoin) != nullptr ||
        tree_.FindLink(*b, *a, kLeftOuterJoin) != nullptr) {
      return ToScan(slot);
    }
    if (TJoin* link = tree_.FindLink(*b, *a, kInnerJoin)) {
      TurnComparison(node);
      return AddTo(*link, slot);
    }
    const TJoin* above_b = tree_.ParentLink(*b);
    if (above_b != nullptr && above_b->Type == kInnerJoin) {
      const TJoin* above_a = tree_.ParentLink(*a);
      // B already has an inner parent: when A reaches B through the tree or also has an inner
      // parent, no new link is made.
      if (tree_.ReachableThroughTyped(*a, *b) ||
          (above_a != nullptr && above_a->Type == kInnerJoin)) {
        return ToScan(slot);
      }
      if (a == tree_.Target && above_a == nullptr) {
        // The target of an UPDATE or DELETE stays the driver: B's chain is turned round below it.
        if (HoldsConstantInside(*node.Right)) return ToScan(slot);
        tree_.TurnInnerLinksAbove(*b);
        tree_.Renumber(*b, tree_.Entry(*a).Order + 1);
        return AddTo(tree_.AddLink(*a, *b, kInnerJoin), slot);
      }
      TurnComparison(node);
      if (HoldsConstantInside(*node.Right)) return ToScan(slot);
      // Otherwise B becomes A's parent: A is numbered right after B and the comparison is turned
      // so that B's side is on the left.
      tree_.Renumber(*a, tree_.Entry(*b).Order + 1);
      return AddTo(tree_.AddLink(*b, *a, kInnerJoin), slot);
    }
    // B has no inner parent, so a new inner link makes A its parent.
    if (HoldsConstantInside(*node.Right)) return ToScan(slot);
    return AddTo(tree_.AddLink(*a, *b, kInnerJoin), slot);
  }

  bool AddTo(TJoin& link, std::unique_ptr<TExpToken>& slot) {
    // A link only takes a piece whose right side holds no constant below its top: a.x = b.y + 1
    // goes to the scan, while a.x = b.y joins the link.
    if (HoldsConstantInside(*slot->Right)) return ToScan(slot);
    AndInto(link.Condition, std::move(slot));
    return true;
  }

  TJoinTree& tree_;
  const TExpressionVerifier& verifier_;
};

}  // namespace

void AnalyseWhere(std::unique_ptr<TExpToken>& where, TJoinTree& tree,
                  const TExpressionVerifier& verifier) {
  // Without a WHERE nothing changes; when the whole condition is taken, `where` ends empty.
  if (where == nullptr) return;
  TWhereAnalysis analysis(tree, verifier);
  analysis.Analyse(where);
}

}  // namespace veltra
