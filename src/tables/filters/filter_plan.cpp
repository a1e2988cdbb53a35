// Optimisation levels, estimates and AND reordering.
#include "tables/filters/filter_plan.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "expressions/tree_utilities.h"
#include "tables/cursor/data_cursor.h"
#include "tables/filters/filter_indexes.h"
#include "tables/filters/text_search.h"
#include "tables/table/data_table.h"

namespace veltra {

namespace {

// The share a compressed index adds to the bytes of the keys it reads, and an uncompressed one.
constexpr double kCompressedKeyFactor = 1.3;
constexpr double kPlainKeyFactor = 1.4;

// Only a binary node with opAnd counts as a chain link; reordering and HasAndChains both use this
// test, so they agree on what a chain is.
bool IsAnd(const TExpToken& node) {
  return node.Kind == TNodeKind::nkBinary && node.Operator == TOperator::opAnd;
}

// Plans a tree in one recursive pass and writes one TNodePlan per visited node into plan_. The
// slot count, the live record count and the record size are read once from the table's data file
// when the planner is built.
class Planner {
 public:
  Planner(TDataCursor& cursor, TFilterIndexes& indexes, bool estimate, TFilterPlan& plan)
      : cursor_(cursor), indexes_(indexes), estimate_(estimate), plan_(plan) {
    const TDataFile& data = cursor.table().files().Data();
    slots_ = data.PhysicalRecordCount();
    // records_ counts live records and slots_ every physical slot: complements (NOT, <>) subtract
    // from records_, while full scans are priced on slots_.
    records_ = std::max(data.RecordCount(), 0);
    record_size_ = data.RecordSize();
  }

  TNodePlan& Plan(const TExpToken& node) {
    // The returned reference points into plan_'s unordered_map, whose element references survive
    // later insertions, so PlanAnd can hold both children's references while more nodes are
    // planned.
    TNodePlan& plan = plan_.At(node);
    plan = {};
    if (!ContainsColumns(node)) {
      // A subtree without columns is evaluated once: its count is taken as all live records and
      // its cost stays 0.
      plan.level = 2;
      plan.constant = true;
      plan.count = records_;
      return plan;
    }
    switch (node.Kind) {
      case TNodeKind::nkUnary:
        if (node.Left) PlanUnary(node, plan);
        break;
      case TNodeKind::nkBinary:
        if (node.Operator == TOperator::opAnd && node.Left && node.Right) {
          PlanAnd(node, plan);
          break;
        }
        if (node.Operator == TOperator::opOr && node.Left && node.Right) {
          PlanOr(node, plan);
          break;
        }
        Leaf(plan, ComparisonSelection(cursor_, indexes_, node));
        break;
      case TNodeKind::nkCompare:
        Leaf(plan, ComparisonSelection(cursor_, indexes_, node));
        break;
      case TNodeKind::nkExtended:
        Leaf(plan, ListSelection(cursor_, indexes_, node));
        break;
      case TNodeKind::nkFunction:
        if (node.Operator == TOperator::opTextSearch) {
          Leaf(plan, TextSearchSelection(cursor_, indexes_, node));
        } else {
          Scanned(plan);
        }
        break;
      default:
        Scanned(plan);
        break;
    }
    return plan;
  }

 private:
  // Priced as reading every slot in full; for example, 10,000 slots of 200 bytes cost 2,000,000.
  void Scanned(TNodePlan& plan) const {
    plan.level = 0;
    plan.count = slots_;
    plan.cost = static_cast<double>(slots_) * record_size_;
  }

  void Leaf(TNodePlan& plan, std::optional<TKeySelection> selection) {
    if (!selection) {
      Scanned(plan);
      return;
    }
    // A complement takes every key outside its intervals and stays at level 1; without estimation,
    // count and cost keep their reset value 0.
    plan.level = selection->complement ? 1 : 2;
    if (estimate_) Estimate(*selection, plan);
    plan.selection = std::move(selection);
  }

