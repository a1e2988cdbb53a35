/*
 * Rebuilds chosen index trees of a table from its records. RebuildIndexes first clears the work:
 * it either empties the whole index file while keeping the full-text parameters, or frees the
 * pages of each chosen slot and, when asked, the full-text tree. RecordWalk then reads every
 * physical slot in order and skips deleted ones. For each live record it either inserts the keys
 * into the chosen trees or, when a chosen unique index already holds the key, hands the duplicate
 * to the request's handler, which may stop the walk or have the record deleted. Headers are
 * flushed at the end, also after a stopped walk.
 */
#include "tables/maintenance/index_rebuild.h"

#include <algorithm>
#include <optional>
#include <span>

#include "core/error_codes.h"
#include "storage/data/data_file.h"
#include "storage/data/data_record.h"
#include "storage/data/record_layout.h"
#include "storage/index/index_file.h"
#include "tables/blob/cursor_blobs.h"
#include "tables/changes/change_indexes.h"
#include "tables/cursor/data_cursor.h"
#include "tables/fulltext/full_text_parameters.h"
#include "tables/fulltext/full_text_tree_target.h"
#include "tables/maintenance/maintenance_support.h"
#include "tables/table/data_table.h"

namespace veltra {

namespace {

// The parameters to write back after the file is emptied: the caller's, else those stored (the
// engine defaults when none are stored or they cannot be read); nullopt when slot 31 had none.
std::optional<TFullTextParameters> ParametersToKeep(const TIndexRebuildRequest& request,
                                                    TIndexFile& file,
                                                    const EngineErrorContext& context) {
  // Parameters passed by the caller take precedence over those stored.
  if (request.parameters != nullptr) return *request.parameters;
  // No data page in the full-text slot means no parameters were stored, so nothing is written
  // back.
  if (file.DataPage(kFullTextSlot) == 0) return std::nullopt;
  TFullTextParameters parameters;
  try {
    // A false Load falls through to the defaults, the same as a thrown engine error.
    if (parameters.Load(file, context)) return parameters;
  } catch (const EVELTRAEngineError&) {
    // Damaged parameter pages: the defaults take their place.
  }
  parameters.SetDefaults();
  return parameters;
}

void EmptyIndexFile(const TIndexRebuildRequest& request, TIndexFile& file,
                    const EngineErrorContext& context) {
  std::optional<TFullTextParameters> parameters = ParametersToKeep(request, file, context);
  // Emptying drops the parameter pages too, which is why the parameters are read before and
  // written after.
  file.Empty();
  // A failed write is turned into the error RequireTreeDone gives for the retry status.
  if (parameters && !parameters->Write(file, context)) {
    RequireTreeDone(TTreeStatus::tsRetry, context);
  }
}

bool Chosen(const TIndexRebuildRequest& request, uint8_t slot) {
  // A slot counts as chosen only when the request lists it; the full-text tree is chosen by the
  // full_text flag instead.
  return std::find(request.slots.begin(), request.slots.end(), slot) != request.slots.end();
}

// Runs the rebuild over the records, with the table's index set made after the pages went.
class RecordWalk {
 public:
  RecordWalk(TDataCursor& cursor, const TIndexRebuildRequest& request)
      : cursor_(cursor),
        request_(request),
        data_(cursor.table().files().Data()),
        context_(cursor.table().locks().ErrorContext()),
        indexes_(cursor) {}

  TIndexRebuildResult Run() {
    // Slots run from 1 to the physical count, deleted slots included.
    const uint32_t slots = data_.PhysicalRecordCount();
    std::vector<uint8_t> record(data_.RecordSize());
    for (uint32_t number = 1; number <= slots; ++number) {
      // Progress is reported before each slot, so slot n reports n-1 of the total: with 200 slots,
      // slot 101 reports 100 of 200.
      if (request_.progress != nullptr) request_.progress->ReportShare(number - 1, slots);
      Load(number, record);
      if (IsDeletedRecord(record)) continue;
      if (!Rebuild(number, record)) {
        result_.stopped = true;
        break;
      }
    }
    // A stopped walk never reports completion.
    if (request_.progress != nullptr && !result_.stopped) request_.progress->Finish();
    return result_;
  }

 private:
  void Load(uint32_t number, std::span<uint8_t> record) {
    BufferPin pin = data_.GetRecord(number);
    // A pin that needs a retry is not waited for; it becomes an engine error.
    if (pin.Retry()) RequireTreeDone(TTreeStatus::tsRetry, context_);
    const std::span<const uint8_t> stored = static_cast<const TRecord&>(*pin).Bytes();
    std::copy(stored.begin(), stored.end(), record.begin());
  }

  // False when a handler stopped the rebuild at this record.
  bool Rebuild(uint32_t number, std::span<const uint8_t> record) {
    const TChangeIndex* duplicate_in = nullptr;
    try {
      // Every chosen unique index is checked for a duplicate before any key goes in, so a refused
      // record leaves no keys in the chosen trees.
      duplicate_in = DuplicateIndex(record);
      if (duplicate_in == nullptr) {
        InsertKeys(number, record);
        ++result_.live_records;
        return true;
      }
    } catch (const EVELTRAEngineError& error) {
      // A record whose keys fail still counts as live.
      ++result_.live_records;
      // Without an on_failure handler the error leaves the rebuild. With one, the handler's answer
      // decides whether the walk goes on (true) or stops.
      if (!request_.on_failure) throw;
      return request_.on_failure(
          {.record_number = number, .record_id = RecordIdOf(record), .error = error});
    }
    try {
      // The duplicate is raised and caught here so that the handler receives an engine error
      // naming the index.
      EngineErrorContext context = context_;
      context.index = duplicate_in->name;
      RaiseEngineError(kErrDuplicateKey, context);
    } catch (const EVELTRAEngineError& error) {
      // Without an on_duplicate handler the duplicate-key error leaves the rebuild.
      if (!request_.on_duplicate) throw;
      const TRebuildDuplicate duplicate{
          .record_number = number, .record_id = RecordIdOf(record), .error = error};
      if (request_.on_duplicate(duplicate) == TDuplicateAnswer::daStop) return false;
    }
    // Any answer other than daStop deletes the record.
    DeleteRecord(number, record);
    ++result_.deleted_records;
    return true;
  }

