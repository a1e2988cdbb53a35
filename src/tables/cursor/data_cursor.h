// The cursor (TDataCursor): one user's view of one open table. It has a current order (an index,
// or natural order over the record slots), a position in it, and private copies of the current
// record; every record access of the dataset layer and the SQL engine goes through a cursor. The
// cursors of one session share the session's TDataTable of the name.
//
// Orders. Natural order (index kNoIndex) walks the data file's slots by record number and shows
// every slot that is not deleted (status 1); a live row of a cached-copy table carries status 3
// and is shown like any other. Index order walks the leaf level of an index through its sibling
// links and counts the keys it passes (the sequence number).
//
// Position states: BOF (standing on the first visible record, before it), on a record, EOF
// (standing on the last, after it), nowhere (BOF and EOF both set: nothing is visible).
//
// Changes made elsewhere. Every navigation, read and bookmark operation runs between
// BeginOperation and EndOperation. In strict change detection BeginOperation takes the table's
// read lock (which reloads the headers when another process wrote); otherwise it compares the
// change counters this cursor saw with the table's, and changes by other processes are noticed
// when a block has to be read from disk: the buffered file then gives the retry answer, the
// cursor resynchronises (re-finds its position, nearest match) and repeats the step. A cursor
// opened exclusively, or on a table without a lock entry, skips all of this.
//
// Reading operations return the codes for beginning of table (8705), end of table (8706) and no
// current record (8709) as results; they never raise them.
//
// Record changes (tables/changes) insert, modify and delete records under the table's write lock
// and a record lock, check everything that depends on the caller's data before the first write,
// and raise the engine's trigger and error events; the cursor is the events' TTriggerCursor.
//
// Filters (tables/filters). While any filter is active the cursor shows only the records of its
// visible bitmap (the records inside the range that every active filter accepts), in either
// order; in index order, when few records are visible, it walks a sorted list of their keys
// instead of the index. The cursor is the column source and the evaluation host of its filters.
//
// Threads: a cursor belongs to one session and is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/engine_hooks.h"
#include "core/safe_object.h"
#include "expressions/column_source.h"
#include "expressions/evaluator.h"
#include "expressions/records_bitmap.h"
#include "storage/cache/buffered_file.h"
#include "storage/data/field_definition.h"
#include "storage/index/index_format.h"
#include "storage/index/index_key.h"
#include "tables/btree/index_tree.h"

