// The silent abort of a record change: what InsertRecord, ModifyRecord and DeleteRecord raise
// when the application's error event answers Abort. It carries no engine error: the application
// asked to stop, and callers pass it on without reporting it.
#pragma once

#include <exception>

namespace veltra {

class EAbort final : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

}  // namespace veltra
