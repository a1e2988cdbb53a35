// A table for the record-change tests and a cursor on it: draws with a name (unique index
// "ByName"), a game number (1 to 16, non-unique index "ByGame"), an auto-increment id, a required
// note and a text of words (full-text indexed when asked), under the default primary index over
// RecordID. A second session on the same directory stands for another user.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "core/data_types.h"
#include "storage/data/data_file_test_support.h"
#include "storage/data/record_layout.h"
#include "storage/index/index_definition.h"
#include "support/temp_dir.h"
#include "tables/cursor/data_cursor.h"
#include "tables/table/table_test_support.h"

namespace veltra::testing {

inline constexpr int32_t kNameField = 1;
inline constexpr int32_t kGameField = 2;
inline constexpr int32_t kIdField = 3;
inline constexpr int32_t kNoteField = 4;
inline constexpr int32_t kWordsField = 5;
inline constexpr uint8_t kByName = 1;
inline constexpr uint8_t kByGame = 2;

struct Draw {
  std::string name;  // empty: NULL
  int16_t game = 1;
  std::string note = "n";  // empty: NULL
  std::string words;       // empty: NULL
  std::optional<int32_t> id;

  bool operator==(const Draw&) const = default;
};

// A draw with the default note, no words and no given id.
inline Draw D(std::string name, int16_t game, std::string words = {}) {
  Draw draw;
  draw.name = std::move(name);
  draw.game = game;
  draw.words = std::move(words);
  return draw;
}

inline TIndexDefinition IndexOn(std::string name, std::vector<int16_t> fields, bool unique) {
  TIndexDefinition definition;
  definition.SetName(name);
  definition.unique = unique;
  for (const int16_t field : fields) definition.AddField(field);
  return definition;
}

inline TTableCreateSpec DrawTable() {
  TTableCreateSpec spec;
  spec.fields = {Field("Name", TDataType::dtString, 10), Field("Game", TDataType::dtSmallInt),
                 Field("Id", TDataType::dtInteger, 0, TDataSubType::dsAutoInc),
                 Field("Note", TDataType::dtString, 12), Field("Words", TDataType::dtString, 40)};
  spec.fields[1].minimum = "1";
  spec.fields[1].maximum = "16";
  spec.fields[3].required = true;
  spec.properties.index_page_size = 1024;
  spec.properties.blob_block_size = 512;
  spec.secondaries = {IndexOn("ByName", {1}, true), IndexOn("ByGame", {2}, false)};
  return spec;
}

// Creates table `name` in `session`'s directory from `spec`; with `full_text` the Words field is
// full-text indexed.
inline void CreateTable(TableSession& session, const std::string& name, TTableCreateSpec spec,
                        bool full_text = false) {
  TDataTable table(*session.directory, {.name = name + ".dat", .display_name = name});
  table.CreateTableFiles(std::move(spec), {});
  if (full_text) {
    const std::array<int16_t, 1> fields = {static_cast<int16_t>(kWordsField)};
    table.files().Index().SetDefinition(kFullTextSlot, FullTextDefinition(fields));
    table.FlushTable({.data_header = true, .index_header = true});
  }
  table.CloseTable(false, false);
}

// The bytes of every file of an open table, by file name.
inline std::map<std::string, std::string> TableFileBytes(TDataCursor& cursor) {
  std::map<std::string, std::string> bytes;
  const TTableFileNames names = cursor.table().files().Names(TTableFileKind::fkTable);
  for (const std::string& name : {names.data, names.index, names.blob}) {
    std::ifstream in(name, std::ios::binary);
    if (in) bytes[name].assign(std::istreambuf_iterator<char>(in), {});
  }
  return bytes;
}

class DrawCursor {
 public:
  explicit DrawCursor(TableSession& session, const std::string& name = "draws",
                      const TCursorOptions& options = {})
      : cursor_(*session.directory) {
    cursor_.options() = options;
    cursor_.SetTableName(name);
    cursor_.OpenCursor();
  }

  TDataCursor& operator*() { return cursor_; }
  TDataCursor* operator->() { return &cursor_; }

