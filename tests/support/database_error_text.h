// The text of the component error an action raises, for tests that check misuse as tables of
// cases.
#pragma once

#include <functional>
#include <string>

#include "core/database_error.h"

namespace veltra::testing {

// The message of the EDatabaseError (engine errors included) `action` raises; empty when none.
inline std::string DatabaseErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EDatabaseError& error) {
    return error.what();
  }
  return "";
}

}  // namespace veltra::testing
