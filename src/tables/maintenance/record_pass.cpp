/*
 * Walks every physical record slot of the data file and copies each live record into a private
 * buffer. It checks the record's RecordID for zero or duplicates and, when the layout is sound,
 * also its hash, auto-increment values and BLOB references. A repair edits the buffer and writes
 * it back into the slot. Slots needing a new RecordID are only collected during the walk and
 * renumbered after it, so new IDs start above the highest ID found anywhere in the table. The
 * counters in the result accumulate across all records and are what the header's counters get
 * checked against.
 */
#include "tables/maintenance/record_pass.h"

#include <algorithm>
#include <limits>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/data_types.h"
#include "core/engine_error.h"
#include "storage/blob/blob_chain.h"
#include "storage/blob/blob_file.h"
#include "storage/data/data_file.h"
#include "storage/data/data_record.h"
#include "storage/data/record_layout.h"
#include "tables/blob/blob_field_slot.h"
#include "tables/cursor/data_cursor.h"
#include "tables/fulltext/full_text_tree_target.h"
#include "tables/maintenance/index_pass.h"
#include "tables/maintenance/verify_report.h"
#include "tables/table/data_table.h"

namespace veltra {

namespace {

// Both conditions must hold: an integer field of another sub type, or a dsAutoInc sub type on a
// non-integer code, does not feed highest_autoinc.
bool IsAutoIncrementField(const TFieldDefinition& field) {
  return DataTypeOfCode(field.data_type) == TDataType::dtInteger &&
         field.sub_type == static_cast<uint8_t>(TDataSubType::dsAutoInc);
}

class RecordPass {
 public:
  // `record_` is sized once to the data file's record size, so every Load and Store copies exactly
  // one whole record; `blob_` may be null, which CheckBlob handles.
  RecordPass(TDataCursor& cursor, TVerifyReport& report, bool layout_sound,
             TRecordKeySums* key_sums)
      : report_(report),
        key_sums_(key_sums),
        data_(cursor.table().files().Data()),
        blob_(cursor.table().files().Blob()),
        context_(cursor.table().locks().ErrorContext()),
        layout_sound_(layout_sound),
        record_(data_.RecordSize()) {}

  TRecordPassResult Run(TStepProgress& progress) {
    const uint32_t slots = data_.PhysicalRecordCount();
    // Slot numbers run from 1 to the physical count inclusive; deleted slots still advance
    // progress but are skipped.
    for (uint32_t number = 1; number <= slots; ++number) {
      // The share is reported before the slot is handled, e.g. slot 1 of 4 reports 0 of 4; Finish
      // covers the last share.
      progress.ReportShare(number - 1, slots);
      Load(number);
      if (IsDeletedRecord(record_)) continue;
      ++result_.live_records;
      // If a check throws, that record is neither stored nor added to the key sums, and the loop
      // goes on with the next slot.
      try {
        if (CheckRecord(number)) Store(number);
        // The record is added as this pass left it, so the sums see a recomputed hash and NULLed
        // BLOB fields.
        if (key_sums_ != nullptr) key_sums_->Add(number, record_);
      } catch (const EVELTRAEngineError& error) {
        const std::string_view run = report_.repair() ? "repair" : "verification";
        report_.Finding("Unexpected error '" + std::string(error.what()) + "' during " +
                        std::string(run) + " for " +
                        TVerifyReport::RecordText(number, RecordIdOf(record_)) +
                        ", continuing with " + std::string(run));
      }
    }
    // Runs after the walk so that highest_id already covers every record before new IDs are
    // chosen.
    IssueNewIds();
    progress.Finish();
    return result_;
  }

 private:
  void Load(uint32_t number) {
    BufferPin pin = data_.GetRecord(number);
    // A pin asking for a retry is passed to RequireTreeDone as tsRetry rather than being read.
    if (pin.Retry()) RequireTreeDone(TTreeStatus::tsRetry, context_);
    const std::span<const uint8_t> stored = static_cast<const TRecord&>(*pin).Bytes();
    std::copy(stored.begin(), stored.end(), record_.begin());
  }

  void Store(uint32_t number) {
    BufferPin pin = data_.GetRecord(number);
    if (pin.Retry()) RequireTreeDone(TTreeStatus::tsRetry, context_);
    TRecord& buffer = static_cast<TRecord&>(*pin);
    std::copy(record_.begin(), record_.end(), buffer.Bytes().begin());
    // Marking the buffer dirty is what gets the change written; records_fixed tells the caller
    // that keys must be rebuilt.
    buffer.MarkDirty();
    result_.records_fixed = true;
  }

