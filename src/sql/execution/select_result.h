// TSelectResult: what one SELECT's execution keeps between executions: its canned result table,
// made at the first execution and emptied and filled again by every later one. A live result
// keeps nothing here: its cursor is the source table's.
#pragma once

#include <memory>

#include "sql/execution/result_table.h"

namespace veltra {

class TSelectResult {
 public:
  TSelectResult() = default;
  ~TSelectResult() = default;
  TSelectResult(const TSelectResult&) = delete;
  TSelectResult& operator=(const TSelectResult&) = delete;

  std::unique_ptr<TResultTable> Table;
};

}  // namespace veltra
