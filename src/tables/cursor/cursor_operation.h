// The cursor's operation bracket and its retry loop, shared by the cursor's source files.
//
// A block read that finds the table changed by another process gives the retry answer: the
// cursor's helpers throw CursorRetry, the loop resynchronises with the fresh headers and runs
// the step again. A table that keeps changing under every attempt is reported after
// kMaxCursorRetries attempts instead of being chased forever.
#pragma once

#include <utility>

#include "core/engine_error.h"
#include "tables/cursor/data_cursor.h"
#include "tables/table/data_table.h"

namespace veltra {

// Thrown by the cursor's helpers when a block read gave the retry answer.
struct CursorRetry {};

inline constexpr int kMaxCursorRetries = 16;

template <typename Step>
auto TDataCursor::Repeating(Step&& step) {
  for (int attempt = 0;; ++attempt) {
    try {
      if (resync_pending_) {
        resync_pending_ = false;
        Resynchronise();
      }
      return step();
    } catch (const CursorRetry&) {
      resync_pending_ = true;
      if (attempt + 1 >= kMaxCursorRetries) {
        RaiseEngineError(kErrTableReadLock, {.table = DisplayName()});
      }
    }
  }
}

template <typename Step>
auto TDataCursor::InOperation(Step&& step) {
  BeginOperation();
  try {
    if constexpr (std::is_void_v<decltype(step())>) {
      Repeating(std::forward<Step>(step));
      EndOperation();
    } else {
      auto result = Repeating(std::forward<Step>(step));
      EndOperation();
      return result;
    }
  } catch (...) {
    EndOperationQuietly();
    throw;
  }
}

}  // namespace veltra
