// The index rebuild of an alter: only the indexes differ, so the records stay where they are and
// only the changed indexes are built again from them.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/data_engine.h"
#include "core/file_registry.h"
#include "storage/index/index_file.h"
#include "tables/cursor/data_cursor.h"
#include "tables/maintenance/alter_paths.h"
#include "tables/maintenance/index_rebuild.h"
#include "tables/maintenance/table_file_access.h"
#include "tables/sessions/data_directory.h"
#include "tables/table/data_table.h"

namespace veltra {
namespace {

inline constexpr std::string_view kRebuildStep = "Rebuilding indexes";

// The slots whose definitions changed, to be built again, and whether the full-text words are.
struct TIndexChanges {
  std::vector<uint8_t> slots;
  bool full_text = false;
};

// Changes the index definitions of the table `cursor` has open from `from` (those it has) to
// `to`, freeing the pages of every index whose definition changes first.
TIndexChanges ChangeDefinitions(TDataCursor& cursor, const TTableDefinition& from,
                                const TTableDefinition& to) {
  TIndexFile& file = cursor.table().files().Index();
  const std::vector<TKeyFieldType> types = cursor.table().files().KeyFieldTypes();
  const TIndexTableShape shape{.fields = types, .page_size = file.PageSize()};
  TIndexChanges changes;

  const TIndexDefinition to_primary = PrimaryIndexOf(to);
  if (PrimaryIndexOf(from) != to_primary) {
    FreeIndexPages(file, kPrimarySlot);
    file.Remove(kPrimarySlot);
    if (!IsDefaultPrimary(to_primary)) file.SetPrimary(to_primary, shape);
    changes.slots.push_back(kPrimarySlot);
  }

  const size_t common = std::min(from.secondaries.size(), to.secondaries.size());
  for (size_t i = 0; i < common; ++i) {
    if (from.secondaries[i] == to.secondaries[i]) continue;
    const auto slot = static_cast<uint8_t>(kFirstSecondarySlot + i);
    FreeIndexPages(file, slot);
    file.SetDefinition(slot, to.secondaries[i]);
    changes.slots.push_back(slot);
  }
  for (size_t i = from.secondaries.size(); i > to.secondaries.size(); --i) {
    const auto slot = static_cast<uint8_t>(kFirstSecondarySlot + i - 1);
    FreeIndexPages(file, slot);
    file.Remove(slot);
  }
  for (size_t i = from.secondaries.size(); i < to.secondaries.size(); ++i) {
    changes.slots.push_back(file.AddSecondary(to.secondaries[i], shape));
  }

  const bool text_changed = from.text_index != to.text_index;
  if (text_changed) {
    if (from.text_index) FreeIndexPages(file, kFullTextSlot);
    if (to.text_index) {
      file.SetDefinition(kFullTextSlot, *to.text_index);
    } else {
      file.Remove(kFullTextSlot);
    }
  }
  const bool parameters_changed =
      to.text_index && !(TextParametersOf(from) == TextParametersOf(to));
  if (parameters_changed) {
    StoreTextParameters(file, TextParametersOf(to), {.table = cursor.DisplayName()});
  }
  changes.full_text = to.text_index && (text_changed || parameters_changed);
  return changes;
}

void Rebuild(TDataCursor& cursor, const TIndexChanges& changes) {
  if (changes.slots.empty() && !changes.full_text) {
    cursor.table().FlushTable({.data_header = true, .index_header = true});
    return;
  }
  RebuildIndexes(cursor, {.slots = changes.slots, .full_text = changes.full_text});
}

// Puts the former definitions back after a rebuild that stopped or failed, and builds the indexes
// changed back from the records (which this path never deletes).
void RestoreIndexes(TDataCursor& cursor, const TTableDefinition& former) {
  Rebuild(cursor, ChangeDefinitions(cursor, ReadTableDefinition(cursor), former));
}

// A copy of the index file as it was before the alter, in the table's directory under a name of
// its own; it becomes the index file's backup, or goes.
class IndexFileCopy {
 public:
  IndexFileCopy(TDataCursor& cursor, TSwapFileSteps& steps) : steps_(steps) {
    TDataDirectory& directory = cursor.directory();
    if (directory.in_memory()) return;
    TDataTable& table = cursor.table();
    table.FlushTable(
        {.data_header = true, .os_flush = true, .blob_header = true, .index_header = true});
    const std::string reserved = directory.UniqueTableName();
    reservation_ = directory.path() + reserved;
    copy_ = ComposeTableFileNames(directory.engine(), directory.path(), reserved,
                                  TTableFileKind::fkBackup)
                .index;
    backup_ = table.files().Names(TTableFileKind::fkBackup).index;
    registry_ = &directory.engine().FileRegistry();
    try {
      Check(steps_.Copy(table.files().Names(TTableFileKind::fkTable).index, copy_), copy_);
    } catch (...) {
      RemoveQuietly();
      throw;
    }
  }
  ~IndexFileCopy() { RemoveQuietly(); }
  IndexFileCopy(const IndexFileCopy&) = delete;
  IndexFileCopy& operator=(const IndexFileCopy&) = delete;

  // The copy becomes the index backup, or with `no_backup` goes.
  void Settle(bool no_backup) {
    if (copy_.empty()) return;
    if (no_backup) {
      Check(steps_.Remove(copy_), copy_);
    } else {
      Check(steps_.RenameOver(copy_, backup_), backup_);
    }
    copy_.clear();
    RemoveQuietly();
  }

 private:
  static void Check(const platform::FileStatus& status, const std::string& name) {
    if (!status.ok()) RaiseEngineError(status.failure(), {.table = name});
  }
  void RemoveQuietly() noexcept {
    for (std::string* name : {&copy_, &reservation_}) {
      if (!name->empty() && registry_->Exists(*name, false)) (void)steps_.Remove(*name);
      name->clear();
    }
  }

  TSwapFileSteps& steps_;
  TFileRegistry* registry_ = nullptr;
  std::string reservation_;
  std::string copy_;
  std::string backup_;
};

}  // namespace

void RunIndexRebuild(TDataCursor& cursor, const TTableDefinition& current,
                     const TTableDefinition& wanted, bool no_backup,
                     const TMaintenanceCallbacks& callbacks, TSwapFileSteps& steps) {
  IndexFileCopy copy(cursor, steps);
  TDataLossQuestions questions(callbacks);
  TStepProgress progress(callbacks, kRebuildStep, cursor);
  progress.ReportNow(0);
  TIndexRebuildRequest request{.progress = &progress};
  if (questions.DecidesRecords()) {
    request.on_failure = [&](const TRebuildFailure& failure) {
      return questions.LeaveOutRecord(failure.error);
    };
  }
  try {
    const TIndexChanges changes = ChangeDefinitions(cursor, current, wanted);
    request.slots = changes.slots;
    request.full_text = changes.full_text;
    if (!RebuildIndexes(cursor, request).stopped) {
      progress.Finish();
      StoreTableOptions(cursor, wanted);
      copy.Settle(no_backup || cursor.directory().in_memory());
      return;
    }
  } catch (...) {
    try {
      RestoreIndexes(cursor, current);
    } catch (...) {
      // The rebuild's failure is the one reported.
    }
    throw;
  }
  RestoreIndexes(cursor, current);
}

}  // namespace veltra
