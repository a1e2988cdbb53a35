// A file's bytes held in memory, read and written as a file would be: a read past the end comes
// back short, a write past the end extends the bytes. The in-memory storages of the storage tests
// answer their positional reads and writes through these.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace veltra::testing {

// Copies what `bytes` holds at `offset` into `into`; returns how many bytes were copied.
inline size_t ReadFromBytes(const std::vector<std::byte>& bytes, uint64_t offset,
                            std::span<std::byte> into) {
  if (offset >= bytes.size()) return 0;
  const size_t count = std::min<size_t>(into.size(), bytes.size() - offset);
  std::memcpy(into.data(), bytes.data() + offset, count);
  return count;
}

// Stores `data` at `offset`, growing `bytes` with zeros when it ends short of the write.
inline void WriteToBytes(std::vector<std::byte>& bytes, uint64_t offset,
                         std::span<const std::byte> data) {
  if (bytes.size() < offset + data.size()) bytes.resize(offset + data.size());
  std::memcpy(bytes.data() + offset, data.data(), data.size());
}

}  // namespace veltra::testing
