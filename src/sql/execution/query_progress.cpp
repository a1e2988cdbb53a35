#include "sql/execution/query_progress.h"

#include <algorithm>

#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"
#include "tables/cursor/data_cursor.h"
#include "tables/sessions/data_directory.h"
#include "tables/sessions/data_session.h"

namespace veltra {

namespace {
constexpr int32_t kWholePercent = 100;
}

TQueryProgress::TQueryProgress(TDataQuery& query, TDataCursor& walked)
    : query_(query),
      walked_(walked),
      reporting_(static_cast<bool>(query.Statement().Callbacks().QueryProgress)),
      // Counting the visible records costs a pass over the driver's filter bitmap: only for a
      // callback that is told the percentages.
      total_(reporting_ ? walked.GetRecordCount() : 0),
      step_(std::max<int32_t>(query.Database().session().ProgressStep(), 1)) {}

bool TQueryProgress::Step() {
  if (!reporting_) return aborted_;
  const uint32_t record = walked_.CurrentRecordNumber();
  if (record == last_record_) return aborted_;
  last_record_ = record;
  // The percentage is worked out only once it can have reached the next step.
  if (seen_++ < next_report_) return aborted_;
  const uint64_t counted = seen_ - 1;
  const int32_t percent = total_ == 0 ? kWholePercent
                                      : static_cast<int32_t>(std::min<uint64_t>(
                                            counted * kWholePercent / total_, kWholePercent));
  if (percent >= last_reported_ + step_) Report(percent);
  next_report_ =
      total_ == 0 ? counted + 1
                  : ((static_cast<uint64_t>(last_reported_) + step_) * total_ + kWholePercent - 1) /
                        kWholePercent;
  return aborted_;
}

void TQueryProgress::Finish() {
  if (reporting_ && last_reported_ != kWholePercent && !aborted_) Report(kWholePercent);
}

void TQueryProgress::Report(int32_t percent) {
  last_reported_ = percent;
  query_.ReportProgress(percent, aborted_);
}

}  // namespace veltra
