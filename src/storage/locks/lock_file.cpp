/*
 * Encodes the lock file's counter, registry length L and entries, and reads them back with checks
 * that raise kErrInvalidTableFile through RaiseDamaged on any damage. ReadRegistryHead comes
 * first, and the head it returns feeds ReadRegistryEntries. ReadRegistryEntries decodes through
 * DecodeRegistryEntries and checks that the names the caller already holds form a prefix of the
 * file's names. AppendRegistryEntries writes new entries, then L, then the counter, and returns
 * the head that later reads compare against.
 */
#include "storage/locks/lock_file.h"

#include <array>
#include <limits>

#include "core/byte_order.h"
#include "core/engine_error.h"
#include "storage/files/engine_file.h"

namespace veltra {

namespace {

// The head is the counter and L fields, 8 bytes, read and written as one block at offset 0.
constexpr size_t kHeadSize = 2 * kLockFileFieldSize;

// Fault texts for RaiseDamaged; decode faults come back in TRegistryDecode.fault as views of these
// constants.
constexpr std::string_view kShortHead = "shorter than its counter and registry length";
constexpr std::string_view kBadLength = "registry length out of range";
constexpr std::string_view kEntryPastEnd = "an entry runs past the registry length";
constexpr std::string_view kTooManyEntries = "more than 4096 entries";
constexpr std::string_view kShortEntries = "the file ends inside the registry";
constexpr std::string_view kNotExtension = "the registry no longer begins with the names known";

// Every damage found here goes out as kErrInvalidTableFile naming the lock file; nothing is
// written back.
[[noreturn]] void RaiseDamaged(const TEngineFile& file, std::string_view fault) {
  RaiseEngineError(kErrInvalidTableFile, {.table = file.file_name(), .message = fault});
}

// Both ends matter: a length below 4 would make the entry size L - 4 negative.
bool LengthInRange(int32_t length) {
  return length >= kEmptyRegistryLength && length <= kMaxRegistryLength;
}

}  // namespace

int32_t NextLockFileCounter(int32_t counter) {
  // A written counter is never 0: 5 gives 6, 2147483647 gives 1, and 0 or a negative value gives
  // 1.
  if (counter <= 0 || counter == std::numeric_limits<int32_t>::max()) return 1;
  return counter + 1;
}

int32_t RegistryLengthOf(std::span<const std::string> names) {
  int32_t length = kEmptyRegistryLength;
  // Each entry costs its length byte plus its characters: names "ab" and "c" give 4 + 3 + 2 = 9.
  for (const std::string& name : names) length += static_cast<int32_t>(1 + name.size());
  return length;
}

std::vector<uint8_t> EncodeRegistryEntries(std::span<const std::string> names) {
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(RegistryLengthOf(names) - kEmptyRegistryLength));
  for (const std::string& name : names) {
    // One length byte; the header's precondition keeps names at most 255 characters long.
    bytes.push_back(static_cast<uint8_t>(name.size()));
    bytes.insert(bytes.end(), name.begin(), name.end());
  }
  return bytes;
}

std::vector<uint8_t> EncodeLockFile(int32_t counter, std::span<const std::string> names) {
  // The 8 head bytes come first, zero-filled, and the two fields are stored little-endian at their
  // offsets.
  std::vector<uint8_t> bytes(kHeadSize);
  StoreI32Le(bytes.data() + kLockFileCounterOffset, counter);
  StoreI32Le(bytes.data() + kLockFileLengthOffset, RegistryLengthOf(names));
  std::vector<uint8_t> entries = EncodeRegistryEntries(names);
  bytes.insert(bytes.end(), entries.begin(), entries.end());
  return bytes;
}

TRegistryDecode DecodeRegistryEntries(std::span<const uint8_t> entries) {
  TRegistryDecode result;
  size_t position = 0;
  while (position < entries.size()) {
    // Checked before each new entry, so exactly kMaxTableId entries pass and one more is a fault.
    if (result.names.size() == kMaxTableId) {
      result.fault = kTooManyEntries;
      return result;
    }
    const size_t length = entries[position];
    // Here position < size, so size - position - 1 cannot wrap. With bytes {3,'a','b','c'} the
    // bound is 3, the entry fits, and position ends at 4.
    if (length > entries.size() - position - 1) {
      result.fault = kEntryPastEnd;
      return result;
    }
    const auto* first = reinterpret_cast<const char*>(entries.data() + position + 1);
    result.names.emplace_back(first, length);
    position += 1 + length;
  }
  return result;
}

