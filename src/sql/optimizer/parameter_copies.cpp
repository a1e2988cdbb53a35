/*
 * Copies condition trees and ties the copies' '?' nodes to the statement's own. Copy walks the
 * original and the copy in step and records each pair whose original is listed as a parameter.
 * Refresh then pushes the originals' current values into the copies, so it must follow each
 * binding of new values.
 */
#include "sql/optimizer/parameter_copies.h"

#include <algorithm>

#include "expressions/tree_utilities.h"

namespace veltra {

std::unique_ptr<TExpToken> TParameterCopies::Copy(const TExpToken& node) {
  std::unique_ptr<TExpToken> copy = CopyTree(node);
  if (!parameters_.empty()) Pair(node, *copy);
  return copy;
}

void TParameterCopies::Pair(const TExpToken& original, TExpToken& copy) {
  // Each node is matched against the parameter list by address.
  if (std::find(parameters_.begin(), parameters_.end(), &original) != parameters_.end()) {
    pairs_.emplace_back(&original, &copy);
  }
  if (original.Left && copy.Left) Pair(*original.Left, *copy.Left);
  if (original.Right && copy.Right) Pair(*original.Right, *copy.Right);
  for (size_t at = 0; at < original.Children.size() && at < copy.Children.size(); ++at) {
    if (original.Children[at] && copy.Children[at]) {
      Pair(*original.Children[at], *copy.Children[at]);
    }
  }
}

void TParameterCopies::Refresh() {
  for (auto& [original, copy] : pairs_) copy->CopyValue(*original);
}

}  // namespace veltra
