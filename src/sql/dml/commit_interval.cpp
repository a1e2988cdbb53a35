/*
 * Implements the statement transaction from commit_interval.h. The constructor fixes the interval
 * and then either joins the database's running transaction or starts one limited to the target
 * table. RowChanged counts rows and commits at each full interval; Finish or Abort end an owned
 * transaction, and the destructor rolls back one still owned.
 */
#include "sql/dml/commit_interval.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/data_engine.h"
#include "sql/statements/data_query.h"
#include "tables/cursor/data_cursor.h"
#include "tables/sessions/data_directory.h"

namespace veltra {

namespace {

int32_t IntervalOf(const TDataQuery& query, const TSourceTable& target) {
  const TDmlParts& dml = query.Dml;
  // A written interval of zero or less becomes 1, so the modulo in RowChanged never divides by
  // zero.
  if (dml.CommitIntervalGiven) return std::max(dml.CommitInterval, 1);
  const TDataEngine& engine = target.Cursor->directory().engine();
  // For example, a buffer size of 65536 and 256-byte records give 65536 * 2 / 256 = 512, then
  // capped by the buffer count; the product is taken in 64 bits, and a zero record size counts as
  // 1.
  const int64_t by_size = static_cast<int64_t>(engine.MaxTableDataBufferSize()) * 2 /
                          std::max<int32_t>(target.Cursor->RecordSize(), 1);
  const int64_t interval = std::min<int64_t>(by_size, engine.MaxTableDataBufferCount());
  return static_cast<int32_t>(std::clamp<int64_t>(interval, 1, INT32_MAX));
}

}  // namespace

TCommitInterval::TCommitInterval(TDataQuery& query, TSourceTable& target)
    : query_(query),
      database_(target.Cursor->directory()),
      flush_(query.Dml.CommitFlush),
      interval_(IntervalOf(query, target)) {
  if (database_.InTransaction()) {
    commits_ = query.Dml.CommitIntervalGiven;
    return;
  }
  const std::vector<std::string> tables = {target.TableName};
  database_.StartTransaction(tables);
  // own_ reflects whether a transaction actually runs after the start, not merely that one was
  // requested.
  own_ = database_.InTransaction();
}

TCommitInterval::~TCommitInterval() {
  if (!own_) return;
  try {
    database_.Rollback();
  } catch (...) {
    // The failure that is propagating is the one reported.
  }
}

void TCommitInterval::RowChanged() {
  ++changed_;
  // In an owned transaction StatementRows is set only by Commit, so it holds the committed rows.
  if (!own_) query_.StatementRows = changed_;
  if (commits_ && changed_ % interval_ == 0) Commit(false);
}

void TCommitInterval::Finish() {
  if (own_) Commit(true);
}

void TCommitInterval::Abort() {
  if (!own_) return;
  own_ = false;
  database_.Rollback();
}

void TCommitInterval::Commit(bool end_transaction) {
  database_.Commit(flush_, end_transaction);
  // Even after own_ is cleared, end_transaction still lets the final commit store the row count.
  if (end_transaction) own_ = false;
  if (own_ || end_transaction) query_.StatementRows = changed_;
}

}  // namespace veltra
