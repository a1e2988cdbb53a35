#include "tables/maintenance/table_swap.h"

#include <optional>
#include <vector>

#include "core/data_engine.h"
#include "core/engine_error.h"
#include "core/file_registry.h"
#include "platform/file_replacement.h"
#include "tables/sessions/data_directory.h"
#include "tables/table/table_file_set.h"

namespace veltra {
namespace {

using platform::FileStatus;

// The file names of one table, as a list: data, index, and the BLOB file when `with_blob`.
std::vector<std::string> FilesOf(const TTableFileNames& names, bool with_blob) {
  std::vector<std::string> files = {names.data, names.index};
  if (with_blob) files.push_back(names.blob);
  return files;
}

// One swap's state: which steps were taken, so that a failure undoes exactly those.
class SwapRun {
 public:
  SwapRun(TDataDirectory& directory, const TTableSwap& swap, TSwapFileSteps& steps)
      : directory_(directory), engine_(directory.engine()), swap_(swap), steps_(steps) {
    table_ = Names(directory.path(), swap.table_name, TTableFileKind::fkTable);
    incoming_ = Names(swap.new_directory, swap.new_table_name, TTableFileKind::fkTable);
    old_blob_ = Exists(table_.blob);
    new_blob_ = Exists(incoming_.blob);
    new_files_ = FilesOf(incoming_, new_blob_);
  }

  void Run() {
    try {
      StageIncoming();
      KeepOldFiles();
      ReplaceNames();
    } catch (...) {
      Undo();
      throw;
    }
    // The table is the new one from here on.
    Check(steps_.SyncDirectory(directory_.path()), table_.data);
    if (old_blob_ && !new_blob_) Check(steps_.Remove(table_.blob), table_.blob);
    SettleKeptFiles();
    RemoveReservations();
  }

 private:
  TTableFileNames Names(const std::string& path, const std::string& name,
                        TTableFileKind kind) const {
    return ComposeTableFileNames(engine_, path, name, kind);
  }
  bool Exists(const std::string& name) const { return engine_.FileRegistry().Exists(name, false); }
  void Check(const FileStatus& status, const std::string& name) const {
    if (!status.ok()) RaiseEngineError(status.failure(), {.table = name});
  }

  // A name reserved in the table's directory: the reservation file is removed at the end.
  std::string Reserve() {
    const std::string name = directory_.UniqueTableName();
    reservations_.push_back(directory_.path() + name);
    return name;
  }

  // A rebuilt table of another directory is moved into the table's directory first.
  void StageIncoming() {
    if (swap_.new_directory == directory_.path()) return;
    const TTableFileNames staged = Names(directory_.path(), Reserve(), TTableFileKind::fkTable);
    const std::vector<std::string> to = FilesOf(staged, new_blob_);
    for (size_t i = 0; i < to.size(); ++i) {
      Check(steps_.MoveAcross(new_files_[i], to[i]), swap_.table_name);
      new_files_[i] = to[i];
    }
    incoming_ = staged;
  }

  void KeepOldFiles() {
    keep_ = Names(directory_.path(), Reserve(), TTableFileKind::fkBackup);
    const std::vector<std::string> from = FilesOf(table_, old_blob_);
    const std::vector<std::string> to = FilesOf(keep_, old_blob_);
    for (size_t i = 0; i < from.size(); ++i) {
      Check(steps_.Link(from[i], to[i]), swap_.table_name);
      kept_.push_back(to[i]);
    }
    Check(steps_.SyncDirectory(directory_.path()), table_.data);
  }

  // Index and BLOB first, the data file last: see the top of the header.
  void ReplaceNames() {
    std::vector<std::pair<const std::string*, const std::string*>> moves = {
        {&incoming_.index, &table_.index}};
    if (new_blob_) moves.emplace_back(&incoming_.blob, &table_.blob);
    moves.emplace_back(&incoming_.data, &table_.data);
    for (const auto& [from, to] : moves) {
      Check(steps_.RenameOver(*from, *to), swap_.table_name);
      replaced_.push_back(to);
    }
  }

