/*
 * Builds the join tree of a bound query and provides the operations that inspect and reshape it.
 * Tables holds the walking order and Links owns every parent-to-child link. ParentLink, the
 * reachability walks and OnOuterSide only read the links, while SortTables rebuilds Tables from
 * each entry's Order and the links, so Order must be set before sorting. Reroot and
 * TurnInnerLinksAbove swap links' parent and child and turn their two-table comparisons to match.
 * BuildJoinTree adds the comma and JOIN links, runs the WHERE analysis, rejects a table with two
 * typed parents, drops redundant cartesian links, sorts, links parentless tables, and finally
 * splits each link's condition.
 */
#include "sql/optimizer/join_tree.h"

#include <algorithm>
#include <string>

#include "expressions/evaluator.h"
#include "expressions/tree_utilities.h"
#include "expressions/type_verification.h"
#include "sql/optimizer/parameter_copies.h"
#include "sql/optimizer/table_sets.h"
#include "sql/select/source_tables.h"
#include "sql/statements/data_query.h"

namespace veltra {

namespace {

// Moves the operands of the AND chain under `node` into `parts`, left to right.
void TakeConjuncts(std::unique_ptr<TExpToken> node,
                   std::vector<std::unique_ptr<TExpToken>>& parts) {
  // The AND nodes themselves are discarded: (a AND b) AND c yields a, b, c in that order.
  if (IsLogical(*node, TOperator::opAnd)) {
    TakeConjuncts(std::move(node->Left), parts);
    TakeConjuncts(std::move(node->Right), parts);
    return;
  }
  parts.push_back(std::move(node));
}

// The table the JOIN made the joined one: of the two, the later in FROM order.
const TSourceTable& WrittenJoined(const TJoinExpression& join) {
  // Compares FROM order numbers, so the result does not depend on which side the binding recorded
  // as the parent.
  return join.Joined->OrderNumber > join.Parent->OrderNumber ? *join.Joined : *join.Parent;
}

// Splits the condition of `link`: the comparisons of two tables' columns stay; what mixes
// tables goes to the child's extra condition; the single-table parts of an inner link go to the
// WHERE tree (a LEFT OUTER link keeps them).
void SplitLink(TJoin& link, TJoinTree& tree, std::unique_ptr<TExpToken>& where) {
  if (link.Condition == nullptr) return;
  // The condition is taken apart and rebuilt, so the kept parts are ANDed back in their original
  // order.
  std::vector<std::unique_ptr<TExpToken>> parts;
  TakeConjuncts(std::move(link.Condition), parts);
  for (std::unique_ptr<TExpToken>& part : parts) {
    if (IsTwoTableComparison(*part)) {
      AndInto(link.Condition, std::move(part));
      continue;
    }
    const TTableSet set = TablesOf(*part);
    if (set.Mixes || set.Tables.size() > 1) {
      // Entry uses at(), so a child missing from Tables throws std::out_of_range.
      AndInto(tree.Entry(*link.Child).Extra, std::move(part));
    } else if (link.Type == kInnerJoin && set.Tables.size() == 1) {
      AndInto(where, std::move(part));
    } else {
      // Single-table parts of a LEFT OUTER link, and parts naming no table, stay in the link's
      // condition.
      AndInto(link.Condition, std::move(part));
    }
  }
}

}  // namespace

// IndexOf returns Tables.size() for an absent table, which at() rejects with std::out_of_range.
TJoinTable& TJoinTree::Entry(const TSourceTable& table) { return Tables.at(IndexOf(table)); }

size_t TJoinTree::IndexOf(const TSourceTable& table) const {
  for (size_t at = 0; at < Tables.size(); ++at) {
    if (Tables[at].Table == &table) return at;
  }
  // Not found is Tables.size(), one past the last position.
  return Tables.size();
}

TJoin* TJoinTree::ParentLink(const TSourceTable& table) const {
  TJoin* cartesian = nullptr;
  for (const auto& link : Links) {
    if (link->Child != &table) continue;
    // A typed link is returned at once; otherwise the first cartesian link into the table is
    // returned.
    if (link->Type != kCartesianJoin) return link.get();
    if (cartesian == nullptr) cartesian = link.get();
  }
  return cartesian;
}

TJoin* TJoinTree::FindLink(const TSourceTable& parent, const TSourceTable& child,
                           uint8_t type) const {
  for (const auto& link : Links) {
    if (link->Parent == &parent && link->Child == &child && link->Type == type) return link.get();
  }
  return nullptr;
}

// Each TJoin lives on the heap, so the returned reference stays valid as Links grows.
TJoin& TJoinTree::AddLink(TSourceTable& parent, TSourceTable& child, uint8_t type) {
  auto link = std::make_unique<TJoin>();
  link->Parent = &parent;
  link->Child = &child;
  link->Type = type;
  Links.push_back(std::move(link));
  return *Links.back();
}

bool TJoinTree::OnOuterSide(const TSourceTable& table) const {
  const TSourceTable* at = &table;
  // The climb takes at most Tables.size() steps, so a cycle in the links ends with false instead
  // of looping.
  for (size_t steps = 0; steps < Tables.size(); ++steps) {
    const TJoin* link = ParentLink(*at);
    if (link == nullptr) return false;
    // The table's own parent link counts, so a left outer child is itself on the outer side.
    if (link->Type == kLeftOuterJoin) return true;
    at = link->Parent;
  }
  return false;
}

bool TJoinTree::ReachableThroughTyped(const TSourceTable& from, const TSourceTable& to) const {
  return Reaches(from, to, true);
}

bool TJoinTree::Reachable(const TSourceTable& from, const TSourceTable& to) const {
  return Reaches(from, to, false);
}

bool TJoinTree::Reaches(const TSourceTable& from, const TSourceTable& to, bool typed_only) const {
  // Breadth-first over Links, and reached never holds a table twice. When `to` equals `from`, the
  // result is true only if some link leads back to it.
  std::vector<const TSourceTable*> reached = {&from};
  for (size_t at = 0; at < reached.size(); ++at) {
    for (const auto& link : Links) {
      if ((typed_only && link->Type == kCartesianJoin) || link->Parent != reached[at]) continue;
      if (link->Child == &to) return true;
      if (std::find(reached.begin(), reached.end(), link->Child) == reached.end()) {
        reached.push_back(link->Child);
      }
    }
  }
  return false;
}

void TJoinTree::Renumber(const TSourceTable& table, uint32_t order) {
  // Depth-first with an explicit stack, and done stops a cycle. Every child gets its parent's
  // number plus one: with order 5, two children both get 6 and a grandchild gets 7.
  std::vector<std::pair<const TSourceTable*, uint32_t>> pending = {{&table, order}};
  std::vector<const TSourceTable*> done;
  while (!pending.empty()) {
    auto [next, number] = pending.back();
    pending.pop_back();
    if (std::find(done.begin(), done.end(), next) != done.end()) continue;
    done.push_back(next);
    Entry(*next).Order = number;
    for (const auto& link : Links) {
      if (link->Parent == next && link->Type != kCartesianJoin) {
        pending.emplace_back(link->Child, number + 1);
      }
    }
  }
}

bool TJoinTree::SortTables() {
  // The stable sort keeps FROM order among equal Order values, and that order decides which ready
  // table is taken first.
  std::stable_sort(Tables.begin(), Tables.end(),
                   [](const TJoinTable& a, const TJoinTable& b) { return a.Order < b.Order; });
  // Each table after its parent: taken in that order from what is left.
  std::vector<TJoinTable> sorted;
  while (!Tables.empty()) {
    auto ready = std::find_if(Tables.begin(), Tables.end(), [&](const TJoinTable& entry) {
      const TJoin* link = ParentLink(*entry.Table);
      return link == nullptr || std::any_of(sorted.begin(), sorted.end(), [&](const auto& done) {
               return done.Table == link->Parent;
             });
    });
    // When no remaining table has a placed parent, the links do not form a tree under what was
    // sorted. The rest is then appended as it stood, without renumbering, and false is returned.
    if (ready == Tables.end()) {
      std::move(Tables.begin(), Tables.end(), std::back_inserter(sorted));
      Tables = std::move(sorted);
      return false;
    }
    sorted.push_back(std::move(*ready));
    Tables.erase(ready);
  }
  Tables = std::move(sorted);
  // After a successful sort, Order is each table's 1-based walking position.
  for (size_t at = 0; at < Tables.size(); ++at) Tables[at].Order = static_cast<uint32_t>(at + 1);
  return true;
}

bool TJoinTree::Reroot(TSourceTable& root) {
  std::vector<TJoin*> path;
  // Climbs parent links from the new root to the current driver. A missing link, or a path longer
  // than the table count, fails before anything is changed.
  for (const TSourceTable* at = &root; at != Tables.front().Table;) {
    TJoin* link = ParentLink(*at);
    if (link == nullptr || path.size() >= Tables.size()) return false;
    path.push_back(link);
    at = link->Parent;
  }
  for (TJoin* link : path) {
    std::swap(link->Parent, link->Child);
    // A swapped RIGHT OUTER link becomes LEFT OUTER; links of other types keep their type.
    if (link->Type == kRightOuterJoin) link->Type = kLeftOuterJoin;
    if (link->Condition != nullptr) TurnLinkComparisons(*link->Condition);
  }
  // Order 0 sorts the new root ahead of the other tables, whose orders are at least 1 after an
  // earlier sort.
  Entry(root).Order = 0;
  return SortTables();
}

void TJoinTree::TurnInnerLinksAbove(const TSourceTable& table) {
  std::vector<TJoin*> path;
  // The climb is bounded by the link count and stops at the first parent link that is missing or
  // not inner. Tables is not re-sorted here.
  for (const TSourceTable* at = &table; path.size() < Links.size();) {
    TJoin* link = ParentLink(*at);
    if (link == nullptr || link->Type != kInnerJoin) break;
    path.push_back(link);
    at = link->Parent;
  }
  for (TJoin* link : path) {
    std::swap(link->Parent, link->Child);
    if (link->Condition != nullptr) TurnLinkComparisons(*link->Condition);
  }
}

void TurnLinkComparisons(TExpToken& condition) {
  if (IsLogical(condition, TOperator::opAnd)) {
    TurnLinkComparisons(*condition.Left);
    TurnLinkComparisons(*condition.Right);
  } else if (IsTwoTableComparison(condition) && SwapComparisonOperands(condition)) {
    condition.Operation = SelectOperation(condition);
  }
}

void BuildJoinTree(TDataQuery& query, TParameterCopies& copies, TJoinTree& tree) {
  TSelectParts& select = query.Select;
  const TExpressionVerifier& verifier = query.Verifier();
  for (const auto& table : select.SourceTables) {
    tree.Tables.push_back({.Table = table.get(), .Order = table->OrderNumber, .Extra = nullptr});
  }
  if (query.Kind() == TStatementKind::skUpdate || query.Kind() == TStatementKind::skDelete) {
    // For UPDATE and DELETE, the target is the first FROM table.
    tree.Target = select.SourceTables.front().get();
  }
  // Tables listed with commas: each linked to the one listed before it, with no condition.
  TSourceTable* listed = nullptr;
  for (const auto& table : select.SourceTables) {
    const bool joined =
        std::any_of(select.Joins.begin(), select.Joins.end(),
                    [&](const auto& join) { return &WrittenJoined(join) == table.get(); });
    // A table made the joined one by a JOIN gets its link below. Only the other tables are chained
    // in comma order: FROM a, b JOIN c ON ..., d links a to b and b to d.
    if (joined) continue;
    if (listed != nullptr) tree.AddLink(*listed, *table, kCartesianJoin);
    listed = table.get();
  }
  // JOIN ... ON: the parent and the type were found at binding (RIGHT OUTER turned round).
  for (TJoinExpression& join : select.Joins) {
    // Every join type other than inner becomes left outer.
    const uint8_t type = join.Type == TJoinType::jtInner ? kInnerJoin : kLeftOuterJoin;
    TJoin* link = tree.FindLink(*join.Parent, *join.Joined, type);
    // An existing link of this type is reused; failing that, the comma link between the same pair
    // is upgraded, or else a new link is added. The conditions of repeated joins are ANDed
    // together.
    if (link == nullptr) link = tree.FindLink(*join.Parent, *join.Joined, kCartesianJoin);
    if (link == nullptr) link = &tree.AddLink(*join.Parent, *join.Joined, type);
    link->Type = type;
    AndInto(link->Condition, copies.Copy(*join.Condition));
  }
  // The WHERE tree is copied, so the query's own tree stays as bound. The analysis runs even when
  // there is no WHERE.
  if (select.Where != nullptr) tree.Where = copies.Copy(*select.Where);
  AnalyseWhere(tree.Where, tree, verifier);
  for (const TJoinTable& entry : tree.Tables) {
    size_t typed = 0;
    for (const auto& link : tree.Links) {
      typed += link->Child == entry.Table && link->Type != kCartesianJoin ? 1 : 0;
    }
    // A table with more than one typed link into it is a preparation error.
    if (typed > 1) {
      RaiseAtTable(verifier, *entry.Table,
                   "Table correlation name " + entry.Table->CorrelationName +
                       " is the target of multiple join conditions in the WHERE or JOIN clause");
    }
  }
  // The driver is the table with the lowest Order, which at this point is its FROM order number.
  const TSourceTable* driver =
      std::min_element(tree.Tables.begin(), tree.Tables.end(), [](const auto& a, const auto& b) {
        return a.Order < b.Order;
      })->Table;
  std::vector<const TJoin*> dropped;
  // Links are only collected here, because ParentLink and Reachable read Links during the loop. A
  // cartesian link is dropped when it leads into the driver, when another link is its child's
  // parent link, or when its child already reaches its parent, which would close a cycle.
  for (const auto& link : tree.Links) {
    if (link->Type == kCartesianJoin &&
        (link->Child == driver || tree.ParentLink(*link->Child) != link.get() ||
         tree.Reachable(*link->Child, *link->Parent))) {
      dropped.push_back(link.get());
    }
  }
  std::erase_if(tree.Links, [&](const auto& link) {
    return std::find(dropped.begin(), dropped.end(), link.get()) != dropped.end();
  });
  if (!tree.SortTables()) query.RaiseExecutionError("Internal error: join optimization error");
  // A table without a parent (the other side of a RIGHT OUTER JOIN) is joined to the one before.
  for (size_t at = 1; at < tree.Tables.size(); ++at) {
    // This runs after sorting, so the table before is the predecessor in walking order, and the
    // new link keeps each parent before its child.
    if (tree.ParentLink(*tree.Tables[at].Table) == nullptr) {
      tree.AddLink(*tree.Tables[at - 1].Table, *tree.Tables[at].Table, kCartesianJoin);
    }
  }
  // Conditions are split last, after every link exists. The added cartesian links have no
  // condition and are skipped.
  for (const auto& link : tree.Links) SplitLink(*link, tree, tree.Where);
}

}  // namespace veltra
