// Copies of a statement's condition trees for the optimizer to rearrange, leaving the bound trees
// of the query as they are. The '?' nodes of the copies take the values of the statement's own
// '?' nodes (which receive the values of each execution) when refreshed.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "expressions/exp_token.h"

namespace veltra {

class TParameterCopies {
 public:
  // `parameters`: the statement's '?' nodes; they must outlive the copies.
  explicit TParameterCopies(const std::vector<TExpToken*>& parameters) : parameters_(parameters) {}

  // A deep copy of `node` whose '?' nodes are remembered.
  std::unique_ptr<TExpToken> Copy(const TExpToken& node);
  // Gives the copies' '?' nodes the values the statement's hold now.
  void Refresh();

 private:
  void Pair(const TExpToken& original, TExpToken& copy);

  const std::vector<TExpToken*>& parameters_;
  std::vector<std::pair<const TExpToken*, TExpToken*>> pairs_;
};

}  // namespace veltra
