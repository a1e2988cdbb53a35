// Putting a rebuilt table in the place of the table it replaces (optimise, alter).
//
// A table on disk is three names (data, index and, with BLOB fields, BLOB file). The swap renames
// each new file over the old name: rename replaces a name at once, so a name always stands for a
// whole file, the old one or the new one, and no name is ever missing. The index and BLOB files go
// first and the data file last, while the caller holds the old table open exclusively (its data
// file's share lock): every open of a table begins with its data file, so no other process or
// session opens the table before the new data file stands under its name, and an open after that
// finds the new index and BLOB files already in place.
//
// Before the first rename each old file gets a second name, a keep name in the table's directory
// (a hard link, or a copy where the file system refuses links), so the old table stays whole on
// disk whatever happens. A failure before the data file's rename renames the kept files back over
// the table's names, removes the new files and raises: the table is as it was. Once the data file
// is renamed the table is the new one: a BLOB file the new table does not have is removed, and the
// keep names become the backup names (replacing earlier backups) or, with no backup, are removed.
//
// After a crash: before the first rename the old table stands under its names; after the data
// file's rename the new one. Between them (three renames in a row, no data written in between)
// the names may hold a mix, and the whole old table is under the keep names; a crash leaves the
// new files and keep names behind for the user to remove.
//
// A rebuilt table in another directory (the session's private directory) is first moved into the
// table's directory under a name reserved there (copied where it lies on another file system).
//
// Threads: one thread at a time (the caller's session).
#pragma once

#include <string>

#include "platform/file_result.h"

namespace veltra {

class TDataDirectory;
class TDataEngine;

// The file-system calls a swap makes, one call per step, so that a test can make any step fail.
// The engine uses SystemSwapFileSteps().
class TSwapFileSteps {
 public:
  virtual ~TSwapFileSteps() = default;
  // Gives the file `from` the second name `to` (which must not exist): a hard link, or where the
  // file system refuses links a copy written to the disk.
  virtual platform::FileStatus Link(const std::string& from, const std::string& to);
  // Renames `from` to `to` in one step, replacing a file of that name.
  virtual platform::FileStatus RenameOver(const std::string& from, const std::string& to);
  // As RenameOver; where `to` lies on another file system, a copy written to the disk and the
  // removal of `from`.
  virtual platform::FileStatus MoveAcross(const std::string& from, const std::string& to);
  virtual platform::FileStatus Remove(const std::string& name);
  // Writes the entries of `directory` (empty: the current directory) to the disk.
  virtual platform::FileStatus SyncDirectory(const std::string& directory);
};

TSwapFileSteps& SystemSwapFileSteps();

// One swap: the table `table_name` of `directory` is replaced by the table `new_table_name` of
// `new_directory` (a path ending in '/', or empty for the current directory). Names are without
// extension.
struct TTableSwap {
  std::string new_directory;
  std::string new_table_name;
  std::string table_name;
  bool no_backup = false;
};

// Replaces the table's files on disk as described at the top of the file. REQUIRES: the rebuilt
// table's files are closed and written to the disk; the caller holds the table open exclusively
// and closes it afterwards. On failure before the data file's rename the table is as it was, the
// new files are gone, and the error propagates; a failure after it (removing a stale BLOB file,
// the backups) propagates with the table already new.
void SwapTableFiles(TDataDirectory& directory, const TTableSwap& swap,
                    TSwapFileSteps& steps = SystemSwapFileSteps());

// The in-memory form: no other process sees the files and nothing survives a crash, so the table
// is deleted (or, unless no backup, renamed to its backup names) and the new files renamed into
// its place. REQUIRES: both tables closed.
void SwapMemoryTableFiles(TDataDirectory& directory, const TTableSwap& swap);

}  // namespace veltra
