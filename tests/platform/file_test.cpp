// Files: positional transfer, share modes within and between processes, creation that never
// truncates a live file, delete and rename of open files, and the read-only attribute.
#include "platform/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/file_holder_child.h"
#include "support/temp_dir.h"

namespace veltra::platform {
namespace {

using testing::FileHolderChild;
using testing::TempDir;

// Fields are {read_only, exclusive}, as Describe reads them. The four constants cover every
// combination, and kAllModes lists them for the pairwise share tests.
constexpr OpenMode kSharedReadWrite{false, false};
constexpr OpenMode kSharedReadOnly{true, false};
constexpr OpenMode kExclusiveReadWrite{false, true};
constexpr OpenMode kExclusiveReadOnly{true, true};
constexpr OpenMode kAllModes[] = {kSharedReadWrite, kSharedReadOnly, kExclusiveReadWrite,
                                  kExclusiveReadOnly};
// User id the child switches to before its exclusive open of the unwritable file, so the open is
// made by a user who may not write it.
constexpr uid_t kNobody = 65534;
constexpr char kContent[] = "the data file's first bytes";
// sizeof counts the terminating NUL, so subtract one: only the 27 text bytes are written, and
// ReadAll's result compares equal to kContent.
constexpr size_t kContentSize = sizeof kContent - 1;

// Label for SCOPED_TRACE, so a failing pair names both modes, for example "exclusive read-only
// then shared read-write".
std::string Describe(OpenMode mode) {
  return std::string(mode.exclusive ? "exclusive " : "shared ") +
         (mode.read_only ? "read-only" : "read-write");
}

// A file holding kContent, closed again.
std::string MakeFile(const TempDir& dir, const std::string& name = "table.dat") {
  std::string path = dir.File(name);
  // EXPECT rather than ASSERT, because ASSERT's early return only works in functions returning
  // void. A failure is recorded and the path is still returned.
  FileResult<File> file = File::CreateNew(path);
  EXPECT_TRUE(file.ok()) << "errno " << file.os_error();
  EXPECT_TRUE(file->WriteAt(0, kContent, kContentSize).ok());
  return path;
}

// Opens shared read-only, so it is admitted beside any other shared open. A failed open comes back
// as "<errno N>", so an EXPECT_EQ against kContent shows the error code.
std::string ReadAll(const std::string& path) {
  FileResult<File> file = File::Open(path, kSharedReadOnly);
  if (!file.ok()) return "<errno " + std::to_string(file.os_error()) + ">";
  std::string bytes(4096, '\0');
  FileResult<size_t> got = file->ReadAt(0, bytes.data(), bytes.size());
  // At most 4096 bytes are read; the string is cut to the count read, or to empty when the read
  // fails.
  bytes.resize(got.ok() ? *got : 0);
  return bytes;
}

// The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file type
// bits, so a regular file created 0600 compares equal to 0600.
mode_t PermissionsOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

TEST(File, WrittenBytesReadBackAndAShortReadStopsAtTheEnd) {
  TempDir dir;
  FileResult<File> file = File::CreateNew(dir.File("a.dat"));
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE(file->WriteAt(0, kContent, kContentSize).ok());
  // 27 bytes are written at offset 0 and one at 1048576, so the size becomes 1048577.
  ASSERT_TRUE(file->WriteAt(1 << 20, "z", 1).ok());  // far out: the gap reads as zeros
  EXPECT_EQ(*file->Size(), (1u << 20) + 1);
  ASSERT_TRUE(file->Flush().ok());

  char buffer[64] = {};
  EXPECT_EQ(*file->ReadAt(4, buffer, 4), 4u);
  EXPECT_EQ(std::string(buffer, 4), "data");
  // A 64-byte read at 1048574 returns only the three bytes before the end: two zeros from the gap,
  // then 'z'.
  EXPECT_EQ(*file->ReadAt((1 << 20) - 2, buffer, sizeof buffer), 3u);  // up to the end only
  EXPECT_EQ(std::string(buffer, 3), std::string("\0\0z", 3));
  // Reading wholly past the end is not an error; it returns zero bytes.
  EXPECT_EQ(*file->ReadAt(1 << 21, buffer, sizeof buffer), 0u);
  // Offset 0x7FFFFFFFFFFFFFF0 plus the 64-byte buffer passes the largest signed 64-bit value; the
  // read must fail with EINVAL.
  EXPECT_EQ(file->ReadAt(0x7FFFFFFFFFFFFFF0ull, buffer, sizeof buffer).os_error(), EINVAL);

  // Truncation to 3 bytes: afterwards a 64-byte read from the start returns 3.
  ASSERT_TRUE(file->SetEndOfFile(3).ok());
  EXPECT_EQ(*file->Size(), 3u);
  EXPECT_EQ(*file->ReadAt(0, buffer, sizeof buffer), 3u);
}

TEST(File, ShareModesWithinOneProcessAdmitASecondOpenOnlyWhenNeitherIsExclusive) {
  TempDir dir;
  std::string path = MakeFile(dir);
  for (OpenMode first : kAllModes) {
    for (OpenMode second : kAllModes) {
      SCOPED_TRACE(Describe(first) + " then " + Describe(second));
      // held and asked close at the end of each pass, so each of the 16 ordered pairs starts with
      // the file unopened. A refused open returns EBUSY at once rather than waiting.
      FileResult<File> held = File::Open(path, first);
      ASSERT_TRUE(held.ok());
      FileResult<File> asked = File::Open(path, second);
      bool admitted = !first.exclusive && !second.exclusive;
      EXPECT_EQ(asked.ok(), admitted);
      if (!admitted) {
        EXPECT_EQ(asked.os_error(), EBUSY);
      }
    }
  }
}

TEST(File, ShareModesBetweenProcessesAdmitASecondOpenOnlyWhenNeitherIsExclusive) {
  TempDir dir;
  std::string path = MakeFile(dir);
  // One helper process serves every pair. Each pair is tried twice: the child holding and this
  // process asking, then the reverse.
  FileHolderChild child(path);
  for (OpenMode first : kAllModes) {
    for (OpenMode second : kAllModes) {
      SCOPED_TRACE(Describe(first) + " then " + Describe(second));
      bool admitted = !first.exclusive && !second.exclusive;
      // The child opens first ...
      ASSERT_EQ(child.Open(first), 0);
      {
        FileResult<File> asked = File::Open(path, second);
        EXPECT_EQ(asked.ok(), admitted);
        if (!admitted) {
          EXPECT_EQ(asked.os_error(), EBUSY);
        }
      }
      ASSERT_EQ(child.Close(), 0);
      // ... and then this process does.
      FileResult<File> held = File::Open(path, first);
      ASSERT_TRUE(held.ok());
      int answer = child.Open(second);
      EXPECT_EQ(answer, admitted ? 0 : EBUSY);
      // A refused open in the child leaves nothing to close; closing only after success keeps the
      // child's state matched to the next pair.
      if (answer == 0) {
        ASSERT_EQ(child.Close(), 0);
      }
    }
  }
}

TEST(File, AnExclusiveOpenOfAKilledProcessIsGone) {
  TempDir dir;
  std::string path = MakeFile(dir);
  FileHolderChild child(path);
  ASSERT_EQ(child.Open(kExclusiveReadWrite), 0);
  // While the child holds the file exclusively, even a shared read-only open is refused.
  ASSERT_EQ(File::Open(path, kSharedReadOnly).os_error(), EBUSY);
  // The child is killed without closing. The exclusive open that follows shows the hold does not
  // outlive the process.
  child.Kill();
  EXPECT_TRUE(File::Open(path, kExclusiveReadWrite).ok());
}

// A process that may not write the file can only take a read lock on the share byte. Its
// exclusive open must still keep out other exclusive opens, deletion and replacement.
TEST(File, AnExclusiveOpenOfAnUnwritableFileStillKeepsWritersOut) {
  TempDir dir;
  std::string path = MakeFile(dir);
  // 0755 lets the child, running as another user, search the temporary directory and reach the
  // file.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_TRUE(SetReadOnly(path, true).ok());
  FileHolderChild child(path);
  ASSERT_EQ(child.BecomeUser(kNobody), 0);
  ASSERT_EQ(child.Open(kExclusiveReadOnly), 0);
  // Confirms the child really took the read-lock path this test is about, rather than a write
  // lock.
  ASSERT_EQ(child.TakesReadLocks(), 1);
  EXPECT_EQ(File::Open(path, kExclusiveReadWrite).os_error(), EBUSY);
  EXPECT_EQ(File::Open(path, kExclusiveReadOnly).os_error(), EBUSY);
  EXPECT_EQ(DeleteFile(path).os_error(), EBUSY);
  // The attribute is cleared first, so the refusal of CreateOrReplace comes from the child's hold
  // and not from the EACCES a read-only file gives.
  ASSERT_TRUE(SetReadOnly(path, false).ok());
  EXPECT_EQ(File::CreateOrReplace(path).os_error(), EBUSY);
  child.Kill();
  // After the kill the content is intact, so none of the refused calls changed the file.
  EXPECT_EQ(ReadAll(path), kContent);
}

TEST(File, CreateNewRefusesAnExistingNameAndLeavesItsContent) {
  TempDir dir;
  std::string path = MakeFile(dir);
  EXPECT_EQ(File::CreateNew(path).os_error(), EEXIST);
  EXPECT_EQ(ReadAll(path), kContent);
}

TEST(File, ANewFileIsExclusiveUntilClosed) {
  TempDir dir;
  std::string path = dir.File("new.dat");
  FileHolderChild child(path);
  // CreateNew hands back an exclusive file. Opens from this process and from the child are both
  // refused until Close.
  FileResult<File> created = File::CreateNew(path);
  ASSERT_TRUE(created.ok());
  EXPECT_TRUE(created->exclusive());
  EXPECT_EQ(File::Open(path, kSharedReadOnly).os_error(), EBUSY);
  EXPECT_EQ(child.Open(kSharedReadOnly), EBUSY);
  ASSERT_TRUE(created->Close().ok());
  EXPECT_EQ(child.Open(kSharedReadOnly), 0);
}

// Whoever holds the file open, replacing it must fail before a byte is lost.
TEST(File, CreateOrReplaceNeverTruncatesAFileThatIsOpen) {
  TempDir dir;
  std::string path = MakeFile(dir);
  FileHolderChild child(path);
  for (OpenMode mode : {kSharedReadOnly, kExclusiveReadOnly}) {
    SCOPED_TRACE(Describe(mode));
    {
      FileResult<File> holder = File::Open(path, mode);
      ASSERT_TRUE(holder.ok());
      EXPECT_EQ(File::CreateOrReplace(path).os_error(), EBUSY);
    }
    EXPECT_EQ(ReadAll(path), kContent);
    // The same refusal must come when the holder is another process.
    ASSERT_EQ(child.Open(mode), 0);
    EXPECT_EQ(File::CreateOrReplace(path).os_error(), EBUSY);
    ASSERT_EQ(child.Close(), 0);
    EXPECT_EQ(ReadAll(path), kContent);
  }
}

TEST(File, CreateOrReplaceEmptiesAFileNobodyHasOpenOrMakesANewOne) {
  TempDir dir;
  std::string path = MakeFile(dir);
  FileResult<File> replaced = File::CreateOrReplace(path);
  ASSERT_TRUE(replaced.ok());
  // Replacing a file nobody holds gives an exclusive handle with size 0. A name that does not
  // exist yet is created instead.
  EXPECT_TRUE(replaced->exclusive());
  EXPECT_EQ(*replaced->Size(), 0u);
  EXPECT_TRUE(File::CreateOrReplace(dir.File("fresh.dat")).ok());
  EXPECT_TRUE(File::Open(dir.File("fresh.dat"), kSharedReadOnly).ok());
}

TEST(File, CreateOrReplaceRefusesAReadOnlyFileEvenForRoot) {
  TempDir dir;
  std::string path = MakeFile(dir);
  ASSERT_TRUE(SetReadOnly(path, true).ok());
  EXPECT_EQ(File::CreateOrReplace(path).os_error(), EACCES);
  EXPECT_EQ(ReadAll(path), kContent);
}

TEST(File, TemporaryFilesAreTheOwnersAlone) {
  TempDir dir;
  // The two flags are the ones checked below, temporary and hidden. The file is created 0600,
  // readable and writable by its owner only.
  FileResult<File> file = File::CreateNew(dir.File("t.tmp"), CreateAttributes{true, true});
  ASSERT_TRUE(file.ok());
  EXPECT_TRUE(file->temporary());
  EXPECT_TRUE(file->hidden());
  EXPECT_EQ(PermissionsOf(dir.File("t.tmp")), 0600u);
}

TEST(File, CreateAndOpenReportTheSystemsErrors) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.File("sub").c_str(), 0755), 0);
  EXPECT_EQ(File::Open(dir.File("missing.dat"), kSharedReadWrite).os_error(), ENOENT);
  EXPECT_EQ(File::Open(dir.File("sub"), kSharedReadOnly).os_error(), EISDIR);
  EXPECT_EQ(File::CreateNew(dir.File("no/such/dir.dat")).os_error(), ENOENT);
  // A directory's name counts as taken for CreateNew (EEXIST), while CreateOrReplace reports
  // EISDIR.
  EXPECT_EQ(File::CreateNew(dir.File("sub")).os_error(), EEXIST);
  EXPECT_EQ(File::CreateOrReplace(dir.File("sub")).os_error(), EISDIR);
}