  // The first chosen unique index that holds `record`'s key already; null when none does.
  const TChangeIndex* DuplicateIndex(std::span<const uint8_t> record) {
    for (TChangeIndex& index : indexes_.Indexes()) {
      // Only chosen unique indexes can refuse a record; the unchosen trees still hold their keys.
      if (!index.definition->unique || !Chosen(request_, index.slot)) continue;
      if (TreeHoldsKey(*index.tree, *index.keys, indexes_.KeyOf(index, record), context_)) {
        return &index;
      }
    }
    return nullptr;
  }

  void InsertKeys(uint32_t number, std::span<const uint8_t> record) {
    for (TChangeIndex& index : indexes_.Indexes()) {
      if (!Chosen(request_, index.slot)) continue;
      RequireTreeDone(index.tree->InsertKey(indexes_.KeyOf(index, record), number), context_);
    }
    if (request_.full_text) {
      indexes_.InsertFullText(record, number, indexes_.InsertedMemos(record));
    }
  }

  // Deletes a record none of whose keys the chosen indexes hold: its keys in the other indexes,
  // its full-text words (unless rebuilt), its BLOB chains and its slot.
  void DeleteRecord(uint32_t number, std::span<const uint8_t> record) {
    // Memo texts are gathered only when the full-text tree is not being rebuilt, because a rebuilt
    // tree never received this record's words.
    const TMemoTexts memos = request_.full_text ? TMemoTexts{} : indexes_.DeletedMemos(record);
    for (TChangeIndex& index : indexes_.Indexes()) {
      // The chosen trees never received this record's keys, so only the other trees lose them.
      if (Chosen(request_, index.slot)) continue;
      RequireTreeDone(index.tree->DeleteKey(indexes_.KeyOf(index, record)), context_);
    }
    if (!request_.full_text) indexes_.DeleteFullText(record, number, memos);
    // BLOB values are freed before the slot is deleted.
    cursor_.Blobs().FreeRecordValues(record);
    if (!data_.DeleteRecord(number)) RequireTreeDone(TTreeStatus::tsRetry, context_);
  }

  TDataCursor& cursor_;
  const TIndexRebuildRequest& request_;
  TDataFile& data_;
  EngineErrorContext context_;
  TChangeIndexes indexes_;
  TIndexRebuildResult result_;
};

}  // namespace

std::vector<TKeyFieldType> TableKeyFieldTypes(const TDataCursor& cursor) {
  std::vector<TKeyFieldType> types;
  for (const TFieldDefinition& field : cursor.table().files().Data().Definitions()) {
    // Each field gets one entry, in definition order; a code without a known type becomes
    // dtUnknown.
    types.push_back({.type = DataTypeOfCode(field.data_type).value_or(TDataType::dtUnknown),
                     .sub_type = static_cast<TDataSubType>(field.sub_type),
                     .stored_size = field.stored_size});
  }
  return types;
}

void FreeIndexPages(TIndexFile& file, uint8_t slot) {
  const uint32_t root = file.Root(slot);
  if (root == 0) return;
  // Level by level: the pages of one level, then their children.
  std::vector<bool> seen(file.NextPageNumber(), false);
  std::vector<uint32_t> level = {root};
  // The depth limit stops a walk through a tree deeper than kMaxTreeDepth.
  for (size_t depth = 0; !level.empty(); ++depth) {
    if (depth >= kMaxTreeDepth) file.RaiseForTable(kErrIndexPageCorrupt);
    std::vector<uint32_t> below;
    for (const uint32_t page : level) {
      if (page == 0 || page >= seen.size() || seen[page]) file.RaiseForTable(kErrIndexPageCorrupt);
      seen[page] = true;
      BufferPin pin = file.GetPage(page, slot);
      if (pin.Retry()) file.RaiseForTable(kErrTableReadLock);
      TPage& content = TIndexFile::PageOf(pin);
      if (IsInnerPage(content.Type())) {
        for (uint16_t entry = 1; entry <= content.Count(); ++entry) {
          below.push_back(content.Number(entry));
        }
      }
      // A page is freed only after its child numbers have been copied out.
      file.FreePage(content);
    }
    level = std::move(below);
  }
  // The root is cleared only after every page is freed; an error on the way leaves it set.
  file.SetRoot(slot, 0);
}

TIndexRebuildResult RebuildIndexes(TDataCursor& cursor, const TIndexRebuildRequest& request) {
  TDataTable& table = cursor.table();
  TIndexFile& file = table.files().Index();
  const EngineErrorContext context = table.locks().ErrorContext();
  // Emptying the file drops every slot's pages at once. Otherwise only the chosen slots, and the
  // full-text tree when asked, are freed, and the other trees keep their keys.
  if (request.empty_file) {
    EmptyIndexFile(request, file, context);
  } else {
    for (const uint8_t slot : request.slots) FreeIndexPages(file, slot);
    if (request.full_text) FreeIndexPages(file, kFullTextSlot);
  }
  const TIndexRebuildResult result = RecordWalk(cursor, request).Run();
  // Headers are flushed whether or not the walk stopped, since pages were freed and records may
  // have been deleted.
  table.FlushTable({.data_header = true, .blob_header = true, .index_header = true});
  return result;
}

}  // namespace veltra
