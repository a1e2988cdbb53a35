/*
 * Implements the base file's operations over one platform::File held in file_, turning each
 * platform failure into an engine code with MapOsError while keeping its error number. Opening
 * reads the read-only attribute first and may retry a refused read-write open as read-only.
 * Creating uses exclusive or replacing creation, as the flags choose. Size, read, write, set-end
 * and flush answer EBADF when the file is not open, and locking answers false.
 */
#include "core/physical_file.h"

#include <cerrno>
#include <utility>

#include "core/os_error.h"

namespace veltra {

namespace {

// Builds a failure for an error number this class decides on itself rather than one the system
// returned, such as EBADF for a closed file.
FileFailure Failed(int os_error) { return MapOsError(platform::OsFailure(os_error)); }

// Passes success through and maps a failure's code, so every failed status leaving this class
// carries an engine code.
FileStatus Answer(const FileStatus& status) {
  return status ? FileStatus::Ok() : MapOsError(status.failure());
}

}  // namespace

TPhysicalFile::TPhysicalFile(std::string path) : TBaseFile(std::move(path)) {}

TPhysicalFile::~TPhysicalFile() = default;

FileResult<uint64_t> TPhysicalFile::DoSize() {
  if (!file_.is_open()) return Failed(EBADF);
  FileResult<uint64_t> size = file_.Size();
  if (!size) return MapOsError(size.failure());
  return size;
}

FileStatus TPhysicalFile::DoCreate(const TFileFlags& flags) {
  const platform::CreateAttributes attributes{.temporary = flags.temporary, .hidden = flags.hidden};
  FileResult<platform::File> created = flags.must_be_new
                                           ? platform::File::CreateNew(Path(), attributes)
                                           : platform::File::CreateOrReplace(Path(), attributes);
  if (!created) return MapOsError(created.failure());
  file_ = std::move(*created);
  return FileStatus::Ok();
}

FileStatus TPhysicalFile::DoOpenFirst(const TFileFlags& requested) {
  const std::string path = Path();
  FileResult<bool> attribute = platform::IsReadOnly(path);
  if (!attribute) return MapOsError(attribute.failure());
  const bool read_only_attribute = *attribute;

  platform::OpenMode mode{.read_only = requested.read_only || read_only_attribute,
                          .exclusive = requested.exclusive};
  FileResult<platform::File> opened = platform::File::Open(path, mode);
  // A read-write open that the system refuses, for any reason, is retried once as read-only. A
  // request that was read-only already, by the flags or by the attribute, is not retried.
  if (!opened && !mode.read_only) {
    mode.read_only = true;
    opened = platform::File::Open(path, mode);
  }
  if (!opened) return MapOsError(opened.failure());
  file_ = std::move(*opened);

  // The granted mode reports what the file really is: read-only after the retry, and forced
  // read-only when the attribute or the platform file says so.
  TFileFlags granted = requested;
  granted.read_only = file_.read_only();
  SetMode(granted, read_only_attribute || file_.forced_read_only());
  return FileStatus::Ok();
}

FileStatus TPhysicalFile::DoCloseLast() { return Answer(file_.Close()); }

FileStatus TPhysicalFile::DoRename(const std::string& new_name) {
  return Answer(platform::RenameFile(Path(), new_name));
}

FileStatus TPhysicalFile::DoDelete() { return Answer(platform::DeleteFile(Path())); }

FileResult<size_t> TPhysicalFile::DoRead(uint64_t position, void* buffer, size_t count) {
  if (!file_.is_open()) return Failed(EBADF);
  FileResult<size_t> read = file_.ReadAt(position, buffer, count);
  if (!read) return MapOsError(read.failure());
  return read;
}

FileStatus TPhysicalFile::DoWrite(uint64_t position, const void* buffer, size_t count) {
  if (!file_.is_open()) return Failed(EBADF);
  return Answer(file_.WriteAt(position, buffer, count));
}

FileStatus TPhysicalFile::DoSetEnd(uint64_t position) {
  if (!file_.is_open()) return Failed(EBADF);
  return Answer(file_.SetEndOfFile(position));
}

FileStatus TPhysicalFile::DoFlush() {
  if (!file_.is_open()) return Failed(EBADF);
  return Answer(file_.Flush());
}

bool TPhysicalFile::DoLockRange(uint64_t offset, uint64_t length) {
  if (!file_.is_open()) return false;
  FileStatus locked = file_.LockRange(offset, length);
  // A range held by someone is the expected answer; anything else is left pending for the
  // error the lock layer raises.
  if (!locked && locked.os_error() != EAGAIN) MapOsError(locked.os_error());
  return locked.ok();
}

bool TPhysicalFile::DoUnlockRange(uint64_t offset, uint64_t length) {
  if (!file_.is_open()) return false;
  FileStatus unlocked = file_.UnlockRange(offset, length);
  // ENOLCK from unlocking is treated as EAGAIN is on locking: the call answers false and records
  // no pending error.
  if (!unlocked && unlocked.os_error() != ENOLCK) MapOsError(unlocked.os_error());
  return unlocked.ok();
}

}  // namespace veltra
