// The filter a link's condition becomes on its child's cursor: a copy of the condition whose
// child columns read the cursor and whose other columns are constants holding the parent rows'
// current values, refilled before the filter is evaluated again for the next outer row. Being
// constants, they let the filter answer comparisons through the child's indexes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "expressions/evaluator.h"
#include "expressions/exp_token.h"
#include "sql/select/select_model.h"

namespace veltra {

class TJoinFilter {
 public:
  // REQUIRES: `condition` is a verified tree over `child` and tables walked before it.
  TJoinFilter(const TExpToken& condition, const TSourceTable& child);

  // The tree to install on the child's cursor (it must outlive the installed filter).
  const TExpToken& Tree() const { return *tree_; }
  // Copies the other tables' current values into the constants; whether any value differs from
  // what the constants held (always true the first time).
  bool Refill(TEvaluationContext& context);

 private:
  struct TOuterValue {
    TExpToken* constant = nullptr;
    std::unique_ptr<TExpToken> column;  // the column as bound to its source table
  };

  std::unique_ptr<TExpToken> tree_;
  std::vector<TOuterValue> outer_;
  bool filled_ = false;
};

}  // namespace veltra
