#include "tables/keys/locate.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/data_types.h"
#include "core/engine_error.h"
#include "storage/index/index_definition.h"
#include "tables/keys/cursor_keys.h"
#include "tables/table/data_table.h"

namespace veltra {

namespace {

bool AnyString(const TDataCursor& cursor, std::span<const int32_t> fields) {
  return std::any_of(fields.begin(), fields.end(), [&](int32_t number) {
    const TFieldDefinition* field = cursor.FieldDefinition(number);
    return field != nullptr && DataTypeOfCode(field->data_type) == TDataType::dtString;
  });
}

bool LeadsWith(const TIndexDefinition& definition, std::span<const int32_t> fields) {
  if (definition.field_count < fields.size()) return false;
  for (size_t at = 0; at < fields.size(); ++at) {
    if (definition.fields[at] != fields[at]) return false;
  }
  return true;
}

// Where the cursor stood, to go back to when nothing is found. BOF is only ever set on the first
// record and EOF on the last, so those two states are the order's edges again.
struct Standing {
  bool on_record = false;
  bool bof = false;
  bool eof = false;
  std::vector<uint8_t> bookmark;
};

Standing Remember(TDataCursor& cursor) {
  return {.on_record = cursor.CurrentRecordNumber() != 0,
          .bof = cursor.bof(),
          .eof = cursor.eof(),
          .bookmark = cursor.GetBookmark()};
}

void GoBack(TDataCursor& cursor, const Standing& standing) {
  if (!standing.on_record || standing.bof) {
    cursor.FirstRecord();
  } else if (standing.eof) {
    cursor.LastRecord();
  } else {
    cursor.GotoBookmark(standing.bookmark);
  }
}

// Searches the index in `slot` and returns to the cursor's order; the record found, 0 for none.
uint32_t FindThroughIndex(TDataCursor& cursor, uint8_t slot, const TLocateRequest& request) {
  const uint8_t remembered = cursor.CurrentIndex();
  if (slot != remembered) cursor.SelectIndex(slot);
  const uint32_t partial = EffectivePartialLength(cursor, request);
  const uint32_t whole = static_cast<uint32_t>(request.fields.size()) - (partial > 0 ? 1 : 0);
  const bool found = FindRecordKey(cursor, request.search, whole, partial);
  const uint32_t record = found ? cursor.CurrentRecordNumber() : 0;
  if (slot != remembered) SwitchIndex(cursor, remembered);
  // Back in its own order the cursor stands on the found record, unless that order hides it.
  return record != 0 && cursor.CurrentRecordNumber() == record ? record : 0;
}

bool FindByCondition(TDataCursor& cursor, TLocateCondition& condition) {
  std::vector<uint8_t> record(cursor.RecordSize());
  cursor.FirstRecord();
  while (cursor.GetNextRecord(record) == 0) {
    if (condition.Matches(record)) return true;
  }
  return false;
}

}  // namespace

std::optional<uint8_t> LocateIndex(const TDataCursor& cursor, const TLocateRequest& request) {
  if (request.fields.empty()) return std::nullopt;
  const TIndexFile& index = cursor.table().files().Index();
  const bool strings = AnyString(cursor, request.fields);
  const uint8_t last = std::min<uint8_t>(index.SecondaryCount(), kFullTextSlot - 1);
  for (uint8_t slot = kPrimarySlot; slot <= last; ++slot) {
    const TIndexDefinition& definition = index.Definition(slot);
    if (!LeadsWith(definition, request.fields)) continue;
    if (strings && definition.case_insensitive != request.case_insensitive) continue;
    const uint8_t current = cursor.CurrentIndex();
    if (cursor.HasKeyRange() && current != slot) return std::nullopt;
    return slot;
  }
  return std::nullopt;
}

bool Locate(TDataCursor& cursor, const TLocateRequest& request, std::span<uint8_t> out) {
  if (cursor.CurrentIndex() == kNoIndexSelected) {
    RaiseEngineError(kErrIndexLimits, {.table = cursor.DisplayName()});
  }
  // Made first whichever way the record is looked for: making it checks the request.
  TLocateCondition condition(cursor, request);
  const Standing standing = Remember(cursor);
  bool found = false;
  if (const std::optional<uint8_t> slot = LocateIndex(cursor, request)) {
    found = FindThroughIndex(cursor, *slot, request) != 0;
  } else {
    found = FindByCondition(cursor, condition);
  }
  if (!found) {
    GoBack(cursor, standing);
    return false;
  }
  const std::span<const uint8_t> current = cursor.CurrentRecord();
  if (!out.empty()) {
    std::fill(out.begin(), out.end(), uint8_t{0});
    std::memcpy(out.data(), current.data(), std::min(out.size(), current.size()));
  }
  return true;
}

}  // namespace veltra
