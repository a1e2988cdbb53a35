// Injected disk failures at every I/O of an operation, not only at its first: for each kind of
// I/O asked for (read, write, flush, set end of file) and each way of failing, the scenario runs
// once with the 1st I/O of that kind failing, again with the 2nd, and so on, until a run no
// longer reaches an N-th I/O of that kind. So the last N swept is the number of I/Os of that kind
// a clean run of the operation does, and every one of them has failed once. A clean run, with
// nothing armed, comes first.
//
// A scenario is called with a FaultSweepRun. It prepares its state (I/O done before Arm is not
// counted), calls Arm right before the operation under test and Disarm right after it, and then
// checks the outcome: when fired(), the operation must have failed as its contract says, leaving
// nothing locked or pinned and no change lost; when not, it must have succeeded entirely. Runs
// are independent: a scenario starts each one from fresh state.
//
// The fault switch is process-wide: the scenario's operation must run on the calling thread or
// on threads it waits for before Disarm.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <thread>

#include "platform/fault_injection.h"

namespace veltra::testing {

struct FaultPoint {
  platform::FaultOperation operation = platform::FaultOperation::foWrite;
  platform::FaultKind kind = platform::FaultKind::fkIoError;
  uint64_t nth = 0;  // 0: the clean run, nothing fails
};

inline const char* OperationName(platform::FaultOperation operation) {
  switch (operation) {
    case platform::FaultOperation::foRead:
      return "read";
    case platform::FaultOperation::foWrite:
      return "write";
    case platform::FaultOperation::foFlush:
      return "flush";
    case platform::FaultOperation::foSetEndOfFile:
      return "set end of file";
  }
  return "?";
}

inline std::string Describe(const FaultPoint& point) {
  if (point.nth == 0) return "clean run";
  const char* how = "EIO";
  if (point.kind == platform::FaultKind::fkNoSpace) how = "ENOSPC";
  if (point.kind == platform::FaultKind::fkShortWrite) how = "short transfer";
  return std::string(OperationName(point.operation)) + " #" + std::to_string(point.nth) +
         " fails with " + how;
}

// The error number the failure of `point` reports: 0 for a short read, which only ends early.
inline int OsErrorOf(const FaultPoint& point) {
  if (point.kind == platform::FaultKind::fkIoError) return EIO;
  if (point.kind == platform::FaultKind::fkNoSpace) return ENOSPC;
  switch (point.operation) {
    case platform::FaultOperation::foWrite:
      return ENOSPC;  // half stored, then the disk is full
    case platform::FaultOperation::foRead:
      return 0;
    default:
      return EIO;
  }
}

// One run of a scenario, at one fault point.
class FaultSweepRun {
 public:
  explicit FaultSweepRun(const FaultPoint& point) : point_(point) {}
  ~FaultSweepRun() { Disarm(); }
  FaultSweepRun(const FaultSweepRun&) = delete;
  FaultSweepRun& operator=(const FaultSweepRun&) = delete;

  const FaultPoint& point() const { return point_; }

  // Arms the point's fault (nothing for the clean run): the N-th I/O of its kind from now on
  // fails. REQUIRES: called once per run.
  void Arm() {
    EXPECT_FALSE(armed_once_) << "armed twice in one run";
    armed_once_ = true;
    if (point_.nth == 0) return;
    fired_before_ = platform::FaultsFired(point_.operation);
    armed_ =
        platform::ArmFault({.operation = point_.operation, .nth = point_.nth, .kind = point_.kind});
    EXPECT_TRUE(armed_) << "fault injection is not built in";
  }

  // Disarms the fault; fired() tells afterwards whether it fired.
  void Disarm() {
    if (!armed_) return;
    platform::DisarmFault(point_.operation);
    armed_ = false;
    fired_ = platform::FaultsFired(point_.operation) > fired_before_;
  }

  // Whether the armed fault fired between Arm and Disarm. REQUIRES: disarmed.
  bool fired() const { return fired_; }
  bool armed_once() const { return armed_once_; }

 private:
  FaultPoint point_;
  uint64_t fired_before_ = 0;
  bool armed_ = false;
  bool armed_once_ = false;
  bool fired_ = false;
};

// The I/Os of each kind a clean run did, as the sweep found them (indexed by FaultOperation).
struct FaultSweepCounts {
  std::array<uint64_t, platform::kFaultOperationCount> of{};

  uint64_t operator[](platform::FaultOperation operation) const {
    return of[static_cast<size_t>(operation)];
  }
};

// No operation under test does more I/Os of one kind than this; a sweep that goes on past it has
// a scenario that does not stop.
inline constexpr uint64_t kMaxFaultSweep = 1000;

// Runs `scenario(FaultSweepRun&)` clean, then at every point of every operation kind in
// `operations` with every fault kind in `kinds` (see the top of the file), and returns the counts.
// Each failure reported inside the scenario names its point. Stops at the first fatal failure.
template <typename Scenario>
FaultSweepCounts SweepFaults(std::initializer_list<platform::FaultOperation> operations,
                             std::initializer_list<platform::FaultKind> kinds,
                             Scenario&& scenario) {
  FaultSweepCounts counts;
  auto run_at = [&](const FaultPoint& point) {
    SCOPED_TRACE(Describe(point));
    FaultSweepRun run(point);
    scenario(run);
    run.Disarm();
    EXPECT_TRUE(run.armed_once()) << "the scenario never armed its fault";
    return run.fired();
  };
  run_at(FaultPoint{});
  if (::testing::Test::HasFatalFailure()) return counts;
  for (platform::FaultOperation operation : operations) {
    bool first_kind = true;
    for (platform::FaultKind kind : kinds) {
      uint64_t nth = 1;
      while (run_at({.operation = operation, .kind = kind, .nth = nth})) {
        if (::testing::Test::HasFatalFailure()) return counts;
        if (++nth > kMaxFaultSweep) {
          ADD_FAILURE() << OperationName(operation) << " is still reached after " << kMaxFaultSweep
                        << " runs";
          return counts;
        }
      }
      if (::testing::Test::HasFatalFailure()) return counts;
      uint64_t& count = counts.of[static_cast<size_t>(operation)];
      if (first_kind) {
        count = nth - 1;
        first_kind = false;
      } else {
        // The operation does the same I/Os whichever way an earlier run failed.
        EXPECT_EQ(nth - 1, count) << OperationName(operation) << " count differs by fault kind";
      }
    }
  }
  return counts;
}

// Enters and leaves `guarded`'s guard (EnterGuard/LeaveGuard) on another thread and waits for it:
// returns only when nothing holds the guard. A guard left held by a failure path never returns,
// and the test then fails by its time limit.
template <typename Guarded>
void EnterGuardOnAnotherThread(Guarded& guarded) {
  std::thread other([&guarded] {
    guarded.EnterGuard();
    guarded.LeaveGuard();
  });
  other.join();
}

}  // namespace veltra::testing
