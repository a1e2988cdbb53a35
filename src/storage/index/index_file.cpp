/*
 * Implements the buffered index file. The header and definition slots live in memory as header_
 * and definitions_, which CreateHeader or Open fill before anything else. Definition and root
 * changes only mark that state changed, and WriteHeader and WriteDefinitions later put it on disk.
 * The page count is kept by the block cache, so ReadHeader and Header convert between it and
 * next_page. Pages are TPage buffers bound to the layout of the slot they serve, and freed pages
 * form a chain through each page's Next link, headed by header_.free_page_head.
 */
#include "storage/index/index_file.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/engine_error.h"
#include "core/table_version.h"

namespace veltra {
namespace {

// Open accepts a file signed with the digest of this text as well as one signed with the
// configured signature.
constexpr std::string_view kDefaultSignatureText = "VELTRA_SIG";

// A walk of the free chain that keeps getting the retry answer is given up after this many fresh
// starts: each one means that another process changed the table meanwhile.
constexpr int kMaxFreeChainWalks = 8;

}  // namespace

TIndexFile::TIndexFile(BlockStorage& storage, BufferedFileOwner& owner,
                       const TIndexFileConfig& config)
    : TBufferedFile(kIndexFileKind, storage, owner),
      storage_(storage),
      page_size_(config.page_size),
      signature_(config.signature),
      cipher_(config.cipher),
      truncate_(config.truncate) {
  if (page_size_ < kMinIndexPageSize || page_size_ > kMaxIndexPageSize) Raise(kErrIndexLimits);
  Configure(BlockFileLayout{
      .block_size = page_size_,
      .first_block_offset = kIndexFirstPageOffset,
      .budget = config.budget,
      .max_file_size = config.max_file_size,
      .max_records = 0,
  });
}

void TIndexFile::Raise(TEngineCode code, std::string_view index) const {
  EngineErrorContext context = Owner().ErrorContext();
  if (!index.empty()) context.index = index;
  RaiseEngineError(code, context);
}

std::unique_ptr<TBuffer> TIndexFile::NewBuffer() {
  return std::make_unique<TPage>(*this, page_size_, cipher_, &Owner());
}

// next_page comes from the cached page count, not the stored field: with last block 9, the header
// says 10.
TIndexHeader TIndexFile::Header() const {
  TIndexHeader header = header_;
  header.next_page = NextPageNumber();
  header.changed_mark = HeaderChanged();
  return header;
}

void TIndexFile::CreateHeader() {
  // Only whole cipher units are encrypted: a new encrypted file keeps no page tail in plain text.
  if (cipher_ != nullptr && page_size_ % crypto::kCipherBlockSize != 0) Raise(kErrBlobFieldLimits);
  header_ = TIndexHeader{};
  header_.version = kIndexFileVersion;
  header_.signature = signature_;
  definitions_.fill(TIndexDefinition{});
  definitions_[kPrimarySlot] = DefaultPrimaryDefinition();
  definitions_[kFullTextSlot] = FullTextDefinition();
  // Cached pages of the old file are dropped and the count is reset to 0, so the first page
  // NewPage appends is page 1.
  DiscardAll();
  SetLastBlockNumber(0);
  MarkHeaderChanged();
  definitions_changed_ = true;
}

void TIndexFile::ReadHeader() {
  std::array<uint8_t, kIndexHeaderSize> bytes{};
  const FileResult<size_t> result =
      storage_.ReadAt(0, {reinterpret_cast<std::byte*>(bytes.data()), bytes.size()});
  if (!result.ok()) RaiseEngineError(result.failure(), Owner().ErrorContext());
  if (*result < bytes.size()) Raise(kErrHeaderCorrupt);
  if (cipher_ != nullptr) cipher_->DecryptBuffer(bytes);
  header_ = DecodeIndexHeader(bytes);
  // A next_page of 1 means no pages, so the last block is 0. A stored 0 also maps to 0 here, and
  // Open rejects it.
  SetLastBlockNumber(header_.next_page > 0 ? header_.next_page - 1 : 0);
  SetHeaderChanged(false);
}

void TIndexFile::WriteHeader() {
  // The counter advances before encoding so the written header carries the new value.
  header_.change_counter = NextChangeCounter(header_.change_counter);
  TIndexHeader header = Header();
  header.changed_mark = false;
  std::array<uint8_t, kIndexHeaderSize> bytes{};
  EncodeIndexHeader(header, bytes);
  if (cipher_ != nullptr) cipher_->EncryptBuffer(bytes);
  const FileStatus result =
      storage_.WriteAt(0, {reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()});
  if (!result.ok()) RaiseEngineError(result.failure(), Owner().ErrorContext());
  SetHeaderChanged(false);
}

void TIndexFile::ReadDefinitions() {
  std::vector<uint8_t> bytes(kIndexDefinitionAreaSize);
  const FileResult<size_t> result = storage_.ReadAt(
      kIndexDefinitionOffset, {reinterpret_cast<std::byte*>(bytes.data()), bytes.size()});
  if (!result.ok()) RaiseEngineError(result.failure(), Owner().ErrorContext());
  if (*result < bytes.size()) Raise(kErrHeaderCorrupt);
  if (cipher_ != nullptr) cipher_->DecryptBuffer(bytes);
  for (uint32_t slot = 0; slot < kIndexSlotCount; ++slot) {
    definitions_[slot] = DecodeIndexDefinition(
        std::span<const uint8_t>(bytes).subspan(slot * kIndexDefinitionSize, kIndexDefinitionSize));
  }
  definitions_changed_ = false;
}

bool TIndexFile::WriteDefinitions(bool force) {
  if (!definitions_changed_ && !force) return false;
  std::vector<uint8_t> bytes(kIndexDefinitionAreaSize);
  for (uint32_t slot = 0; slot < kIndexSlotCount; ++slot) {
    EncodeIndexDefinition(
        definitions_[slot],
        std::span<uint8_t>(bytes).subspan(slot * kIndexDefinitionSize, kIndexDefinitionSize));
  }
  if (cipher_ != nullptr) cipher_->EncryptBuffer(bytes);
  const FileStatus result = storage_.WriteAt(
      kIndexDefinitionOffset, {reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()});
  if (!result.ok()) RaiseEngineError(result.failure(), Owner().ErrorContext());
  definitions_changed_ = false;
  return true;
}

void TIndexFile::Open() {
  ReadHeader();
  if (header_.version != kIndexFileVersion) {
    Raise(IsValidTableVersion(header_.version) ? kErrTableVersion : kErrInvalidTableFile);
  }
  static const crypto::TDigest kDefaultSignature = crypto::DigestOfText(kDefaultSignatureText);
  if (!crypto::DigestsEqual(header_.signature, signature_) &&
      !crypto::DigestsEqual(header_.signature, kDefaultSignature)) {
    Raise(kErrInvalidTableFile);
  }
  // A next page of 0 is treated as damage, like more secondary indexes than the limit.
  if (header_.secondary_count > kMaxSecondaryIndexes || header_.next_page == 0) {
    Raise(kErrHeaderCorrupt);
  }
  ReadDefinitions();
  // The cache is reset only after the header and definitions have passed, so a failed Open leaves
  // it as it was.
  Reset();
}

void TIndexFile::SetRoot(uint8_t slot, uint32_t page) {
  header_.roots.at(slot) = page;
  MarkHeaderChanged();
}

void TIndexFile::SetDataPage(uint8_t slot, uint32_t page) {
  header_.data_pages.at(slot) = page;
  MarkHeaderChanged();
}

bool TIndexFile::SlotInUse(uint8_t slot) const {
  // Secondary slots stay packed from kFirstSecondarySlot, so secondary_count doubles as the last
  // one in use: with a count of 3, the last secondary slot is 3.
  return slot == kPrimarySlot || slot == kFullTextSlot ||
         (slot >= kFirstSecondarySlot && slot <= header_.secondary_count);
}

void TIndexFile::CheckSlotInUse(uint8_t slot) const {
  if (slot >= kIndexSlotCount || !SlotInUse(slot)) Raise(kErrIndexLimits);
}

TIndexDefinition TIndexFile::CheckedDefinition(const TIndexDefinition& definition,
                                               const TIndexTableShape& shape) const {
  if (definition.field_count > kMaxKeyFields) Raise(kErrIndexLimits, definition.name);
  for (size_t i = 0; i < definition.field_count; ++i) {
    const std::optional<TKeyFieldType> field = KeyFieldTypeOf(shape, definition.fields[i]);
    if (!field || field->type == TDataType::dtBlob || field->type == TDataType::dtUnknown) {
      Raise(kErrInvalidIndexField, definition.name);
    }
  }
  const uint32_t key_size = ComputedKeySize(definition, shape).value_or(0);
  // key_part is the size without the trailing RecordID, which is the part the page-size limit
  // applies to.
  const uint32_t key_part = key_size - (definition.unique ? 0 : kRecordIdKeySize);
  // A definition without fields, or one whose key part exceeds what MaxKeyPartSizeFor allows for
  // this page size, is rejected.
  if (definition.field_count == 0 || key_part < 1 || key_part > MaxKeyPartSizeFor(page_size_)) {
    Raise(kErrInvalidKeySize, definition.name);
  }
  TIndexDefinition checked = definition;
  checked.key_size = static_cast<uint16_t>(key_size);
  if (static_cast<uint8_t>(checked.compression) >= kKeyCompressionCount) checked.compression = 0;
  return checked;
}

void TIndexFile::SetPrimary(const TIndexDefinition& definition, const TIndexTableShape& shape) {
  // Only the default primary may be replaced; a second SetPrimary raises until Remove restores the
  // default.
  if (!IsDefaultPrimary(definitions_[kPrimarySlot])) Raise(kErrPrimaryIndexExists);
  TIndexDefinition checked = CheckedDefinition(definition, shape);
  checked.SetName("");
  definitions_[kPrimarySlot] = checked;
  header_.roots[kPrimarySlot] = 0;
  definitions_changed_ = true;
  MarkHeaderChanged();
}

uint8_t TIndexFile::AddSecondary(const TIndexDefinition& definition,
                                 const TIndexTableShape& shape) {
  if (header_.secondary_count >= kMaxSecondaryIndexes) Raise(kErrIndexLimits, definition.name);
  if (definition.name.empty()) Raise(kErrIndexNameMissing);
  // The stored length byte is checked too, because a definition decoded from a damaged slot may
  // carry one past 60 while its string is cut.
  if (!IsIndexNameStart(static_cast<uint8_t>(definition.name[0])) ||
      definition.name.size() > kMaxIndexNameLength ||
      definition.stored_name_length > kMaxIndexNameLength) {
    Raise(kErrInvalidIndexName, definition.name);
  }
  // Find ignores ASCII case, so names that differ only in case count as duplicates.
  if (Find(definition.name) != kNoIndex) Raise(kErrIndexExists, definition.name);
  TIndexDefinition checked = CheckedDefinition(definition, shape);
  checked.SetName(definition.name);
  // The new slot is the incremented count, which keeps secondary slots packed.
  const uint8_t slot = ++header_.secondary_count;
  definitions_[slot] = checked;
  header_.roots[slot] = 0;
  header_.data_pages[slot] = 0;
  definitions_changed_ = true;
  MarkHeaderChanged();
  return slot;
}

void TIndexFile::SetDefinition(uint8_t slot, const TIndexDefinition& definition) {
  CheckSlotInUse(slot);
  definitions_[slot] = definition;
  // Only the root is cleared; the data page and the given key size are kept as passed.
  header_.roots[slot] = 0;
  definitions_changed_ = true;
  MarkHeaderChanged();
}

void TIndexFile::Rename(uint8_t slot, const TIndexDefinition& definition) {
  CheckSlotInUse(slot);
  TIndexDefinition& target = definitions_[slot];
  target.SetName(definition.name);
  target.field_count = definition.field_count;
  target.fields = definition.fields;
  target.descending_fields = definition.descending_fields;
  target.descending = definition.descending;
  // Roots, key size, unique and compression stay as they were. The header is not marked, since
  // nothing in it changed.
  definitions_changed_ = true;
}

void TIndexFile::Remove(uint8_t slot) {
  CheckSlotInUse(slot);
  if (slot == kPrimarySlot) {
    definitions_[slot] = DefaultPrimaryDefinition();
  } else if (slot == kFullTextSlot) {
    definitions_[slot] = FullTextDefinition();
  } else {
    const uint8_t last = header_.secondary_count;
    // Later slots shift down to keep them packed: with 4 secondaries, removing slot 2 moves slots
    // 3 and 4 to 2 and 3, and slot 4 is cleared.
    for (uint8_t moved = slot; moved < last; ++moved) {
      definitions_[moved] = definitions_[moved + 1];
      header_.roots[moved] = header_.roots[moved + 1];
      header_.data_pages[moved] = header_.data_pages[moved + 1];
    }
    // slot now names the vacated last slot, so the clearing below applies to it.
    slot = last;
    definitions_[slot] = TIndexDefinition{};
    --header_.secondary_count;
  }
  header_.roots[slot] = 0;
  header_.data_pages[slot] = 0;
  definitions_changed_ = true;
  MarkHeaderChanged();
}

uint8_t TIndexFile::Find(std::string_view name) const {
  // Only secondary slots are searched; the primary and full-text indexes are never found by name.
  for (uint8_t slot = kFirstSecondarySlot; slot <= header_.secondary_count; ++slot) {
    if (SameIndexName(definitions_[slot].name, name)) return slot;
  }
  return kNoIndex;
}

void TIndexFile::Empty() {
  DiscardAll();
  // This cuts the file back to the header and definition area. Without a truncate function the old
  // pages stay on disk but are no longer counted.
  if (truncate_) truncate_(kIndexFirstPageOffset);
  SetLastBlockNumber(0);
  header_.free_page_head = 0;
  header_.roots.fill(0);
  header_.data_pages.fill(0);
  MarkHeaderChanged();
  Reset();
}

BufferPin TIndexFile::GetPage(uint32_t page, uint8_t slot) {
  if (slot >= kIndexSlotCount) Raise(kErrIndexLimits);
  if (page == 0 || page > LastBlockNumber()) Raise(kErrIndexPageCorrupt);
  BufferPin pin = GetBuffer(page);
  if (pin.Retry()) return pin;
  // Binding happens on every fetch, so the page always reads with its slot's current layout.
  PageOf(pin).Bind(PageLayoutOf(definitions_[slot]));
  return pin;
}

BufferPin TIndexFile::NewPage(uint8_t slot, TPageType type) {
  if (slot >= kIndexSlotCount) Raise(kErrIndexLimits);
  const TPageLayout layout = PageLayoutOf(definitions_[slot]);
  const uint32_t head = header_.free_page_head;
  // Every check on the head and its next link happens before free_page_head moves, so a damaged
  // chain leaves the header unchanged.
  if (head != 0) {
    if (head > LastBlockNumber()) Raise(kErrIndexPageCorrupt);
    BufferPin pin = GetBuffer(head);
    if (pin.Retry()) return pin;
    // A chain that leads to a page in use would have it cleared: the chain is damaged.
    if (!IsFreePage(pin)) Raise(kErrIndexPageCorrupt);
    TPage& page = PageOf(pin);
    // A link that leaves the file would hand out a page that does not exist: the chain ends.
    const uint32_t next = page.Next();
    // A next link equal to the head would make the chain loop on itself.
    if (next > LastBlockNumber() || next == head) Raise(kErrIndexPageCorrupt);
    header_.free_page_head = next;
    page.InitialiseFor(layout, type);
    MarkHeaderChanged();
    return pin;
  }
  BufferPin pin = GetBuffer(LastBlockNumber() + 1, {.page_kind = static_cast<PageKind>(type)});
  if (pin.Retry()) return pin;
  PageOf(pin).InitialiseFor(layout, type);
  return pin;
}

bool TIndexFile::IsFreePage(const BufferPin& pin) const {
  const uint32_t number = pin->BlockNumber();
  for (uint32_t slot = 0; slot < kIndexSlotCount; ++slot) {
    // A page still named as a root or data page is in use, even if it looks empty.
    if (header_.roots[slot] == number || header_.data_pages[slot] == number) return false;
  }
  return pin->PinCount() == 1 && PageOf(pin).IsFreeForm();
}

std::string TIndexFile::FreeChainFinding() {
  for (int walk = 0; walk < kMaxFreeChainWalks; ++walk) {
    // visited catches cycles: a page reached twice reports the same message as a link that leaves
    // the file.
    std::unordered_set<uint32_t> visited;
    uint32_t page = header_.free_page_head;
    bool retry = false;
    while (page != 0) {
      if (!ValidPageNumber(page) || !visited.insert(page).second) {
        return std::string(kFreePagePointerInvalid);
      }
      BufferPin pin = GetBuffer(page);
      // A retry abandons this walk, and the outer loop restarts from the head. Once
      // kMaxFreeChainWalks walks all end this way, the table read-lock error is raised.
      if (pin.Retry()) {
        retry = true;
        break;
      }
      if (!IsFreePage(pin)) {
        return "Invalid free index page chain (page " + std::to_string(page) + " in use)";
      }
      page = PageOf(pin).Next();
    }
    if (!retry) return {};
  }
  Raise(kErrTableReadLock);
}

void TIndexFile::FreePage(TPage& page) {
  page.InitialiseFor(TPageLayout{}, TPageType::ptData);
  page.SetNext(header_.free_page_head);
  // The chain is last-in first-out: the page freed last is the next one NewPage hands out.
  header_.free_page_head = page.BlockNumber();
  MarkHeaderChanged();
}

}  // namespace veltra