  // The checks of one live record; whether a repair changed it.
  bool CheckRecord(uint32_t number) {
    bool changed = false;
    const int32_t id = RecordIdOf(record_);
    // The first record holding an ID keeps it; a later one with the same ID fails the insert, e.g.
    // IDs 5 and 5 flag only the second slot.
    if (id == 0 || !ids_.insert(id).second) {
      report_.Fixable("Record ID " + std::to_string(id) + " for physical record # " +
                      std::to_string(number) + " is invalid");
      // Only a repair queues the slot; verification just reports it.
      if (report_.repair()) needing_ids_.push_back(number);
    } else {
      result_.highest_id = std::max(result_.highest_id, id);
    }
    // Without a sound layout no field can be located, so only the ID check runs and nothing is
    // stored here.
    if (!layout_sound_) return false;
    if (data_.HashOf(record_) != RecordHashOf(record_)) {
      report_.Finding("Checksum for " + TVerifyReport::RecordText(number, id) +
                      " is invalid and the data is most likely corrupted" +
                      std::string(report_.repair() ? kErrorFixed : ""));
      if (report_.repair()) {
        // The stored hash is replaced by the recomputed one; the record bytes themselves stay as
        // they are.
        SetRecordHash(record_, data_.HashOf(record_));
        changed = true;
      }
    }
    for (const TFieldDefinition& field : data_.Definitions()) {
      // A NULL auto-increment value holds nothing to compare, so it is skipped.
      if (IsAutoIncrementField(field) && !IsFieldNull(record_, field)) {
        result_.highest_autoinc =
            std::max(result_.highest_autoinc,
                     LoadInteger(FieldValueBytes(std::span<const uint8_t>(record_), field).data()));
      }
      // `|=` lets a NULLed BLOB field in any slot force the store, even when the hash was sound.
      if (IsBlobSlot(field, data_.RecordSize())) changed |= CheckBlob(number, id, field);
    }
    return changed;
  }

  // The reference of a BLOB field and the chain it names; whether a repair set the field NULL.
  bool CheckBlob(uint32_t number, int32_t id, const TFieldDefinition& field) {
    if (IsFieldNull(record_, field)) return false;
    const TBlobReference reference = BlobSlotReference(record_, field);
    // First block 0 is treated as a value with no chain to check.
    if (reference.first_block == 0) return false;
    // Valid block numbers are 1 to NextNewBlock-1, e.g. NextNewBlock 10 allows blocks 1..9.
    // Without a BLOB file the limit is 0, so any positive reference is out of range.
    const uint32_t blocks = blob_ == nullptr ? 0 : blob_->NextNewBlock() - 1;
    std::string finding;
    if (reference.first_block < 0 || static_cast<uint32_t>(reference.first_block) > blocks) {
      finding = "Invalid BLOB offset into BLOB file for ";
    } else if (!ChainReadable(reference)) {
      finding = "Invalid BLOB chain in BLOB file for ";
    } else {
      return false;
    }
    report_.Fixable(finding + TVerifyReport::RecordText(number, id));
    // Verification only reports the finding; a repair drops the value by setting the field NULL.
    if (!report_.repair()) return false;
    SetFieldNull(record_, field);
    return true;
  }

  // Whether the chain `reference` names is the value's and holds its whole stored length.
  bool ChainReadable(const TBlobReference& reference) {
    try {
      const TLoadedChain chain =
          LoadBlobChain(*blob_, static_cast<uint32_t>(reference.first_block), reference.revision);
      if (chain.status == TChainStatus::csRetry) RequireTreeDone(TTreeStatus::tsRetry, context_);
      // Only csDone counts as readable; any other status makes the chain invalid.
      return chain.status == TChainStatus::csDone;
    } catch (const EVELTRAEngineError& error) {
      // A read-lock error is rethrown to Run's handler, while any other engine error just marks
      // the chain unreadable.
      if (error.EngineCode() == kErrTableReadLock) throw;
      return false;
    }
  }

  // A repair's new RecordIDs follow the highest one in use; the header issues them when its own
  // last ID was sound (a header counter below the records' is reported by the counter checks).
  void IssueNewIds() {
    if (needing_ids_.empty()) return;
    // Taken before the loop, because the loop raises highest_id.
    const bool header_sound = data_.LastRecordId() >= result_.highest_id;
    // E.g. highest 40 and header 45 give new IDs 46, 47 and the header is set to 47; with header
    // 30, the new IDs are 41, 42 and the header stays as it is.
    int32_t next = std::max(result_.highest_id, data_.LastRecordId());
    for (const uint32_t number : needing_ids_) {
      Load(number);
      // At the int32 maximum the numbering wraps to 1.
      next = next == std::numeric_limits<int32_t>::max() ? 1 : next + 1;
      SetRecordId(record_, next);
      Store(number);
      result_.highest_id = std::max(result_.highest_id, next);
    }
    if (header_sound) data_.SetLastRecordId(next);
  }

  TVerifyReport& report_;
  TRecordKeySums* key_sums_;
  TDataFile& data_;
  TBlobFile* blob_;
  EngineErrorContext context_;
  bool layout_sound_;
  std::vector<uint8_t> record_;
  // Every valid ID seen so far, used to detect duplicates.
  std::unordered_set<int32_t> ids_;
  // Slot numbers awaiting new IDs, in walk order.
  std::vector<uint32_t> needing_ids_;
  TRecordPassResult result_;
};

}  // namespace

TRecordPassResult RunRecordPass(TDataCursor& cursor, TVerifyReport& report, bool layout_sound,
                                TRecordKeySums* key_sums, TStepProgress& progress) {
  return RecordPass(cursor, report, layout_sound, key_sums).Run(progress);
}

}  // namespace veltra
