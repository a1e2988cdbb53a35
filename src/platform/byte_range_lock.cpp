/*
 * Wraps the open-file-description lock calls of fcntl and keeps the process-wide registry of
 * per-file states. RangeOf builds the struct flock that OfdLock, OfdUnlock and OfdConflicts pass
 * to F_OFD_SETLK or F_OFD_GETLK, and each of them retries on EINTR. AcquireOpenFileState and
 * FindOpenFileState both reach one function-local registry, keyed by device and inode and guarded
 * by its mutex.
 */
#include "platform/byte_range_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>

namespace veltra::platform {
namespace {

struct flock RangeOf(uint64_t offset, uint64_t length, short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(offset);
  range.l_len = static_cast<off_t>(length);
  range.l_pid = 0;  // required by the open-file-description commands
  return range;
}

short SystemType(OfdLockType type) { return type == OfdLockType::olWrite ? F_WRLCK : F_RDLCK; }

// The registry of per-file states. It holds weak references only, so a state lives exactly as
// long as the File objects that use it; expired entries are swept when the map has doubled.
class OpenFileRegistry {
 public:
  std::shared_ptr<OpenFileState> Acquire(FileId id) {
    std::lock_guard<std::mutex> guard(mutex_);
    // operator[] inserts an empty weak slot for an unseen id, so a new id and an expired state
    // both lock to null here and get a fresh state.
    std::weak_ptr<OpenFileState>& slot = states_[id];
    std::shared_ptr<OpenFileState> state = slot.lock();
    if (!state) {
      state = std::make_shared<OpenFileState>();
      slot = state;
      // Example: at the 64th entry a sweep runs; with 10 live states left the next sweep waits for
      // 64 entries again (max of 64 and 20), with 50 live ones for 100.
      SweepIfGrown();
    }
    return state;
  }

  std::shared_ptr<OpenFileState> Find(FileId id) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = states_.find(id);
    return found == states_.end() ? nullptr : found->second.lock();
  }

 private:
  static constexpr size_t kFirstSweepSize = 64;

  void SweepIfGrown() {
    if (states_.size() < sweep_at_) return;
    std::erase_if(states_, [](const auto& entry) { return entry.second.expired(); });
    sweep_at_ = std::max(kFirstSweepSize, 2 * states_.size());
  }

  std::mutex mutex_;
  std::map<FileId, std::weak_ptr<OpenFileState>> states_;
  size_t sweep_at_ = kFirstSweepSize;
};

OpenFileRegistry& Registry() {
  static OpenFileRegistry registry;
  return registry;
}

}  // namespace

FileStatus ValidateLockRange(uint64_t offset, uint64_t length) {
  // The last test subtracts instead of adding, so offset + length cannot overflow: offset 2^63 −
  // 10 passes with length 9 (last byte 2^63 − 2) and fails with length 10.
  if (length == 0 || offset >= kLockSpaceEnd || length > kLockSpaceEnd - offset) {
    return OsFailure(EINVAL);
  }
  return FileStatus::Ok();
}

FileResult<FileId> FileIdOf(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return OsFailure(errno);
  return FileId{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

FileStatus OfdLock(int fd, uint64_t offset, uint64_t length, OfdLockType type) {
  struct flock range = RangeOf(offset, length, SystemType(type));
  while (::fcntl(fd, F_OFD_SETLK, &range) != 0) {
    if (errno == EINTR) continue;
    // The system answers a held lock with EACCES or EAGAIN; callers see one number.
    return OsFailure(errno == EACCES ? EAGAIN : errno);
  }
  return FileStatus::Ok();
}

FileStatus OfdUnlock(int fd, uint64_t offset, uint64_t length) {
  struct flock range = RangeOf(offset, length, F_UNLCK);
  while (::fcntl(fd, F_OFD_SETLK, &range) != 0) {
    if (errno == EINTR) continue;
    return OsFailure(errno);
  }
  return FileStatus::Ok();
}

FileResult<bool> OfdConflicts(int fd, uint64_t offset, uint64_t length, OfdLockType type) {
  struct flock range = RangeOf(offset, length, SystemType(type));
  while (::fcntl(fd, F_OFD_GETLK, &range) != 0) {
    if (errno == EINTR) continue;
    return OsFailure(errno);
  }
  // F_OFD_GETLK sets l_type to F_UNLCK when nothing would block the probe; otherwise range is
  // overwritten with a conflicting lock.
  return range.l_type != F_UNLCK;
}

std::shared_ptr<OpenFileState> AcquireOpenFileState(FileId id) { return Registry().Acquire(id); }

std::shared_ptr<OpenFileState> FindOpenFileState(FileId id) { return Registry().Find(id); }

}  // namespace veltra::platform
