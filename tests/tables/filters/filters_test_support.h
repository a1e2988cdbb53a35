// A table for the filter tests and cursors on it: items with a name (indexed case-sensitively
// "ByName" and case-insensitively "ByNameCI"), an amount (descending index "ByAmount"), a code
// (index "ByCode"), an unindexed note and a text of words (full-text indexed), under the default
// primary index over RecordID; and the plain record-by-record evaluation that the filters' index
// paths must agree with.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "expressions/compile_expression.h"
#include "expressions/prepare_filter.h"
#include "platform/locale.h"
#include "storage/data/data_file_test_support.h"
#include "storage/data/record_layout.h"
#include "storage/index/index_definition.h"
#include "support/temp_dir.h"
#include "tables/cursor/data_cursor.h"
#include "tables/filters/cursor_filters.h"
#include "tables/table/data_table.h"
#include "tables/table/table_test_support.h"

namespace veltra::testing {

inline constexpr int32_t kNameField = 1;
inline constexpr int32_t kAmountField = 2;
inline constexpr int32_t kCodeField = 3;
inline constexpr int32_t kNoteField = 4;
inline constexpr int32_t kWordsField = 5;
inline constexpr uint8_t kByName = 1;
inline constexpr uint8_t kByNameCI = 2;
inline constexpr uint8_t kByAmount = 3;
inline constexpr uint8_t kByCode = 4;

struct Item {
  std::optional<std::string> name;
  std::optional<int32_t> amount;
  std::optional<int16_t> code;
  std::optional<std::string> note;
  std::optional<std::string> words;
};

// An item with only an amount.
inline Item WithAmount(int32_t amount) {
  Item item;
  item.amount = amount;
  return item;
}

inline TTableCreateSpec ItemTable() {
  TTableCreateSpec spec;
  spec.fields = {Field("Name", TDataType::dtString, 12), Field("Amount", TDataType::dtInteger),
                 Field("Code", TDataType::dtSmallInt), Field("Note", TDataType::dtString, 20),
                 Field("Words", TDataType::dtString, 40)};
  spec.properties.index_page_size = 1024;
  TIndexDefinition by_name;
  by_name.SetName("ByName");
  by_name.AddField(kNameField);
  TIndexDefinition by_name_ci;
  by_name_ci.SetName("ByNameCI");
  by_name_ci.case_insensitive = true;
  by_name_ci.AddField(kNameField);
  TIndexDefinition by_amount;
  by_amount.SetName("ByAmount");
  by_amount.AddField(kAmountField, true);
  TIndexDefinition by_code;
  by_code.SetName("ByCode");
  by_code.AddField(kCodeField);
  spec.secondaries = {by_name, by_name_ci, by_amount, by_code};
  return spec;
}

inline void CreateItemTable(TableSession& session, const std::string& name) {
  TDataTable table(*session.directory, {.name = name + ".dat", .display_name = name});
  table.CreateTableFiles(ItemTable(), {});
  const std::array<int16_t, 1> text_fields = {static_cast<int16_t>(kWordsField)};
  table.files().Index().SetDefinition(kFullTextSlot, FullTextDefinition(text_fields));
  table.FlushTable({.data_header = true, .index_header = true});
  table.CloseTable(false, false);
}

class ItemCursor {
 public:
  explicit ItemCursor(TableSession& session, const std::string& name = "items")
      : cursor_(*session.directory) {
    cursor_.SetTableName(name);
    cursor_.OpenCursor();
  }

  TDataCursor& operator*() { return cursor_; }
  TDataCursor* operator->() { return &cursor_; }

  std::vector<uint8_t> Record(const Item& item) {
    std::vector<uint8_t> record(cursor_.RecordSize(), 0);
    Put(record, item);
    return record;
  }

  // Sets the fields of `record` to `item`'s values.
  void Put(std::span<uint8_t> record, const Item& item) {
    SetText(record, kNameField, item.name);
    SetNumber(record, kAmountField, item.amount, 4);
    SetNumber(record, kCodeField, item.code, 2);
    SetText(record, kNoteField, item.note);
    SetText(record, kWordsField, item.words);
  }

  // Inserts `item` and returns its record number.
  uint32_t Insert(const Item& item) {
    std::vector<uint8_t> record = Record(item);
    cursor_.InsertRecord(record);
    return static_cast<uint32_t>(RecordFreeLink(record));
  }

  // Stands on record `number` (natural order) and deletes it.
  void Delete(uint32_t number) {
    StandOn(number);
    std::vector<uint8_t> record(cursor_.RecordSize());
    ASSERT_EQ(cursor_.GetCurrentRecord(record), 0);
    cursor_.DeleteRecord(record);
  }

