/*
 * Implements the table's BLOB file on top of the buffered block cache. Prepare resets the cache
 * and sets the cipher in codec_, which every block made by NewBuffer shares, so CreateHeader or
 * ReadHeader must run before any block is read. header_ holds the header fields, while the block
 * count lives in the base class as the last block number. Taking and freeing blocks only change
 * header_ and mark it changed; WriteHeader later raises the change counter and writes the header.
 * VerifyBlobFile checks the file's length, its block count and the free-block chain, and can
 * repair them.
 */
#include "storage/blob/blob_file.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>

#include "core/data_engine.h"
#include "storage/cache/file_kind.h"

namespace veltra {

namespace {

// A walk of the free-block chain that keeps getting the retry answer is given up after this many
// fresh starts: each one means that another process changed the table meanwhile.
constexpr int kMaxFreeChainWalks = 8;

bool BlockSizeInRange(uint32_t block_size) {
  return block_size >= kMinBlobBlockSize && block_size <= kMaxBlobBlockSize;
}

std::span<std::byte> AsStorageBytes(TBlobHeaderImage& image) {
  return {reinterpret_cast<std::byte*>(image.data()), image.size()};
}

}  // namespace

TBlobFile::TBlobFile(const TDataEngine& engine, BlobStorage& storage, BufferedFileOwner& owner)
    : TBufferedFile(kBlobFileKind, storage, owner), engine_(engine), storage_(storage) {}

std::unique_ptr<TBuffer> TBlobFile::NewBuffer() {
  return std::make_unique<TBlock>(*this, BufferDataSize(), codec_);
}

void TBlobFile::RaiseForTable(TEngineCode code) const {
  RaiseEngineError(code, Owner().ErrorContext());
}

// DiscardAll runs before the cipher and layout change, so no cached block stays that was converted
// with the old ones.
void TBlobFile::Prepare(const TBlobFileParameters& parameters) {
  DiscardAll();
  codec_.cipher = parameters.cipher;
  Configure(BlockFileLayout{
      .block_size = parameters.block_size,
      .first_block_offset = kBlobFileHeaderSize,
      .budget = {.max_bytes = engine_.MaxTableBlobBufferSize(),
                 .max_count = engine_.MaxTableBlobBufferCount()},
      .max_file_size = engine_.Limits().MaxTableFileSize,
      .max_records = 0,
  });
}

void TBlobFile::CreateHeader(const TBlobFileParameters& parameters) {
  // A new encrypted file takes only whole cipher units per block, so that no block keeps a tail
  // in plain text; existing files with such a tail stay readable (ReadHeader).
  if (!BlockSizeInRange(parameters.block_size) ||
      (parameters.cipher != nullptr && parameters.block_size % kCipherUnitSize != 0)) {
    RaiseForTable(kErrBlobFieldLimits);
  }
  Prepare(parameters);
  TakeHeader(TBlobHeader{.change_counter = 0,
                         .version = kBlobFileVersion,
                         .signature = engine_.SignatureDigest(),
                         .first_free_block = 0,
                         .next_new_block = 1});
  SetHeaderChanged(true);
  WriteHeader();
}

void TBlobFile::ReadHeader(const TBlobFileParameters& parameters) {
  // The block size is checked before Prepare, so the layout is never configured with an
  // out-of-range size.
  if (!BlockSizeInRange(parameters.block_size)) RaiseForTable(kErrHeaderCorrupt);
  Prepare(parameters);
  TakeHeader(ReadHeaderImage());
}

TBlobHeader TBlobFile::ReadHeaderImage() {
  TBlobHeaderImage image{};
  const FileResult<size_t> read = storage_.ReadAt(0, AsStorageBytes(image));
  if (!read.ok()) RaiseEngineError(read.failure(), Owner().ErrorContext());
  // A short read is rejected before decrypting, so only a full 512-byte image is decrypted and
  // decoded.
  if (*read < image.size()) RaiseForTable(kErrInvalidTableFile);
  if (codec_.cipher != nullptr) TDataEngine::DecryptBuffer(*codec_.cipher, image);
  const TBlobHeader header = DecodeBlobHeader(image);
  if (const TEngineCode problem = CheckBlobHeaderVersion(header, engine_.SignatureDigest())) {
    RaiseForTable(problem);
  }
  return header;
}

void TBlobFile::TakeHeader(const TBlobHeader& header) {
  header_ = header;
  // When next new block is below 1, the last block number becomes 0. Every link then fails BlockOf
  // and TakeBlock raises. For example, next new block 5 gives last block 4.
  block_count_damaged_ = header.next_new_block < 1;
  SetLastBlockNumber(block_count_damaged_ ? 0 : static_cast<uint32_t>(header.next_new_block) - 1);
  SetHeaderChanged(false);
}

TBlobHeader TBlobFile::Header() const {
  TBlobHeader header = header_;
  // A damaged count is kept as read until a repair sets it.
  if (!block_count_damaged_) header.next_new_block = static_cast<int32_t>(NextNewBlock());
  header.modified = HeaderChanged();
  return header;
}

void TBlobFile::WriteHeader() {
  TBlobHeader header = Header();
  // The raised counter goes into a copy first. header_ takes it only after WriteAt succeeds, so a
  // failed write (which raises) leaves the counter and the changed mark as they were.
  header.change_counter = NextChangeCounter(header_.change_counter);
  TBlobHeaderImage image = EncodeBlobHeader(header);
  if (codec_.cipher != nullptr) TDataEngine::EncryptBuffer(*codec_.cipher, image);
  const FileStatus written = storage_.WriteAt(0, AsStorageBytes(image));
  if (!written.ok()) RaiseEngineError(written.failure(), Owner().ErrorContext());
  header_.change_counter = header.change_counter;
  SetHeaderChanged(false);
  Owner().MarkWritten();
}

bool TBlobFile::WriteHeaderIfChanged(bool force) {
  if (!force && !HeaderChanged()) return false;
  WriteHeader();
  return true;
}

bool TBlobFile::ReloadHeader() {
  const TBlobHeader header = ReadHeaderImage();
  // Compared with the counter held before, since TakeHeader overwrites it.
  const bool moved = header.change_counter != header_.change_counter;
  TakeHeader(header);
  return moved;
}

void TBlobFile::MarkHeaderChanged() {
  header_.change_counter = NextChangeCounter(header_.change_counter);
  SetHeaderChanged(true);
}

void TBlobFile::CheckBlobHeader() const {
  if (block_count_damaged_ || !BlobHeaderBlocksValid(Header())) RaiseForTable(kErrHeaderCorrupt);
}

void TBlobFile::SetFirstFreeBlock(int32_t block) {
  header_.first_free_block = block;
  SetHeaderChanged(true);
}

void TBlobFile::EmptyBlobFile() {
  DiscardAll();
  storage_.Truncate(kBlobFileHeaderSize);
  header_.version = kBlobFileVersion;
  header_.first_free_block = 0;
  // Clearing the damage flag makes the count valid again: next new block becomes 1.
  block_count_damaged_ = false;
  SetLastBlockNumber(0);
  SetHeaderChanged(true);
}

BlockPin TBlobFile::TakeBlock() {
  if (block_count_damaged_) RaiseForTable(kErrHeaderCorrupt);
  const int32_t first = header_.first_free_block;
  if (first == 0) {
    // Block numbers are signed on disk: the count must stay representable.
    if (LastBlockNumber() >= 2147483646u) RaiseForTable(kErrTableFull);
    return GetBlock(LastBlockNumber() + 1);  // appended zeroed, dirty and counted
  }
  // A head outside 1..last block is rejected before any block is read.
  if (first < 0 || static_cast<uint32_t>(first) > LastBlockNumber()) RaiseCorrupt();
  BlockPin pin = GetBlock(static_cast<uint32_t>(first));
  if (pin.Retry()) return pin;
  // A block held by someone else, or one that is not in the form freeing gives, is in use: the
  // chain led into a value, which must not be handed out.
  if (pin->PinCount() > 1 || !pin->IsFreeForm()) RaiseCorrupt();
  const int32_t next = pin->Next();
  // A next link equal to the head would make the chain loop on one block. Longer cycles are left
  // to the callers' walks.
  if (next < 0 || static_cast<uint32_t>(next) > LastBlockNumber() || next == first) {
    RaiseCorrupt();
  }
  // The header changes only after every check has passed, so a rejected chain leaves it as it was.
  header_.first_free_block = next;
  SetHeaderChanged(true);
  // The block is cleared of its old links and data, and marked dirty so it is written even if the
  // caller stores nothing in it.
  pin->Initialise();
  pin->MarkDirty();
  return pin;
}

void TBlobFile::FreeBlock(TBlock& block) {
  const uint32_t number = block.BlockNumber();
  // Freeing the current head again would point the block at itself.
  if (number == 0 || number > LastBlockNumber() ||
      static_cast<int64_t>(number) == header_.first_free_block) {
    RaiseCorrupt();
  }
  block.SetPrevious(0);
  block.SetUsed(0);
  block.SetTotalLength(0);
  // The freed block becomes the new head, so it is the next one TakeBlock hands out.
  block.SetNext(header_.first_free_block);
  header_.first_free_block = static_cast<int32_t>(number);
  SetHeaderChanged(true);
}

size_t TBlobFile::ReadFromBlock(const TBlock& block, uint32_t offset,
                                std::span<std::byte> out) const {
  const uint32_t area = BufferDataSize();
  // The check subtracts rather than adds, so offset + size cannot overflow. With area 494 and
  // offset 490, an out of 10 is rejected because 10 > 4.
  if (offset > area || out.size() > area - offset) RaiseForTable(kErrInvalidBlobLength);
  // The used count comes from disk unchecked, so it is judged here before it sizes a copy.
  if (block.Used() > area) RaiseCorrupt();
  // An empty destination may have no storage at all: nothing is copied, not even zero bytes.
  if (offset >= block.Used() || out.empty()) return 0;
  // With used 100, offset 40 and out 200, 60 bytes are copied.
  const size_t count = std::min<size_t>(out.size(), block.Used() - offset);
  std::memcpy(out.data(), block.Data().data() + offset, count);
  return count;
}

size_t TBlobFile::WriteIntoBlock(TBlock& block, uint32_t offset, std::span<const std::byte> bytes) {
  const uint32_t area = BufferDataSize();
  if (offset > area || bytes.size() > area - offset) RaiseForTable(kErrInvalidBlobLength);
  if (!bytes.empty()) std::memcpy(block.Data().data() + offset, bytes.data(), bytes.size());
  // end is at most the data area (block size 65536 - 18 at most), so it fits in uint16_t.
  const auto end = static_cast<uint16_t>(offset + bytes.size());
  // SetUsed marks the block dirty itself. Otherwise MarkDirty makes sure the copied bytes still
  // get written.
  if (end > block.Used()) {
    block.SetUsed(end);
  } else {
    block.MarkDirty();
  }
  return bytes.size();
}

TBlobFile::FreeChainState TBlobFile::WalkFreeChain(uint32_t limit) {
  std::unordered_set<uint32_t> visited;
  int32_t block = header_.first_free_block;
  while (block != 0) {
    // The visited set bounds the walk to limit distinct blocks. A link outside the range, or a
    // repeated block, means the chain is damaged.
    if (block < 0 || static_cast<uint32_t>(block) > limit) return FreeChainState::fsDamaged;
    if (!visited.insert(static_cast<uint32_t>(block)).second) return FreeChainState::fsDamaged;
    BlockPin pin = GetBlock(static_cast<uint32_t>(block));
    // On retry the caches were discarded, so the caller restarts the walk from the header.
    if (pin.Retry()) return FreeChainState::fsRetry;
    if (!pin->IsFreeForm()) return FreeChainState::fsInUse;
    block = pin->Next();
  }
  return FreeChainState::fsValid;
}

bool TBlobFile::VerifyBlobFile(bool repair, const TBlobVerifyLog& log) {
  bool clean = true;
  auto report = [&](std::string_view finding) {
    clean = false;
    if (!log) return;
    if (repair) {
      log(std::string(finding) + std::string(kErrorFixedSuffix));
    } else {
      log(finding);
    }
  };

  // Dirty blocks, appended ones among them, are written first so the storage size counts them.
  if (DirtyCount() > 0) (void)WriteBack(false);
  const uint64_t block_size = BlockSize();
  const uint64_t length = storage_.Size();
  const uint64_t body = length > kBlobFileHeaderSize ? length - kBlobFileHeaderSize : 0;
  const uint64_t physical = body / block_size;
  // Example: block size 512 and length 512 + 3 × 512 + 100 give body 1636, so physical is 3 and
  // 100 bytes are left over. The repair cuts the file to 2048.
  if (body % block_size != 0) {
    report(kBlobNotAligned);
    if (repair) {
      DiscardAll();
      storage_.Truncate(kBlobFileHeaderSize + physical * block_size);
    }
  }

  // The largest count the header can hold (block numbers are signed on disk).
  const uint64_t countable = std::min<uint64_t>(physical, 2147483646u);
  // A valid header names the block after the last whole block on disk.
  if (block_count_damaged_ || countable + 1 != NextNewBlock()) {
    report(kBlobBlockCountWrong);
    if (repair) {
      // The cache is dropped before the count changes, so no cached block beyond the new count
      // remains.
      DiscardAll();
      block_count_damaged_ = false;
      SetLastBlockNumber(static_cast<uint32_t>(countable));
    }
  }

  // Only blocks the file really holds can be followed.
  const auto limit = static_cast<uint32_t>(std::min<uint64_t>(countable, LastBlockNumber()));
  FreeChainState state = FreeChainState::fsRetry;
  for (int walk = 0; walk < kMaxFreeChainWalks && state == FreeChainState::fsRetry; ++walk) {
    state = WalkFreeChain(limit);
  }
  // If every walk got the retry answer, the chain could not be read steadily.
  if (state == FreeChainState::fsRetry) RaiseForTable(kErrTableReadLock);
  if (state == FreeChainState::fsDamaged || state == FreeChainState::fsInUse) {
    report(state == FreeChainState::fsDamaged ? kBlobFreePointerInvalid : kBlobFreeChainInUse);
    // Repair empties the chain instead of mending it. Its blocks are no longer handed out by
    // TakeBlock.
    if (repair) header_.first_free_block = 0;
  }

  // Marking the header changed leaves it to the caller to write the repaired fields.
  if (repair) SetHeaderChanged(true);
  return clean;
}

}  // namespace veltra
