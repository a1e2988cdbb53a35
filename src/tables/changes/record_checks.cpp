// The checks of the caller's record before a change writes: auto-increment values, constraints,
// RecordIDs and duplicate keys; and the header counters the stored record raises.
//
// RecordIDs. A new record takes the last RecordID + 1, and 1 after 2,147,483,647. Once the
// counter has wrapped, the IDs after it may belong to records still in the table, so an issued
// ID is looked up in the unique index over RecordID (the default primary index) and skipped while
// it is in use. The header keeps the ID it issued last, even when it is below the largest ID in
// use: taking the larger of the two would leave the counter at 2,147,483,647 after the wrap and
// hand out 1 to every insert. The file format is unchanged: the header's last RecordID is only
// the point the next search starts from. IDs a caller brings (the keep-record-IDs option) still
// raise the counter to the largest seen. A table without an index over RecordID alone has no
// cheap way to see which IDs are in use; there the wrapped counter is taken as it comes.
#include <algorithm>
#include <array>

#include "core/data_types.h"
#include "core/engine_error.h"
#include "core/value_conversion.h"
#include "storage/data/data_file.h"
#include "storage/data/data_file_header.h"
#include "tables/changes/change_indexes.h"
#include "tables/changes/record_change.h"
#include "tables/fulltext/full_text_tree_target.h"
#include "tables/table/data_table.h"

namespace veltra {

namespace {

bool IsAutoIncrement(const TFieldDefinition& field) {
  return field.data_type == CodeOf(TDataType::dtInteger) &&
         field.sub_type == CodeOf(TDataSubType::dsAutoInc) && !field.computed;
}

// -1, 0 or 1 as the value of `field` in `record` sorts before, equal to or after the value the
// text `bound` gives, compared as the field's type (strings with the table's locale); nullopt
// when the text gives no value of the type.
std::optional<int> CompareWithBound(const TFieldDefinition& field, std::span<const uint8_t> record,
                                    std::string_view bound,
                                    const platform::LocaleServices* locale) {
  const std::optional<TDataType> type = DataTypeOfCode(field.data_type);
  if (!type || *type == TDataType::dtBlob) return std::nullopt;
  const auto sub_type = static_cast<TDataSubType>(field.sub_type);
  const TValueDesc desc{
      .type = *type, .sub_type = sub_type, .size = field.stored_size, .scale = field.decimals};
  std::vector<uint8_t> bound_value(std::max<uint32_t>(ValueWidth(desc), field.stored_size), 0);
  if (!TextToValue(bound, desc, bound_value.data())) return std::nullopt;
  // The key encoding orders every type as its values compare.
  const std::array<TKeyFieldDefinition, 1> key_field = {
      TKeyFieldDefinition{{*type, sub_type, field.stored_size}, false}};
  const TKeyLayout keys(key_field, true, false, locale);
  std::vector<uint8_t> value_key(keys.KeySize(), 0);
  std::vector<uint8_t> bound_key(keys.KeySize(), 0);
  keys.EncodeField(0, IsFieldNull(record, field) ? nullptr : FieldValueBytes(record, field).data(),
                   value_key);
  keys.EncodeField(0, bound_value.data(), bound_key);
  return keys.Compare(value_key, bound_key);
}

}  // namespace

std::optional<int32_t> TRecordChange::AssignAutoIncrements(std::span<uint8_t> record) {
  const int32_t next = NextSequenceValue(data().LastAutoIncrement());
  std::array<uint8_t, kIntegerSize> value{};
  StoreInteger(value.data(), next);
  std::optional<int32_t> assigned;
  for (const TFieldDefinition& field : data().Definitions()) {
    if (IsAutoIncrement(field) && IsFieldNull(record, field)) {
      SetFieldValueBytes(record, field, value);
      assigned = next;
    }
  }
  return assigned;
}

void TRecordChange::CheckConstraints(std::span<const uint8_t> record) {
  for (const TFieldDefinition& field : data().Definitions()) {
    if (field.computed) continue;
    if (!field.required && field.minimum.empty() && field.maximum.empty()) continue;
    EngineErrorContext context = Context();
    context.field = field.name;
    const bool null = IsFieldNull(record, field);
    if (field.required && null) RaiseEngineError(kErrValueRequired, context);
    // A NULL string compares as the lowest text; other NULL values are not compared.
    if (null && field.data_type != CodeOf(TDataType::dtString)) continue;
    if (!field.minimum.empty() &&
        CompareWithBound(field, record, field.minimum, cursor_.locale_).value_or(0) < 0) {
      RaiseEngineError(kErrBelowMinimum, context);
    }
    if (!field.maximum.empty() &&
        CompareWithBound(field, record, field.maximum, cursor_.locale_).value_or(0) > 0) {
      RaiseEngineError(kErrAboveMaximum, context);
    }
  }
}

int32_t TRecordChange::IssueRecordId() {
  int32_t id = NextSequenceValue(data().LastRecordId());
  TChangeIndex* by_id = indexes().RecordIdIndex();
  if (by_id == nullptr) return id;
  // At most one ID per record can be in use: a longer search means a damaged index.
  const auto limit = static_cast<int64_t>(data().PhysicalRecordCount()) + 1;
  for (int64_t tried = 0;
       TreeHoldsKey(*by_id->tree, *by_id->keys, indexes().RecordIdKey(id), Context()); ++tried) {
    if (tried >= limit) RaiseEngineError(kErrIndexPageCorrupt, Context());
    id = NextSequenceValue(id);
  }
  return id;
}

void TRecordChange::CheckDuplicates(std::span<const uint8_t> record,
                                    std::optional<std::span<const uint8_t>> stored) {
  for (TChangeIndex& index : indexes().Indexes()) {
    if (!index.definition->unique) continue;
    const std::vector<uint8_t> key = indexes().KeyOf(index, record);
    if (stored && index.keys->Compare(key, indexes().KeyOf(index, *stored)) == 0) continue;
    if (TreeHoldsKey(*index.tree, *index.keys, key, Context())) {
      EngineErrorContext context = Context();
      context.index = index.name;
      RaiseEngineError(kErrDuplicateKey, context);
    }
  }
}

void TRecordChange::RaiseAutoIncrement(std::span<const uint8_t> record) {
  TDataFile& file = data();
  const int32_t last = file.LastAutoIncrement();
  int32_t highest = last;
  for (const TFieldDefinition& field : file.Definitions()) {
    if (IsAutoIncrement(field) && !IsFieldNull(record, field)) {
      highest = std::max(highest, LoadInteger(FieldValueBytes(record, field).data()));
    }
  }
  if (highest != last) file.SetLastAutoIncrement(highest);
}

void TRecordChange::RaiseRecordId(std::span<const uint8_t> record, bool issued) {
  TDataFile& file = data();
  const int32_t id = RecordIdOf(record);
  if (issued || id > file.LastRecordId()) file.SetLastRecordId(id);
}

}  // namespace veltra
