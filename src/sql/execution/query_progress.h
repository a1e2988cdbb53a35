// TQueryProgress: the progress a row loop reports through the statement's callback. The total is
// the walked cursor's visible record count when the loop starts (a SELECT's driver, an INSERT
// source's result); each time the walked cursor stands on another
// record the percentage of records seen so far is computed, and it is reported whenever it has
// grown by the session's progress step since the last report. A total of 0, or a count gone
// stale while the loop ran, never divides by zero nor reports past 100. The end reports 100 once
// unless 100 was reported already or the callback aborted. Without a callback nothing is counted.
//
// Used by the statement's thread only, for one loop.
#pragma once

#include <cstdint>

namespace veltra {

class TDataCursor;
class TDataQuery;

class TQueryProgress {
 public:
  // REQUIRES: the walked cursor's WHERE filters are installed.
  TQueryProgress(TDataQuery& query, TDataCursor& walked);

  // After a joined row was read: reports when due. Answers whether the callback aborted.
  bool Step();
  bool Aborted() const { return aborted_; }
  // At the end of the loop.
  void Finish();

 private:
  void Report(int32_t percent);

  TDataQuery& query_;
  TDataCursor& walked_;
  bool reporting_;  // the statement has a progress callback
  uint32_t total_;
  int32_t step_;
  uint64_t seen_ = 1;         // the number the next record taken is counted as
  uint64_t next_report_ = 1;  // the first count whose percentage can reach the next step
  uint32_t last_record_ = 0;
  int32_t last_reported_ = 0;
  bool aborted_ = false;
};

}  // namespace veltra
