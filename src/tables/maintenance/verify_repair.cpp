// The verify and repair run, in its steps: the start line; the data, index and BLOB file headers;
// the full-text parameters; the record pass; the index pass; the index rebuild (repair) or its
// finding (verify); the header's counters against the records; the completion line.
#include "tables/maintenance/verify_repair.h"

#include <memory>
#include <string>
#include <vector>

#include "core/date_time.h"
#include "core/engine_error.h"
#include "core/value_text.h"
#include "platform/clock.h"
#include "storage/blob/blob_file.h"
#include "storage/data/data_file.h"
#include "storage/index/index_file.h"
#include "tables/cursor/data_cursor.h"
#include "tables/fulltext/full_text_parameters.h"
#include "tables/maintenance/index_pass.h"
#include "tables/maintenance/index_rebuild.h"
#include "tables/maintenance/record_pass.h"
#include "tables/maintenance/verify_report.h"
#include "tables/table/data_table.h"

namespace veltra {

namespace {

// Goes through Fixable, so a repair adds ", error fixed"; kIndexesInvalid is only noted, because
// the rebuild writes its own lines.
constexpr std::string_view kParametersInvalid =
    "Invalid or corrupt text indexing parameters in index";
constexpr std::string_view kIndexesInvalid = "Indexes do not match record data and are invalid";

// The local date and time as the log lines show it.
std::string NowText() {
  const platform::LocalDateTime now = platform::CurrentLocalDateTime();
  const std::optional<TDate> date = EncodeDate(now.year, now.month, now.day);
  const std::optional<TTime> time = EncodeTime(now.hour, now.minute, now.second, 0);
  // A date or time that fails to encode leaves the log line ending in "at ".
  if (!date || !time) return {};
  const std::optional<TValueText> text = TimestampToText(TimestampOf(*date, *time));
  return text ? text->ToString() : std::string();
}

// One verify or repair pass. layout_sound_ and indexes_sound_ carry the headers' verdict through
// the record, index and counter steps; indexes_sound_ can only be cleared after CheckHeaders sets
// it.
class VerifyRun {
 public:
  VerifyRun(TDataCursor& cursor, bool repair, bool force_rebuild,
            const TMaintenanceCallbacks& callbacks)
      : cursor_(cursor),
        repair_(repair),
        force_rebuild_(force_rebuild),
        report_(callbacks, repair),
        title_(std::string(repair ? "Repair of table " : "Verification of table ") +
               cursor.DisplayName() + " ") {}

  bool Run() {
    report_.Note(title_ + "started at " + NowText());
    TStepProgress headers(report_.callbacks(), repair_ ? "Repairing headers" : "Verifying headers",
                          cursor_);
    headers.ReportNow(0);
    CheckHeaders();
    LoadParameters();
    headers.Finish();

    TStepProgress records(report_.callbacks(),
                          repair_ ? "Repairing record, index, and BLOB data"
                                  : "Verifying record, index, and BLOB data",
                          cursor_);
    records.ReportNow(0);
    // The keys the indexes must hold are gathered while the records are read.
    std::unique_ptr<TRecordKeySums> key_sums;
    // Key sums are only gathered when the header checks passed; otherwise the record pass gets
    // nullptr.
    if (indexes_sound_ && layout_sound_) {
      try {
        key_sums = std::make_unique<TRecordKeySums>(cursor_);
      } catch (const EVELTRAEngineError&) {
        // Index layouts that do not fit the records: indexes holding keys cannot match them.
      }
    }
    const TRecordPassResult pass =
        RunRecordPass(cursor_, report_, layout_sound_, key_sums.get(), records);
    live_records_ = pass.live_records;
    // With zero live records, failed sums do not condemn the indexes, because IndexesEmpty checks
    // them instead.
    const bool sums_failed = indexes_sound_ && layout_sound_ && !key_sums;
    if (pass.records_fixed || (sums_failed && live_records_ > 0)) indexes_sound_ = false;

    // Records present means every key must match; no records means the indexes must be empty; an
    // unsound layout skips both.
    if (indexes_sound_ && layout_sound_ && live_records_ > 0) {
      TStepProgress indexes(report_.callbacks(),
                            repair_ ? "Repairing index data" : "Verifying index data", cursor_);
      indexes.ReportNow(0);
      indexes_sound_ = IndexesMatchRecords(cursor_, live_records_, *key_sums, indexes);
    } else if (indexes_sound_ && layout_sound_) {
      indexes_sound_ = IndexesEmpty(cursor_);
    }
    // Makes the result false whatever cleared indexes_sound_, including a step that logged nothing
    // itself.
    if (!indexes_sound_) report_.MarkFound();
    // A rebuild needs a sound data layout; a forced rebuild happens only in a repair.
    if (layout_sound_ && (!indexes_sound_ || (repair_ && force_rebuild_))) RebuildOrReport();

    CheckCounters(pass);
    if (repair_) {
      // This final flush also writes the counters that CheckCounters set and goes down to the OS.
      cursor_.table().FlushTable(
          {.data_header = true, .os_flush = true, .blob_header = true, .index_header = true});
    }
    report_.Note(title_ + "completed at " + NowText());
    return !report_.found();
  }

