// TCommitInterval: the transaction a data-changing statement of many rows runs in, and its
// intermediate commits. Outside a transaction of the target's database the statement owns one,
// restricted to the target table: every CommitInterval rows an intermediate commit writes the
// changes so far (to disk with COMMIT FLUSH) and keeps the transaction; the final commit ends it;
// a failure or an abort rolls it back, so that only the rows of the intermediate commits stay.
// Inside a transaction of the application or of a START TRANSACTION statement the rows go into
// that one, committed in it (and kept open) every CommitInterval rows only when COMMIT INTERVAL
// was written; neither a final commit nor a rollback is made there.
//
// The interval written, or else Min(MaxTableDataBufferSize * 2 div the record size,
// MaxTableDataBufferCount), is at least 1 (a zero interval would commit after no row).
//
// StatementRows: in the statement's own transaction the rows committed (set at each commit, so
// that it holds them also after a failure or an abort); in an outer transaction every changed
// row.
//
// Used by the statement's thread for one execution.
#pragma once

#include <cstdint>

namespace veltra {

class TDataDirectory;
class TDataQuery;
class TSourceTable;

class TCommitInterval {
 public:
  // Starts the statement's own transaction when the target's database runs none.
  TCommitInterval(TDataQuery& query, TSourceTable& target);
  // Rolls the own transaction back when it is still running (a failure propagating).
  ~TCommitInterval();
  TCommitInterval(const TCommitInterval&) = delete;
  TCommitInterval& operator=(const TCommitInterval&) = delete;

  // After each changed row: counts it and commits when the interval is full.
  void RowChanged();
  // The normal end: the final commit of the own transaction.
  void Finish();
  // The statement was aborted: the own transaction is rolled back.
  void Abort();

  int32_t Interval() const { return interval_; }

 private:
  void Commit(bool end_transaction);

  TDataQuery& query_;
  TDataDirectory& database_;
  bool own_ = false;     // the statement started the transaction
  bool commits_ = true;  // intermediate commits are made
  bool flush_ = false;
  int32_t interval_ = 1;
  int32_t changed_ = 0;  // rows changed in all
};

}  // namespace veltra