enum class PathOperation { poDelete, poRename };

// Lets one loop run both operations. The target is ignored for a delete.
FileStatus Apply(PathOperation operation, const std::string& path, const std::string& target) {
  return operation == PathOperation::poDelete ? DeleteFile(path) : RenameFile(path, target);
}

TEST(File, DeleteAndRenameAreRefusedWhileTheFileIsOpenAnywhere) {
  TempDir dir;
  std::string path = MakeFile(dir);
  std::string target = dir.File("renamed.dat");
  FileHolderChild child(path);
  for (PathOperation operation : {PathOperation::poDelete, PathOperation::poRename}) {
    for (OpenMode mode : {kExclusiveReadWrite, kSharedReadOnly}) {
      SCOPED_TRACE(Describe(mode) + (operation == PathOperation::poDelete ? " delete" : " rename"));
      {
        FileResult<File> holder = File::Open(path, mode);
        ASSERT_TRUE(holder.ok());
        EXPECT_EQ(Apply(operation, path, target).os_error(), EBUSY);
      }
      ASSERT_EQ(child.Open(mode), 0);
      EXPECT_EQ(Apply(operation, path, target).os_error(), EBUSY);
      ASSERT_EQ(child.Close(), 0);
      EXPECT_EQ(ReadAll(path), kContent);
      // The target must not exist either, so a refused rename moved nothing.
      EXPECT_EQ(::access(target.c_str(), F_OK), -1);
    }
    // With every holder closed the operation succeeds and the old name is gone.
    ASSERT_TRUE(Apply(operation, path, target).ok());
    EXPECT_EQ(::access(path.c_str(), F_OK), -1);
    if (operation == PathOperation::poRename) {
      EXPECT_EQ(ReadAll(target), kContent);
    } else {
      // Delete runs first. Remaking the file gives the rename pass a file to move.
      MakeFile(dir);
    }
  }
}

