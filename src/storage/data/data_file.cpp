/*
 * Implements the data file's header and field-definition handling on top of the buffered block
 * cache: creating a fresh header, opening and checking an existing one, writing header and
 * definitions back, and keeping the header's counters. Open reads the fixed header image, checks
 * it, adopts it, picks the cipher, reads and checks the definitions, sets the block counter from
 * the next record number and then configures the cache. That order matters because decrypting
 * definitions needs the cipher and HeaderSize needs the field count. header_ holds the values in
 * memory, while the next record number lives in the cache's block counter and Header() merges it
 * back. MarkChanged sets the buffered file's header-changed mark, and WriteHeader or RereadHeader
 * clears it.
 */
#include "storage/data/data_file.h"

#include <algorithm>
#include <limits>

#include "core/data_engine.h"
#include "core/engine_settings.h"
#include "core/table_version.h"
#include "platform/ascii_text.h"
#include "storage/files/engine_file.h"

namespace veltra {

namespace {}  // namespace

uint64_t EngineDataFileStorage::FileSize() { return file_.Size(); }

void EngineDataFileStorage::SetFileEnd(uint64_t size) { file_.SetEnd(size); }

void EngineDataFileStorage::FlushFile() { file_.Flush(); }

// kDataFileKind gives the cache the data file's parameters: no block header, read-ahead up to half
// the cache, and appends bounded by the record-number limit.
TDataFile::TDataFile(TDataEngine& engine, DataFileStorage& storage, DataFileOwner& owner)
    : TBufferedFile(kDataFileKind, storage, owner),
      engine_(engine),
      storage_(storage),
      owner_(owner) {}

TDataFile::~TDataFile() = default;

std::unique_ptr<TBuffer> TDataFile::NewBuffer() {
  // The conversion to the private RecordCipherSource base is only possible inside a member;
  // records then get cipher_ through RecordCipher.
  const RecordCipherSource& cipher = *this;
  return std::make_unique<TRecord>(*this, BufferDataSize(), cipher);
}

void TDataFile::RaiseHeaderCorrupt() const { RaiseEngineError(kErrHeaderCorrupt, Context()); }
void TDataFile::RaiseRecordCorrupt() const { RaiseEngineError(kErrDataRecordCorrupt, Context()); }

// ---- Creating -----------------------------------------------------------------------------------

void TDataFile::CreateHeader() {
  // Buffers of any previous geometry are dropped before the header is replaced.
  DiscardAll();
  header_ = TDataFileHeader{};
  header_.version = kDataFileVersion;
  header_.signature = engine_.SignatureDigest();
  header_.next_record_number = 1;
  definitions_.clear();
  definitions_changed_ = true;
  // A block counter of 0 matches next record number 1: the file holds no records.
  SetLastBlockNumber(0);
  MarkChanged();
}

void TDataFile::SetTableProperties(const TTableProperties& properties) {
  header_.locale = properties.locale;
  header_.user_major_version = properties.user_major_version;
  header_.user_minor_version = properties.user_minor_version;
  header_.last_auto_increment = properties.last_auto_increment;
  header_.blob_block_size = properties.blob_block_size;
  header_.index_page_size = properties.index_page_size;
  // Longer descriptions are truncated to kTableDescriptionCapacity characters.
  header_.description = properties.description.substr(
      0, std::min(properties.description.size(), kTableDescriptionCapacity));
  header_.encrypted = properties.encrypted;
  // An unencrypted table stores a value-initialised check value, whatever the properties carried.
  header_.check_value =
      properties.encrypted ? properties.check_value : crypto::TPasswordCheckValue{};
  MarkChanged();
}

void TDataFile::SetFieldDefinitions(std::vector<TFieldDefinition> definitions) {
  // Checked before anything changes, so a rejected list leaves the file as it was.
  if (definitions.empty() || definitions.size() > kMaxFieldCount) RaiseHeaderCorrupt();
  for (size_t i = 0; i < definitions.size(); ++i) {
    // Caller-supplied numbers are overwritten by position: three definitions become 1, 2 and 3.
    definitions[i].number = static_cast<int32_t>(i + 1);
  }
  // AssignRecordLayout may raise; it runs before definitions_ is replaced, so a failure leaves
  // definitions and header untouched.
  const RecordLayout layout = AssignRecordLayout(definitions, Context());
  definitions_ = std::move(definitions);
  header_.field_count = static_cast<uint16_t>(definitions_.size());
  header_.record_size = layout.record_size;
  header_.blob_field_count = layout.blob_field_count;
  definitions_changed_ = true;
  MarkChanged();
  // Runs last because the block size comes from record_size and the first block offset from the
  // field count just set.
  ConfigureCache();
}

void TDataFile::ConfigureCache() {
  // The block counter and the header mark are the header's; a new geometry keeps them.
  const uint32_t last = LastBlockNumber();
  const bool header_changed = TBufferedFile::HeaderChanged();
  const TStorageLimits& limits = engine_.Limits();
  // With 3 fields, blocks start at 512 + 768 × 3 = 2,816, and each block is one record of
  // record_size bytes.
  Configure(BlockFileLayout{
      .block_size = header_.record_size,
      .first_block_offset = HeaderSize(),
      .budget = {.max_bytes = engine_.MaxTableDataBufferSize(),
                 .max_count = engine_.MaxTableDataBufferCount()},
      .max_file_size = limits.MaxTableFileSize,
      .max_records = limits.MaxTableRecords,
  });
  SetLastBlockNumber(last);
  SetHeaderChanged(header_changed);
}

// ---- Opening ------------------------------------------------------------------------------------

DataHeaderImage TDataFile::ReadHeaderImage() {
  DataHeaderImage image{};
  const FileResult<size_t> read =
      storage_.ReadAt(0, std::as_writable_bytes(std::span<uint8_t>(image)));
  if (!read.ok()) RaiseEngineError(read.failure(), Context());
  // A file shorter than its header is damaged.
  if (*read != image.size()) RaiseHeaderCorrupt();
  return image;
}

void TDataFile::AcceptHeader(const DecodedDataFileHeader& decoded) {
  const TDataFileHeader& header = decoded.header;
  // An older version reports kErrTableVersion; a newer one is treated as not a table file.
  if (header.version != kDataFileVersion) {
    RaiseEngineError(header.version < kDataFileVersion ? kErrTableVersion : kErrInvalidTableFile,
                     Context());
  }
  // Either the engine's own signature digest or the default signature's digest is accepted.
  if (!crypto::DigestsEqual(header.signature, engine_.SignatureDigest()) &&
      !crypto::DigestsEqual(header.signature, crypto::DigestOfText(kDefaultEngineSignature))) {
    RaiseEngineError(kErrInvalidTableFile, Context());
  }
  if (header.field_count == 0 || header.field_count > kMaxFieldCount) RaiseHeaderCorrupt();
  if (!decoded.description_fits) RaiseHeaderCorrupt();
  // A record must reach at least kFirstSlotOffset so the system area fits.
  if (header.record_size < kFirstSlotOffset) RaiseHeaderCorrupt();
  // Next record number 1 means 0 records; the subtraction cannot go negative because values below
  // 1 are rejected first.
  if (header.next_record_number < 1 ||
      static_cast<uint32_t>(header.next_record_number) - 1 > engine_.Limits().MaxTableRecords) {
    RaiseHeaderCorrupt();
  }
}

void TDataFile::Open(bool check_header) {
  // Buffers and cipher are cleared first, so a failed open keeps nothing from an earlier one.
  DiscardAll();
  cipher_ = nullptr;
  const DecodedDataFileHeader decoded = DecodeDataFileHeader(ReadHeaderImage());
  AcceptHeader(decoded);
  header_ = decoded.header;
  // The cipher must be chosen before ReadDefinitions, which decrypts the definition area with it.
  if (header_.encrypted) cipher_ = &owner_.PasswordFor(header_.check_value);
  ReadDefinitions();
  SetLastBlockNumber(static_cast<uint32_t>(header_.next_record_number - 1));
  // A header just read matches the disk, so it starts clean.
  SetHeaderChanged(false);
  // ConfigureCache keeps the block counter and clean mark set just above.
  ConfigureCache();
  if (check_header) CheckHeader();
}

void TDataFile::Close() {
  DiscardAll();
  cipher_ = nullptr;
}

void TDataFile::ReadDefinitions() {
  const size_t count = header_.field_count;
  // The definition area starts at kDataHeaderSize, with kFieldDefinitionBytes per field.
  std::vector<uint8_t> area(count * kFieldDefinitionBytes);
  const FileResult<size_t> read =
      storage_.ReadAt(kDataHeaderSize, std::as_writable_bytes(std::span<uint8_t>(area)));
  if (!read.ok()) RaiseEngineError(read.failure(), Context());
  if (*read != area.size()) RaiseHeaderCorrupt();
  // The whole area is decrypted in place before any definition is decoded.
  if (cipher_ != nullptr) TDataEngine::DecryptBuffer(*cipher_, area);
  std::vector<TFieldDefinition> definitions;
  definitions.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const std::span<const uint8_t, kFieldDefinitionBytes> image(
        area.data() + i * kFieldDefinitionBytes, kFieldDefinitionBytes);
    DecodedFieldDefinition decoded = DecodeFieldDefinition(image);
    // A text whose length byte exceeds its capacity makes texts_fit false.
    if (!decoded.texts_fit) RaiseHeaderCorrupt();
    definitions.push_back(std::move(decoded.definition));
  }
  definitions_ = std::move(definitions);
  definitions_changed_ = false;
  // Runs after definitions_ is assigned, since it walks those definitions.
  CheckBounds();
}

