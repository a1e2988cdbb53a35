/*
 * Implements the parts of a base file that both kinds share. Each public operation takes the
 * recursive guard, checks the handle or the range, and then passes the kind-specific work to a Do*
 * hook. Handles are id/position entries in a vector, searched linearly. Ids come from a counter
 * that only grows, so a closed id is never issued again. The first Open calls DoOpenFirst and the
 * last Close or CloseAllHandles calls DoCloseLast, so the system file stays open exactly while any
 * handle does.
 */
#include "core/base_file.h"

#include <cerrno>
#include <limits>
#include <utility>

#include "core/os_error.h"

namespace veltra {

namespace {

// The handle table's first allocation; most files have a few handles.
constexpr size_t kInitialHandleCapacity = 64;

using Lock = std::lock_guard<std::recursive_mutex>;

// A failure that the file layer itself decides, reported like the system's: the mapped code with
// the number, for the message.
FileFailure MappedOsFailure(int os_error) { return MapOsError(platform::OsFailure(os_error)); }

// A failure that carries only an engine code with no system error number, for checks the file
// layer makes itself, such as open handles or the handle limit.
FileFailure Failure(TEngineCode code) { return FileFailure{.code = code}; }

}  // namespace

// Reserving room up front means the first 64 handles never reallocate the table.
TBaseFile::TBaseFile(std::string name) : name_(std::move(name)) {
  handles_.reserve(kInitialHandleCapacity);
}

TBaseFile::~TBaseFile() = default;

// Returns a copy under the guard, because Rename may change name_ on another thread.
std::string TBaseFile::name() const {
  Lock lock(guard_);
  return name_;
}

bool TBaseFile::exclusive() const {
  Lock lock(guard_);
  return exclusive_;
}

bool TBaseFile::read_only() const {
  Lock lock(guard_);
  return read_only_;
}

bool TBaseFile::forced_read_only() const {
  Lock lock(guard_);
  return forced_read_only_;
}

bool TBaseFile::temporary() const {
  Lock lock(guard_);
  return temporary_;
}

bool TBaseFile::hidden() const {
  Lock lock(guard_);
  return hidden_;
}

uint32_t TBaseFile::open_count() const {
  Lock lock(guard_);
  return static_cast<uint32_t>(handles_.size());
}

bool TBaseFile::IsHandleOpen(TFileHandle handle) const {
  Lock lock(guard_);
  return FindHandle(handle) != nullptr;
}

// Takes no lock of its own; its callers, Create and the kinds' DoOpenFirst, already hold the
// guard.
void TBaseFile::SetMode(const TFileFlags& granted, bool forced_read_only) {
  exclusive_ = granted.exclusive;
  read_only_ = granted.read_only;
  forced_read_only_ = forced_read_only;
  temporary_ = granted.temporary;
  hidden_ = granted.hidden;
}

TBaseFile::THandleEntry* TBaseFile::FindHandle(TFileHandle handle) {
  for (THandleEntry& entry : handles_) {
    if (entry.id == handle) return &entry;
  }
  return nullptr;
}

const TBaseFile::THandleEntry* TBaseFile::FindHandle(TFileHandle handle) const {
  return const_cast<TBaseFile*>(this)->FindHandle(handle);
}

// Also refuses once the id counter reaches the int32 maximum, because ids are never reused. After
// that many issues this object can give out no more handles.
bool TBaseFile::CanIssueHandle() const {
  return handles_.size() < kMaxOpenHandles &&
         last_handle_id_ < std::numeric_limits<TFileHandle>::max();
}

// The pre-increment makes the first id 1. Each new handle starts at position 0.
TFileHandle TBaseFile::IssueHandle() {
  handles_.push_back(THandleEntry{.id = ++last_handle_id_, .position = 0});
  return last_handle_id_;
}

FileResult<uint64_t> TBaseFile::Size() {
  Lock lock(guard_);
  return DoSize();
}

// The granted mode is always exclusive and read-write; flags.exclusive and flags.read_only are
// ignored here.
FileResult<TFileHandle> TBaseFile::Create(const TFileFlags& flags) {
  Lock lock(guard_);
  if (!handles_.empty()) return Failure(kErrAccessDenied);
  if (!CanIssueHandle()) return Failure(kErrTooManyFiles);
  FileStatus created = DoCreate(flags);
  if (!created) return created.failure();
  SetMode(TFileFlags{.exclusive = true,
                     .read_only = false,
                     .temporary = flags.temporary,
                     .hidden = flags.hidden},
          false);
  return IssueHandle();
}

// Only the first handle opens the system file; later handles share the mode it was granted. A
// failed DoOpenFirst issues no handle.
FileResult<TFileHandle> TBaseFile::Open(const TFileFlags& requested) {
  Lock lock(guard_);
  if (!CanIssueHandle()) return Failure(kErrTooManyFiles);
  if (handles_.empty()) {
    FileStatus opened = DoOpenFirst(requested);
    if (!opened) return opened.failure();
  }
  return IssueHandle();
}

FileStatus TBaseFile::Close(TFileHandle handle) {
  Lock lock(guard_);
  THandleEntry* entry = FindHandle(handle);
  if (entry == nullptr) return Failure(kErrInvalidFileHandle);
  // The entry's index comes from pointer arithmetic. The entry is erased before DoCloseLast runs,
  // so even a failed close leaves the handle gone.
  handles_.erase(handles_.begin() + (entry - handles_.data()));
  if (!handles_.empty()) return FileStatus::Ok();
  return DoCloseLast();
}

// With no handles this does nothing; otherwise all entries go and DoCloseLast runs once.
FileStatus TBaseFile::CloseAllHandles() {
  Lock lock(guard_);
  if (handles_.empty()) return FileStatus::Ok();
  handles_.clear();
  return DoCloseLast();
}

FileStatus TBaseFile::Rename(const std::string& new_name) {
  Lock lock(guard_);
  if (!handles_.empty()) return Failure(kErrAccessDenied);
  FileStatus renamed = DoRename(new_name);
  // name_ changes only when DoRename succeeded.
  if (renamed) name_ = new_name;
  return renamed;
}

FileStatus TBaseFile::Delete() {
  Lock lock(guard_);
  if (!handles_.empty()) return Failure(kErrAccessDenied);
  return DoDelete();
}

// Rejects as EINVAL any offset past kMaxFileOffset or any count whose end would pass it. A count
// of 0 only moves the position and never calls DoRead. For example, offset 100 with 40 bytes read
// leaves the position at 140.
FileResult<size_t> TBaseFile::ReadEntry(THandleEntry& entry, uint64_t offset, void* buffer,
                                        size_t count) {
  if (offset > kMaxFileOffset || count > kMaxFileOffset - offset) return MappedOsFailure(EINVAL);
  if (count == 0) {
    entry.position = offset;
    return size_t{0};
  }
  FileResult<size_t> read = DoRead(offset, buffer, count);
  if (read) entry.position = offset + static_cast<uint64_t>(*read);
  return read;
}

// A count of 0 calls DoSetEnd at the offset instead of writing. DoWrite stores every byte or
// fails, so on success the position becomes offset + count; on failure it is unchanged.
FileResult<size_t> TBaseFile::WriteEntry(THandleEntry& entry, uint64_t offset, const void* buffer,
                                         size_t count) {
  if (offset > kMaxFileOffset || count > kMaxFileOffset - offset) return MappedOsFailure(EINVAL);
  if (read_only_) return MappedOsFailure(EBADF);
  FileStatus written = count == 0 ? DoSetEnd(offset) : DoWrite(offset, buffer, count);
  if (!written) return written.failure();
  entry.position = offset + count;
  return count;
}

// An unknown handle answers the mapped EBADF. The transfer starts at the entry's stored position.
FileResult<size_t> TBaseFile::Read(TFileHandle handle, void* buffer, size_t count) {
  Lock lock(guard_);
  THandleEntry* entry = FindHandle(handle);
  if (entry == nullptr) return MappedOsFailure(EBADF);
  return ReadEntry(*entry, entry->position, buffer, count);
}

FileResult<size_t> TBaseFile::Write(TFileHandle handle, const void* buffer, size_t count) {
  Lock lock(guard_);
  THandleEntry* entry = FindHandle(handle);
  if (entry == nullptr) return MappedOsFailure(EBADF);
  return WriteEntry(*entry, entry->position, buffer, count);
}

FileResult<size_t> TBaseFile::ReadAt(TFileHandle handle, uint64_t offset, void* buffer,
                                     size_t count) {
  Lock lock(guard_);
  THandleEntry* entry = FindHandle(handle);
  if (entry == nullptr) return MappedOsFailure(EBADF);
  return ReadEntry(*entry, offset, buffer, count);
}

FileResult<size_t> TBaseFile::WriteAt(TFileHandle handle, uint64_t offset, const void* buffer,
                                      size_t count) {
  Lock lock(guard_);
  THandleEntry* entry = FindHandle(handle);
  if (entry == nullptr) return MappedOsFailure(EBADF);
  return WriteEntry(*entry, offset, buffer, count);
}

FileStatus TBaseFile::Flush(TFileHandle handle) {
  Lock lock(guard_);
  if (FindHandle(handle) == nullptr) return MappedOsFailure(EBADF);
  return DoFlush();
}

// soEnd asks DoSize for the base. For example, with size 1000, offset -200 gives position 800,
// while offset -1200 gives -200 and fails with EINVAL, leaving the position unchanged.
FileResult<uint64_t> TBaseFile::Seek(TFileHandle handle, TSeekOrigin origin, int64_t offset) {
  Lock lock(guard_);
  THandleEntry* entry = FindHandle(handle);
  if (entry == nullptr) return MappedOsFailure(EBADF);
  int64_t base = 0;
  switch (origin) {
    case TSeekOrigin::soBeginning:
      break;
    case TSeekOrigin::soCurrent:
      base = static_cast<int64_t>(entry->position);
      break;
    case TSeekOrigin::soEnd: {
      FileResult<uint64_t> size = DoSize();
      if (!size) return size.failure();
      base = static_cast<int64_t>(*size);
      break;
    }
    default:
      return MappedOsFailure(EINVAL);
  }
  // Both lie in [0, 2^63 - 1] or offset is negative, so the sum cannot overflow from below; only
  // a positive offset can carry it past the top.
  if (offset > 0 && base > std::numeric_limits<int64_t>::max() - offset)
    return MappedOsFailure(EINVAL);
  const int64_t position = base + offset;
  if (position < 0) return MappedOsFailure(EINVAL);
  entry->position = static_cast<uint64_t>(position);
  return static_cast<uint64_t>(position);
}

namespace {

// Accepts a non-empty range that starts below kMaxFileOffset and whose offset + length is at most
// kMaxFileOffset. Writing the check as a subtraction keeps it from overflowing.
bool IsLockableRange(uint64_t offset, uint64_t length) {
  return length > 0 && offset < kMaxFileOffset && length <= kMaxFileOffset - offset;
}

}  // namespace

// A range that fails the check returns false without calling the kind's hook.
bool TBaseFile::LockRange(uint64_t offset, uint64_t length) {
  Lock lock(guard_);
  if (!IsLockableRange(offset, length)) return false;
  return DoLockRange(offset, length);
}

bool TBaseFile::UnlockRange(uint64_t offset, uint64_t length) {
  Lock lock(guard_);
  if (!IsLockableRange(offset, length)) return false;
  return DoUnlockRange(offset, length);
}

}  // namespace veltra
