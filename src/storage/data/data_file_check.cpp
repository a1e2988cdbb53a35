// The data file's header checks: the open-time check, and the verification and repair of the
// header and definitions with their messages.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_set>

#include "core/locale_list.h"
#include "core/value_conversion.h"
#include "platform/ascii_text.h"
#include "storage/data/data_file.h"

namespace veltra {

namespace {

constexpr std::string_view kInHeader = " in table header";
constexpr std::string_view kFixed = ", error fixed";
constexpr std::string_view kCannotFix = ", error cannot be fixed";
constexpr std::string_view kRepairedNamePrefix = "Repaired_Fld";

bool IsNameStart(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 128 && c <= 254);
}

std::string_view Trimmed(std::string_view text) { return platform::Trim(text, platform::IsSpace); }

// The form under which two field names are the same name: trimmed, ASCII letters folded.
std::string NameKey(std::string_view name) { return platform::AsciiUpperCase(Trimmed(name)); }

// A field's default, minimum or maximum text, read as the engine reads it when the value is used:
// by the field's type and, for BCD, its decimals. A definition of no known type accepts only the
// empty text.
bool IsValidFieldValueText(const TFieldDefinition& definition, std::string_view text) {
  if (text.empty()) return true;
  const std::optional<TDataType> type = DataTypeOfCode(definition.data_type);
  return type && IsValidFieldValueText(text, *type, definition.decimals);
}

std::string Cut(std::string text, size_t capacity) {
  if (text.size() > capacity) text.resize(capacity);
  return text;
}

bool IsSizedType(const TFieldDefinition& definition) {
  const std::optional<TDataType> type = DataTypeOfCode(definition.data_type);
  return type && HasDeclaredSize(*type);
}

uint16_t MaxSizeOf(const TFieldDefinition& definition) {
  return MaxDeclaredSize(*DataTypeOfCode(definition.data_type),
                         static_cast<TDataSubType>(definition.sub_type));
}

// Whether the fields' names were already taken, under the form in which two names are the same.
class NameSet {
 public:
  bool Contains(std::string_view name) const { return keys_.contains(NameKey(name)); }
  // False when the name was taken already.
  bool Insert(std::string_view name) { return keys_.insert(NameKey(name)).second; }

 private:
  std::unordered_set<std::string> keys_;
};

// The name a duplicate takes in repair: "_", its field number and its name, cut to 60 characters
// (a name may not start with a digit, so the number alone cannot lead). When an earlier field
// already has that name, "_" and a counter follow the number until the name is free; among at
// most 1,024 fields one of the first 1,025 counters is.
std::string RepairedDuplicateName(std::string_view name, int32_t position, const NameSet& names) {
  for (uint32_t attempt = 0;; ++attempt) {
    std::string prefix = "_" + std::to_string(position);
    if (attempt > 0) prefix += "_" + std::to_string(attempt);
    std::string candidate = prefix + Cut(std::string(name), kFieldNameCapacity - prefix.size());
    if (!names.Contains(candidate)) return candidate;
  }
}

}  // namespace

// One verification or repair run: the findings go to the log, each as its verify message or,
// when the run fixes them, with the words of the fix. A repair that cannot make the header sound
// fixes nothing: it reports the findings as a verify does, and those that cannot be fixed with
// the words that say so.
class DataHeaderReport {
 public:
  DataHeaderReport(bool fixing, bool repair, const THeaderLog& log)
      : fixing_(fixing), repair_(repair), log_(log) {}

  // A finding whose message contains " in table header": the fix replaces that with
  // " in table header, error fixed".
  void FixedInHeader(std::string_view before, std::string_view after = {}) {
    Emit(std::string(before) + std::string(kInHeader) + (fixing_ ? std::string(kFixed) : "") +
         std::string(after));
  }
  // A finding that ends with the fix words appended.
  void FixedAtEnd(std::string_view message) {
    Emit(std::string(message) + (fixing_ ? std::string(kFixed) : ""));
  }
  void CannotFix(std::string_view message) {
    Emit(std::string(message) + (repair_ ? std::string(kCannotFix) : ""));
  }
  bool Correct() const { return correct_; }
  // Whether the findings are fixed as they are reported.
  bool Fixing() const { return fixing_; }

 private:
  void Emit(const std::string& message) {
    correct_ = false;
    if (log_) log_(message);
  }

  bool fixing_;
  bool repair_;
  const THeaderLog& log_;
  bool correct_ = true;
};

