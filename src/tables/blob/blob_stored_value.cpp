/*
 * Joins the BLOB chain layer and the engine's compression for one field's value. LoadBlobValue
 * reads a chain and expands it when the field compresses. WriteBlobValue compresses before handing
 * the bytes to WriteBlobChain. An empty value or a level-0 field passes straight through both, so
 * the stored and in-memory bytes are the same there.
 */
#include "tables/blob/blob_stored_value.h"

#include <utility>

#include "tables/blob/blob_buffer.h"

namespace veltra {

namespace {

std::span<const uint8_t> AsUnsigned(std::span<const std::byte> bytes) {
  return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

}  // namespace

TLoadedValue LoadBlobValue(TBlobFile& file, const TDataEngine& engine,
                           const TFieldDefinition& field, const TBlobReference& reference) {
  TLoadedChain chain =
      LoadBlobChain(file, static_cast<uint32_t>(reference.first_block), reference.revision);
  // A status other than done, or an empty chain, comes back unexpanded; the caller decides what a
  // retry or stale answer means.
  if (chain.status != TChainStatus::csDone || field.compression == 0 || chain.bytes.empty()) {
    return {.status = chain.status, .value = std::move(chain.bytes)};
  }
  const std::vector<uint8_t> expanded =
      engine.DecompressBuffer(AsUnsigned(chain.bytes), kMaxBlobValueSize);
  const auto* begin = reinterpret_cast<const std::byte*>(expanded.data());
  return {.status = TChainStatus::csDone,
          .value = std::vector<std::byte>(begin, begin + expanded.size())};
}

TWrittenChain WriteBlobValue(TBlobFile& file, const TDataEngine& engine,
                             const TFieldDefinition& field, const TBlobReference& old,
                             int32_t revision, std::span<const std::byte> value) {
  if (field.compression == 0 || value.empty()) return WriteBlobChain(file, old, revision, value);
  // The field's compression level goes to the engine as the level to compress at.
  const std::vector<uint8_t> compressed =
      engine.CompressBuffer(AsUnsigned(value), field.compression);
  return WriteBlobChain(file, old, revision, std::as_bytes(std::span(compressed)));
}

}  // namespace veltra