 private:
  TTableFileSet& Files() { return cursor_.table().files(); }
  // File checks log through Finding, so every line they write makes the run's result false.
  THeaderLog Log() {
    return [this](std::string_view message) { report_.Finding(message); };
  }

  void CheckHeaders() {
    TDataFile& data = Files().Data();
    // Read before a repair's header pass can change it, so the count finding names what was
    // stored.
    header_record_count_ = data.RecordCount();
    layout_sound_ = data.VerifyOrRepairHeader(repair_, Log());
    const std::vector<TKeyFieldType> types = cursor_.table().files().KeyFieldTypes();
    TIndexFile& index = Files().Index();
    indexes_sound_ =
        index.VerifyOrRepair({.fields = types, .page_size = index.PageSize()}, Log(), repair_);
    if (TBlobFile* blob = Files().Blob()) blob->VerifyBlobFile(repair_, Log());
    // Only a repair reopens the cursor over the fixed headers and checks the layout again, quietly
    // and without repairing.
    if (!repair_) return;
    // The fixed headers are read again, so that everything after works on them.
    cursor_.table().FlushTable({.data_header = true, .blob_header = true, .index_header = true});
    cursor_.CloseCursor();
    cursor_.OpenCursor();
    layout_sound_ = Files().Data().VerifyOrRepairHeader(false, {});
  }

  void LoadParameters() {
    try {
      // A false load is turned into the table read-lock error, which alone propagates; any other
      // engine error means unreadable parameters.
      if (!parameters_.Load(Files().Index(), cursor_.table().locks().ErrorContext())) {
        RaiseEngineError(kErrTableReadLock, cursor_.table().locks().ErrorContext());
      }
    } catch (const EVELTRAEngineError& error) {
      if (error.EngineCode() == kErrTableReadLock) throw;
      report_.Fixable(std::string(kParametersInvalid));
      // Defaults replace the parameters and are handed to the rebuild, and the indexes are
      // condemned so that a repair rebuilds them.
      parameters_.SetDefaults();
      parameters_replaced_ = true;
      indexes_sound_ = false;
    }
  }

