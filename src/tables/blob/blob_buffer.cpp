/*
 * Holds one open BLOB value as a byte vector with its chain reference, record number, mode and
 * open count. Write and Truncate act only in read-write mode and set the modified flag, which
 * MarkWritten clears once the value is stored.
 */
#include "tables/blob/blob_buffer.h"

#include <algorithm>
#include <utility>

namespace veltra {

TBlobBuffer::TBlobBuffer(const Opening& opening, std::vector<std::byte> value)
    : handle_(opening.handle),
      field_number_(opening.field_number),
      stored_(opening.stored),
      record_number_(opening.record_number),
      mode_(opening.mode),
      temporary_(opening.temporary),
      value_(std::move(value)) {
  // The kept copy starts as the value as read.
  if (opening.keeps_old_value) old_value_ = value_;
}

void TBlobBuffer::Reopen(TBlobOpenMode mode, bool temporary) {
  const bool read_write = mode == TBlobOpenMode::bmReadWrite;
  if (read_write) mode_ = TBlobOpenMode::bmReadWrite;
  // A lasting read-write reopen of a temporary value makes it lasting without raising the open
  // count.
  if (read_write && !temporary && temporary_) {
    temporary_ = false;
    return;
  }
  ++open_count_;
}

// One open plus one Reopen needs two Close calls before this answers true.
bool TBlobBuffer::Close() { return --open_count_ <= 0; }

uint32_t TBlobBuffer::Read(uint64_t offset, std::span<std::byte> destination) const {
  if (offset >= value_.size()) return 0;
  const size_t count = std::min<size_t>(destination.size(), value_.size() - offset);
  std::copy_n(value_.begin() + static_cast<ptrdiff_t>(offset), count, destination.begin());
  return static_cast<uint32_t>(count);
}

bool TBlobBuffer::Write(uint64_t offset, std::span<const std::byte> source) {
  if (!Writable()) return false;
  const size_t end = static_cast<size_t>(offset) + source.size();
  // A gap between the old end and offset is filled with zeros.
  if (end > value_.size()) value_.resize(end, std::byte{0});
  std::copy(source.begin(), source.end(), value_.begin() + static_cast<ptrdiff_t>(offset));
  modified_ = true;
  return true;
}

bool TBlobBuffer::Truncate(uint32_t size) {
  if (!Writable()) return false;
  value_.resize(size, std::byte{0});
  modified_ = true;
  return true;
}

void TBlobBuffer::MarkWritten(const TBlobReference& stored, uint32_t record_number) {
  stored_ = stored;
  record_number_ = record_number;
  modified_ = false;
  if (old_value_) old_value_ = value_;
}

}  // namespace veltra
