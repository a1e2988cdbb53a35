// The positional reads and writes a buffered file does on the file under it, as one narrow
// interface: the table's engine file answers it in the engine, a platform file or a test double
// elsewhere. Failures come back as file results (an engine code and the system's error number),
// which the buffered file raises with the table's name; an implementation that knows the name
// itself (the engine file) may raise instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/error_codes.h"
#include "platform/file.h"
#include "storage/files/engine_file.h"

namespace veltra {

class BlockStorage {
 public:
  virtual ~BlockStorage() = default;

  // Reads up to into.size() bytes at `offset`. Fewer bytes come back only at the end of the
  // file. Any seek the file needs happens under its guard together with the read.
  virtual FileResult<size_t> ReadAt(uint64_t offset, std::span<std::byte> into) = 0;

  // Writes all of `bytes` at `offset`. A write that cannot complete fails, even when part of it
  // reached the file: with kErrWriteError and the operating system's error number.
  virtual FileStatus WriteAt(uint64_t offset, std::span<const std::byte> bytes) = 0;
};

// BlockStorage over an open platform file. REQUIRES: the file outlives this object.
class FileBlockStorage final : public BlockStorage {
 public:
  explicit FileBlockStorage(platform::File& file) : file_(file) {}

  // Read failures carry the engine code of their error number (core/os_error.h).
  FileResult<size_t> ReadAt(uint64_t offset, std::span<std::byte> into) override;
  FileStatus WriteAt(uint64_t offset, std::span<const std::byte> bytes) override;

 private:
  platform::File& file_;
};

// BlockStorage over an open engine file, through its guarded positional reads and writes. Short
// reads are handed back for the buffered file to judge; failures are raised by the engine file
// with its name (kErrReadError, kErrWriteError). REQUIRES: the file outlives this object.
class EngineFileBlockStorage final : public BlockStorage {
 public:
  explicit EngineFileBlockStorage(TEngineFile& file) : file_(file) {}

  FileResult<size_t> ReadAt(uint64_t offset, std::span<std::byte> into) override;
  FileStatus WriteAt(uint64_t offset, std::span<const std::byte> bytes) override;

 private:
  TEngineFile& file_;
};

}  // namespace veltra
