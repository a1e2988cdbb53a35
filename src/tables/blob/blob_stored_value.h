// A BLOB value and its stored form in the BLOB file: the field's compression level decides
// whether the chain holds the value's bytes as they are (level 0) or one compressed stream of
// them made at that level by the engine's compression (zlib, or the application's hooks).
//
// The empty value has no chain at all, whatever the level.
//
// Used by the cursor's BLOB access, one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/data_engine.h"
#include "core/data_types.h"
#include "storage/blob/blob_chain.h"
#include "storage/blob/blob_file.h"
#include "storage/data/field_definition.h"

namespace veltra {

struct TLoadedValue {
  TChainStatus status = TChainStatus::csDone;
  std::vector<std::byte> value;  // uncompressed, when done
};

// The value of `field` whose chain `reference` names. The chain's answers as LoadBlobChain's;
// a compressed value that cannot be expanded, or would exceed kMaxBlobValueSize bytes, raises
// kErrUncompress.
TLoadedValue LoadBlobValue(TBlobFile& file, const TDataEngine& engine,
                           const TFieldDefinition& field, const TBlobReference& reference);

// Writes `value` as the value of `field` with `revision`, in place of the chain `old` names
// (reused where it is the value's own, see WriteBlobChain); the empty value frees it and takes
// no block. A compression failure raises kErrCompress before anything is written.
TWrittenChain WriteBlobValue(TBlobFile& file, const TDataEngine& engine,
                             const TFieldDefinition& field, const TBlobReference& old,
                             int32_t revision, std::span<const std::byte> value);

}  // namespace veltra
