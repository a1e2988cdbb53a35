// The full restructure of an alter: the table rebuilt record by record into the new structure.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/error_codes.h"
#include "storage/data/record_layout.h"
#include "tables/blob/cursor_blobs.h"
#include "tables/cursor/data_cursor.h"
#include "tables/maintenance/alter_paths.h"
#include "tables/maintenance/rebuilt_table.h"
#include "tables/maintenance/record_copy.h"
#include "tables/sessions/data_directory.h"
#include "tables/table/data_table.h"

namespace veltra {
namespace {

inline constexpr std::string_view kRestructureStep = "Restructuring table";

// Maps an insert failure to the cause given to the data-loss callback: a duplicate key becomes a
// key violation, range and required-value errors become validity failures, and anything else is
// unknown.
TDataLossCause CauseOf(TEngineCode code) {
  switch (code) {
    case kErrDuplicateKey:
      return TDataLossCause::dlKeyViolation;
    case kErrBelowMinimum:
    case kErrAboveMaximum:
    case kErrValueRequired:
      return TDataLossCause::dlValidityCheckFail;
    default:
      return TDataLossCause::dlUnknown;
  }
}

}  // namespace

// Once the callback has set StopAsking, every later loss is accepted without asking. Otherwise the
// callback's Continue decides whether the restructure goes on.
bool TDataLossQuestions::Ask(TDataLossCause cause, std::string_view context) {
  if (stop_asking_) return true;
  TDataLoss loss{.Cause = cause, .ContextInfo = std::string(context)};
  callbacks_.DataLost(loss);
  stop_asking_ = loss.StopAsking;
  return loss.Continue;
}

// Without a DataLost callback, lost values are given up without asking and the restructure carries
// on.
bool TDataLossQuestions::GiveUpValue(TDataLossCause cause, std::string_view field_name) {
  if (!callbacks_.DataLost) return true;
  return Ask(cause, field_name);
}

bool TDataLossQuestions::LeaveOutRecord(const EVELTRAEngineError& error) {
  return Ask(CauseOf(error.EngineCode()), error.what());
}

void RunFullRestructure(TDataCursor& cursor, const TTableDefinition& wanted,
                        std::span<const int32_t> replaces, bool no_backup,
                        const TMaintenanceCallbacks& callbacks) {
  TDataDirectory& directory = cursor.directory();
  TRebuiltTable rebuilt(directory, AlterWorkDirectory(directory), wanted);
  TDataCursor& target = rebuilt.cursor();
  TDataLossQuestions questions(callbacks);

  const std::set<int32_t> kept(replaces.begin(), replaces.end());
  // Each old field that no new field takes its value from is a loss to confirm before any record
  // is copied. A refusal returns before ReplaceTable, so the original table stays as it was.
  for (int32_t field = 1; field <= cursor.FieldCount(); ++field) {
    if (kept.contains(field)) continue;
    const std::string& name = cursor.FieldDefinition(field)->name;
    if (!questions.GiveUpValue(TDataLossCause::dlFieldDeletion, name)) return;
  }

  TStepProgress progress(callbacks, kRestructureStep, cursor);
  // Progress measures the current record number against the physical slot count.
  const uint32_t slots = cursor.table().files().Data().PhysicalRecordCount();
  std::vector<uint8_t> record(cursor.RecordSize());
  std::vector<uint8_t> copy(target.RecordSize());
  cursor.SelectIndex(kNaturalOrder);
  cursor.FirstRecord();
  while (cursor.GetNextRecord(record) == 0) {
    target.InitRecord(copy);
    // replaces[i] names the old field whose value goes into new field i+1, or 0 for a new field,
    // which keeps its InitRecord default.
    for (size_t i = 0; i < replaces.size(); ++i) {
      if (replaces[i] == 0) continue;
      const int32_t field = static_cast<int32_t>(i + 1);
      if (CopyFieldValue(cursor, replaces[i], record, target, field, copy)) continue;
      const std::string& name = target.FieldDefinition(field)->name;
      if (!questions.GiveUpValue(TDataLossCause::dlFieldConversion, name)) return;
    }
    // The copy keeps the old record's id.
    SetRecordId(copy, RecordIdOf(record));
    try {
      target.InsertRecord(copy, {.reposition = false});
    } catch (const EVELTRAEngineError& error) {
      // Unless the questions decide about records, an insert failure aborts the restructure.
      // Otherwise the BLOB buffers held by the failed insert are freed before asking whether to
      // leave the record out.
      if (!questions.DecidesRecords()) throw;
      target.Blobs().FreeBlobBuffers(false);
      if (!questions.LeaveOutRecord(error)) return;
    }
    progress.ReportShare(cursor.CurrentRecordNumber(), slots);
  }
  progress.Finish();
  // The rebuilt table is swapped in only after a full pass; the in-memory database never keeps a
  // backup.
  rebuilt.ReplaceTable(cursor, wanted.last_autoinc, no_backup || directory.in_memory());
}

}  // namespace veltra
