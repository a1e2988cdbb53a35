// What the table maintenance operations share: the callbacks they report through (progress, log
// lines, data loss), the step progress rule, and the preconditions each operation tests before it
// starts.
//
// Progress rule: a step's percentage is reported when it reaches the last reported value plus the
// session's progress step (100 div ProgressSteps, 100 when ProgressSteps is 0), and once more at
// 100 at the end when the last report was below it.
//
// Threads: as the cursor the operation works on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace veltra {

class TDataCursor;

// Why records or values are about to be lost.
enum class TDataLossCause : uint8_t {
  dlUnknown,
  dlKeyViolation,
  dlValidityCheckFail,
  dlFieldDeletion,
  dlFieldConversion,
};

// One call of the data-loss callback: what is lost and why, and the callback's two answers.
// `Continue` starts set (go on, the record or value is given up); clearing it stops the
// operation, which then leaves the table as it was. `StopAsking` starts clear; once set, later
// losses of the same run are taken as answered with Continue set.
struct TDataLoss {
  TDataLossCause Cause = TDataLossCause::dlUnknown;
  std::string ContextInfo;  // the error message, or the name of the field given up
  bool Continue = true;
  bool StopAsking = false;
};

// The callbacks of one operation; each may be empty.
struct TMaintenanceCallbacks {
  std::function<void(std::string_view step, int32_t percent)> Progress;
  std::function<void(std::string_view line)> Log;
  std::function<void(TDataLoss& loss)> DataLost;
};

// One step's progress under the progress rule above.
class TStepProgress {
 public:
  // `step_size` below 1 is taken as 1.
  TStepProgress(const TMaintenanceCallbacks& callbacks, std::string_view step, int32_t step_size);
  // With the step size of the session of `cursor`'s directory.
  TStepProgress(const TMaintenanceCallbacks& callbacks, std::string_view step,
                const TDataCursor& cursor);

  // Reports `percent` (clamped to 0 to 100) when it reached the last report plus the step size.
  void Report(int32_t percent);
  // Reports floor(done / total * 100) by the same rule; nothing when total is 0.
  void ReportShare(uint64_t done, uint64_t total);
  // Reports `percent` whatever the last report was (a step's opening 0).
  void ReportNow(int32_t percent);
  // 100 when the last report was below it.
  void Finish();

 private:
  const TMaintenanceCallbacks& callbacks_;
  std::string step_;
  int32_t step_size_;
  int32_t last_ = 0;
};

// Which preconditions an operation has.
struct TMaintenanceNeeds {
  bool closed = false;        // the cursor must not be open
  bool exclusive = false;     // its exclusive option must be set
  bool writable = false;      // it must not be read only (option, or files granted read only)
  bool commit_first = false;  // a running transaction of its directory is committed first
};

// Tests the preconditions in this order before anything else: 10031 "The table '%s' is already
// in use" (open), 10253 "The table '%s' must be opened exclusively", 11013 "Access denied to
// table or backup file '%s'"; then commits a running transaction of the cursor's directory with
// force flush.
void CheckMaintenance(TDataCursor& cursor, const TMaintenanceNeeds& needs);

}  // namespace veltra
