// The cursor's life: options, opening and closing, the order it walks, and how it follows changes
// made elsewhere (the operation bracket and resynchronisation).
#include "tables/cursor/data_cursor.h"

#include <algorithm>

#include "core/data_engine.h"
#include "core/engine_error.h"
#include "platform/ascii_text.h"
#include "platform/locale.h"
#include "storage/index/index_definition.h"
#include "tables/blob/cursor_blobs.h"
#include "tables/changes/change_indexes.h"
#include "tables/cursor/cursor_operation.h"
#include "tables/filters/cursor_filters.h"
#include "tables/sessions/data_directory.h"
#include "tables/table/data_table.h"

namespace veltra {

namespace {

// The name without its directory part and without the data extension (compared without regard
// to case), cut to kMaxCursorTableName characters.
std::string NormalisedTableName(std::string_view name, std::string_view extension) {
  const size_t slash = name.find_last_of('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (!extension.empty() && name.size() >= extension.size()) {
    const std::string_view tail = name.substr(name.size() - extension.size());
    if (platform::EqualsIgnoringAsciiCase(tail, extension)) name.remove_suffix(extension.size());
  }
  return std::string(name.substr(0, kMaxCursorTableName));
}

}  // namespace

TDataCursor::TDataCursor(TDataDirectory& directory)
    : directory_(directory),
      blobs_(std::make_unique<TCursorBlobs>(*this)),
      filters_(std::make_unique<TCursorFilters>(*this)) {}

TDataCursor::~TDataCursor() {
  try {
    CloseCursor(false);
  } catch (...) {
    // A destructor reports nothing; the table is handed back as far as it could be.
  }
}

void TDataCursor::SetTableName(std::string_view name) {
  if (opened()) RaiseEngineError(kErrTableInUse, {.table = DisplayName()});
  const TEngineSettings& settings = directory_.engine().Settings();
  table_name_ = NormalisedTableName(
      name, options_.temporary ? settings.TableDataTempExtension : settings.TableDataExtension);
}

// ---- Opening and closing ------------------------------------------------------------------------

void TDataCursor::OpenCursor() {
  if (opened()) return;
  fields_.clear();
  index_ = kNoIndexSelected;
  const TEngineSettings& settings = directory_.engine().Settings();
  const bool check_headers = !options_.maintenance_open && !options_.restructure_open;
  TTableOpenRequest request{
      .name = table_name_ +
              (options_.temporary ? settings.TableDataTempExtension : settings.TableDataExtension),
      .display_name = DisplayName(),
      .exclusive = options_.exclusive,
      .temporary = options_.temporary,
      .check_headers = check_headers,
      .no_open_count = options_.no_open_count};
  TDirectoryTable& held = directory_.OpenTable(request, options_.result_table);
  table_ = static_cast<TDataTable*>(&held);
  try {
    no_lock_entry_ = table_->locks().entry() == nullptr && !table_->Exclusive();
    read_only_ = options_.read_only || table_->read_only();
    const TDataFile& data = table_->files().Data();
    locale_ = platform::LocaleServicesOf(data.Locale());
    seen_ = TableCounters();
    fields_ = data.Definitions();
    record_size_ = data.RecordSize();
    current_.assign(record_size_, 0);
    before_image_.assign(record_size_, 0);
    work_.assign(record_size_, 0);
    scratch_.assign(record_size_, 0);
    bof_ = eof_ = false;
    record_ = 0;
    loaded_record_ = 0;
    leaf_ = {};
    sequence_ = 0;
    if (!options_.maintenance_open) {
      SelectIndex(options_.result_table ? kNaturalOrder : kPrimarySlot);
    }
  } catch (...) {
    try {
      CloseCursor(false);
    } catch (...) {
      // The open's failure is the one reported.
    }
    throw;
  }
}

void TDataCursor::ReleaseAll() {
  change_indexes_.reset();
  edit_lock_ = 0;
  editing_ = false;
  trigger_record_ = {};
  // The filters' trees and bitmaps belong to the table as this open saw it.
  filters_ = std::make_unique<TCursorFilters>(*this);
  visible_ = nullptr;
  ordered_active_ = false;
  ordered_.clear();
  listed_ = 0;
  tree_.reset();
  keys_.reset();
  range_active_ = false;
  range_lower_.clear();
  range_upper_.clear();
  index_ = kNoIndexSelected;
  bof_ = eof_ = false;
  record_ = 0;
  loaded_record_ = 0;
  leaf_ = {};
  sequence_ = 0;
  operation_depth_ = 0;
  resync_pending_ = false;
  scan_count_ = 0;
  scan_area_ = {};
  current_.clear();
  before_image_.clear();
  work_.clear();
  scratch_.clear();
}

void TDataCursor::CloseCursor(bool force) {
  if (!opened()) return;
  EndOperationQuietly();
  ReleaseEditLockQuietly();
  blobs_->FreeBlobBuffers(true);
  ReleaseAll();
  TDataTable* table = std::exchange(table_, nullptr);
  fields_.clear();
  locale_ = nullptr;
  directory_.CloseTable(*table, false, force);
}

// ---- Fields and order -----------------------------------------------------------------------

const TFieldDefinition* TDataCursor::FieldDefinition(int32_t number) const {
  if (number == kRecordIdField) return &RecordIdDefinition();
  if (number == kRecordHashField) return &RecordHashDefinition();
  if (number < 1 || static_cast<size_t>(number) > fields_.size()) return nullptr;
  return &fields_[static_cast<size_t>(number) - 1];
}

std::unique_ptr<TKeyLayout> TDataCursor::MakeKeyLayout(uint8_t slot) const {
  TIndexFile& index = table_->files().Index();
  if (slot >= kIndexSlotCount) RaiseEngineError(kErrIndexLimits, {.table = DisplayName()});
  const TIndexDefinition& definition = index.Definition(slot);
  if (definition.field_count == 0) RaiseEngineError(kErrIndexLimits, {.table = DisplayName()});
  std::vector<TKeyFieldType> types;
  types.reserve(fields_.size());
  for (const TFieldDefinition& field : fields_) {
    types.push_back({.type = DataTypeOfCode(field.data_type).value_or(TDataType::dtUnknown),
                     .sub_type = static_cast<TDataSubType>(field.sub_type),
                     .stored_size = field.stored_size});
  }
  // The definition is checked when the headers are; a cursor opened without that check must
  // still never build keys outside a record or over a BLOB.
  if (definition.field_count > kMaxKeyFields ||
      !ComputedKeySize(definition, {.fields = types, .page_size = index.PageSize()})) {
    RaiseEngineError(kErrIndexPageCorrupt, {.table = DisplayName()});
  }
  for (uint8_t at = 0; at < definition.field_count; ++at) {
    const int16_t number = definition.fields[at];
    // A key field the record does not hold would send key building outside the record.
    if (number == 0 || number < kRecordHashField || number > static_cast<int32_t>(types.size())) {
      RaiseEngineError(kErrIndexPageCorrupt, {.table = DisplayName()});
    }
  }
  return std::make_unique<TKeyLayout>(
      KeyLayoutOf(slot, definition, {.fields = types, .page_size = index.PageSize()}, locale_));
}

void TDataCursor::SelectIndex(uint8_t slot) {
  const bool had_range = range_active_;
  range_active_ = false;
  range_lower_.clear();
  range_upper_.clear();
  tree_.reset();
  keys_.reset();
  if (slot != kNaturalOrder) {
    keys_ = MakeKeyLayout(slot);
    tree_ = std::make_unique<TIndexTree>(table_->files().Index(), slot, *keys_);
  }
  index_ = slot;
  if (visible_ != nullptr) {
    // The ordered key list belongs to the index; a range gone widens what the filters start from.
    InOperation([&] { had_range ? filters_->EvaluateActive() : filters_->RebuildVisible(); });
  }
  FirstRecord();
}

// ---- Changes made elsewhere -----------------------------------------------------------------

bool TDataCursor::SkipsChangeDetection() const { return table_->locks().entry() == nullptr; }

TDataCursor::Counters TDataCursor::TableCounters() const {
  const TTableFileSet& files = table_->files();
  Counters counters{.data = files.Data().ChangeCounter()};
  if (files.index_open()) counters.index = files.Index().ChangeCounter();
  if (files.Blob() != nullptr) counters.blob = files.Blob()->ChangeCounter();
  return counters;
}

void TDataCursor::BeginOperation() {
  if (operation_depth_++ > 0) return;
  try {
    if (!SkipsChangeDetection()) {
      bool changed = false;
      if (table_->locks().StrictChangeDetection()) changed = table_->locks().ReadLock();
      if (changed || seen_ != TableCounters()) resync_pending_ = true;
    }
    // Filters evaluated before a change this cursor has not followed (another cursor's change to
    // an exclusive table, or one made before this cursor's own change) are evaluated again.
    if (filters_->Stale()) resync_pending_ = true;
    if (resync_pending_) Repeating([] {});
  } catch (...) {
    EndOperationQuietly();
    throw;
  }
}

void TDataCursor::EndOperation() {
  if (operation_depth_ == 0) return;
  if (--operation_depth_ > 0) return;
  const TDataTableLocks* entry = table_->locks().entry();
  if (entry != nullptr && entry->holds_read()) table_->locks().ReadUnlock();
}

void TDataCursor::EndOperationQuietly() noexcept {
  try {
    operation_depth_ = std::min(operation_depth_, 1);
    EndOperation();
  } catch (...) {
    // Reported by the failure that ends the operation.
  }
}

void TDataCursor::RefreshCursor() {
  if (SkipsChangeDetection()) return;
  ++operation_depth_;
  try {
    const bool changed = table_->locks().ReadLock();
    if (changed || seen_ != TableCounters()) resync_pending_ = true;
    if (resync_pending_) Repeating([] {});
  } catch (...) {
    EndOperationQuietly();
    throw;
  }
  EndOperation();
}

void TDataCursor::Resynchronise() {
  seen_ = TableCounters();
  loaded_record_ = 0;  // the current record's image may be an old one
  scan_count_ = 0;
  if (index_ == kNoIndexSelected) return;
  if (filters_->Stale()) filters_->EvaluateActive();
  const bool was_bof = bof_;
  const bool was_eof = eof_;
  std::optional<Place> place;
  if (record_ == 0) {
    place = EdgePlace(false);
  } else if (index_ == kNaturalOrder) {
    place = NearestNatural(record_);
  } else {
    place = NearestByKey(current_);
  }
  if (!place) {
    StandNowhere();
    return;
  }
  sequence_ = record_ == 0 ? place->steps + 1 : 0;
  StandOn(*place);
  if (was_bof && was_eof) {
    bof_ = true;  // was nowhere: now before the first record
  } else {
    bof_ = was_bof;
    eof_ = was_eof;
  }
}

void TDataCursor::LockTable() {
  if (SkipsChangeDetection()) return;
  const bool changed = table_->locks().LockTable();
  if (changed || seen_ != TableCounters()) {
    resync_pending_ = true;
    InOperation([] {});
  }
}

void TDataCursor::UnlockTable() {
  if (SkipsChangeDetection()) return;
  table_->locks().UnlockTable();
}

bool TDataCursor::LockSemaphore(uint32_t semaphore) {
  return table_->locks().LockSemaphore(semaphore);
}

bool TDataCursor::UnlockSemaphore(uint32_t semaphore) {
  return table_->locks().UnlockSemaphore(semaphore);
}

// ---- Read-ahead ---------------------------------------------------------------------------------

uint32_t TDataCursor::ReadAheadCount(ReadAheadDirection direction) {
  // Natural order reads the slots one after the other: as many as the file reads at once (it
  // stops at the file's ends). An index walk reaches its records in key order, which is in
  // general no order of the file; it reads ahead only while its records come one slot after the
  // other (an index on the order of insertion: ids, dates).
  if (direction == ReadAheadDirection::rdNone) return 1;
  if (index_ != kNaturalOrder && !in_file_order_) return 1;
  return table_->files().Data().ReadAheadLimit();
}

}  // namespace veltra
