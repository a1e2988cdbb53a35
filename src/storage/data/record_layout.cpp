/*
 * Implements the record layout rules: the slot walk that gives each field its offset and the
 * record its size, accessors for the system bytes at the start of a record, a record hash that
 * ignores BLOB slots, and the string value rules. AssignRecordLayout drives RecordSlotWalk, and
 * the slot helpers rely on the offsets and stored sizes it writes.
 */
#include "storage/data/record_layout.h"

#include <algorithm>
#include <cstring>

#include "core/byte_order.h"
#include "platform/locale.h"
#include "storage/data/data_file_header.h"

namespace veltra {

namespace {

// A system field's stored size equals its declared size and its offset is fixed; every other
// member keeps its default.
TFieldDefinition SystemDefinition(int32_t number, std::string_view name, TDataType type,
                                  TDataSubType sub_type, uint16_t size, uint16_t offset) {
  TFieldDefinition definition;
  definition.number = number;
  definition.name = std::string(name);
  definition.data_type = CodeOf(type);
  definition.sub_type = CodeOf(sub_type);
  definition.size = size;
  definition.stored_size = size;
  definition.offset = offset;
  return definition;
}

bool IsBlobField(const TFieldDefinition& definition) {
  return definition.data_type == CodeOf(TDataType::dtBlob);
}

// Characters a string slot can hold: the stored size less the terminating zero.
size_t StringCapacity(const TFieldDefinition& definition) {
  // A stored size of 0 gives capacity 0 instead of wrapping below zero; a stored size of 21 holds
  // 20 characters.
  return definition.stored_size > 0 ? definition.stored_size - 1u : 0u;
}

}  // namespace

const TFieldDefinition& RecordIdDefinition() {
  static const TFieldDefinition definition =
      SystemDefinition(kRecordIdFieldNumber, kRecordIdFieldName, TDataType::dtInteger,
                       TDataSubType::dsNone, kIntegerSize, kRecordIdOffset);
  return definition;
}

const TFieldDefinition& RecordHashDefinition() {
  static const TFieldDefinition definition = SystemDefinition(
      kRecordHashFieldNumber, kRecordHashFieldName, TDataType::dtBytes, TDataSubType::dsRecordHash,
      static_cast<uint16_t>(crypto::kDigestSize), kRecordHashOffset);
  return definition;
}

uint16_t DerivedStoredSize(const TFieldDefinition& definition) {
  // A definition whose type code is not recognized keeps the stored size it carries.
  const std::optional<TDataType> type = DataTypeOfCode(definition.data_type);
  if (!type) return definition.stored_size;
  return StoredSizeOf(*type, static_cast<TDataSubType>(definition.sub_type), definition.size);
}

bool SlotFitsRecord(const TFieldDefinition& definition, uint32_t record_size) {
  // The indicator and the value must both end within the record, and the sum is done in 32 bits.
  // For example, offset 25 with stored size 4 needs a record size of at least 30.
  return definition.offset >= kFirstSlotOffset &&
         uint32_t{definition.offset} + 1u + definition.stored_size <= record_size;
}

uint32_t RecordSlotWalk::Place(const TFieldDefinition& definition) {
  // BLOB fields are counted before the computed check, so a computed BLOB still counts toward the
  // 128 limit.
  if (IsBlobField(definition)) ++blob_fields_;
  if (definition.computed) return 0;
  const uint32_t offset = running_;
  // Each slot takes the stored value plus one indicator byte; starting at 25, a 4-byte value moves
  // the walk to 30.
  running_ += DerivedStoredSize(definition) + 1u;
  return offset;
}

uint32_t RecordSlotWalk::RecordSize() const {
  // Rounds up to the alignment: a running end of 30 gives 32, and 32 stays 32.
  return (running_ + kRecordSizeAlignment - 1) / kRecordSizeAlignment * kRecordSizeAlignment;
}

bool RecordSlotWalk::WithinLimits() const {
  return RecordSize() <= kMaxRecordSize && blob_fields_ <= kMaxBlobFieldCount;
}

RecordLayout AssignRecordLayout(std::vector<TFieldDefinition>& definitions,
                                const EngineErrorContext& context) {
  RecordSlotWalk walk;
  for (TFieldDefinition& definition : definitions) {
    definition.stored_size = DerivedStoredSize(definition);
    definition.stored_decimals = definition.decimals;
    // The offset of a slot past 65,535 is never used: the size check below then fails.
    definition.offset = static_cast<uint16_t>(std::min<uint32_t>(walk.Place(definition), 0xFFFF));
    // Checked after each field, so the error comes at the 129th BLOB before any later field is
    // assigned.
    if (walk.BlobFieldCount() > kMaxBlobFieldCount) RaiseEngineError(kErrBlobFieldLimits, context);
  }
  if (walk.RecordSize() > kMaxRecordSize) RaiseEngineError(kErrMaxRecordSize, context);
  return {static_cast<uint16_t>(walk.RecordSize()), static_cast<uint16_t>(walk.BlobFieldCount())};
}

uint8_t RecordStatusByte(std::span<const uint8_t> record) { return record[kRecordStatusOffset]; }
void SetRecordStatus(std::span<uint8_t> record, TRecordStatus status) {
  record[kRecordStatusOffset] = static_cast<uint8_t>(status);
}
bool IsDeletedRecord(std::span<const uint8_t> record) {
  return RecordStatusByte(record) == static_cast<uint8_t>(TRecordStatus::rsDeleted);
}
int32_t RecordFreeLink(std::span<const uint8_t> record) {
  return LoadI32LeAt(record, kRecordFreeLinkOffset);
}
void SetRecordFreeLink(std::span<uint8_t> record, int32_t link) {
  StoreI32LeAt(record, kRecordFreeLinkOffset, link);
}
int32_t RecordIdOf(std::span<const uint8_t> record) { return LoadI32LeAt(record, kRecordIdOffset); }
void SetRecordId(std::span<uint8_t> record, int32_t id) {
  StoreI32LeAt(record, kRecordIdOffset, id);
}
crypto::TDigest RecordHashOf(std::span<const uint8_t> record) {
  crypto::TDigest hash;
  std::copy_n(record.begin() + kRecordHashOffset, hash.size(), hash.begin());
  return hash;
}
void SetRecordHash(std::span<uint8_t> record, const crypto::TDigest& hash) {
  std::copy(hash.begin(), hash.end(), record.begin() + kRecordHashOffset);
}

crypto::TDigest ComputeRecordHash(std::span<const uint8_t> record,
                                  std::span<const TFieldDefinition> definitions) {
  // The hash starts at the first slot, so the status, link, RecordID and the hash itself are never
  // covered.
  const std::span<const uint8_t> fields = record.subspan(kFirstSlotOffset);
  if (std::none_of(definitions.begin(), definitions.end(), IsBlobField)) {
    return crypto::DigestOfBytes(fields);
  }
  std::vector<uint8_t> copy(fields.begin(), fields.end());
  for (const TFieldDefinition& definition : definitions) {
    if (!IsBlobField(definition) || definition.computed) continue;
    // Offsets count from the record start, so in the copy each slot sits 25 bytes earlier; zeroing
    // both indicator and value makes a null BLOB and a filled one hash alike.
    std::fill_n(copy.begin() + (definition.offset - kFirstSlotOffset), definition.stored_size + 1u,
                uint8_t{0});
  }
  return crypto::DigestOfBytes(copy);
}

void SetFieldNull(std::span<uint8_t> record, const TFieldDefinition& definition) {
  std::fill_n(record.begin() + definition.offset, definition.stored_size + 1u, uint8_t{0});
}

std::optional<std::string> StringValueToStore(const TFieldDefinition& definition,
                                              std::string_view text,
                                              const platform::LocaleServices* locale) {
  // A zero byte ends the stored text, so nothing after one can be kept.
  text = text.substr(0, std::min(text.find('\0'), text.size()));
  // The text is cut to the capacity before blanks are trimmed; with capacity 3, "ab  x" keeps "ab
  // " and trims to "ab".
  std::string value(text.substr(0, std::min(text.size(), StringCapacity(definition))));
  if (definition.sub_type != CodeOf(TDataSubType::dsFixed)) {
    const size_t end = value.find_last_not_of(' ');
    value.erase(end == std::string::npos ? 0 : end + 1);
  }
  const auto character_case = static_cast<TCharacterCase>(definition.character_case);
  if (character_case == TCharacterCase::ccUpper || character_case == TCharacterCase::ccLower) {
    const bool upper = character_case == TCharacterCase::ccUpper;
    if (locale != nullptr) {
      value = upper ? locale->UpperCase(value) : locale->LowerCase(value);
    } else {
      for (char& c : value) {
        if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
    }
  }
  // An empty result, whether from empty input, trimming or a leading zero byte, is stored as null.
  if (value.empty()) return std::nullopt;
  return value;
}

void StoreStringValue(std::span<uint8_t> record, const TFieldDefinition& definition,
                      std::string_view text, const platform::LocaleServices* locale) {
  const std::optional<std::string> value = StringValueToStore(definition, text, locale);
  if (!value) {
    SetFieldNull(record, definition);
    return;
  }
  // The zero fill of the rest of the slot also supplies the terminating zero, since the text is at
  // most the stored size minus one.
  SetFieldValueBytes(record, definition,
                     std::span(reinterpret_cast<const uint8_t*>(value->data()), value->size()));
}

std::optional<std::string> LoadStringValue(std::span<const uint8_t> record,
                                           const TFieldDefinition& definition) {
  if (IsFieldNull(record, definition)) return std::nullopt;
  const std::span<const uint8_t> value =
      FieldValueBytes(record, definition).first(StringCapacity(definition));
  const auto end = std::find(value.begin(), value.end(), uint8_t{0});
  return std::string(value.begin(), end);
}

}  // namespace veltra
