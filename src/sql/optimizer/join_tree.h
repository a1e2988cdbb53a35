// The join tree of a query: its links (TJoin), each from a parent source table to a joined
// (child) table, with the join condition and type; the tables in walking order (the driver first,
// every parent before its children); each table's extra condition; and the scan expression (WHERE
// conditions over several tables that are not links).
//
// Built once at preparation (BuildJoinTree), re-rooted when the joins are ordered at execution.
// Belongs to the query's TJoinedRows.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "expressions/exp_token.h"
#include "sql/select/select_model.h"

namespace veltra {

class TDataQuery;
class TExpressionVerifier;
class TFilter;
class TParameterCopies;

enum TJoinKind : uint8_t {
  kCartesianJoin = 0,
  kInnerJoin = 1,
  kLeftOuterJoin = 2,
  kRightOuterJoin = 3,  // only before it is turned around
};

// One link of the join tree.
struct TJoin {
  TSourceTable* Parent = nullptr;
  TSourceTable* Child = nullptr;
  std::unique_ptr<TExpToken> Condition;  // none for a cartesian link
  uint8_t Type = kCartesianJoin;
  TFilter* Filter = nullptr;  // installed on the child's cursor in this execution
  uint8_t Level = 0;          // the condition's optimization level on the child's cursor
};

// A source table's place in the tree.
struct TJoinTable {
  TSourceTable* Table = nullptr;
  uint32_t Order = 0;
  // Parts of the parent link's condition that mix tables, evaluated for each of its records.
  std::unique_ptr<TExpToken> Extra;
};

class TJoinTree {
 public:
  std::vector<TJoinTable> Tables;  // walking order
  std::vector<std::unique_ptr<TJoin>> Links;
  std::unique_ptr<TExpToken> Scan;
  // What is left of the WHERE tree for the pieces (the single-table parts of inner links too).
  std::unique_ptr<TExpToken> Where;
  // The target of an UPDATE or DELETE (the first source table), else null. The WHERE analysis
  // keeps it the driver, and the join order never re-roots the tree at it or below it.
  const TSourceTable* Target = nullptr;

  TJoinTable& Entry(const TSourceTable& table);
  size_t IndexOf(const TSourceTable& table) const;
  // The link `table` is the child of (a typed one before a cartesian one), or null.
  TJoin* ParentLink(const TSourceTable& table) const;
  // The link from `parent` to `child` of type `type`, or null.
  TJoin* FindLink(const TSourceTable& parent, const TSourceTable& child, uint8_t type) const;
  TJoin& AddLink(TSourceTable& parent, TSourceTable& child, uint8_t type);
  // Whether `table` is the child of a LEFT OUTER link or hangs below one.
  bool OnOuterSide(const TSourceTable& table) const;
  // Whether `to` can be reached from `from` going down links that carry a join type; any links.
  bool ReachableThroughTyped(const TSourceTable& from, const TSourceTable& to) const;
  bool Reachable(const TSourceTable& from, const TSourceTable& to) const;
  // Gives `table` the order number and its subtree under typed links the following ones.
  void Renumber(const TSourceTable& table, uint32_t order);
  // Puts the tables in walking order: by order number, then each parent before its children;
  // renumbers them 1, 2, ... False when the links do not form a tree under the first table.
  bool SortTables();
  // Turns round the chain of inner links above `table`, so that it becomes the parent of the
  // tables that were above it up to the first link that is not inner.
  void TurnInnerLinksAbove(const TSourceTable& table);
  // Makes `root` the driver: the links from the old driver to it are turned round (their
  // comparisons with them). False when the links are inconsistent.
  bool Reroot(TSourceTable& root);

 private:
  bool Reaches(const TSourceTable& from, const TSourceTable& to, bool typed_only) const;
};

// Turns a link's two-table comparisons round, so that the (new) parent's side is on the left.
void TurnLinkComparisons(TExpToken& condition);

// Builds the tree of the bound SELECT `query` from its FROM list and copies (made by `copies`) of
// its JOIN conditions and its WHERE tree: the WHERE conditions that become links or go to the
// scan expression are taken out of the copy, the single-table parts of inner links go into it.
// Raises the preparation errors of the join analysis.
void BuildJoinTree(TDataQuery& query, TParameterCopies& copies, TJoinTree& tree);

// The WHERE analysis: every comparison of two tables' columns becomes a link, or goes to the
// scan expression with the other conditions over several tables.
void AnalyseWhere(std::unique_ptr<TExpToken>& where, TJoinTree& tree,
                  const TExpressionVerifier& verifier);

}  // namespace veltra
