/*
 * Adapts a platform file and an engine file to the block storage interface, passing each
 * positional read or write straight through to the file's own call.
 */
#include "storage/cache/block_storage.h"

#include "core/os_error.h"

namespace veltra {

FileResult<size_t> FileBlockStorage::ReadAt(uint64_t offset, std::span<std::byte> into) {
  FileResult<size_t> read = file_.ReadAt(offset, into.data(), into.size());
  if (!read.ok()) return MapOsError(read.failure());
  return read;
}

FileStatus FileBlockStorage::WriteAt(uint64_t offset, std::span<const std::byte> bytes) {
  const FileStatus written = file_.WriteAt(offset, bytes.data(), bytes.size());
  // Unlike a read, every write failure becomes kErrWriteError whatever its cause; only the
  // system's error number is kept.
  if (!written.ok()) return FileFailure{.code = kErrWriteError, .os_error = written.os_error()};
  return FileStatus::Ok();
}

FileResult<size_t> EngineFileBlockStorage::ReadAt(uint64_t offset, std::span<std::byte> into) {
  return file_.ReadAt(offset, into.data(), into.size(), true);
}

FileStatus EngineFileBlockStorage::WriteAt(uint64_t offset, std::span<const std::byte> bytes) {
  file_.WriteAt(offset, bytes.data(), bytes.size());
  return FileStatus::Ok();
}

}  // namespace veltra
