// InitRecord: an empty record with each field's default value.
//
// A default is the text stored with the field's definition, read as the field's type (value_text.h
// forms). The words CURRENT_DATE, CURRENT_TIME and CURRENT_TIMESTAMP (date, time and timestamp
// fields; a timestamp takes all three) give the local date and time now, CURRENT_GUID (string
// fields) a new random GUID text; words compare without regard to case. BLOB fields and the
// bytes types take no default. A text that gives no value leaves the field NULL: the definition
// checks refuse such texts when a table is made.
#include <algorithm>
#include <string>
#include <vector>

#include "core/date_time.h"
#include "core/value_conversion.h"
#include "expressions/current_values.h"
#include "platform/ascii_text.h"
#include "storage/data/record_layout.h"
#include "tables/cursor/data_cursor.h"
#include "tables/table/data_table.h"

namespace veltra {

namespace {

bool IsWord(std::string_view text, std::string_view word) {
  return platform::EqualsIgnoringAsciiCase(text, word);
}

// The stored value a CURRENT_* word gives a field of `type`; nullopt when the text is no such
// word for the type.
std::optional<std::vector<uint8_t>> CurrentValue(TDataType type, std::string_view text) {
  const bool date_word = IsWord(text, "CURRENT_DATE");
  const bool time_word = IsWord(text, "CURRENT_TIME");
  const bool stamp_word = IsWord(text, "CURRENT_TIMESTAMP");
  if (!date_word && !time_word && !stamp_word) return std::nullopt;
  const TCurrentDateTime now = CurrentDateAndTime();
  std::vector<uint8_t> value(kTimestampSize, 0);
  if (type == TDataType::dtDate && date_word) {
    StoreDate(value.data(), now.date);
  } else if (type == TDataType::dtTime && time_word) {
    StoreTime(value.data(), now.time);
  } else if (type == TDataType::dtTimestamp) {
    // A time alone lies on the application's day 0, as a time text read as a timestamp does.
    const TDate day = stamp_word  ? now.date
                      : date_word ? now.date
                                  : EncodeDate(1899, 12, 30).value_or(kMinDate);
    StoreTimestamp(value.data(), TimestampOf(day, date_word ? 0 : now.time));
  } else {
    return std::nullopt;
  }
  return value;
}

}  // namespace

void TDataCursor::InitRecord(std::span<uint8_t> record) {
  if (read_only_) RaiseEngineError(kErrAccessDenied, table_->locks().ErrorContext());
  std::fill(record.begin(), record.end(), uint8_t{0});
  for (const TFieldDefinition& field : fields_) {
    if (field.default_value.empty() || field.computed) continue;
    const std::optional<TDataType> type = DataTypeOfCode(field.data_type);
    if (!type || !SlotFitsRecord(field, static_cast<uint32_t>(record.size()))) continue;
    const std::string_view text = field.default_value;
    switch (*type) {
      case TDataType::dtString:
        StoreStringValue(record, field, IsWord(text, "CURRENT_GUID") ? NewGuidText() : text,
                         locale_);
        continue;
      case TDataType::dtBlob:
      case TDataType::dtBytes:
      case TDataType::dtVarBytes:
      case TDataType::dtUnknown:
        continue;
      default:
        break;
    }
    if (const std::optional<std::vector<uint8_t>> now = CurrentValue(*type, text)) {
      SetFieldValueBytes(record, field, *now);
      continue;
    }
    const TValueDesc desc{.type = *type,
                          .sub_type = static_cast<TDataSubType>(field.sub_type),
                          .size = field.stored_size,
                          .scale = field.decimals};
    std::vector<uint8_t> value(std::max<uint32_t>(ValueWidth(desc), field.stored_size), 0);
    if (TextToValue(text, desc, value.data())) SetFieldValueBytes(record, field, value);
  }
}

}  // namespace veltra
