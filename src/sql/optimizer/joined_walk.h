// The nested-loop walk of the joined rows over the join tree's tables in walking order. A table
// is positioned on its first (or last) record that its extra condition accepts, after its parent
// link's condition was installed on its cursor (or refreshed) with the current values of the
// tables before it; in residual-only mode the condition is instead evaluated for each of its
// records. An inner child without a record makes the table before it step on; a left outer child
// without a match gives one row whose columns read as NULL (its buffer zero-filled).
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "expressions/evaluator.h"
#include "sql/optimizer/join_filters.h"
#include "sql/optimizer/join_tree.h"

namespace veltra {

class TDataQuery;

class TJoinedWalk {
 public:
  TJoinedWalk(TDataQuery& query, TJoinTree& tree, TEvaluationContext& context);
  ~TJoinedWalk();
  TJoinedWalk(const TJoinedWalk&) = delete;
  TJoinedWalk& operator=(const TJoinedWalk&) = delete;

  // At the start of an execution: the join filters of the previous one are removed.
  void Reset();
  bool First();
  bool Next();
  // Steps the table at `at` (in walking order) and starts the tables after it afresh.
  bool NextFrom(size_t at);
  bool Last();
  bool Prior();

 private:
  struct TPlace {
    TJoin* link = nullptr;  // the table's parent link
    bool matched = false;   // a record was found for the current outer row
    bool null_row = false;  // standing on the NULL row of a left outer child
  };

  // Walks from table `at`: positions it afresh, or steps it; then the tables after it.
  bool Walk(size_t at, bool fresh, bool forward);
  bool Position(size_t at, bool forward);
  bool Step(size_t at, bool forward);
  bool Accepts(size_t at);
  // Installs the link's condition on the child's cursor, or refreshes it with the new values.
  void ApplyLink(TJoin& link);
  void DescribeLink(const TJoin& link);

  TDataQuery& query_;
  TJoinTree& tree_;
  TEvaluationContext& context_;
  bool residual_only_;
  std::vector<TPlace> places_;
  std::vector<std::unique_ptr<TJoinFilter>> filters_;  // by link, in this execution
};

}  // namespace veltra
