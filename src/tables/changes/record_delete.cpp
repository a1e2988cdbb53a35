// DeleteRecord: the current record's keys removed from every index, its BLOB chains freed and
// full-text words removed, and its slot put at the head of the free-slot chain (a cached copy
// only marks it deleted), so that the next insert takes it.
#include <algorithm>

#include "core/engine_error.h"
#include "storage/data/data_file.h"
#include "storage/data/data_record.h"
#include "tables/blob/cursor_blobs.h"
#include "tables/changes/change_indexes.h"
#include "tables/changes/record_change.h"
#include "tables/filters/cursor_filters.h"
#include "tables/fulltext/full_text_tree_target.h"
#include "tables/table/data_table.h"

namespace veltra {

void TDataCursor::DeleteRecord(std::span<uint8_t> record, bool reposition) {
  TRecordChange change(*this, TErrorEventKind::ekDelete, record);
  uint32_t deleted = 0;
  change.Run(
      [&] {
        before_image_ = current_;
        change.RaiseTrigger(TTriggerPoint::tpBeforeDelete, record);
      },
      [&] {
        const uint32_t number = change.TakeWriteLockOnCurrent();
        TDataFile& data = change.data();
        BufferPin pin = change.PinRecord(number);
        TRecord& buffer = static_cast<TRecord&>(*pin);
        const std::span<uint8_t> stored = buffer.Bytes();
        change.RequireUnchanged(stored, RecordHashOf(record));
        change.LockRecord(number);
        TChangeIndexes& indexes = change.indexes();
        const TMemoTexts memos = indexes.DeletedMemos(stored);

        // The filters follow this change alone when they saw everything before it.
        const bool filters_current = !filters_->Stale();
        change.BeginWrites();
        for (TChangeIndex& index : indexes.Indexes()) {
          RequireTreeDone(index.tree->DeleteKey(indexes.KeyOf(index, stored)),
                          table_->locks().ErrorContext());
        }
        data.DecrementRecordCount();
        const bool blobs_freed = Blobs().FreeRecordValues(stored);
        indexes.DeleteFullText(stored, number, memos);
        SetRecordStatus(stored, TRecordStatus::rsDeleted);
        if (!options_.cached_copy) {
          SetRecordFreeLink(stored, data.FreeChainHead());
          data.SetNextFreeRecord(static_cast<int32_t>(number));
        }
        buffer.MarkDirty();
        std::copy(stored.begin(), stored.end(), current_.begin());
        loaded_record_ = number;
        pin.Reset();
        change.Publish(true, blobs_freed);
        if (edit_lock_ == number) ReleaseEditLock();
        filters_->RecordChanged(number, {}, filters_current);
        change.SettleCursor(reposition);
        deleted = number;
        change.ReleaseLocks();
      },
      [&] {
        std::fill(work_.begin(), work_.end(), uint8_t{0});
        SetRecordFreeLink(work_, static_cast<int32_t>(deleted));
        change.RaiseTrigger(TTriggerPoint::tpAfterDelete, work_);
        std::fill(before_image_.begin(), before_image_.end(), uint8_t{0});
        editing_ = false;
      });
}

}  // namespace veltra