namespace {

// The per-field findings of `fields`, in order, reported to `report`; when the report is fixing,
// each is also fixed in `fields` as it is found, so the later checks see the fixed values (the
// running offset follows repaired sizes). Returns the slot walk over the fields as checked.
RecordSlotWalk CheckFields(std::vector<TFieldDefinition>& fields, DataHeaderReport& report) {
  const bool fixing = report.Fixing();
  NameSet names;
  RecordSlotWalk walk;
  for (size_t i = 0; i < fields.size(); ++i) {
    TFieldDefinition& field = fields[i];
    const int32_t position = static_cast<int32_t>(i + 1);
    const std::string position_text = std::to_string(position);
    if (Trimmed(field.name).empty()) {
      report.FixedInHeader("Invalid field name (blank) for field # " + position_text);
      if (fixing) field.name = std::string(kRepairedNamePrefix) + position_text;
    } else if (!IsNameStart(static_cast<uint8_t>(field.name[0]))) {
      report.FixedInHeader("Invalid field name (first character) for field " + field.name);
      if (fixing) field.name = Cut("_" + field.name, kFieldNameCapacity);
    }
    if (field.name.size() > kFieldNameCapacity) {
      report.FixedInHeader("Invalid field name (too long) for field " + field.name);
      if (fixing) field.name = Cut(field.name, kFieldNameCapacity);
    }
    if (!names.Insert(field.name)) {
      report.FixedInHeader("Invalid field name (duplicate) for field " + field.name);
      if (fixing) {
        field.name = RepairedDuplicateName(field.name, position, names);
        names.Insert(field.name);
      }
    }
    const std::optional<TDataType> type = DataTypeOfCode(field.data_type);
    if (!type) {
      report.CannotFix("Invalid field data type (Unknown) for field " + field.name +
                       std::string(kInHeader));
    } else if (IsSizedType(field)) {
      const std::string message = "Invalid field length for field " + field.name +
                                  std::string(kInHeader) + " (" + std::to_string(field.size) + ")";
      if (field.size > MaxSizeOf(field)) {
        report.FixedAtEnd(message);
        if (fixing) field.size = MaxSizeOf(field);
      } else if (field.size == 0) {
        report.CannotFix(message);
      }
    } else if (field.size != 0) {
      report.FixedInHeader("Invalid field length for field " + field.name);
      if (fixing) field.size = 0;
    }
    struct ValueText {
      std::string_view what;
      std::string* text;
    };
    for (const ValueText& value :
         {ValueText{"default", &field.default_value}, ValueText{"minimum", &field.minimum},
          ValueText{"maximum", &field.maximum}}) {
      if (IsValidFieldValueText(field, *value.text)) continue;
      report.FixedInHeader("Invalid " + std::string(value.what) + " value for field " + field.name);
      if (fixing) value.text->clear();
    }
    if (field.decimals != 0 && type != TDataType::dtBcd) {
      report.FixedInHeader("Invalid field decimals for field " + field.name);
      if (fixing) field.decimals = field.stored_decimals = 0;
    }
    // A fixing run only keeps its fixes when the walk ends within the limits, so the offsets it
    // keeps lie inside the record.
    const uint32_t offset = walk.Place(field);
    if (field.offset != offset) {
      report.FixedInHeader("Invalid field offset for field " + field.name);
      if (fixing) field.offset = static_cast<uint16_t>(std::min<uint32_t>(offset, 0xFFFF));
    }
    if (field.number != position) {
      report.FixedInHeader("Invalid field number for field " + field.name);
      if (fixing) field.number = position;
    }
    if (fixing) field.stored_size = DerivedStoredSize(field);
  }
  return walk;
}

const THeaderLog kNoLog;

}  // namespace

void TDataFile::CheckHeader() {
  if (!TLocaleList::IsValidLocaleId(header_.locale)) {
    RaiseEngineError(kErrLocaleNotAvailable, Context());
  }
  NameSet names;
  RecordSlotWalk walk;
  for (size_t i = 0; i < definitions_.size(); ++i) {
    const TFieldDefinition& definition = definitions_[i];
    const uint32_t offset = walk.Place(definition);
    const std::optional<TDataType> type = DataTypeOfCode(definition.data_type);
    const bool name_ok = !Trimmed(definition.name).empty() &&
                         IsNameStart(static_cast<uint8_t>(definition.name[0])) &&
                         definition.name.size() <= kFieldNameCapacity &&
                         names.Insert(definition.name);
    bool size_ok = false;
    if (type && HasDeclaredSize(*type)) {
      size_ok = definition.size >= 1 && definition.size <= MaxSizeOf(definition);
    } else {
      size_ok = definition.size == 0;
    }
    const bool texts_ok = IsValidFieldValueText(definition, definition.default_value) &&
                          IsValidFieldValueText(definition, definition.minimum) &&
                          IsValidFieldValueText(definition, definition.maximum);
    const bool decimals_ok = definition.decimals == 0 || type == TDataType::dtBcd;
    if (!name_ok || !type || !size_ok || !texts_ok || !decimals_ok || definition.offset != offset ||
        definition.number != static_cast<int32_t>(i + 1)) {
      RaiseHeaderCorrupt();
    }
  }
  if (!walk.WithinLimits() || walk.RecordSize() != header_.record_size ||
      walk.BlobFieldCount() != header_.blob_field_count) {
    RaiseHeaderCorrupt();
  }
  const uint64_t size = storage_.FileSize();
  const uint64_t first = HeaderSize();
  const uint64_t records_bytes = size > first ? size - first : 0;
  if (records_bytes % header_.record_size != 0 ||
      records_bytes / header_.record_size != PhysicalRecordCount()) {
    RaiseHeaderCorrupt();
  }
  if (header_.next_free_record < 0 ||
      static_cast<uint32_t>(header_.next_free_record) > PhysicalRecordCount()) {
    RaiseHeaderCorrupt();
  }
  if (!RecordCountFits()) RaiseHeaderCorrupt();
}

