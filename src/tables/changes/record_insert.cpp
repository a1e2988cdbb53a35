// InsertRecord: a new record in the head of the free-slot chain (or a new slot at the end), its
// keys in every index, its full-text words (memos included) and BLOB values, each value in a chain
// of its own, made visible by one table flush.
#include <algorithm>
#include <limits>
#include <optional>

#include "core/engine_error.h"
#include "storage/data/data_file.h"
#include "storage/data/data_record.h"
#include "tables/blob/cursor_blobs.h"
#include "tables/changes/change_indexes.h"
#include "tables/changes/record_change.h"
#include "tables/filters/cursor_filters.h"
#include "tables/fulltext/full_text_tree_target.h"
#include "tables/sessions/data_directory.h"
#include "tables/sessions/data_session.h"
#include "tables/table/data_table.h"

namespace veltra {

void TDataCursor::InsertRecord(std::span<uint8_t> record, const TInsertOptions& options) {
  TRecordChange change(*this, TErrorEventKind::ekInsert, record);
  change.Run(
      [&] {
        std::fill(before_image_.begin(), before_image_.end(), uint8_t{0});
        change.RaiseTrigger(TTriggerPoint::tpBeforeInsert, record);
      },
      [&] {
        change.TakeWriteLock(/*refind=*/false);
        TDataFile& data = change.data();
        const int32_t next_free = data.NextFreeRecord();
        if (next_free <= 0) RaiseEngineError(kErrDataRecordCorrupt, table_->locks().ErrorContext());
        const auto slot = static_cast<uint32_t>(next_free);
        change.LockRecord(slot);

        std::copy(record.begin(), record.end(), work_.begin());
        if (!options.keep_record_number) SetRecordFreeLink(work_, 0);
        std::optional<int32_t> identity;
        if (!options.no_autoinc) identity = change.AssignAutoIncrements(work_);
        change.CheckConstraints(work_);
        const bool issue_id = !options_.keep_record_ids;
        if (issue_id) SetRecordId(work_, change.IssueRecordId());
        if (options.compute_hash) SetRecordHash(work_, data.HashOf(work_));
        Blobs().CheckOpenValues();
        // Every value of the new record gets a chain of its own: copied references are loaded
        // here, where a value that cannot be read still fails the change before it writes.
        Blobs().OpenCopiedValues(work_);
        TChangeIndexes& indexes = change.indexes();
        const TMemoTexts memos = indexes.InsertedMemos(work_);
        if (!options.no_key_check) change.CheckDuplicates(work_, std::nullopt);
        if (data.RecordCount() == std::numeric_limits<int32_t>::max()) {
          RaiseEngineError(kErrTableFull, table_->locks().ErrorContext());
        }

        // The filters follow this change alone when they saw everything before it.
        const bool filters_current = !filters_->Stale();
        change.BeginWrites();
        TNewRecordSlot claimed = data.ClaimRecordSlot();
        if (claimed.pin.Retry() || claimed.number != slot) {
          RaiseEngineError(kErrDataRecordCorrupt, table_->locks().ErrorContext());
        }
        TRecord& buffer = static_cast<TRecord&>(*claimed.pin);
        const std::span<uint8_t> stored = buffer.Bytes();
        std::copy(work_.begin(), work_.end(), stored.begin());
        SetRecordStatus(
            stored, options_.cached_copy ? TRecordStatus::rsLiveChanged : TRecordStatus::rsLive);
        // In memory a live record keeps its own number in the link word.
        SetRecordFreeLink(stored, static_cast<int32_t>(slot));
        buffer.MarkDirty();
        data.IncrementRecordCount();
        change.RaiseAutoIncrement(stored);
        change.RaiseRecordId(stored, issue_id);

        for (TChangeIndex& index : indexes.Indexes()) {
          RequireTreeDone(index.tree->InsertKey(indexes.KeyOf(index, stored), slot),
                          table_->locks().ErrorContext());
        }
        indexes.InsertFullText(stored, slot, memos);
        const bool blobs_written = Blobs().StoreOpenValues(stored, slot, std::nullopt);

        std::copy(stored.begin(), stored.end(), work_.begin());
        claimed.pin.Reset();
        SetRecordFreeLink(record, static_cast<int32_t>(slot));
        change.Publish(true, blobs_written);
        if (identity) directory_.session().SetLastIdentity(*identity);
        if (options.reposition) {
          current_ = work_;
          record_ = slot;
          loaded_record_ = slot;
          bof_ = eof_ = false;
        }
        filters_->RecordChanged(slot, work_, filters_current);
        change.SettleCursor(options.reposition);
        change.ReleaseLocks();
      },
      [&] {
        std::fill(before_image_.begin(), before_image_.end(), uint8_t{0});
        change.RaiseTrigger(TTriggerPoint::tpAfterInsert, work_);
      });
}

}  // namespace veltra
