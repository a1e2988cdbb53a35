// '?' nodes as the parser leaves them, for tests that assign parameter values without a parsed
// statement.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "expressions/exp_token.h"

namespace veltra::testing {

// `count` constants without a value, owned here; `nodes` points at them in order.
struct ParameterNodes {
  explicit ParameterNodes(size_t count) {
    for (size_t i = 0; i < count; ++i) {
      owned.push_back(MakeToken(TNodeKind::nkConstant, TOperator::opNone, "?"));
      nodes.push_back(owned.back().get());
    }
  }
  std::vector<std::unique_ptr<TExpToken>> owned;
  std::vector<TExpToken*> nodes;
};

}  // namespace veltra::testing
