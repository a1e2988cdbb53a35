/*
 * Converts the BLOB file header between its in-memory struct and its 512-byte little-endian image,
 * and checks a decoded header before it is used. Encoding writes each field at its fixed offset
 * and leaves every other byte zero. Decoding reads the same offsets back but leaves `modified` at
 * its default of false. CheckBlobHeaderVersion and BlobHeaderBlocksValid are independent checks on
 * a decoded header.
 */
#include "storage/blob/blob_header.h"

#include <algorithm>

#include "core/byte_order.h"

namespace veltra {

TBlobHeaderImage EncodeBlobHeader(const TBlobHeader& header) {
  // Value-initialised, so the reserved tail from offset 34 to 511 stays zero.
  TBlobHeaderImage image{};
  StoreU32Le(&image[kBlobHeaderChangeCounterOffset], header.change_counter);
  StoreU32Le(&image[kBlobHeaderReservedOffset], 0);
  image[kBlobHeaderVersionOffset] = header.version;
  std::copy(header.signature.begin(), header.signature.end(),
            image.begin() + kBlobHeaderSignatureOffset);
  StoreI32Le(&image[kBlobHeaderFirstFreeOffset], header.first_free_block);
  StoreI32Le(&image[kBlobHeaderNextNewOffset], header.next_new_block);
  image[kBlobHeaderModifiedOffset] = header.modified ? 1 : 0;
  return image;
}

TBlobHeader DecodeBlobHeader(std::span<const uint8_t, kBlobHeaderSize> image) {
  TBlobHeader header;
  header.change_counter = LoadU32Le(&image[kBlobHeaderChangeCounterOffset]);
  header.version = image[kBlobHeaderVersionOffset];
  std::copy_n(image.begin() + kBlobHeaderSignatureOffset, crypto::kDigestSize,
              header.signature.begin());
  header.first_free_block = LoadI32Le(&image[kBlobHeaderFirstFreeOffset]);
  header.next_new_block = LoadI32Le(&image[kBlobHeaderNextNewOffset]);
  return header;
}

TEngineCode CheckBlobHeaderVersion(const TBlobHeader& header,
                                   const crypto::TDigest& engine_digest) {
  if (header.version < kBlobFileVersion) return kErrTableVersion;
  if (header.version > kBlobFileVersion) return kErrInvalidTableFile;
  // This is a function-local static, so the digest of the fallback text is computed once, on the
  // first call.
  static const crypto::TDigest fallback = crypto::DigestOfText(kFallbackSignature);
  if (!crypto::DigestsEqual(header.signature, engine_digest) &&
      !crypto::DigestsEqual(header.signature, fallback)) {
    return kErrInvalidTableFile;
  }
  return 0;
}

bool BlobHeaderBlocksValid(const TBlobHeader& header) {
  if (header.next_new_block < 1) return false;
  // Here the file has no blocks, so only an empty chain fits. For example, a next new block of 5
  // means four blocks, with a first free block from 0 to 4.
  if (header.next_new_block == 1) return header.first_free_block == 0;
  return header.first_free_block >= 0 && header.first_free_block < header.next_new_block;
}

}  // namespace veltra
