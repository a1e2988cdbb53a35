// What the tests of creating, deleting, renaming, emptying and streaming tables share: a session
// on a scratch directory, cursors made on it, the draw table's definition (every feature a
// definition can carry) and its records.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "storage/data/data_file_test_support.h"
#include "storage/index/index_definition.h"
#include "support/locales.h"
#include "support/temp_dir.h"
#include "tables/cursor/data_cursor.h"
#include "tables/maintenance/table_definition.h"
#include "tables/maintenance/table_files.h"
#include "tables/table/table_test_support.h"

namespace veltra::testing {

inline constexpr int16_t kDrawName = 1;
inline constexpr int16_t kDrawGame = 2;
inline constexpr int16_t kDrawId = 3;
inline constexpr int16_t kDrawNotes = 6;

inline TIndexDefinition KeyOn(std::string name, std::vector<int16_t> fields, bool unique) {
  TIndexDefinition index;
  index.SetName(name);
  index.unique = unique;
  for (const int16_t field : fields) index.AddField(field);
  return index;
}

// Name (string 20, required, upper case, default), Game (small integer 1 to 16), Id (auto
// increment), Stake (BCD, 2 decimals), Drawn (date, today by default), Notes (memo, compressed),
// Code (bytes 4); primary key Game, Name descending; unique case-insensitive ByName; ByDrawn
// descending with key compression; full-text over Name and Notes with stop words of its own;
// page size 2,048, BLOB blocks of 1,024, a locale, a description, user versions and a last
// auto-increment value.
inline TTableDefinition DrawDefinition() {
  TTableDefinition definition;
  definition.fields = {Field("Name", TDataType::dtString, 20),
                       Field("Game", TDataType::dtSmallInt),
                       Field("Id", TDataType::dtInteger, 0, TDataSubType::dsAutoInc),
                       Field("Stake", TDataType::dtBcd),
                       Field("Drawn", TDataType::dtDate),
                       Field("Notes", TDataType::dtBlob, 0, TDataSubType::dsMemo),
                       Field("Code", TDataType::dtBytes, 4)};
  definition.fields[0].required = true;
  definition.fields[0].character_case = static_cast<uint8_t>(TCharacterCase::ccUpper);
  definition.fields[0].default_value = "nobody";
  definition.fields[0].description = "who drew";
  definition.fields[1].minimum = "1";
  definition.fields[1].maximum = "16";
  definition.fields[3].decimals = 2;
  definition.fields[3].default_value = "1.50";
  definition.fields[4].default_value = "CURRENT_DATE";
  definition.fields[5].compression = 5;
  TIndexDefinition primary = KeyOn("", {kDrawGame}, true);
  primary.AddField(kDrawName, true);
  definition.primary = primary;
  TIndexDefinition by_name = KeyOn("ByName", {kDrawName}, true);
  by_name.case_insensitive = true;
  TIndexDefinition by_drawn = KeyOn("ByDrawn", {5}, false);
  by_drawn.descending = true;
  by_drawn.descending_fields[0] = 1;
  by_drawn.compression = 1;
  definition.secondaries = {by_name, by_drawn};
  definition.text_index = KeyOn("", {kDrawName, kDrawNotes}, false);
  TFullTextParameters parameters;
  parameters.Set({"KING", "OF"}, DefaultSpaceCharacters(), DefaultIncludeCharacters());
  definition.text_parameters = parameters;
  definition.index_page_size = 2048;
  definition.blob_block_size = 1024;
  definition.locale = kPolishLocaleId;
  definition.description = "Weekly draws";
  definition.user_major_version = 3;
  definition.user_minor_version = 7;
  definition.last_autoinc = 41;
  return definition;
}

// Name (string 10) and Game (small integer) under the default primary index.
inline TTableDefinition SmallDefinition() {
  TTableDefinition definition;
  definition.fields = {Field("Name", TDataType::dtString, 10),
                       Field("Game", TDataType::dtSmallInt)};
  definition.index_page_size = 1024;
  return definition;
}

class TableFilesTest : public ::testing::Test {
 protected:
  // A cursor on `name` of `session` (this test's own by default) with `options`, not opened.
  std::unique_ptr<TDataCursor> Cursor(const std::string& name, TCursorOptions options = {},
                                      TableSession* session = nullptr) {
    auto cursor = std::make_unique<TDataCursor>(*(session ? session : &session_)->directory);
    cursor->options() = options;
    cursor->SetTableName(name);
    return cursor;
  }
  // Creates `name` from `definition` through an exclusive cursor.
  void Create(const std::string& name, const TTableDefinition& definition, bool overwrite = false) {
    CreateTable(*Cursor(name, {.exclusive = true}), definition, overwrite);
  }
  // Opens `name` and inserts one record per (name, game) into it.
  void Insert(const std::string& name, const std::vector<std::pair<std::string, int16_t>>& rows) {
    auto cursor = Cursor(name, {.exclusive = true});
    cursor->OpenCursor();
    for (const auto& [text, game] : rows) InsertRow(*cursor, text, game);
  }
  static void InsertRow(TDataCursor& cursor, const std::string& text, int16_t game) {
    std::vector<uint8_t> record(cursor.RecordSize());
    cursor.InitRecord(record);
    cursor.SetField(kDrawName, record,
                    std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    std::array<uint8_t, 2> value{};
    StoreU16Le(value.data(), static_cast<uint16_t>(game));
    cursor.SetField(kDrawGame, record, std::span<const uint8_t>(value));
    cursor.InsertRecord(record);
  }
  // The names of the records of `name` in natural order.
  std::vector<std::string> Names(const std::string& name) {
    auto cursor = Cursor(name);
    cursor->OpenCursor();
    cursor->SelectIndex(kNaturalOrder);
    std::vector<std::string> names;
    std::vector<uint8_t> record(cursor->RecordSize());
    while (cursor->GetNextRecord(record) == 0) {
      std::array<uint8_t, 64> value{};
      cursor->GetField(kDrawName, record, value);
      names.emplace_back(reinterpret_cast<const char*>(value.data()));
    }
    return names;
  }
  // The files in the scratch directory whose names start with `stem`.
  std::vector<std::string> FilesOf(const std::string& stem) const {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      const std::string file = entry.path().filename().string();
      if (file.starts_with(stem)) files.push_back(file);
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  TempDir dir_;
  TableSession session_{dir_.path()};
};

}  // namespace veltra::testing