namespace veltra {

class TChangeIndexes;
class TCursorBlobs;
class TCursorFilters;
class TFilterEvaluator;
class TDataDirectory;
class TDataTable;
class TRecordChange;

// The open options of a cursor, set before OpenCursor.
struct TCursorOptions {
  bool exclusive = false;
  bool read_only = false;
  bool temporary = false;         // the table uses the temporary-table extensions
  bool result_table = false;      // an SQL result table: natural order, not counted as a user
  bool live_result = false;       // the source of a live SQL result set
  bool no_open_count = false;     // the table's open count is not raised (while creating it)
  bool maintenance_open = false;  // no header check, no index selected, not positioned
  bool restructure_open = false;  // no header check (while the table is restructured)
  bool cached_copy = false;       // a private copy that keeps cached updates (status 3 rows)
  bool keep_record_ids = false;   // inserts take the RecordID from the caller's record
  bool no_triggers = false;       // changes raise no trigger or error events
};

// How InsertRecord treats the caller's record.
struct TInsertOptions {
  bool reposition = true;           // the cursor stands on the new record (else keeps its own)
  bool keep_record_number = false;  // the record-number field of the caller's record is kept
  bool no_autoinc = false;          // NULL auto-increment fields stay NULL
  bool no_key_check = false;        // the unique indexes are not searched for the new keys
  bool compute_hash = true;         // the record hash is computed (else the caller's is kept)
};

// How ModifyRecord treats the record and its edit lock.
struct TModifyOptions {
  bool unlock_after = true;   // the edit's record lock goes with the change
  bool no_key_check = false;  // the unique indexes are not searched for changed keys
  bool reposition = true;     // the cursor is placed on the record in its new key position
};

// The field numbers of the pseudo-fields.
inline constexpr int32_t kRecordIdField = -1;
inline constexpr int32_t kRecordHashField = -2;

// The index number of natural order, and the one a cursor has before an index is selected.
inline constexpr uint8_t kNaturalOrder = kNoIndex;
inline constexpr uint8_t kNoIndexSelected = 128;

// The longest table name a cursor keeps.
inline constexpr size_t kMaxCursorTableName = 60;

// One entry of the ordered key list: a visible record's key in the current index.
struct TOrderedKey {
  std::vector<uint8_t> key;
  uint32_t record = 0;
};

class TDataCursor final : public TSafeObject,
                          public TTriggerCursor,
                          public TColumnSource,
                          public TEvaluationHost,
                          private ReadAheadSource {
 public:
  // A closed cursor of `directory`. REQUIRES: the directory outlives the cursor and its session's
  // table factory makes TDataTable objects.
  explicit TDataCursor(TDataDirectory& directory);
  // Closes the cursor when it is open; failures are not reported.
  ~TDataCursor() override;
  TDataCursor(const TDataCursor&) = delete;
  TDataCursor& operator=(const TDataCursor&) = delete;

  // ---- Options --------------------------------------------------------------------------------
  // The name is kept without path and data extension, at most 60 characters. Raises
  // kErrTableInUse (10031) while open.
  void SetTableName(std::string_view name);
  const std::string& table_name() const { return table_name_; }
  // The name messages use; empty means the table name.
  void SetDisplayName(std::string_view name) { display_name_ = name; }
  const std::string& DisplayName() const {
    return display_name_.empty() ? table_name_ : display_name_;
  }
  TCursorOptions& options() { return options_; }
  const TCursorOptions& options() const { return options_; }

  // ---- Opening and closing --------------------------------------------------------------------
  // Opens the table through the directory, snapshots its change counters, copies its field
  // definitions and (unless a maintenance open) selects natural order for a result table and
  // the primary index otherwise, standing before the first record. Nothing when open. Any
  // failure closes the cursor again and propagates.
  void OpenCursor();
  // Releases everything and hands the table back to the directory (`force`: its files close
  // whatever its open count). Nothing when closed.
  void CloseCursor(bool force = false);
  bool opened() const { return table_ != nullptr; }
  TDataTable& table() const { return *table_; }
  TDataDirectory& directory() const { return directory_; }
  bool read_only() const { return read_only_; }
  bool no_lock_entry() const { return no_lock_entry_; }

  // ---- Fields ---------------------------------------------------------------------------------
  uint16_t FieldCount() const { return static_cast<uint16_t>(fields_.size()); }
  uint16_t RecordSize() const { return record_size_; }
  // The definition of field `number` (1 to the field count, or a pseudo-field); null otherwise.
  const TFieldDefinition* FieldDefinition(int32_t number) const;
  // The bytes GetField copies for field `number`: its stored size, 4 for a BLOB field, 4 for
  // RecordID and 16 for RecordHash. kErrInvalidField for a number with no field.
  uint32_t FieldWidth(int32_t number) const;
  // Whether field `number` of `record` is NULL; its value bytes (FieldWidth of them, zero for
  // NULL) go to the start of `value`. The pseudo-fields are never NULL. kErrInvalidField for a
  // number with no field. REQUIRES: record.size() == RecordSize(), value.size() >= FieldWidth.
  bool GetField(int32_t number, std::span<const uint8_t> record, std::span<uint8_t> value) const;
  // Sets field `number` of `record` to `value`, or to NULL when `value` is nullopt. A string is
  // kept to its capacity, loses trailing blanks (unless fixed) and takes the field's character
  // case; an empty one is NULL. A Boolean is 0 or 1. An empty BLOB reference is NULL. Other
  // types are copied byte for byte. The pseudo-fields and computed fields are not set.
  // kErrInvalidField for a number with no field. REQUIRES: record.size() == RecordSize().
  void SetField(int32_t number, std::span<uint8_t> record,
                std::optional<std::span<const uint8_t>> value) const;

  // ---- Order ----------------------------------------------------------------------------------
  uint8_t CurrentIndex() const { return index_; }
  // Selects natural order (kNaturalOrder) or the index in `slot` and stands before the first
  // record. kErrInvalidIndex for a slot not in use.
  void SelectIndex(uint8_t slot);
  // The key layout of the current index; null in natural order.
  const TKeyLayout* KeyLayout() const { return keys_.get(); }
  // The tree of the current index; null in natural order.
  TIndexTree* Tree() const { return tree_.get(); }
  // The key of the current index for `record`. REQUIRES: index order, a whole record.
  std::vector<uint8_t> BuildKey(std::span<const uint8_t> record) const { return KeyOf(record); }

  // ---- Key range (index order) ----------------------------------------------------------------
  // Restricts the order to the keys from `lower` to `upper` (both whole keys, both included) and
  // re-finds the current record inside it. Selecting another index drops the range.
  // REQUIRES: index order, both keys of the current index's key size.
  void SetKeyRange(std::span<const uint8_t> lower, std::span<const uint8_t> upper);
  // The whole index again; the cursor keeps its record.
  void CancelKeyRange();
  bool HasKeyRange() const { return range_active_; }

  // ---- Navigation (cursor_navigation.cpp) -----------------------------------------------------
  // Stand on the first visible record with BOF set / the last with EOF set; nowhere when none.
  void FirstRecord();
  void LastRecord();
  // The next / prior visible record: 0 and the record copied into `record` (when not empty), or
  // kErrEndOfTable / kErrBeginningOfTable with `record` zeroed.
  [[nodiscard]] int GetNextRecord(std::span<uint8_t> record = {});
  [[nodiscard]] int GetPriorRecord(std::span<uint8_t> record = {});
  // Reloads the current record (a record gone meanwhile is replaced by its neighbour): 0 and a
  // copy, or kErrNoCurrentRecord (nowhere), kErrBeginningOfTable (BOF), kErrEndOfTable (EOF),
  // with `record` zeroed. With `lock` the record is read for editing
  // (tables/changes/edit_lock.cpp): `record` must hold the copy the caller read before;
  // kErrRecordChanged (8708) when the record changed or went since, kErrRecordLock (10258) when the
  // pessimistic protocol cannot lock it, kErrAccessDenied (11013) on a read-only cursor.
  [[nodiscard]] int GetCurrentRecord(std::span<uint8_t> record = {}, bool lock = false);
  // Moves over `count` visible records (negative: backwards). At an end it stays on the last
  // record it reached with BOF (count < 0) or EOF (count > 0) set; nowhere when none is visible.
  void MoveBy(int32_t count);
  bool bof() const { return bof_; }
  bool eof() const { return eof_; }
  // The record number the cursor stands on; 0 when nowhere.
  uint32_t CurrentRecordNumber() const { return record_; }
  // The current record as last loaded (zeros when nowhere).
  std::span<const uint8_t> CurrentRecord() const { return current_; }
  // The records GetNextRecord would take one after another straight from the scan area
  // (cursor_scan.cpp), each handed to `visit` where the area holds it (RecordSize bytes) with the
  // cursor standing on it, until the run ends or `visit` answers false. `visit` uses the cursor
  // for CurrentRecordNumber only. The last record visited is then loaded as the current record.
  // Answers how many were visited: 0 when the next record must come through GetNextRecord.
  template <typename Visit>
  uint32_t VisitScanRun(Visit&& visit);

  // ---- Record numbers and counts (cursor_positions.cpp) ---------------------------------------
  // Index order: the ordinal of the current key, 0 when nowhere. Natural order: 0.
  uint32_t GetRecordNumber();
  // Index order: stands on the `number`-th record (BOF below the first, EOF above the last);
  // whether GetRecordNumber now equals `number`. Natural order: false.
  bool SetRecordNumber(uint32_t number);
  // The visible records: natural order the header's record count; index order the keys.
  uint32_t GetRecordCount();
  // The table's record count as its data header holds it.
  uint32_t GetTableRecordCount();

  // ---- Bookmarks (cursor_positions.cpp) -------------------------------------------------------
  // The bookmark size: the current index's key size, 4 in natural order.
  uint32_t BookmarkSize() const;
  // The current key (index order) or record number (natural order, little-endian); all zeros
  // when nowhere.
  std::vector<uint8_t> GetBookmark();
  // Stands on the bookmarked record or its nearest neighbour. With `restore_edges` the result is
  // true, and a BOF (EOF) state set before stays only when the cursor stands on the first (last)
  // visible record again; otherwise both are clear. Without it the result is whether the cursor
  // now stands on the bookmarked record. `skip_begin`: the caller is inside an operation already.
  bool GotoBookmark(std::span<const uint8_t> bookmark, bool restore_edges = false,
                    bool skip_begin = false);
  // 1 when `a` lies after `b` in the current order, -1 before, 0 the same.
  int CompareBookmarks(std::span<const uint8_t> a, std::span<const uint8_t> b) const;

  // ---- BLOB values (tables/blob/cursor_blobs.h) -------------------------------------------------
  TCursorBlobs& Blobs() { return *blobs_; }

  // ---- Record changes (tables/changes) ---------------------------------------------------------
  // REQUIRES for each: open. Every one raises kErrAccessDenied (11013) on a read-only cursor. A
  // failure raises the error event (unless the no-triggers option is set): Fail propagates the
  // error, Abort raises EAbort (tables/changes/change_events.h), Retry runs the change again as
  // long as nothing was written; after the first write a Retry is taken as Fail. Locks are always
  // released.
  //
  // Zeroes `record` and fills each field's default value. REQUIRES: record.size() == RecordSize().
  void InitRecord(std::span<uint8_t> record);
  // Stores `record` as a new record (a freed slot first) and writes its keys; the record-number
  // field of `record` receives the slot. Every BLOB value of the new record goes into a chain of
  // its own, a reference copied from another record included. kErrValueRequired,
  // kErrBelowMinimum, kErrAboveMaximum, kErrDuplicateKey, and kErrRecordChanged for a copied
  // reference whose value was rewritten since, before anything is written.
  // REQUIRES: record.size() == RecordSize().
  void InsertRecord(std::span<uint8_t> record, const TInsertOptions& options = {});
  // Replaces the current record with `record` (normally read with GetCurrentRecord with lock);
  // BLOB fields without a value open in this cursor keep the stored references. kErrRecordChanged
  // when the record changed since it was read (optimistic protocol, or no edit lock held).
  void ModifyRecord(std::span<uint8_t> record, const TModifyOptions& options = {});
  // Deletes the current record; `record` is the copy last read (kErrRecordChanged when the stored
  // record differs or went). With `reposition` the cursor moves to the following record.
  void DeleteRecord(std::span<uint8_t> record, bool reposition = true);
  // Ends an edit: releases its record lock and clears the before-image.
  void CancelEdit();
  // The record as it was when the running edit or change began (zeros when none).
  std::span<const uint8_t> BeforeImage() const { return before_image_; }

  // ---- TTriggerCursor (tables/changes/change_events.cpp) ---------------------------------------
  std::string_view TriggerTableName() const override { return DisplayName(); }
  std::span<uint8_t> TriggerRecord() override { return trigger_record_; }
  void OpenBlobsForTrigger() override;

  // ---- Filters (tables/filters/cursor_filters.h) -----------------------------------------------
  // The cursor's filters; made with the cursor, emptied when it closes.
  TCursorFilters& Filters() { return *filters_; }
  // Whether the order is restricted to the visible bitmap (some filter is active).
  bool Filtered() const { return visible_ != nullptr; }
  // Whether index-order navigation walks the ordered key list instead of the index.
  bool UsesOrderedKeys() const { return ordered_active_; }
  // The records this cursor has read from the data file since it was made (through the cache or
  // from a scan's run): a statistic that shows which paths read records and which do not.
  uint64_t RecordReads() const { return record_reads_; }

  // ---- TColumnSource: a column of the record the evaluation context holds --------------------
  void FetchColumn(TExpToken& column, TEvaluationContext& context) override;
  // ---- TEvaluationHost (tables/filters/text_search.cpp): TEXTSEARCH and TEXTOCCURS over one
  // record's text of a string field.
  bool TextSearch(const TExpToken& column, std::string_view words,
                  TEvaluationContext& context) override;
  int32_t TextOccurs(const TExpToken& column, std::string_view words,
                     TEvaluationContext& context) override;

  // ---- Changes made elsewhere -----------------------------------------------------------------
  // See the top of the file. REQUIRES: open; every BeginOperation is matched by EndOperation.
  void BeginOperation();
  void EndOperation();
  // Follows changes made elsewhere, taking the read lock in either change-detection mode.
  void RefreshCursor();
  // Locks and unlocks the whole table through the table object; resynchronises when the lock
  // found the table changed or the counters seen differ. Nothing for an exclusive cursor or a
  // table without a lock entry.
  void LockTable();
  void UnlockTable();
  bool LockSemaphore(uint32_t semaphore);
  bool UnlockSemaphore(uint32_t semaphore);

 private:
  friend class TChangeIndexes;
  friend class TCursorFilters;
  friend class TFilterEvaluator;
  friend class TFilterIndexes;
  friend class TRecordChange;

  // A place in the current order: the record number, and in index order the leaf entry (or the
  // position in the ordered key list, 1 for its first entry).
  struct Place {
    uint32_t record = 0;
    TLeafPosition leaf;
    uint32_t steps = 0;  // index order: the keys passed to reach it
    uint32_t listed = 0;
  };
  struct Counters {
    int64_t data = 0;
    int64_t index = 0;
    int64_t blob = 0;
    bool operator==(const Counters&) const = default;
  };

  // ---- data_cursor.cpp ----
  // The key layout of index `slot` under this table's fields and locale; kErrIndexLimits for a
  // slot not in use, kErrIndexPageCorrupt for a definition that does not fit the record.
  std::unique_ptr<TKeyLayout> MakeKeyLayout(uint8_t slot) const;
  void ReleaseAll();
  void EndOperationQuietly() noexcept;
  bool SkipsChangeDetection() const;
  Counters TableCounters() const;
  // Re-finds the position after a change made elsewhere and reloads the current record; the
  // filters are evaluated again first when the table changed since they were.
  void Resynchronise();
  // Runs `step`, repeating it after a resynchronisation while it meets the retry answer.
  template <typename Step>
  auto Repeating(Step&& step);
  // As Repeating, between BeginOperation and EndOperation.
  template <typename Step>
  auto InOperation(Step&& step);

  // ---- cursor_navigation.cpp ----
  // The pinned record `number`; throws the retry answer.
  BufferPin PinRecord(uint32_t number, ReadAheadDirection direction);
  bool RecordVisible(uint32_t number, ReadAheadDirection direction);
  // Natural order forwards: whether record `number` is visible, taken from the scan area
  // (cursor_scan.cpp); nullopt when it must come through the cache.
  std::optional<bool> VisibleInScan(uint32_t number);
  // As VisibleInScan for any record that is not deleted, filtered or not (the filters' scans).
  // With `visible_run` a new run ends at the last visible record it would hold, while the
  // visible records are few: a filter that shows one record reads that record's block, not a
  // whole run.
  std::optional<bool> LiveInScan(uint32_t number, bool visible_run = false);
  // Whether the scan area holds record `number` as the cache would show it.
  bool ScanAreaHolds(uint32_t number) const;
  // Record `number` where the scan area holds it, counted as read; null when it is deleted or
  // (`visible_only`) filtered out. REQUIRES: the area holds it.
  const uint8_t* ScannedRecord(uint32_t number, bool visible_only);
  // Loads `record`, record `number` where the scan area holds it, as the current record.
  void LoadScanned(uint32_t number, const uint8_t* record);
  // Whether GetNextRecord would take the next record from the scan area: nothing could have
  // changed and the area holds it.
  bool ScanRunAhead();
  // GetNextRecord straight from the scan area when nothing could have changed (see
  // cursor_scan.cpp); false when it must go the general way.
  bool NextFromScanArea(std::span<uint8_t> record);
  // The place the cursor stands on.
  Place Here() const { return {.record = record_, .leaf = leaf_, .steps = 0, .listed = listed_}; }
  // The next record number natural order looks at after (before) `number`: the next one, or
  // while filtered the next visible one; 0 when there is none.
  uint32_t NextCandidate(uint32_t number, bool forward) const;
  // The ordered key list's places: its first or last visible entry, the visible entry after or
  // before the entry `from` stands on, the first entry at or after `key` (else the last).
  std::optional<Place> ListedEdge(bool last);
  std::optional<Place> ListedStep(const Place& from, bool forward);
  std::optional<Place> ListedAtLeast(std::span<const uint8_t> key);
  // The first / last visible place of the order; nullopt when none.
  std::optional<Place> EdgePlace(bool last);
  // The visible place after / before `from`; nullopt at the end.
  std::optional<Place> StepPlace(const Place& from, bool forward);
  // The visible place at or after `record`, else the nearest before it (natural order).
  std::optional<Place> NearestNatural(uint32_t record);
  // The place at or after the current record's key, else the last (index order).
  std::optional<Place> NearestByKey(std::span<const uint8_t> record);
  // The place at `key` or the nearest after it inside the range, else the last one.
  std::optional<Place> PlaceAtLeast(std::span<const uint8_t> key);
  // The first entry of the order: of the range when one is set.
  TTreeSeek FirstSeek();
  // Whether the entry at `leaf` lies inside the range (always, without one).
  bool InRange(TLeafPosition leaf);
  // Stands on the current record again after the order changed, or on the first one.
  void Refind(std::span<const uint8_t> record);
  void StandOn(const Place& place);
  // After standing on `place` (which clears BOF and EOF): puts BOF back when it was set before
  // and `place` is the first visible record, else EOF when it was set and `place` is the last.
  void RestoreEdge(const Place& place, bool was_bof, bool was_eof);
  void StandNowhere();
  void LoadCurrent();
  void DoFirst(bool last);
  int DoStep(bool forward, std::span<uint8_t> record);
  void DoMoveBy(int32_t count);
  int CurrentResult(std::span<uint8_t> record);
  // The key `record` has in the current index; the second form in the index `definition` laid out
  // by `keys` (the record changes build every index's keys through it).
  std::vector<uint8_t> KeyOf(std::span<const uint8_t> record) const;
  std::vector<uint8_t> KeyOf(const TKeyLayout& keys, const TIndexDefinition& definition,
                             std::span<const uint8_t> record) const;
  uint32_t RecordAt(TLeafPosition leaf);
  // The record of the leaf entry at `leaf`; nullopt when `check_range` and the entry lies
  // outside the range.
  std::optional<uint32_t> RecordInRange(TLeafPosition leaf, bool check_range = true);
  uint32_t SlotCount() const;
  // The largest number of steps a walk may take before the file counts as damaged.
  uint64_t WalkLimit() const;

  // ---- tables/changes/edit_lock.cpp ----
  int GetCurrentRecordLocked(std::span<uint8_t> record);
  // Releases the edit's record lock when one is held (kErrTableUnlock when the system refuses);
  // the quiet form reports nothing.
  void ReleaseEditLock();
  void ReleaseEditLockQuietly() noexcept;

  // ReadAheadSource.
  uint32_t ReadAheadCount(ReadAheadDirection direction) override;

  TDataDirectory& directory_;
  std::string table_name_;
  std::string display_name_;
  TCursorOptions options_;

  TDataTable* table_ = nullptr;
  bool read_only_ = false;
  bool no_lock_entry_ = false;
  const platform::LocaleServices* locale_ = nullptr;
  std::vector<TFieldDefinition> fields_;
  uint16_t record_size_ = 0;

  uint8_t index_ = kNoIndexSelected;
  std::unique_ptr<TKeyLayout> keys_;
  std::unique_ptr<TIndexTree> tree_;

  bool bof_ = false;
  bool eof_ = false;
  uint32_t record_ = 0;    // 0: nowhere
  TLeafPosition leaf_;     // index order
  uint32_t sequence_ = 0;  // index order; 0: not known yet
  uint32_t listed_ = 0;    // the ordered key list's entry stood on (1 the first); 0: none
  bool range_active_ = false;
  std::vector<uint8_t> range_lower_;
  std::vector<uint8_t> range_upper_;
  uint32_t loaded_record_ = 0;  // the record whose image current_ holds; 0: none
  uint32_t last_pinned_ = 0;    // the record PinRecord read last
  bool in_file_order_ = false;  // it read the slot next to the one before in its direction
  Counters seen_;
  bool resync_pending_ = false;
  int operation_depth_ = 0;

  // The run of records a natural-order scan read last (cursor_scan.cpp).
  std::vector<uint8_t> scan_area_;
  uint32_t scan_first_ = 0;
  uint32_t scan_count_ = 0;  // whole records held; 0: none
  uint64_t scan_writes_ = 0;
  int64_t scan_data_counter_ = 0;

  std::unique_ptr<TCursorBlobs> blobs_;

  // Filters: the list and its bitmaps (tables/filters), the visible bitmap while any filter is
  // active (null otherwise; owned by the filters), and the ordered key list.
  std::unique_ptr<TCursorFilters> filters_;
  const TRecordsBitmap* visible_ = nullptr;
  bool ordered_active_ = false;
  std::vector<TOrderedKey> ordered_;
  uint64_t record_reads_ = 0;

  // Record changes: the table's indexes (made at the first change), the record an edit locked
  // (pessimistic protocol; 0: none), whether an edit read the before-image, and the record the
  // running event is about.
  std::unique_ptr<TChangeIndexes> change_indexes_;
  uint32_t edit_lock_ = 0;
  bool editing_ = false;
  std::span<uint8_t> trigger_record_;

  std::vector<uint8_t> current_;
  std::vector<uint8_t> before_image_;
  std::vector<uint8_t> work_;
  std::vector<uint8_t> scratch_;
};

template <typename Visit>
uint32_t TDataCursor::VisitScanRun(Visit&& visit) {
  if (!ScanRunAhead()) return 0;
  uint32_t visited = 0;
  const uint8_t* last = nullptr;
  for (uint32_t number = record_ + 1; number - scan_first_ < scan_count_; ++number) {
    const uint8_t* record = ScannedRecord(number, true);
    if (record == nullptr) continue;
    record_ = number;
    last = record;
    ++visited;
    if (!visit(std::span<const uint8_t>(record, record_size_))) break;
  }
  if (last != nullptr) LoadScanned(record_, last);
  return visited;
}

}  // namespace veltra
