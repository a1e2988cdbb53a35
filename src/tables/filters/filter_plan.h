// The optimisation level of a filter's nodes, their estimated record counts and costs, and the
// reordering of AND chains so that the better operand is evaluated first.
//
// Levels: 2 (full) a node answered from the indexes alone, 1 (partial) a node whose evaluation
// uses the indexes but must look at records too, or whose complement must be cleaned of deleted
// records; 0 (none) a node judged record by record.
//   - a comparison of a column (or UPPER/LOWER of one) with a constant that an index answers
//     (key_intervals.h): 2, except <> with a prefix length: 1; TEXTSEARCH of a constant on a
//     field of the full-text index: 2; [NOT] IN and [NOT] BETWEEN that an index answers: 2; a
//     node without any column: 2; anything else (LIKE among it): 0;
//   - NOT: 1 when its operand is 1 or 2, else 0; unary minus and plus: the operand's level;
//   - AND: 2 when both sides are 2, 0 when both are 0, else 1; OR: 2 when both sides are 2, 1 when
//     both are 1 or 2, else 0.
// With cost estimation every node also gets an estimated record count (an index interval's keys
// counted from the subtree counts, no record read) and a cost in bytes: keys read times the key
// size, plus 30% for a compressed index and 40% otherwise; a node judged record by record costs
// the slot count times the record size. An AND whose cheaper side accepts so few records that
// reading them costs less than the other side's index walk scans the other side over them
// instead (that side becomes level 0, with the scan's count and cost); its count is the smaller
// of its sides', its cost their sum; an OR's count and cost are the sums.
//
// Reordering: the operands of a chain of ANDs are put in order, the better first — with cost
// estimation and different costs the cheaper one, when it has level 1 or 2 or both have level 0;
// otherwise the one with the higher level; the first one when they are equal — and the chain is
// built again left-deep, so that the first operand is evaluated first and the others only over
// the records that passed. Chains inside the operands are reordered alike.
//
// Threads: used by the thread of its cursor.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

#include "expressions/exp_token.h"
#include "tables/filters/key_intervals.h"

namespace veltra {

class TDataCursor;
class TFilterIndexes;

// What the plan knows of one node.
struct TNodePlan {
  uint8_t level = 0;
  double count = 0;                        // estimated records (with cost estimation)
  double cost = 0;                         // estimated bytes read (with cost estimation)
  bool constant = false;                   // a node without any column: evaluated once
  std::optional<TKeySelection> selection;  // the keys that answer a leaf of level 1 or 2
};

// The plans of a tree's nodes, by node.
class TFilterPlan {
 public:
  // The plan of `node`; null when it has none (a node below a leaf).
  const TNodePlan* Find(const TExpToken& node) const;
  TNodePlan& At(const TExpToken& node) { return nodes_[&node]; }
  void Clear() { nodes_.clear(); }

 private:
  std::unordered_map<const TExpToken*, TNodePlan> nodes_;
};

// Plans every node of `tree` (its columns bound to `cursor`'s table) into `plan` (cleared first)
// and returns the root's level. May read index pages (the table's indexes, and with
// `estimate_costs` the counts); reads no record.
uint8_t PlanFilter(TDataCursor& cursor, TFilterIndexes& indexes, const TExpToken& tree,
                   bool estimate_costs, TFilterPlan& plan);

// Whether `tree` holds an AND anywhere: a chain that reordering builds again.
bool HasAndChains(const TExpToken& tree);

// Reorders the AND chains of `tree` by the plan (as the top of the file says); true when any
// operand moved. The plan is stale afterwards: plan the tree again.
bool ReorderAndChains(std::unique_ptr<TExpToken>& tree, const TFilterPlan& plan,
                      bool estimate_costs);

}  // namespace veltra