TEST(File, RenameNeverReplacesAnExistingFile) {
  TempDir dir;
  std::string from = MakeFile(dir, "from.dat");
  std::string to = dir.File("to.dat");
  {
    FileResult<File> other = File::CreateNew(to);
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE(other->WriteAt(0, "other", 5).ok());
  }
  EXPECT_EQ(RenameFile(from, to).os_error(), EEXIST);
  // Renaming a file onto its own name counts as the target existing, so it also fails with EEXIST.
  EXPECT_EQ(RenameFile(from, from).os_error(), EEXIST);
  EXPECT_EQ(ReadAll(from), kContent);
  EXPECT_EQ(ReadAll(to), "other");
  EXPECT_EQ(RenameFile(dir.File("missing.dat"), dir.File("x.dat")).os_error(), ENOENT);
  EXPECT_EQ(DeleteFile(dir.File("missing.dat")).os_error(), ENOENT);
}

// Runs as root in CI: the attribute is read from the mode bits, never from what access allows.
TEST(File, TheReadOnlyAttributeForcesReadOnlyOpensEvenForRoot) {
  TempDir dir;
  std::string path = MakeFile(dir);
  ASSERT_FALSE(*IsReadOnly(path));
  ASSERT_TRUE(SetReadOnly(path, true).ok());
  EXPECT_TRUE(*IsReadOnly(path));
  // The 0222 mask checks that all three write bits (owner, group, others) are cleared.
  EXPECT_EQ(PermissionsOf(path) & 0222, 0u);
  {
    // A read-write request on a read-only file is admitted but downgraded. forced_read_only marks
    // the downgrade, and writes and truncation fail with EBADF.
    FileResult<File> file = File::Open(path, kSharedReadWrite);
    ASSERT_TRUE(file.ok());
    EXPECT_TRUE(file->read_only());
    EXPECT_TRUE(file->forced_read_only());
    EXPECT_EQ(file->WriteAt(0, "x", 1).os_error(), EBADF);
    EXPECT_EQ(file->SetEndOfFile(0).os_error(), EBADF);
  }
  EXPECT_EQ(ReadAll(path), kContent);

  // Clearing the attribute gives back a plain read-write open that accepts writes.
  ASSERT_TRUE(SetReadOnly(path, false).ok());
  EXPECT_FALSE(*IsReadOnly(path));
  FileResult<File> file = File::Open(path, kSharedReadWrite);
  ASSERT_TRUE(file.ok());
  EXPECT_FALSE(file->read_only());
  EXPECT_FALSE(file->forced_read_only());
  EXPECT_TRUE(file->WriteAt(0, "T", 1).ok());
}

TEST(File, AReadOnlyOpenOfAWritableFileIsNotForcedAndRefusesWrites) {
  TempDir dir;
  std::string path = MakeFile(dir);
  FileResult<File> file = File::Open(path, kSharedReadOnly);
  ASSERT_TRUE(file.ok());
  EXPECT_TRUE(file->read_only());
  // Read-only because it was asked for, so not forced; writes are still refused with EBADF.
  EXPECT_FALSE(file->forced_read_only());
  EXPECT_EQ(file->WriteAt(0, "x", 1).os_error(), EBADF);
  EXPECT_EQ(ReadAll(path), kContent);
}

}  // namespace
}  // namespace veltra::platform