bool ReadRegistryHead(TEngineFile& file, TRegistryHead& head) {
  std::array<uint8_t, kHeadSize> bytes{};
  const size_t got = file.ReadAt(kLockFileCounterOffset, bytes.data(), bytes.size(), true);
  // An empty file is reported as not seeded, not as damaged.
  if (got == 0) return false;
  // Bytes past the end of a short file read as 0, as the hole before written entries does.
  TRegistryHead read{.counter = LoadI32Le(bytes.data() + kLockFileCounterOffset),
                     .length = LoadI32Le(bytes.data() + kLockFileLengthOffset)};
  // A seeder writes the counter last: with the counter still 0, a length of 0 (or one not yet
  // wholly written) means the seeding stopped before its registry was there.
  if (read.counter == 0 && (read.length == 0 || got < bytes.size())) return false;
  // Past the unseeded case, a head cut short with a nonzero counter is damage.
  if (got < bytes.size()) RaiseDamaged(file, kShortHead);
  if (!LengthInRange(read.length)) RaiseDamaged(file, kBadLength);
  // The caller's head changes only on success; on false or a raise it stays as it was.
  head = read;
  return true;
}

std::vector<std::string> ReadRegistryEntries(TEngineFile& file, const TRegistryHead& head,
                                             std::span<const std::string> known) {
  // Rechecked because the head comes from the caller and sizes the buffer below.
  if (!LengthInRange(head.length)) RaiseDamaged(file, kBadLength);
  std::vector<uint8_t> entries(static_cast<size_t>(head.length - kEmptyRegistryLength));
  if (!entries.empty()) {
    // Exactly L - 4 bytes are read, so bytes left past 4 + L by an interrupted append are never
    // seen.
    const size_t got = file.ReadAt(kLockFileEntriesOffset, entries.data(), entries.size(), true);
    if (got < entries.size()) RaiseDamaged(file, kShortEntries);
  }
  TRegistryDecode decoded = DecodeRegistryEntries(entries);
  if (!decoded.fault.empty()) RaiseDamaged(file, decoded.fault);
  // Fewer entries than known, or a different name at any known position, means the file no longer
  // extends the caller's registry.
  if (decoded.names.size() < known.size()) RaiseDamaged(file, kNotExtension);
  for (size_t i = 0; i < known.size(); ++i) {
    if (decoded.names[i] != known[i]) RaiseDamaged(file, kNotExtension);
  }
  return std::move(decoded.names);
}

TRegistryHead AppendRegistryEntries(TEngineFile& file, const TRegistryHead& old_head,
                                    int32_t new_counter, std::span<const std::string> added) {
  const std::vector<uint8_t> entries = EncodeRegistryEntries(added);
  // New L is the old L plus the added bytes: old L 9 with "xyz" added gives 9 + 4 = 13.
  const TRegistryHead new_head{.counter = new_counter,
                               .length = old_head.length + static_cast<int32_t>(entries.size())};
  // The new entries first, behind the old ones: until L covers them, readers ignore them.
  if (!entries.empty()) {
    // 8 + L - 4 is the byte just after the old entries: with old L 9 the new ones start at 13.
    file.WriteAt(
        kLockFileEntriesOffset + static_cast<uint64_t>(old_head.length) - kEmptyRegistryLength,
        entries.data(), entries.size());
    // This flush puts the entries on disk before the L that covers them is written.
    file.Flush();
  }
  std::array<uint8_t, kLockFileFieldSize> field{};
  StoreI32Le(field.data(), new_head.length);
  // L goes before the counter, so a crash between the two leaves the new registry under the old
  // counter.
  file.WriteAt(kLockFileLengthOffset, field.data(), field.size());
  StoreI32Le(field.data(), new_head.counter);
  file.WriteAt(kLockFileCounterOffset, field.data(), field.size());
  file.Flush();
  return new_head;
}

}  // namespace veltra