  std::vector<uint8_t> Record(const Draw& draw) {
    std::vector<uint8_t> record(cursor_.RecordSize(), 0);
    SetText(record, kNameField, draw.name);
    std::array<uint8_t, 2> game{};
    StoreU16Le(game.data(), static_cast<uint16_t>(draw.game));
    cursor_.SetField(kGameField, record, std::span<const uint8_t>(game));
    if (draw.id) {
      std::array<uint8_t, 4> id{};
      StoreU32Le(id.data(), static_cast<uint32_t>(*draw.id));
      cursor_.SetField(kIdField, record, std::span<const uint8_t>(id));
    }
    SetText(record, kNoteField, draw.note);
    SetText(record, kWordsField, draw.words);
    return record;
  }

  Draw DrawOf(std::span<const uint8_t> record) {
    Draw draw;
    draw.name = Text(record, kNameField);
    std::array<uint8_t, 64> value{};
    cursor_.GetField(kGameField, record, value);
    draw.game = static_cast<int16_t>(LoadU16Le(value.data()));
    if (!cursor_.GetField(kIdField, record, value)) {
      draw.id = static_cast<int32_t>(LoadU32Le(value.data()));
    }
    draw.note = Text(record, kNoteField);
    draw.words = Text(record, kWordsField);
    return draw;
  }

  // Inserts `draw` and returns its slot.
  uint32_t Insert(const Draw& draw, const TInsertOptions& options = {}) {
    std::vector<uint8_t> record = Record(draw);
    cursor_.InsertRecord(record, options);
    return static_cast<uint32_t>(RecordFreeLink(record));
  }

  // Every record of the current order, first to last.
  std::vector<std::vector<uint8_t>> Walk() {
    std::vector<std::vector<uint8_t>> records;
    std::vector<uint8_t> record(cursor_.RecordSize());
    cursor_.FirstRecord();
    while (cursor_.GetNextRecord(record) == 0) {
      if (!IsDeletedRecord(record)) records.push_back(record);
    }
    return records;
  }

  // The live records of natural order, after checking that every index walks exactly them in its
  // key order (primary: RecordID; ByName; ByGame, then RecordID) with the range's record count,
  // and that the data header counts them. Leaves the cursor in natural order.
  std::vector<std::vector<uint8_t>> ExpectIndexesMatchNaturalOrder() {
    cursor_.SelectIndex(kNaturalOrder);
    const std::vector<std::vector<uint8_t>> natural = Walk();
    EXPECT_EQ(cursor_.GetTableRecordCount(), natural.size());
    for (const uint8_t slot : {kPrimarySlot, kByName, kByGame}) {
      cursor_.SelectIndex(slot);
      std::vector<std::vector<uint8_t>> sorted = natural;
      std::stable_sort(sorted.begin(), sorted.end(), [&](const auto& a, const auto& b) {
        const Draw x = DrawOf(a);
        const Draw y = DrawOf(b);
        if (slot == kByName) return x.name < y.name;
        if (slot == kByGame && x.game != y.game) return x.game < y.game;
        return RecordIdOf(a) < RecordIdOf(b);
      });
      EXPECT_EQ(Walk(), sorted) << "index " << int{slot};
      EXPECT_EQ(cursor_.GetRecordCount(), natural.size()) << "index " << int{slot};
    }
    cursor_.SelectIndex(kNaturalOrder);
    return natural;
  }

  // Stands on the record whose name is `name` in natural order and returns its copy.
  std::vector<uint8_t> Find(const std::string& name) {
    cursor_.SelectIndex(kNaturalOrder);
    std::vector<uint8_t> record(cursor_.RecordSize());
    cursor_.FirstRecord();
    while (cursor_.GetNextRecord(record) == 0) {
      if (!IsDeletedRecord(record) && Text(record, kNameField) == name) return record;
    }
    ADD_FAILURE() << "no record named " << name;
    return record;
  }

 private:
  void SetText(std::span<uint8_t> record, int32_t field, const std::string& text) {
    if (text.empty()) {
      cursor_.SetField(field, record, std::nullopt);
    } else {
      cursor_.SetField(
          field, record,
          std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }
  }
  std::string Text(std::span<const uint8_t> record, int32_t field) {
    std::vector<uint8_t> value(cursor_.FieldWidth(field) + 1, 0);
    if (cursor_.GetField(field, record, value)) return {};
    return std::string(reinterpret_cast<const char*>(value.data()));
  }

  TDataCursor cursor_;
};

}  // namespace veltra::testing
