/*
 * Puts one file's content under another name on POSIX: hard links, renames, byte copies flushed
 * with fsync, unlinks and directory flushes. Every function reports through FileStatus, with errno
 * turned into an OsFailure by LastError, and CopyWholeFile serves the link fallback, the
 * cross-device move and the replacing copy alike. Descriptors sit in a scope guard, so each early
 * return closes them.
 */
#include "platform/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace veltra::platform {
namespace {

// An errno of 0 becomes EIO, because a FileStatus failure with neither a code nor an error number
// aborts.
FileStatus LastError() { return OsFailure(errno != 0 ? errno : EIO); }

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Copies are deleted so each descriptor is closed exactly once.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Writes `fd`'s data to the disk.
FileStatus Sync(int fd) {
  if (::fsync(fd) != 0) return LastError();
  return FileStatus::Ok();
}

// Copies the whole file `from` into a file `to` (created; with `replace` an existing one is cut
// to nothing first) and writes the copy to the disk. A failed copy is removed again.
FileStatus CopyWholeFile(const std::string& from, const std::string& to, bool replace) {
  Descriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (source.get() < 0) return LastError();
  // Without `replace`, O_EXCL makes the open fail when `to` already exists.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL);
  Descriptor target(::open(to.c_str(), flags, 0644));
  if (target.get() < 0) return LastError();
  std::vector<char> buffer(1 << 16);
  // The error is taken before unlink, which could overwrite errno.
  const auto fail = [&to]() {
    const FileStatus failure = LastError();
    ::unlink(to.c_str());
    return failure;
  };
  for (;;) {
    const ssize_t got = ::read(source.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail();
    if (got == 0) break;
    // A short write continues from `done` until all `got` bytes are out; a write of 0 counts as a
    // failure so the loop cannot spin.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(target.get(), buffer.data() + done, got - done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return fail();
      done += put;
    }
  }
  if (FileStatus synced = Sync(target.get()); !synced.ok()) {
    ::unlink(to.c_str());
    return synced;
  }
  return FileStatus::Ok();
}

}  // namespace

FileStatus LinkOrCopyFile(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) == 0) return FileStatus::Ok();
  const int error = errno;
  // Only errors of a file system that will not link fall back to a copy (EXDEV: another file
  // system); EEXIST and the like are returned as they are.
  if (error != EPERM && error != EOPNOTSUPP && error != EMLINK && error != EXDEV) {
    return OsFailure(error);
  }
  return CopyWholeFile(from, to, false);
}

FileStatus ReplaceFile(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return LastError();
  return FileStatus::Ok();
}

FileStatus MoveFileAcross(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return FileStatus::Ok();
  // `from` is removed only once the copy is on the disk, so a failed copy leaves it in place.
  if (errno != EXDEV) return LastError();
  if (FileStatus copied = CopyWholeFile(from, to, true); !copied.ok()) return copied;
  return RemoveName(from);
}

FileStatus CopyFileReplacing(const std::string& from, const std::string& to) {
  return CopyWholeFile(from, to, true);
}

FileStatus RemoveName(const std::string& name) {
  if (::unlink(name.c_str()) != 0) return LastError();
  return FileStatus::Ok();
}

FileStatus SyncDirectory(const std::string& directory) {
  Descriptor fd(
      ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return LastError();
  return Sync(fd.get());
}

}  // namespace veltra::platform