  // Puts the old files back under the table's names and removes what the swap made. Quiet: the
  // failure that led here is the one reported. The kept names stay when putting back fails.
  void Undo() noexcept {
    bool restored = true;
    for (auto it = replaced_.rbegin(); it != replaced_.rend(); ++it) {
      const std::string& name = **it;
      const bool had_old = name != table_.blob || old_blob_;
      const FileStatus back =
          had_old ? steps_.RenameOver(KeptNameOf(name), name) : steps_.Remove(name);
      restored = restored && back.ok();
    }
    if (!restored) return;
    for (const std::string& kept : kept_) {
      if (Exists(kept)) (void)steps_.Remove(kept);
    }
    for (const std::string& name : new_files_) {
      if (Exists(name)) (void)steps_.Remove(name);
    }
    RemoveReservationsQuietly();
  }

  const std::string& KeptNameOf(const std::string& name) const {
    if (name == table_.data) return keep_.data;
    if (name == table_.index) return keep_.index;
    return keep_.blob;
  }

  void SettleKeptFiles() {
    if (swap_.no_backup) {
      for (const std::string& kept : kept_) Check(steps_.Remove(kept), kept);
      return;
    }
    const TTableFileNames backup =
        Names(directory_.path(), swap_.table_name, TTableFileKind::fkBackup);
    const std::vector<std::string> to = FilesOf(backup, old_blob_);
    for (size_t i = 0; i < kept_.size(); ++i) Check(steps_.RenameOver(kept_[i], to[i]), to[i]);
    // An earlier backup's BLOB file does not belong to a backup of a table without one.
    if (!old_blob_ && Exists(backup.blob)) Check(steps_.Remove(backup.blob), backup.blob);
  }

  void RemoveReservations() {
    for (const std::string& name : reservations_) {
      if (Exists(name)) Check(steps_.Remove(name), name);
    }
  }
  void RemoveReservationsQuietly() noexcept {
    for (const std::string& name : reservations_) {
      if (Exists(name)) (void)steps_.Remove(name);
    }
  }

  TDataDirectory& directory_;
  TDataEngine& engine_;
  const TTableSwap& swap_;
  TSwapFileSteps& steps_;
  TTableFileNames table_;
  TTableFileNames incoming_;
  TTableFileNames keep_;
  bool old_blob_ = false;
  bool new_blob_ = false;
  std::vector<std::string> new_files_;  // where the rebuilt table's files are now
  std::vector<std::string> reservations_;
  std::vector<std::string> kept_;
  std::vector<const std::string*> replaced_;
};

}  // namespace

FileStatus TSwapFileSteps::Link(const std::string& from, const std::string& to) {
  return platform::LinkOrCopyFile(from, to);
}

FileStatus TSwapFileSteps::RenameOver(const std::string& from, const std::string& to) {
  return platform::ReplaceFile(from, to);
}

FileStatus TSwapFileSteps::MoveAcross(const std::string& from, const std::string& to) {
  return platform::MoveFileAcross(from, to);
}

FileStatus TSwapFileSteps::Remove(const std::string& name) { return platform::RemoveName(name); }

FileStatus TSwapFileSteps::Copy(const std::string& from, const std::string& to) {
  return platform::CopyFileReplacing(from, to);
}

FileStatus TSwapFileSteps::SyncDirectory(const std::string& directory) {
  return platform::SyncDirectory(directory);
}

TSwapFileSteps& SystemSwapFileSteps() {
  static TSwapFileSteps steps;
  return steps;
}

void SwapTableFiles(TDataDirectory& directory, const TTableSwap& swap, TSwapFileSteps& steps) {
  SwapRun(directory, swap, steps).Run();
}

void SwapMemoryTableFiles(TDataDirectory& directory, const TTableSwap& swap) {
  TDataEngine& engine = directory.engine();
  const std::string display_name = swap.table_name;
  TTableFileSet old_files(engine, directory.path(), true, swap.table_name, display_name);
  if (swap.no_backup) {
    old_files.DeleteFiles();
  } else {
    old_files.RenameFiles(directory.path(), swap.table_name, true);
  }
  TTableFileSet new_files(engine, swap.new_directory, true, swap.new_table_name, display_name);
  new_files.RenameFiles(directory.path(), swap.table_name, false);
}

}  // namespace veltra