void TDataFile::CheckBounds() const {
  for (const TFieldDefinition& definition : definitions_) {
    // Computed fields are exempt from both checks below.
    if (definition.computed) continue;
    // Only type codes DataTypeOfCode recognises have their stored size compared; unknown types
    // still face the slot check.
    if (DataTypeOfCode(definition.data_type) &&
        definition.stored_size != DerivedStoredSize(definition)) {
      RaiseHeaderCorrupt();
    }
    if (!SlotFitsRecord(definition, header_.record_size)) RaiseHeaderCorrupt();
  }
}

// ---- Header and definitions on disk -------------------------------------------------------------

TDataFileHeader TDataFile::Header() const {
  TDataFileHeader header = header_;
  // With 10 records the block counter is 10, so the header says next record 11.
  header.next_record_number = static_cast<int32_t>(LastBlockNumber() + 1);
  return header;
}

void TDataFile::WriteHeader(bool forced) {
  if (!forced && !TBufferedFile::HeaderChanged()) return;
  TDataFileHeader header = Header();
  // header_ is replaced only after the write succeeds, so a failed write leaves the held header
  // and its changed mark as they were.
  header.change_counter = NextSequenceValue(header_.change_counter);
  header.last_update = LastUpdateNow();
  const DataHeaderImage image = EncodeDataFileHeader(header, false);
  const FileStatus written = storage_.WriteAt(0, std::as_bytes(std::span(image)));
  if (!written.ok()) RaiseEngineError(written.failure(), Context());
  header_ = header;
  SetHeaderChanged(false);
  owner_.MarkWritten();
}

