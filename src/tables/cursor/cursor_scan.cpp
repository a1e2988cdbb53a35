// Natural-order scans forwards read runs of records straight from the data file into the
// cursor's scan area, one read per run, instead of placing every record in the table's cache
// (a scan would only push the cache's useful records out, one buffer at a time). Records are
// then taken from the area as long as it shows what the cache would show:
//   - the table is not encrypted (the area holds the disk images, which are then the records);
//   - the data file holds no unwritten change (the cache would have the newer record) and has
//     written nothing since the run was read (the disk then has it);
//   - the data file's change counter is the one the run was read under (a change by another
//     process that was noticed has dropped the caches; it drops the run too).
// Otherwise, and for a run that comes back empty, the record comes through the cache as always.
// Reading a run takes the table's read lock first, as a read into the cache does.
//
// While filtered, a record outside the visible bitmap is passed over before it is looked at.
//
// GetNextRecord takes the next record straight from the run it stands in, without the operation
// bracket, when nothing could have changed: natural order, outside any operation, no change
// noticed, and (unless the cursor skips change detection) the table's counters still the ones
// seen and no read lock needed for every operation. Anything else goes the general way.
// VisitScanRun hands the records it would take so, one run at a time, to a visitor where the area
// holds them, without copying each into the cursor.
#include <algorithm>
#include <cstring>

#include "core/engine_error.h"
#include "storage/cache/block_storage.h"
#include "storage/data/record_layout.h"
#include "tables/cursor/cursor_operation.h"
#include "tables/cursor/data_cursor.h"
#include "tables/filters/cursor_filters.h"
#include "tables/table/data_table.h"

namespace veltra {

namespace {

// The bytes one run reads at most. Each run takes the table's read lock (and reads the data
// header) and lets it go at the end of its operation: runs far longer than the cache's
// read-ahead keep that cost small beside the records' own.
constexpr uint32_t kScanRunBytes = 256 * 1024;

}  // namespace

std::optional<bool> TDataCursor::VisibleInScan(uint32_t number) {
  if (visible_ != nullptr && !visible_->Test(number)) return false;
  return LiveInScan(number, true);
}

std::optional<bool> TDataCursor::LiveInScan(uint32_t number, bool visible_run) {
  TDataFile& data = table_->files().Data();
  if (data.Encrypted() || data.DirtyCount() != 0) return std::nullopt;
  const uint32_t block_size = data.BlockSize();
  const uint64_t writes = data.Statistics().write_operations;
  if (!ScanAreaHolds(number)) {
    scan_count_ = 0;
    const uint32_t slots = SlotCount();
    if (number < 1 || number > slots || block_size < kFirstSlotOffset) return std::nullopt;
    const uint32_t run = std::max(data.ReadAheadLimit(), kScanRunBytes / block_size);
    uint32_t count = std::min(std::max<uint32_t>(run, 1), slots - number + 1);
    if (visible_run && visible_ != nullptr && visible_->Listed()) {
      const std::optional<uint32_t> last = visible_->PriorSet(number + count);
      if (last && *last >= number) count = *last - number + 1;
    }
    TTableLockState& locks = table_->locks();
    if (!locks.StrictChangeDetection() && !locks.Exclusive() &&
        locks.TakeReadLock() == ReadLockOutcome::roChanged) {
      throw CursorRetry{};
    }
    const size_t length = size_t{count} * block_size;
    if (scan_area_.size() < length) scan_area_.resize(length);
    EngineFileBlockStorage file(table_->files().DataEngineFile());
    const FileResult<size_t> read =
        file.ReadAt(data.BlockOffset(number),
                    std::span<std::byte>(reinterpret_cast<std::byte*>(scan_area_.data()), length));
    if (!read.ok()) RaiseEngineError(read.failure(), {.table = DisplayName()});
    const auto whole = static_cast<uint32_t>(std::min(*read, length) / block_size);
    // A short run (records this process appended lie past the end on disk) goes the cache's way.
    if (whole == 0) return std::nullopt;
    scan_first_ = number;
    scan_count_ = whole;
    scan_writes_ = writes;
    scan_data_counter_ = data.ChangeCounter();
  }
  const uint8_t* record = ScannedRecord(number, false);
  if (record == nullptr) return false;
  LoadScanned(number, record);
  return true;
}

const uint8_t* TDataCursor::ScannedRecord(uint32_t number, bool visible_only) {
  if (visible_only && visible_ != nullptr && !visible_->Test(number)) return nullptr;
  const uint32_t block_size = table_->files().Data().BlockSize();
  const uint8_t* record = scan_area_.data() + size_t{number - scan_first_} * block_size;
  if (record[kRecordStatusOffset] == static_cast<uint8_t>(TRecordStatus::rsDeleted)) return nullptr;
  ++record_reads_;
  return record;
}

void TDataCursor::LoadScanned(uint32_t number, const uint8_t* record) {
  const size_t count = std::min<size_t>(table_->files().Data().BlockSize(), current_.size());
  std::memcpy(current_.data(), record, count);
  std::fill(current_.begin() + static_cast<ptrdiff_t>(count), current_.end(), uint8_t{0});
  loaded_record_ = number;
}

bool TDataCursor::ScanRunAhead() {
  if (index_ != kNaturalOrder || operation_depth_ != 0 || resync_pending_ || record_ == 0 || bof_ ||
      eof_) {
    return false;
  }
  if (!SkipsChangeDetection() &&
      (table_->locks().StrictChangeDetection() || seen_ != TableCounters())) {
    return false;
  }
  // The run's state cannot change while its records are looked at; reading another run needs
  // the operation bracket.
  return !filters_->Stale() && ScanAreaHolds(record_ + 1) &&
         table_->files().Data().BlockSize() >= record_size_;
}

bool TDataCursor::ScanAreaHolds(uint32_t number) const {
  const TDataFile& data = table_->files().Data();
  return scan_count_ > 0 && number >= scan_first_ && number - scan_first_ < scan_count_ &&
         !data.Encrypted() && data.DirtyCount() == 0 &&
         scan_writes_ == data.Statistics().write_operations &&
         scan_data_counter_ == data.ChangeCounter();
}

}  // namespace veltra
