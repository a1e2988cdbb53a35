/*
 * Implements the step progress counter and the precondition test that maintenance operations run
 * before they start. A TStepProgress keeps the last reported percentage and forwards a new one to
 * the Progress callback only when it has moved up by at least the step size; ReportNow and Finish
 * skip that threshold. CheckMaintenance raises the first failing precondition before it commits
 * anything, so a refused operation leaves the transaction running.
 */
#include "tables/maintenance/maintenance_support.h"

#include <algorithm>

#include "core/engine_error.h"
#include "core/error_codes.h"
#include "tables/cursor/data_cursor.h"
#include "tables/sessions/data_directory.h"
#include "tables/sessions/data_session.h"

namespace veltra {

// Because the step size is at least 1, an equal percentage never reports twice: with last_ at 40,
// Report(40) returns early.
TStepProgress::TStepProgress(const TMaintenanceCallbacks& callbacks, std::string_view step,
                             int32_t step_size)
    : callbacks_(callbacks), step_(step), step_size_(std::max<int32_t>(step_size, 1)) {}

TStepProgress::TStepProgress(const TMaintenanceCallbacks& callbacks, std::string_view step,
                             const TDataCursor& cursor)
    : TStepProgress(callbacks, step, cursor.directory().session().ProgressStep()) {}

void TStepProgress::Report(int32_t percent) {
  percent = std::clamp<int32_t>(percent, 0, 100);
  // Example: step size 10 and last report 30: 39 is dropped, while 40 or more is reported and
  // becomes the new base.
  if (percent < last_ + step_size_) return;
  ReportNow(percent);
}

void TStepProgress::ReportShare(uint64_t done, uint64_t total) {
  // A zero total would divide by zero. Capping done at total keeps the share at or below 100.
  if (total == 0) return;
  // Integer division floors the share: 3 done of 7 gives 300 / 7 = 42.
  Report(static_cast<int32_t>(std::min<uint64_t>(done, total) * 100 / total));
}

void TStepProgress::ReportNow(int32_t percent) {
  last_ = std::clamp<int32_t>(percent, 0, 100);
  if (callbacks_.Progress) callbacks_.Progress(step_, last_);
}

void TStepProgress::Finish() {
  // This skips a second 100 when the last report already reached it.
  if (last_ < 100) ReportNow(100);
}

void CheckMaintenance(TDataCursor& cursor, const TMaintenanceNeeds& needs) {
  const EngineErrorContext context{.table = cursor.DisplayName()};
  if (needs.closed && cursor.opened()) RaiseEngineError(kErrTableInUse, context);
  if (needs.exclusive && !cursor.options().exclusive) {
    RaiseEngineError(kErrExclusiveRequired, context);
  }
  // Read only is checked as the requested option and, on an open cursor, as the access the files
  // were granted.
  if (needs.writable && (cursor.options().read_only || (cursor.opened() && cursor.read_only()))) {
    RaiseEngineError(kErrAccessDenied, context);
  }
  // The commit comes last, after every check has passed.
  if (needs.commit_first) cursor.directory().CommitIfActive();
}

}  // namespace veltra
