/*
 * TBlock is a buffer of a BLOB file whose disk image starts with a header (previous and next block
 * numbers, a used count, a revision and a total length) before its data. DecodeDiskImage and
 * EncodeDiskImage convert between that image and the fields plus data buffer, decrypting into the
 * codec's scratch vector and encrypting the finished image in place when the codec has a cipher.
 * Each setter marks the buffer dirty so the change is written back. AssignData and EqualsBuffer
 * extend the base buffer's copy and comparison with the header fields.
 */
#include "storage/blob/blob_block.h"

#include <algorithm>
#include <cstring>

#include "core/byte_order.h"
#include "core/data_engine.h"

namespace veltra {

namespace {

std::span<uint8_t> AsBytes(std::span<std::byte> bytes) {
  return {reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()};
}

}  // namespace

TBlock::TBlock(TBufferedFile& owner, uint32_t data_size, TBlockCodec& codec)
    : TBuffer(owner, data_size), codec_(codec) {}

void TBlock::SetPrevious(int32_t block) {
  previous_ = block;
  MarkDirty();
}

void TBlock::SetNext(int32_t block) {
  next_ = block;
  MarkDirty();
}

void TBlock::SetUsed(uint16_t used) {
  used_ = used;
  MarkDirty();
}

void TBlock::SetRevision(int32_t revision) {
  revision_ = revision;
  MarkDirty();
}

void TBlock::SetTotalLength(uint32_t length) {
  total_length_ = length;
  MarkDirty();
}

void TBlock::InitialiseData(PageKind page_kind) {
  TBuffer::InitialiseData(page_kind);
  // The header fields are reset directly, without MarkDirty, unlike the setters above.
  previous_ = next_ = revision_ = 0;
  used_ = 0;
  total_length_ = 0;
}

void TBlock::DecodeDiskImage(std::span<const std::byte> image) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(image.data());
  // Decryption works on a copy in the codec's scratch vector, so the caller's image is left as
  // read.
  if (codec_.cipher != nullptr) {
    codec_.scratch.assign(bytes, bytes + image.size());
    TDataEngine::DecryptBuffer(*codec_.cipher, codec_.scratch);
    bytes = codec_.scratch.data();
  }
  // An image too short to hold the header resets the block to empty, with no page kind, instead of
  // reading past the image's end.
  if (image.size() < kBlockHeaderSize) {
    InitialiseData(kNoPageKind);
    return;
  }
  previous_ = LoadI32Le(bytes + kBlockPreviousOffset);
  next_ = LoadI32Le(bytes + kBlockNextOffset);
  used_ = LoadU16Le(bytes + kBlockUsedOffset);
  revision_ = LoadI32Le(bytes + kBlockRevisionOffset);
  total_length_ = LoadU32Le(bytes + kBlockTotalLengthOffset);
  const std::span<std::byte> data = Data();
  // Only as many bytes as both sides hold are copied, and the rest of the buffer is zeroed. For
  // example, with a 100-byte buffer and 60 data bytes after the header, 60 are copied and 40
  // zeroed. Extra image bytes are ignored.
  const size_t count = std::min(data.size(), image.size() - kBlockHeaderSize);
  std::memcpy(data.data(), bytes + kBlockHeaderSize, count);
  std::fill(data.begin() + count, data.end(), std::byte{0});
}

void TBlock::EncodeDiskImage(std::span<std::byte> image) const {
  // Zeroing first means that any part the header and data do not cover is written as zeros.
  // Encryption then runs last, over the whole image with its header.
  std::fill(image.begin(), image.end(), std::byte{0});
  if (image.size() < kBlockHeaderSize) return;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(image.data());
  StoreI32Le(bytes + kBlockPreviousOffset, previous_);
  StoreI32Le(bytes + kBlockNextOffset, next_);
  StoreU16Le(bytes + kBlockUsedOffset, used_);
  StoreI32Le(bytes + kBlockRevisionOffset, revision_);
  StoreU32Le(bytes + kBlockTotalLengthOffset, total_length_);
  const std::span<const std::byte> data = Data();
  std::memcpy(bytes + kBlockHeaderSize, data.data(),
              std::min(data.size(), image.size() - kBlockHeaderSize));
  if (codec_.cipher != nullptr) TDataEngine::EncryptBuffer(*codec_.cipher, AsBytes(image));
}

void TBlock::AssignData(const TBuffer& other) {
  TBuffer::AssignData(other);
  // When `other` is a plain buffer, only the base data is copied and this block's header fields
  // keep their values.
  if (const auto* block = dynamic_cast<const TBlock*>(&other)) {
    previous_ = block->previous_;
    next_ = block->next_;
    used_ = block->used_;
    revision_ = block->revision_;
    total_length_ = block->total_length_;
  }
}

bool TBlock::EqualsBuffer(const TBuffer& other) const {
  const auto* block = dynamic_cast<const TBlock*>(&other);
  // Anything that is not a TBlock never compares equal, even with the same base data.
  if (block == nullptr || !TBuffer::EqualsBuffer(other)) return false;
  return previous_ == block->previous_ && next_ == block->next_ && used_ == block->used_ &&
         revision_ == block->revision_ && total_length_ == block->total_length_;
}

}  // namespace veltra
