// One open BLOB value of a cursor (TBlobBuffer): the value's bytes in memory, uncompressed, with
// the reference of the chain they were read from and what the cursor's bookkeeping needs (the
// handle, mode, open count, temporary flag, the record the value belongs to).
//
// A value holds at most kMaxBlobValueSize bytes. Reading, writing and truncating work on the bytes
// in memory only; the BLOB file sees the value again when the record is stored (cursor_blobs.h).
//
// Threads: as the cursor that owns it, one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "core/data_types.h"
#include "core/safe_object.h"

namespace veltra {

// The largest value a BLOB field holds: its stored length is a 32-bit count.
inline constexpr uint64_t kMaxBlobValueSize = std::numeric_limits<uint32_t>::max();

// How a value is opened. Only a read-write value is ever changed or written back; an internal
// read is the record's value as a trigger or error handler reads it.
enum class TBlobOpenMode : uint8_t { bmRead = 1, bmReadWrite = 2, bmInternalRead = 3 };

class TBlobBuffer final : public TSafeObject {
 public:
  // An open value, opened once, named by `handle` (negative) in the record buffers that hold it.
  // `stored` is the reference of the chain `value` was read from; `old_value` the copy a field of
  // the full-text index keeps of the value as read (nullopt for other fields).
  struct Opening {
    int32_t handle = 0;
    uint16_t field_number = 0;
    TBlobReference stored;
    uint32_t record_number = 0;
    TBlobOpenMode mode = TBlobOpenMode::bmRead;
    bool temporary = false;
    bool keeps_old_value = false;
  };
  TBlobBuffer(const Opening& opening, std::vector<std::byte> value);

  int32_t handle() const { return handle_; }
  uint16_t field_number() const { return field_number_; }
  TBlobOpenMode mode() const { return mode_; }
  bool temporary() const { return temporary_; }
  bool modified() const { return modified_; }
  uint32_t record_number() const { return record_number_; }
  // The reference of the chain that holds the value as last read or written.
  const TBlobReference& stored() const { return stored_; }
  int open_count() const { return open_count_; }

  // Another open of the same value: the open count rises, except that a read-write open of a
  // temporary value only makes it a lasting one. A read-write open makes a read value writable.
  void Reopen(TBlobOpenMode mode, bool temporary);
  // One close; whether the last open is closed (the value is then to be freed).
  bool Close();

  uint32_t size() const { return static_cast<uint32_t>(value_.size()); }
  std::span<const std::byte> value() const { return value_; }
  // The value as read, kept for a field of the full-text index; nullopt for other fields.
  const std::optional<std::vector<std::byte>>& old_value() const { return old_value_; }

  // Copies from `offset` into `destination`: min(destination size, size - offset) bytes, none
  // when `offset` lies at or beyond the end. Returns the count.
  uint32_t Read(uint64_t offset, std::span<std::byte> destination) const;
  // Copies `source` to `offset`, growing the value to cover it (a gap is zeros). Only a read-write
  // value changes: for any other mode nothing happens and the answer is false.
  // REQUIRES: offset + source.size() <= kMaxBlobValueSize.
  bool Write(uint64_t offset, std::span<const std::byte> source);
  // Cuts the value to `size` bytes or grows it with zeros. Only a read-write value changes; the
  // answer says whether it did.
  bool Truncate(uint32_t size);

  // The value went into the chain `stored` as the value of record `record_number`: no longer
  // modified, and a kept old value becomes the value as written.
  void MarkWritten(const TBlobReference& stored, uint32_t record_number);

 private:
  bool Writable() const { return mode_ == TBlobOpenMode::bmReadWrite; }

  int32_t handle_;
  uint16_t field_number_;
  TBlobReference stored_;
  uint32_t record_number_;
  TBlobOpenMode mode_;
  bool temporary_;
  bool modified_ = false;
  int open_count_ = 1;
  std::vector<std::byte> value_;
  std::optional<std::vector<std::byte>> old_value_;
};

}  // namespace veltra