bool TDataFile::RecordCountFits() const {
  return header_.record_count >= 0 &&
         static_cast<uint32_t>(header_.record_count) <= PhysicalRecordCount();
}

bool TDataFile::VerifyOrRepairHeader(bool repair, const THeaderLog& log) {
  // A repair first tries its fixes on a copy: when the fields would still need more than the
  // format allows (a record above 65,534 bytes, more than 128 BLOB fields), no fix can make the
  // header sound, and the repair changes nothing rather than leave a header whose offsets lie
  // past its record.
  bool fixing = repair;
  if (repair) {
    std::vector<TFieldDefinition> trial_fields = definitions_;
    DataHeaderReport trial(true, true, kNoLog);
    fixing = CheckFields(trial_fields, trial).WithinLimits();
  }
  DataHeaderReport report(fixing, repair, log);
  std::vector<TFieldDefinition> fields = definitions_;
  const RecordSlotWalk walk = CheckFields(fields, report);
  if (fixing) definitions_ = std::move(fields);
  CheckWholeHeader(walk, report);
  if (!fixing) return report.Correct();

  header_.version = kDataFileVersion;
  header_.next_free_record = 0;
  definitions_changed_ = true;
  MarkChanged();
  WriteHeader(true);
  WriteDefinitions(true);
  if (RebuildFreeChain()) {
    WriteBack(false);
    WriteHeader(true);
  }
  return report.Correct();
}

void TDataFile::CheckWholeHeader(const RecordSlotWalk& walk, DataHeaderReport& report) {
  const bool fixing = report.Fixing();
  const uint32_t computed_size = walk.RecordSize();
  if (computed_size > kMaxRecordSize) {
    report.CannotFix("Invalid physical record length in table header");
  } else if (computed_size != header_.record_size) {
    report.FixedAtEnd("Invalid physical record length in table header");
    if (fixing) {
      header_.record_size = static_cast<uint16_t>(computed_size);
      DiscardAll();
      ConfigureCache();
    }
  }
  const uint64_t first = HeaderSize();
  uint64_t size = storage_.FileSize();
  const uint64_t records_bytes = size > first ? size - first : 0;
  if (records_bytes % header_.record_size != 0) {
    report.FixedAtEnd("Physical records not aligned on even record size boundaries");
    if (fixing) {
      size = first + records_bytes / header_.record_size * header_.record_size;
      DiscardAll();
      storage_.SetFileEnd(size);
    }
  }
  const uint64_t whole_records = records_bytes / header_.record_size;
  if (whole_records != PhysicalRecordCount()) {
    report.FixedAtEnd("Physical record count not correct");
    if (fixing) {
      DiscardAll();
      SetLastBlockNumber(static_cast<uint32_t>(whole_records));
    }
  }
  if (header_.next_free_record < 0 ||
      static_cast<uint32_t>(header_.next_free_record) > PhysicalRecordCount()) {
    report.FixedAtEnd("Invalid next free record pointer");
    if (fixing) header_.next_free_record = 0;
  }
  // The live records are at most the records in the file. The repair recounts them when it
  // rebuilds the free chain; the count is held within that bound in case the rebuild gets no
  // further.
  if (!RecordCountFits()) {
    report.FixedAtEnd("Invalid total record count of " + std::to_string(header_.record_count));
    if (fixing) {
      header_.record_count = static_cast<int32_t>(std::clamp<int64_t>(
          header_.record_count, 0,
          std::min<int64_t>(PhysicalRecordCount(), std::numeric_limits<int32_t>::max())));
    }
  }
  if (walk.BlobFieldCount() > kMaxBlobFieldCount) {
    report.CannotFix("Invalid BLOB field count in table header");
  } else if (walk.BlobFieldCount() != header_.blob_field_count) {
    report.FixedAtEnd("Invalid BLOB field count in table header");
    if (fixing) header_.blob_field_count = static_cast<uint16_t>(walk.BlobFieldCount());
  }
  // The locale decides how the indexes order their keys, so no other locale can stand in for a
  // damaged one: the finding is reported and left.
  if (!TLocaleList::IsValidLocaleId(header_.locale)) {
    report.CannotFix("Invalid locale in table header (" + std::to_string(header_.locale) + ")");
  }
}

}  // namespace veltra
