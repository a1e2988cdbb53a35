// Whole-file steps for putting one file in the place of another while the old one may still be
// open (a table's files replaced by a rebuilt table's): a second name for a file, a rename that
// replaces the target in one step, a move across file systems, a copy written to the disk, the
// removal of a name, and writing a directory's entries to the disk. Unlike DeleteFile and
// RenameFile (file.h) none of them refuses a file that is open: the caller holds the files it
// replaces.
//
// Every function may be called from any thread.
#pragma once

#include <string>

#include "platform/file_result.h"

namespace veltra::platform {

// Gives the file `from` the second name `to` (which must not exist): a hard link, or where the
// file system refuses links a copy written to the disk.
FileStatus LinkOrCopyFile(const std::string& from, const std::string& to);
// Renames `from` to `to` in one step, replacing a file of that name.
FileStatus ReplaceFile(const std::string& from, const std::string& to);
// As ReplaceFile; where `to` lies on another file system, a copy written to the disk and the
// removal of `from`.
FileStatus MoveFileAcross(const std::string& from, const std::string& to);
// Writes a copy of `from` as `to` (replacing a file of that name) to the disk. A failed copy is
// removed again.
FileStatus CopyFileReplacing(const std::string& from, const std::string& to);
// Removes the name `name`.
FileStatus RemoveName(const std::string& name);
// Writes the entries of `directory` (empty: the current directory) to the disk.
FileStatus SyncDirectory(const std::string& directory);

}  // namespace veltra::platform