bool TDataFile::RereadHeader() {
  const DecodedDataFileHeader decoded = DecodeDataFileHeader(ReadHeaderImage());
  AcceptHeader(decoded);
  // Another process may have appended records or emptied the table, never restructured it while
  // this one has it open; a header that says otherwise is damaged.
  if (decoded.header.field_count != header_.field_count ||
      decoded.header.record_size != header_.record_size) {
    RaiseHeaderCorrupt();
  }
  // The counter comparison must precede the assignment that overwrites header_.
  const bool changed = decoded.header.change_counter != header_.change_counter;
  header_ = decoded.header;
  // Picks up records another process appended, or a table it emptied.
  SetLastBlockNumber(static_cast<uint32_t>(header_.next_record_number - 1));
  // Any unwritten in-memory header change is dropped, since header_ now mirrors the disk.
  SetHeaderChanged(false);
  return changed;
}

void TDataFile::WriteDefinitions(bool forced) {
  if (!forced && !definitions_changed_) return;
  std::vector<uint8_t> area(definitions_.size() * kFieldDefinitionBytes);
  for (size_t i = 0; i < definitions_.size(); ++i) {
    const FieldDefinitionImage image = EncodeFieldDefinition(definitions_[i]);
    // Definition i is encoded at offset i × kFieldDefinitionBytes within the area.
    std::copy(image.begin(), image.end(), area.begin() + i * kFieldDefinitionBytes);
  }
  // The area is encrypted as a whole after encoding, mirroring ReadDefinitions.
  if (cipher_ != nullptr) TDataEngine::EncryptBuffer(*cipher_, area);
  const FileStatus written =
      storage_.WriteAt(kDataHeaderSize, std::as_bytes(std::span<const uint8_t>(area)));
  if (!written.ok()) RaiseEngineError(written.failure(), Context());
  // The mark is cleared only after a successful write, so a failure leaves the definitions due.
  definitions_changed_ = false;
  owner_.MarkWritten();
}

void TDataFile::MarkHeaderChanged() {
  // A header marked in a transaction and later written advances the counter twice: once here and
  // once in WriteHeader.
  header_.change_counter = NextSequenceValue(header_.change_counter);
  MarkChanged();
}

void TDataFile::FlushToDisk() { storage_.FlushFile(); }

std::string_view TDataFile::VersionText() const { return TableVersionText(header_.version); }

// ---- Header values ------------------------------------------------------------------------------

void TDataFile::SetRecordCount(int32_t count) {
  header_.record_count = count;
  MarkChanged();
}

void TDataFile::IncrementRecordCount() {
  // Checked before changing anything, so a full table keeps its count.
  if (header_.record_count == std::numeric_limits<int32_t>::max()) {
    RaiseEngineError(kErrTableFull, Context());
  }
  SetRecordCount(header_.record_count + 1);
}

