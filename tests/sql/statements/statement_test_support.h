// The engine error an action raises, for the statement tests' tables of cases.
#pragma once

#include <optional>

#include "core/engine_error.h"

namespace veltra::testing {

// The engine error `action` raises, or nullopt.
template <typename Action>
std::optional<EVELTRAEngineError> ErrorRaisedBy(Action&& action) {
  try {
    action();
  } catch (const EVELTRAEngineError& error) {
    return error;
  }
  return std::nullopt;
}

}  // namespace veltra::testing
