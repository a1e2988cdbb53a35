// TSelectResult: what one SELECT's execution keeps between executions: its result table (or the
// live source cursor) and the state of the row loops.
#pragma once

namespace veltra {

class TSelectResult {
 public:
  TSelectResult() = default;
  ~TSelectResult() = default;
  TSelectResult(const TSelectResult&) = delete;
  TSelectResult& operator=(const TSelectResult&) = delete;
};

}  // namespace veltra
