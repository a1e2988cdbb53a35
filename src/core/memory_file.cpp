/*
 * Stores a memory file's bytes in a vector of lazily allocated fixed-size chunks, with size_ as
 * the logical end and a map of disjoint locked ranges. The base file calls the Do* hooks. Reads,
 * writes and end-of-file changes walk the chunks piece by piece, splitting each request at chunk
 * boundaries. Writes and growth first call Reserve to extend the chunk vector, then allocate only
 * the chunks they touch. The code keeps every byte past size_ zero: new chunks are
 * value-initialised and shrinking zeroes what it cuts off.
 */
#include "core/memory_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>

#include "core/os_error.h"

namespace veltra {

namespace {

FileFailure OutOfMemory() { return MapOsError(platform::OsFailure(ENOMEM)); }

// Rounds up: an end of 70000 needs 2 chunks, 65528 needs 1, and 0 needs none.
uint64_t ChunksFor(uint64_t end) { return (end + kMemoryChunkSize - 1) / kMemoryChunkSize; }

}  // namespace

TMemoryFile::TMemoryFile(std::string name) : TBaseFile(std::move(name)) {}

TMemoryFile::~TMemoryFile() = default;

uint64_t TMemoryFile::allocated_size() const {
  // The guard needs a non-const object, so the const accessors cast constness away in order to
  // serialise with the other operations.
  ScopedFileGuard guard(const_cast<TMemoryFile&>(*this));
  return static_cast<uint64_t>(chunks_.size()) * kMemoryChunkSize;
}

size_t TMemoryFile::locked_range_count() const {
  ScopedFileGuard guard(const_cast<TMemoryFile&>(*this));
  return locks_.size();
}

void TMemoryFile::FreeContent() {
  chunks_.clear();
  chunks_.shrink_to_fit();
  size_ = 0;
}

bool TMemoryFile::Reserve(uint64_t end) {
  const uint64_t needed = ChunksFor(end);
  if (needed <= chunks_.size()) return true;
  try {
    // Only null chunk pointers are added; the chunk memory itself is allocated later, in DoWrite.
    chunks_.resize(static_cast<size_t>(needed));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

FileResult<uint64_t> TMemoryFile::DoSize() { return size_; }

FileStatus TMemoryFile::DoCreate(const TFileFlags&) {
  FreeContent();
  locks_.clear();
  return FileStatus::Ok();
}

// There is no system resource to open; the object only adopts the requested flags through SetMode.
FileStatus TMemoryFile::DoOpenFirst(const TFileFlags& requested) {
  SetMode(requested, false);
  return FileStatus::Ok();
}

FileStatus TMemoryFile::DoCloseLast() {
  locks_.clear();
  return FileStatus::Ok();
}

// The content stays in the object; the registry moves its entry to the new key.
FileStatus TMemoryFile::DoRename(const std::string&) { return FileStatus::Ok(); }

FileStatus TMemoryFile::DoDelete() {
  FreeContent();
  locks_.clear();
  return FileStatus::Ok();
}

FileResult<size_t> TMemoryFile::DoRead(uint64_t position, void* buffer, size_t count) {
  // Reading at or past the end returns 0 bytes, not an error.
  if (position >= size_) return size_t{0};
  const uint64_t total = std::min<uint64_t>(count, size_ - position);
  auto* out = static_cast<uint8_t*>(buffer);
  uint64_t done = 0;
  while (done < total) {
    const uint64_t at = position + done;
    // Position 70000 falls in chunk 1 at offset 4472, leaving 61056 bytes in that chunk for the
    // first piece.
    const size_t index = static_cast<size_t>(at / kMemoryChunkSize);
    const size_t offset = static_cast<size_t>(at % kMemoryChunkSize);
    const size_t piece =
        static_cast<size_t>(std::min<uint64_t>(total - done, kMemoryChunkSize - offset));
    // Missing or never-written chunks read as zeros.
    if (index < chunks_.size() && chunks_[index]) {
      std::memcpy(out + done, chunks_[index].get() + offset, piece);
    } else {
      std::memset(out + done, 0, piece);
    }
    done += piece;
  }
  return static_cast<size_t>(total);
}

FileStatus TMemoryFile::DoWrite(uint64_t position, const void* buffer, size_t count) {
  // Written so that position + count cannot overflow: the second test bounds count by the room
  // left below the maximum.
  if (position > kMaxMemoryFileSize || count > kMaxMemoryFileSize - position) {
    return OutOfMemory();
  }
  const uint64_t end = position + count;
  if (!Reserve(end)) return OutOfMemory();
  const auto* in = static_cast<const uint8_t*>(buffer);
  uint64_t done = 0;
  while (done < count) {
    const uint64_t at = position + done;
    const size_t index = static_cast<size_t>(at / kMemoryChunkSize);
    const size_t offset = static_cast<size_t>(at % kMemoryChunkSize);
    const size_t piece =
        static_cast<size_t>(std::min<uint64_t>(count - done, kMemoryChunkSize - offset));
    Chunk& chunk = chunks_[index];
    if (!chunk) {
      // Value-initialised, so the bytes not written read as zeros.
      chunk.reset(new (std::nothrow) uint8_t[kMemoryChunkSize]());
      if (!chunk) {
        // The bytes copied before the failed allocation stay, so the size grows only up to `at`.
        size_ = std::max(size_, at);  // what was copied so far stays
        return OutOfMemory();
      }
    }
    std::memcpy(chunk.get() + offset, in + done, piece);
    done += piece;
  }
  size_ = std::max(size_, end);
  return FileStatus::Ok();
}

FileStatus TMemoryFile::DoSetEnd(uint64_t position) {
  if (position > kMaxMemoryFileSize) return OutOfMemory();
  // The chunks are kept, not freed; only their bytes past the new end are zeroed.
  if (position < size_) {
    // Zero what is cut off, so that growing over it again reads zeros.
    uint64_t at = position;
    while (at < size_) {
      const size_t index = static_cast<size_t>(at / kMemoryChunkSize);
      const size_t offset = static_cast<size_t>(at % kMemoryChunkSize);
      const size_t piece =
          static_cast<size_t>(std::min<uint64_t>(size_ - at, kMemoryChunkSize - offset));
      if (index < chunks_.size() && chunks_[index]) {
        std::memset(chunks_[index].get() + offset, 0, piece);
      }
      at += piece;
    }
  } else if (!Reserve(position)) {
    return OutOfMemory();
  }
  size_ = position;
  return FileStatus::Ok();
}

FileStatus TMemoryFile::DoFlush() { return FileStatus::Ok(); }

bool TMemoryFile::DoLockRange(uint64_t offset, uint64_t length) {
  const uint64_t last = offset + length - 1;
  auto next = locks_.lower_bound(offset);  // the first held range starting at or after offset
  // lower_bound finds the first held range starting at or after `offset`; it overlaps when it
  // starts no later than the request's last byte.
  if (next != locks_.end() && next->first <= last) return false;
  if (next != locks_.begin()) {
    // Only the range just before can reach into the request. With {100: 50} held (bytes 100 to
    // 149), a request at 140 is refused and one at 150 is granted.
    const auto before = std::prev(next);
    if (before->first + before->second - 1 >= offset) return false;
  }
  try {
    // The hint is the correct insert position, because `next` follows the new start.
    locks_.emplace_hint(next, offset, length);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool TMemoryFile::DoUnlockRange(uint64_t offset, uint64_t length) {
  // Only a held range with exactly this start and length is released; partial or merged unlocks
  // fail.
  const auto held = locks_.find(offset);
  if (held == locks_.end() || held->second != length) return false;
  locks_.erase(held);
  return true;
}

}  // namespace veltra
