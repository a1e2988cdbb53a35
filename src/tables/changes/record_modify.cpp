// ModifyRecord: the current record replaced by the caller's, its changed keys and full-text words
// moved (a memo's words when its value is replaced), its BLOB values written over the stored
// record's chains; BLOB fields without a value open in this cursor keep the stored references,
// never the caller's copy (the record hash leaves BLOB fields out, so a copy whose BLOB another
// user replaced still passes the version check), and an unchanged open value keeps them too.
#include <algorithm>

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

void TDataCursor::ModifyRecord(std::span<uint8_t> record, const TModifyOptions& options) {
  TRecordChange change(*this, TErrorEventKind::ekUpdate, record);
  const bool optimistic = directory_.session().LockProtocol() == TLockProtocol::lpOptimistic;
  change.Run(
      [&] { change.RaiseTrigger(TTriggerPoint::tpBeforeUpdate, record); },
      [&] {
        const uint32_t number = change.TakeWriteLockOnCurrent();
        TDataFile& data = change.data();
        BufferPin pin = change.PinRecord(number);
        TRecord& buffer = static_cast<TRecord&>(*pin);
        const std::vector<uint8_t> stored(buffer.Bytes().begin(), buffer.Bytes().end());
        // Without an edit lock the record is checked against the copy read: the
        // before-image of an edit, else the caller's own. The edit lock kept it unchanged.
        if (optimistic || edit_lock_ != number) {
          change.RequireUnchanged(stored, RecordHashOf(editing_ ? before_image_ : record));
          change.LockRecord(number);
        } else {
          change.RequireUnchanged(stored, std::nullopt);
        }

        std::copy(record.begin(), record.end(), work_.begin());
        SetRecordFreeLink(work_, static_cast<int32_t>(number));
        SetRecordStatus(
            work_, options_.cached_copy ? TRecordStatus::rsLiveChanged : TRecordStatus::rsLive);
        change.CheckConstraints(work_);
        if (!options_.keep_record_ids) SetRecordId(work_, RecordIdOf(stored));
        Blobs().CheckOpenValues();
        Blobs().TakeStoredReferences(work_, stored);
        if (!options_.cached_copy) SetRecordHash(work_, data.HashOf(work_));
        TChangeIndexes& indexes = change.indexes();
        const TMemoTexts memos = indexes.UpdatedMemos(stored, work_, number);
        if (!options.no_key_check) change.CheckDuplicates(work_, stored);

        // The filters follow this change alone when they saw everything before it.
        const bool filters_current = !filters_->Stale();
        change.BeginWrites();
        const std::span<uint8_t> target = buffer.Bytes();
        std::copy(work_.begin(), work_.end(), target.begin());
        buffer.MarkDirty();
        if (options_.keep_record_ids) change.RaiseRecordId(target, false);

        bool keys_changed = false;
        for (TChangeIndex& index : indexes.Indexes()) {
          const std::vector<uint8_t> old_key = indexes.KeyOf(index, stored);
          const std::vector<uint8_t> new_key = indexes.KeyOf(index, target);
          if (old_key == new_key) continue;
          RequireTreeDone(index.tree->DeleteKey(old_key), table_->locks().ErrorContext());
          RequireTreeDone(index.tree->InsertKey(new_key, number), table_->locks().ErrorContext());
          keys_changed = true;
        }
        keys_changed |= indexes.UpdateFullText(stored, target, number, memos);
        const bool blobs_written = Blobs().StoreOpenValues(target, number, stored);

        std::copy(target.begin(), target.end(), work_.begin());
        pin.Reset();
        current_ = work_;
        loaded_record_ = number;
        change.Publish(keys_changed, blobs_written);
        if (!optimistic && options.unlock_after) ReleaseEditLock();
        filters_->RecordChanged(number, work_, filters_current);
        change.SettleCursor(options.reposition);
        change.ReleaseLocks();
      },
      [&] {
        change.RaiseTrigger(TTriggerPoint::tpAfterUpdate, work_);
        std::fill(before_image_.begin(), before_image_.end(), uint8_t{0});
        editing_ = false;
      });
}

}  // namespace veltra