void TDataFile::DecrementRecordCount() {
  // A count of 0 or below is left unchanged.
  if (header_.record_count > 0) SetRecordCount(header_.record_count - 1);
}

void TDataFile::SetLastRecordId(int32_t id) {
  header_.last_record_id = id;
  MarkChanged();
}

int32_t TDataFile::IssueNextRecordId() {
  // Goes through SetLastRecordId so the header is marked changed along with the new ID.
  SetLastRecordId(NextSequenceValue(header_.last_record_id));
  return header_.last_record_id;
}

void TDataFile::SetLastAutoIncrement(int32_t value) {
  header_.last_auto_increment = value;
  MarkChanged();
}

int32_t TDataFile::IssueNextBlobRevision() {
  header_.last_blob_revision = NextSequenceValue(header_.last_blob_revision);
  MarkChanged();
  return header_.last_blob_revision;
}

int32_t TDataFile::NextFreeRecord() const {
  // next_free_record 0 means an empty chain; with 10 records the next slot is then 11.
  return header_.next_free_record != 0 ? header_.next_free_record
                                       : static_cast<int32_t>(LastBlockNumber() + 1);
}

void TDataFile::SetNextFreeRecord(int32_t record) {
  header_.next_free_record = record;
  MarkChanged();
}

// ---- Definitions --------------------------------------------------------------------------------

const TFieldDefinition* TDataFile::DefinitionByNumber(int32_t number) const {
  // System field numbers are tested before the positional range, which rejects them.
  if (number == kRecordIdFieldNumber) return &RecordIdDefinition();
  if (number == kRecordHashFieldNumber) return &RecordHashDefinition();
  if (number < 1 || static_cast<size_t>(number) > definitions_.size()) return nullptr;
  // Positions are 1-based: number 3 is definitions_[2].
  return &definitions_[static_cast<size_t>(number) - 1];
}

TFieldLookup TDataFile::DefinitionByName(std::string_view name) const {
  // System names are checked first, so a field sharing a system field's name is never found by
  // name.
  if (platform::EqualsIgnoringAsciiCase(name, kRecordIdFieldName)) {
    return {&RecordIdDefinition(), kRecordIdFieldNumber};
  }
  if (platform::EqualsIgnoringAsciiCase(name, kRecordHashFieldName)) {
    return {&RecordHashDefinition(), kRecordHashFieldNumber};
  }
  for (size_t i = 0; i < definitions_.size(); ++i) {
    if (platform::EqualsIgnoringAsciiCase(name, definitions_[i].name)) {
      // With duplicate names, the first in order wins.
      return {&definitions_[i], static_cast<int32_t>(i + 1)};
    }
  }
  // Not found: a null definition and position 0.
  return {};
}

void TDataFile::AlterDescriptiveProperties(int32_t field_number,
                                           const TFieldDefinition& definition) {
  if (field_number < 1 || static_cast<size_t>(field_number) > definitions_.size()) {
    RaiseEngineError(kErrInvalidField, Context());
  }
  TFieldDefinition& target = definitions_[static_cast<size_t>(field_number) - 1];
  // A new subtype must not change the slot's width (a fixed string may become variable, a plain
  // one may not become wide): the records are not touched.
  TFieldDefinition reshaped = target;
  // A copy with only the new subtype is sized, so the target is unchanged if the check fails.
  reshaped.sub_type = definition.sub_type;
  if (DerivedStoredSize(reshaped) != target.stored_size) {
    // The error context names the field being altered.
    RaiseEngineError(kErrInvalidFieldDefinition, {.table = Context().table, .field = target.name});
  }
  // Each text is truncated to the capacity of its on-disk slot.
  auto cut = [](const std::string& text, size_t capacity) {
    return text.substr(0, std::min(text.size(), capacity));
  };
  // The number is copied as given, unlike SetFieldDefinitions, which renumbers by position.
  target.number = definition.number;
  target.name = cut(definition.name, kFieldNameCapacity);
  target.sub_type = definition.sub_type;
  target.description = cut(definition.description, kFieldDescriptionCapacity);
  target.required = definition.required;
  target.minimum = cut(definition.minimum, kFieldValueTextCapacity);
  target.maximum = cut(definition.maximum, kFieldValueTextCapacity);
  target.default_value = cut(definition.default_value, kFieldValueTextCapacity);
  // Both marks are set so the next flush writes the definitions and, through the header mark, the
  // header.
  definitions_changed_ = true;
  MarkChanged();
}

bool TDataFile::IsAutoIncrement(const TFieldDefinition& definition) const {
  // Only a non-computed integer field with the auto-increment subtype qualifies.
  return definition.data_type == CodeOf(TDataType::dtInteger) &&
         definition.sub_type == CodeOf(TDataSubType::dsAutoInc) && !definition.computed;
}

}  // namespace veltra