  // Within a group the interval counts are summed; across groups the smallest group count is kept,
  // while every key read is charged. Example: groups of 500 and 80 keys give count 80 and
  // keys_read 580, and with 8-byte keys on an uncompressed index the cost is 580 × 8 × 1.4 =
  // 6,496. With no groups the count is all live records; without an index nothing is set.
  void Estimate(const TKeySelection& selection, TNodePlan& plan) {
    TFilterIndex* index = indexes_.Index(selection.slot);
    if (index == nullptr) return;
    const bool compressed = index->definition->compression != 0;
    double keys_read = 0;
    double count = selection.groups.empty() ? records_ : slots_;
    for (const std::vector<TKeyInterval>& group : selection.groups) {
      double in_group = 0;
      for (const TKeyInterval& interval : group) {
        in_group += CountRange(cursor_, *index->tree, *index->keys, interval);
      }
      keys_read += in_group;
      count = std::min(count, in_group);
    }
    // A complement accepts the live records outside the counted ones: 1,000 records minus 80 gives
    // 920.
    if (selection.complement) count = std::max(0.0, records_ - count);
    plan.count = count;
    plan.cost =
        keys_read * index->keys->KeySize() * (compressed ? kCompressedKeyFactor : kPlainKeyFactor);
  }

  void PlanUnary(const TExpToken& node, TNodePlan& plan) {
    const TNodePlan operand = Plan(*node.Left);
    if (node.Operator == TOperator::opNot) {
      // NOT keeps an indexed operand's index work but needs records too, so it gets level 1 at
      // best. Its count is the complement: 1,000 records with an operand count of 300 give 700. An
      // unindexed operand is priced as a full scan.
      plan.level = operand.level >= 1 ? 1 : 0;
      plan.count = std::max(0.0, records_ - operand.count);
      plan.cost = operand.level >= 1 ? operand.cost : static_cast<double>(slots_) * record_size_;
      return;
    }
    if (node.Operator == TOperator::opNegate || node.Operator == TOperator::opPlus) {
      plan.level = operand.level;
      plan.count = operand.count;
      plan.cost = operand.cost;
      return;
    }
    Scanned(plan);
  }

  // The children's plans are changed through references into plan_, so a side switched to scanning
  // keeps that change for reordering. Example: left has count 50 and cost 2,000, right has cost
  // 9,000, and records are 100 bytes. Reading 50 × 100 = 5,000 is below 9,000, so the right side
  // becomes level 0 with count 50 and cost 5,000, and the AND gets level 1, count 50 and cost
  // 7,000.
  void PlanAnd(const TExpToken& node, TNodePlan& plan) {
    TNodePlan& left = Plan(*node.Left);
    TNodePlan& right = Plan(*node.Right);
    if (estimate_ && left.level >= 1 && right.level >= 1) {
      // Reading the records the cheaper side accepts may cost less than the other's index walk.
      TNodePlan& cheaper = left.cost <= right.cost ? left : right;
      TNodePlan& other = &cheaper == &left ? right : left;
      const double reading = cheaper.count * record_size_;
      if (reading < other.cost) {
        other.level = 0;
        other.count = cheaper.count;
        other.cost = reading;
      }
    }
    plan.level = (left.level == 2 && right.level == 2)   ? 2
                 : (left.level == 0 && right.level == 0) ? 0
                                                         : 1;
    plan.count = std::min(left.count, right.count);
    plan.cost = left.cost + right.cost;
  }

  // Overlap between the sides is counted twice, so an OR's count can exceed the live records.
  void PlanOr(const TExpToken& node, TNodePlan& plan) {
    const TNodePlan& left = Plan(*node.Left);
    const TNodePlan& right = Plan(*node.Right);
    plan.level = (left.level == 2 && right.level == 2)   ? 2
                 : (left.level >= 1 && right.level >= 1) ? 1
                                                         : 0;
    plan.count = left.count + right.count;
    plan.cost = left.cost + right.cost;
  }

