/*
 * Converts the index file's 512-byte header between its stored form and TIndexHeader.
 * EncodeIndexHeader zero-fills the span and then writes each field at a fixed offset, integers
 * little-endian. DecodeIndexHeader reads the same offsets back and checks no value, so these
 * offsets and the table in index_header.h must change together.
 */
#include "storage/index/index_header.h"

#include <algorithm>
#include <cstring>

#include "core/byte_order.h"

namespace veltra {
namespace {

constexpr size_t kChangeCounterOffset = 0;
constexpr size_t kVersionOffset = 8;
constexpr size_t kSignatureOffset = 9;
constexpr size_t kFreePageOffset = 25;
constexpr size_t kNextPageOffset = 29;
constexpr size_t kSecondaryCountOffset = 33;
// The 32 root numbers take 4 bytes each, so 34 + 32 × 4 = 162 is where the data-page table starts,
// and 162 + 128 = 290 is where the changed mark lies.
constexpr size_t kRootsOffset = 34;
constexpr size_t kDataPagesOffset = 162;
constexpr size_t kChangedMarkOffset = 290;

}  // namespace

void EncodeIndexHeader(const TIndexHeader& header, std::span<uint8_t> bytes) {
  // The fill is what leaves bytes 4-7 and 291-511 zero, since nothing below writes them.
  std::fill(bytes.begin(), bytes.end(), uint8_t{0});
  StoreI32Le(bytes.data() + kChangeCounterOffset, header.change_counter);
  bytes[kVersionOffset] = header.version;
  std::memcpy(bytes.data() + kSignatureOffset, header.signature.data(), header.signature.size());
  StoreU32Le(bytes.data() + kFreePageOffset, header.free_page_head);
  StoreU32Le(bytes.data() + kNextPageOffset, header.next_page);
  bytes[kSecondaryCountOffset] = header.secondary_count;
  for (size_t slot = 0; slot < kIndexSlotCount; ++slot) {
    StoreU32Le(bytes.data() + kRootsOffset + 4 * slot, header.roots[slot]);
    StoreU32Le(bytes.data() + kDataPagesOffset + 4 * slot, header.data_pages[slot]);
  }
  bytes[kChangedMarkOffset] = header.changed_mark ? 1 : 0;
}

TIndexHeader DecodeIndexHeader(std::span<const uint8_t> bytes) {
  TIndexHeader header;
  header.change_counter = LoadI32Le(bytes.data() + kChangeCounterOffset);
  header.version = bytes[kVersionOffset];
  std::memcpy(header.signature.data(), bytes.data() + kSignatureOffset, header.signature.size());
  header.free_page_head = LoadU32Le(bytes.data() + kFreePageOffset);
  header.next_page = LoadU32Le(bytes.data() + kNextPageOffset);
  header.secondary_count = bytes[kSecondaryCountOffset];
  for (size_t slot = 0; slot < kIndexSlotCount; ++slot) {
    header.roots[slot] = LoadU32Le(bytes.data() + kRootsOffset + 4 * slot);
    header.data_pages[slot] = LoadU32Le(bytes.data() + kDataPagesOffset + 4 * slot);
  }
  // Any non-zero byte reads as true, and encoding writes it back as 1.
  header.changed_mark = bytes[kChangedMarkOffset] != 0;
  return header;
}

}  // namespace veltra