  // Stands on record `number` (natural order) and replaces it with `item`.
  void Modify(uint32_t number, const Item& item) {
    StandOn(number);
    std::vector<uint8_t> record(cursor_.RecordSize());
    ASSERT_EQ(cursor_.GetCurrentRecord(record), 0);
    ASSERT_EQ(cursor_.GetCurrentRecord(record, true), 0);
    Put(record, item);
    cursor_.ModifyRecord(record);
  }

  void StandOn(uint32_t number) {
    cursor_.SelectIndex(kNaturalOrder);
    std::vector<uint8_t> bookmark(4, 0);
    StoreU32Le(bookmark.data(), number);
    ASSERT_TRUE(cursor_.GotoBookmark(bookmark));
  }

  // The record numbers of the current order, first to last (or last to first).
  std::vector<uint32_t> Walk(bool backwards = false) {
    std::vector<uint32_t> numbers;
    if (backwards) {
      cursor_.LastRecord();
      while (cursor_.GetPriorRecord() == 0) numbers.push_back(cursor_.CurrentRecordNumber());
    } else {
      cursor_.FirstRecord();
      while (cursor_.GetNextRecord() == 0) numbers.push_back(cursor_.CurrentRecordNumber());
    }
    return numbers;
  }

  // The visible records of natural order, as a set.
  std::set<uint32_t> Visible() {
    const uint8_t index = cursor_.CurrentIndex();
    cursor_.SelectIndex(kNaturalOrder);
    const std::vector<uint32_t> walked = Walk();
    cursor_.SelectIndex(index);
    return {walked.begin(), walked.end()};
  }

  std::optional<int32_t> Amount(std::span<const uint8_t> record) {
    std::array<uint8_t, 4> value{};
    if (cursor_.GetField(kAmountField, record, value)) return std::nullopt;
    return static_cast<int32_t>(LoadU32Le(value.data()));
  }

 private:
  void SetText(std::span<uint8_t> record, int32_t field, const std::optional<std::string>& text) {
    if (!text) {
      cursor_.SetField(field, record, std::nullopt);
      return;
    }
    cursor_.SetField(
        field, record,
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text->data()), text->size()));
  }
  template <typename Number>
  void SetNumber(std::span<uint8_t> record, int32_t field, const std::optional<Number>& value,
                 size_t width) {
    if (!value) {
      cursor_.SetField(field, record, std::nullopt);
      return;
    }
    std::array<uint8_t, 4> bytes{};
    if (width == 4) {
      StoreU32Le(bytes.data(), static_cast<uint32_t>(*value));
    } else {
      StoreU16Le(bytes.data(), static_cast<uint16_t>(*value));
    }
    cursor_.SetField(field, record, std::span<const uint8_t>(bytes.data(), width));
  }

  TDataCursor cursor_;
};

// The table's fields as columns, resolved independently of the filters' own resolver.
class ItemColumns final : public TColumnResolver {
 public:
  explicit ItemColumns(TDataCursor& cursor) : cursor_(cursor) {}
  bool ResolveColumn(TExpToken& column) override {
    for (uint16_t number = 1; number <= cursor_.FieldCount(); ++number) {
      const TFieldDefinition& field = *cursor_.FieldDefinition(number);
      std::string upper = column.ColumnName;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      std::string name = field.name;
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (upper != name) continue;
      column.DataType = DataTypeOfCode(field.data_type).value_or(TDataType::dtUnknown);
      column.SubType = static_cast<TDataSubType>(field.sub_type);
      column.SetDataSize(cursor_.FieldWidth(number));
      column.FieldNumber = number;
      column.SourceTable = &cursor_;
      return true;
    }
    return false;
  }

 private:
  TDataCursor& cursor_;
};

// The live records for which `text` evaluated on each record alone is true: the plain evaluation
// the filters must agree with. Walks natural order without filters on `cursor`.
inline std::set<uint32_t> RecordByRecord(ItemCursor& cursor, const std::string& text,
                                         const TFilterFlags& flags = {}) {
  ItemColumns columns(*cursor);
  const std::unique_ptr<TExpToken> tree =
      CompileExpression(text, FilterErrors({}, "items"),
                        {.Resolver = &columns, .NullAllowed = true, .BooleanContext = false});
  TPreparedFilter prepared(
      *tree,
      {.no_partial_compare = flags.no_partial_compare, .case_insensitive = flags.case_insensitive},
      &*cursor, FetchThroughOwner,
      platform::LocaleServicesOf(cursor->table().files().Data().Locale()), &*cursor);
  std::set<uint32_t> accepted;
  cursor->SelectIndex(kNaturalOrder);
  std::vector<uint8_t> record(cursor->RecordSize());
  cursor->FirstRecord();
  while (cursor->GetNextRecord(record) == 0) {
    if (prepared.Matches(record.data())) accepted.insert(cursor->CurrentRecordNumber());
  }
  return accepted;
}

}  // namespace veltra::testing
