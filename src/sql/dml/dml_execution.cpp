#include "sql/dml/dml_execution.h"

#include <algorithm>
#include <vector>

#include "core/engine_error.h"
#include "expressions/evaluator.h"
#include "expressions/records_bitmap.h"
#include "platform/locale.h"
#include "sql/dml/commit_interval.h"
#include "sql/dml/value_assignment.h"
#include "sql/execution/query_progress.h"
#include "sql/execution/result_plan.h"
#include "sql/execution/select_execution.h"
#include "sql/execution/tables_involved.h"
#include "sql/optimizer/joined_rows.h"
#include "sql/statements/data_query.h"
#include "storage/data/data_file.h"
#include "tables/blob/cursor_blobs.h"
#include "tables/cursor/data_cursor.h"
#include "tables/keys/cursor_keys.h"
#include "tables/table/data_table.h"

namespace veltra {

namespace {

constexpr std::string_view kInsert = "INSERT";
constexpr std::string_view kUpdate = "UPDATE";

TSourceTable& Target(TDataQuery& query) { return *query.Select.SourceTables.front(); }

// Evaluates every value and stores it into its field of `record`.
void FillRecord(TDataQuery& query, TDataCursor& target, std::span<uint8_t> record,
                TEvaluationContext& context, std::string_view statement, const TBlobRow& row = {}) {
  TDmlParts& dml = query.Dml;
  for (size_t i = 0; i < dml.Fields.size(); ++i) {
    TExpToken& value = *dml.Values[i].Expression;
    Evaluate(value, context);
    AssignFieldValue(query, target, dml.Fields[i], value, record, statement, row);
  }
}

// Appends `record`; the temporary BLOB values of a record that failed are freed.
void Append(TDataCursor& target, std::span<uint8_t> record) {
  try {
    target.InsertRecord(record);
  } catch (...) {
    target.Blobs().FreeBlobBuffers(false);
    throw;
  }
}

void InsertValues(TDataQuery& query) {
  TSourceTable& target = Target(query);
  TDataCursor& cursor = *target.Cursor;
  std::span<uint8_t> record = target.RecordBuffer;
  TEvaluationContext context{
      .Locale = platform::LocaleServicesOf(cursor.table().files().Data().Locale()),
      .Fetcher = FetchThroughSourceTable};
  cursor.InitRecord(record);
  FillRecord(query, cursor, record, context, kInsert);
  Append(cursor, record);
  query.StatementRows = 1;
}

// The end of a walk: an abort through progress rolls back to the last intermediate commit;
// otherwise the final 100 percent and the final commit.
void EndWalk(TQueryProgress& progress, TCommitInterval& commits) {
  if (progress.Aborted()) {
    commits.Abort();
    return;
  }
  progress.Finish();
  commits.Finish();
}

void InsertFromSource(TDataQuery& query) {
  TSourceTable& target = Target(query);
  TDataCursor& cursor = *target.Cursor;
  TDataCursor& source = *query.Dml.SourceQuery->ResultCursor;
  RefreshTablesInvolved(query);
  AddTablesInvolved(query);
  std::vector<uint8_t> row(source.RecordSize());
  TEvaluationContext context{
      .Record = row.data(),
      .Owner = &source,
      .Locale = platform::LocaleServicesOf(cursor.table().files().Data().Locale()),
      .Fetcher = FetchThroughOwner};
  TCommitInterval commits(query, target);
  TQueryProgress progress(query, source);
  std::span<uint8_t> record = target.RecordBuffer;
  source.FirstRecord();
  while (source.GetNextRecord(row) == 0) {
    if (progress.Step()) break;
    cursor.InitRecord(record);
    FillRecord(query, cursor, record, context, kInsert, {.Cursor = &source, .Record = row});
    Append(cursor, record);
    commits.RowChanged();
  }
  EndWalk(progress, commits);
}

// The refresh, the condition placement and the plan sections of UPDATE and DELETE. The target
// is walked in storage order.
void StartWalk(TDataQuery& query) {
  query.Rows->StartExecution();
  RefreshTablesInvolved(query);
  AddTablesInvolved(query);
  SwitchIndex(*Target(query).Cursor, kNaturalOrder);
  ApplyConditions(query);
}

// Raises the result of a cursor read that did not give the record.
void RequireRecord(int code, const TDataCursor& cursor) {
  if (code != 0) RaiseEngineError(static_cast<TEngineCode>(code), {.table = cursor.DisplayName()});
}

// Updates the target's current record with the SET values of the current joined row. An edit
// that fails is cancelled before the error propagates.
void UpdateRow(TDataQuery& query, TSourceTable& target, std::vector<uint8_t>& edit) {
  TDataCursor& cursor = *target.Cursor;
  std::copy(target.RecordBuffer.begin(), target.RecordBuffer.end(), edit.begin());
  RequireRecord(cursor.GetCurrentRecord(edit, true), cursor);
  try {
    FillRecord(query, cursor, edit, query.Rows->Context(), kUpdate);
    cursor.ModifyRecord(edit, {.reposition = false});
  } catch (...) {
    cursor.CancelEdit();
    cursor.Blobs().FreeBlobBuffers(false);
    throw;
  }
}

// The next joined row after the target's record `done` was changed or deleted: the target goes on
// with its next record in storage order, the tables after it start afresh (every row they still
// had carries `done`). A delete, or the cursor catching up with an intermediate commit, may have
// placed the target on that next record already.
bool NextAfterChange(TJoinedRows& rows, TSourceTable& target, uint32_t done) {
  TDataCursor& cursor = *target.Cursor;
  if (cursor.GetCurrentRecord(target.RecordBuffer) == 0 && cursor.CurrentRecordNumber() > done) {
    return rows.ContinueJoinedRowAt(target);
  }
  return rows.NextJoinedRowFrom(target);
}

}  // namespace

void ExecuteInsert(TDataQuery& query) {
  if (query.Dml.SourceQuery != nullptr) {
    InsertFromSource(query);
  } else {
    InsertValues(query);
  }
}

void ExecuteUpdate(TDataQuery& query) {
  StartWalk(query);
  TJoinedRows& rows = *query.Rows;
  TSourceTable& target = Target(query);
  TDataCursor& cursor = *target.Cursor;
  TCommitInterval commits(query, target);
  TQueryProgress progress(query, *rows.Driver().Cursor);
  // The records updated so far: a joined row that carries one again is skipped.
  TRecordsBitmap updated(cursor.table().files().Data().PhysicalRecordCount());
  std::vector<uint8_t> edit(target.RecordBuffer.size());
  bool more = rows.FirstJoinedRow();
  while (more) {
    if (progress.Step()) break;
    const uint32_t number = cursor.CurrentRecordNumber();
    if (!rows.ScanAccepts() || updated.Test(number)) {
      more = rows.NextJoinedRow();
      continue;
    }
    UpdateRow(query, target, edit);
    if (number > updated.Size()) updated.SetSize(number);
    updated.Set(number);
    commits.RowChanged();
    more = NextAfterChange(rows, target, number);
  }
  EndWalk(progress, commits);
}

void ExecuteDelete(TDataQuery& query) {
  StartWalk(query);
  TJoinedRows& rows = *query.Rows;
  TSourceTable& target = Target(query);
  TCommitInterval commits(query, target);
  TQueryProgress progress(query, *rows.Driver().Cursor);
  bool more = rows.FirstJoinedRow();
  while (more) {
    if (progress.Step()) break;
    if (!rows.ScanAccepts()) {
      more = rows.NextJoinedRow();
      continue;
    }
    const uint32_t number = target.Cursor->CurrentRecordNumber();
    target.Cursor->DeleteRecord(target.RecordBuffer);
    commits.RowChanged();
    more = NextAfterChange(rows, target, number);
  }
  EndWalk(progress, commits);
}

}  // namespace veltra