  TDataCursor& cursor_;
  TFilterIndexes& indexes_;
  bool estimate_;
  TFilterPlan& plan_;
  uint32_t slots_ = 0;
  double records_ = 0;
  uint32_t record_size_ = 0;
};

// ---- Reordering ---------------------------------------------------------------------------------

// Whether operand `a` is better than `b` (evaluated before it).
bool Better(const TNodePlan& a, const TNodePlan& b, bool estimate) {
  // Example with estimation: a costs 100 at level 0 and b costs 500 at level 2. The cheaper a is
  // unindexed while b is not, so the levels decide and b goes first. Equal costs and levels give
  // false, which keeps equal operands in their order.
  if (estimate && a.cost != b.cost) {
    const TNodePlan& cheaper = a.cost < b.cost ? a : b;
    if (cheaper.level >= 1 || (a.level == 0 && b.level == 0)) return &cheaper == &a;
  }
  return a.level > b.level;
}

// Takes the chain of ANDs in `slot` apart: its operands in order, and its AND nodes.
void Flatten(std::unique_ptr<TExpToken> slot, std::vector<std::unique_ptr<TExpToken>>& operands,
             std::vector<std::unique_ptr<TExpToken>>& ands) {
  // Operands come out left to right and AND nodes children first; a chain of n operands always
  // yields n − 1 AND nodes, the count the rebuild in Reorder draws on.
  if (!IsAnd(*slot)) {
    operands.push_back(std::move(slot));
    return;
  }
  Flatten(std::move(slot->Left), operands, ands);
  Flatten(std::move(slot->Right), operands, ands);
  ands.push_back(std::move(slot));
}

const TNodePlan& PlanOf(const TFilterPlan& plan, const TExpToken& node) {
  static const TNodePlan kNone{};
  const TNodePlan* found = plan.Find(node);
  return found != nullptr ? *found : kNone;
}

bool Reorder(std::unique_ptr<TExpToken>& slot, const TFilterPlan& plan, bool estimate) {
  if (!slot) return false;
  bool moved = false;
  // Only unary and binary nodes are descended, so chains under functions or list nodes are left as
  // they are; HasAndChains has the same limit.
  if (!IsAnd(*slot)) {
    if (slot->Kind == TNodeKind::nkUnary || slot->Kind == TNodeKind::nkBinary) {
      moved |= Reorder(slot->Left, plan, estimate);
      moved |= Reorder(slot->Right, plan, estimate);
    }
    return moved;
  }
  std::vector<std::unique_ptr<TExpToken>> operands;
  std::vector<std::unique_ptr<TExpToken>> ands;
  Flatten(std::move(slot), operands, ands);
  // Operands are never AND nodes, so reordering inside them replaces only their children, and each
  // operand keeps the address its plan is found under.
  for (std::unique_ptr<TExpToken>& operand : operands) moved |= Reorder(operand, plan, estimate);
  // An insertion sort: each better operand moves left past the worse ones before it, equal ones
  // keep their order.
  for (size_t at = 1; at < operands.size(); ++at) {
    for (size_t to = at; to > 0; --to) {
      if (!Better(PlanOf(plan, *operands[to]), PlanOf(plan, *operands[to - 1]), estimate)) break;
      std::swap(operands[to], operands[to - 1]);
      moved = true;
    }
  }
  // The AND nodes are reused in Flatten's order. Example: A AND (B AND C) with C best gives
  // operands [C, A, B] and the chain (C AND A) AND B, with heights updated bottom up.
  std::unique_ptr<TExpToken> chain = std::move(operands[0]);
  for (size_t at = 1; at < operands.size(); ++at) {
    std::unique_ptr<TExpToken> node = std::move(ands[at - 1]);
    node->Left = std::move(chain);
    node->Right = std::move(operands[at]);
    node->UpdateHeight();
    chain = std::move(node);
  }
  slot = std::move(chain);
  return moved;
}

}  // namespace

const TNodePlan* TFilterPlan::Find(const TExpToken& node) const {
  const auto found = nodes_.find(&node);
  return found == nodes_.end() ? nullptr : &found->second;
}

uint8_t PlanFilter(TDataCursor& cursor, TFilterIndexes& indexes, const TExpToken& tree,
                   bool estimate_costs, TFilterPlan& plan) {
  plan.Clear();
  Planner planner(cursor, indexes, estimate_costs, plan);
  return planner.Plan(tree).level;
}

bool HasAndChains(const TExpToken& tree) {
  if (IsAnd(tree)) return true;
  if (tree.Kind != TNodeKind::nkUnary && tree.Kind != TNodeKind::nkBinary) return false;
  return (tree.Left && HasAndChains(*tree.Left)) || (tree.Right && HasAndChains(*tree.Right));
}

bool ReorderAndChains(std::unique_ptr<TExpToken>& tree, const TFilterPlan& plan,
                      bool estimate_costs) {
  return Reorder(tree, plan, estimate_costs);
}

}  // namespace veltra
