// The chains of blocks that hold BLOB values in a table's BLOB file: loading a value's stored
// bytes, writing them (reusing the value's old chain before taking free blocks) and freeing a
// chain onto the free-block chain.
//
// A value's stored bytes fill the data areas of its chain in order, each block holding
// min(block size - 18, bytes left) and its used count; the first block carries the total stored
// length; every block carries the value's revision number, and a freed block gets a new one, so a
// reader that holds an old reference notices that the value was rewritten (the stale answer).
//
// A chain is a value's only when its first block carries the value's revision: a reference whose
// revision differs names a chain that is not its own, which is read as stale and is never reused
// or freed through that reference.
//
// Walks are checked as they go: a link outside the file, a block met twice (a cycle), a block
// whose previous link is not the block before it (the first block's must be 0, so a reference
// into the middle of a chain is caught), a block of another revision inside a chain that is being
// rewritten or freed, or a block pinned by another user is kErrBlobBlockCorrupt; no walk takes
// more steps than the file has blocks. Loading also holds the chain to its stored length: a block
// that holds more than the length leaves for it, or a chain that goes on once the length is
// reached, is kErrBlobBlockCorrupt; a chain that ends before it is kErrBlobEndReached. A first
// block that stores length 0, holds nothing and ends the chain is the empty value. A failure
// part-way leaves what was already changed in the cache, dirty: the table's change fails and is
// not stored.
//
// Blocks after the first of a chain are read ahead: the BLOB file reads as many consecutive blocks
// as the value still needs, up to its read-ahead limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/data_types.h"
#include "storage/blob/blob_file.h"

namespace veltra {

enum class TChainStatus : uint8_t {
  csDone,
  // A block read showed that another process changed the table: its caches were discarded, the
  // caller starts its operation again.
  csRetry,
  // A block of the chain carries another revision: the reference is older than the value.
  csStale,
};

struct TLoadedChain {
  TChainStatus status = TChainStatus::csDone;
  std::vector<std::byte> bytes;  // the stored bytes, when done
};

// The stored bytes of the value whose chain starts at `first_block` (0: the empty value) and
// carries `revision`.
TLoadedChain LoadBlobChain(TBlobFile& file, uint32_t first_block, int32_t revision);

struct TWrittenChain {
  TChainStatus status = TChainStatus::csDone;
  uint32_t first_block = 0;  // the chain's first block when done; 0 for the empty value
};

// Writes `stored` as a chain with `revision`, reusing the blocks of the old value `old` (first
// block 0: none) in order, then taking blocks; what is left of the old chain is freed. Empty
// `stored` frees the old chain. The old chain is the value's only when its first block carries
// the reference's revision: otherwise it belongs to another value (the reference is stale or
// damaged), nothing of it is reused or freed, and the value goes into blocks taken afresh. More
// than 4294967295 bytes is kErrInvalidBlobLength. Never answers csStale.
TWrittenChain WriteBlobChain(TBlobFile& file, const TBlobReference& old, int32_t revision,
                             std::span<const std::byte> stored);

// Frees the chain of the value `reference` names (first block 0: nothing to free), giving each
// block `new_revision`. When the chain's first block carries another revision than the
// reference, the chain is not the value's (the reference is stale or damaged): nothing is freed
// and the answer is csStale, which a caller deleting the value's record may ignore.
TChainStatus FreeBlobChain(TBlobFile& file, const TBlobReference& reference, int32_t new_revision);

}  // namespace veltra