  void RebuildOrReport() {
    if (!repair_) {
      report_.Note(kIndexesInvalid);
      return;
    }
    const bool forced = force_rebuild_;
    // A forced rebuild is not caused by a finding, so it logs no invalid-index notes.
    if (!forced) {
      report_.Note(std::string(kIndexesInvalid) + ", starting to fix indexes");
    }
    TStepProgress progress(report_.callbacks(), forced ? "Rebuilding indexes" : "Repairing indexes",
                           cursor_);
    progress.ReportNow(0);
    TIndexFile& file = Files().Index();
    TIndexRebuildRequest request{.full_text = true, .empty_file = true, .progress = &progress};
    // Every slot from kPrimarySlot up to SecondaryCount inclusive, so the primary index and all
    // secondaries are rebuilt.
    for (uint8_t slot = kPrimarySlot; slot <= file.SecondaryCount(); ++slot) {
      request.slots.push_back(slot);
    }
    if (parameters_replaced_) request.parameters = &parameters_;
    request.on_duplicate = [this](const TRebuildDuplicate& duplicate) {
      report_.Finding("Error rebuilding index keys for " +
                      TVerifyReport::RecordText(duplicate.record_number, duplicate.record_id) +
                      ", error fixed but physical record deleted");
      // A record whose keys duplicate another's is deleted and logged as a finding.
      return TDuplicateAnswer::daDeleteRecord;
    };
    request.on_failure = [this](const TRebuildFailure& failure) {
      report_.Finding("Unexpected error '" + std::string(failure.error.what()) +
                      "' during rebuild of index keys for " +
                      TVerifyReport::RecordText(failure.record_number, failure.record_id) +
                      ", continuing with repair");
      // Returning true keeps the rebuild going after the record that failed.
      return true;
    };
    const TIndexRebuildResult result = RebuildIndexes(cursor_, request);
    // Deleted duplicates lower the count, so the rebuild's count replaces the record pass's for
    // the header.
    live_records_ = result.live_records;
    if (!forced) report_.Note("Invalid indexes fixed");
  }

  void CheckCounters(const TRecordPassResult& pass) {
    TDataFile& data = Files().Data();
    // A stored last ID of 10 when the records reach 12 gives "Invalid next available record ID of
    // 10", and a repair stores 12.
    if (data.LastRecordId() < pass.highest_id) {
      report_.Fixable("Invalid next available record ID of " + std::to_string(data.LastRecordId()));
      if (repair_) data.SetLastRecordId(pass.highest_id);
    }
    if (data.LastAutoIncrement() < pass.highest_autoinc) {
      report_.Fixable("Invalid next available auto-increment value of " +
                      std::to_string(data.LastAutoIncrement()));
      if (repair_) data.SetLastAutoIncrement(pass.highest_autoinc);
    }
    // A repair's header pass recounts the records; the finding is the count it found.
    if (header_record_count_ != static_cast<int64_t>(pass.live_records)) {
      report_.Fixable("Invalid total record count of " + std::to_string(header_record_count_));
    }
    // A repair writes the count even when it matched, because a rebuild may have deleted records.
    if (repair_) data.SetRecordCount(static_cast<int32_t>(live_records_));
  }

  TDataCursor& cursor_;
  bool repair_;
  bool force_rebuild_;
  TVerifyReport report_;
  std::string title_;
  bool layout_sound_ = true;
  bool indexes_sound_ = true;
  int32_t header_record_count_ = 0;
  uint32_t live_records_ = 0;
  TFullTextParameters parameters_;
  bool parameters_replaced_ = false;
};

bool VerifyOrRepair(TDataCursor& cursor, bool repair, bool force_rebuild,
                    const TMaintenanceCallbacks& callbacks) {
  // Only a repair needs a writable cursor.
  CheckMaintenance(cursor,
                   {.closed = true, .exclusive = true, .writable = repair, .commit_first = true});
  const TCursorOptions options = cursor.options();
  // The maintenance option holds only for this run; the caller's options come back on success and
  // on failure.
  cursor.options().maintenance_open = true;
  bool clean = false;
  try {
    cursor.OpenCursor();
    clean = VerifyRun(cursor, repair, force_rebuild, callbacks).Run();
    cursor.CloseCursor();
  } catch (...) {
    try {
      // On failure the cursor is closed with the flag set, and a second error from that close is
      // swallowed.
      cursor.CloseCursor(true);
    } catch (...) {
      // The run's failure is the one reported.
    }
    cursor.options() = options;
    throw;
  }
  cursor.options() = options;
  return clean;
}

}  // namespace

bool VerifyTable(TDataCursor& cursor, const TMaintenanceCallbacks& callbacks) {
  return VerifyOrRepair(cursor, false, false, callbacks);
}

bool RepairTable(TDataCursor& cursor, bool force_index_rebuild,
                 const TMaintenanceCallbacks& callbacks) {
  return VerifyOrRepair(cursor, true, force_index_rebuild, callbacks);
}

}  // namespace veltra
