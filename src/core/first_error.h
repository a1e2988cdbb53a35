// Cleanup that must try every step: a run of steps each of which may raise, where a failure must
// not keep the later steps from running (closing the other files, releasing the other locks).
// The first failure is kept and raised once every step has run.
//
// Used by one thread, for the length of one cleanup.
#pragma once

#include <exception>

namespace veltra {

class FirstError {
 public:
  // Runs `step`, keeping its exception when it is the first of the run.
  template <typename Step>
  void Run(Step&& step) {
    try {
      step();
    } catch (...) {
      if (!error_) error_ = std::current_exception();
    }
  }
  // Raises the first kept exception; nothing when every step succeeded.
  void Rethrow() const {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  std::exception_ptr error_;
};

}  // namespace veltra
