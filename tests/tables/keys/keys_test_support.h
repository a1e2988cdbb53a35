// Tables of draws (a name and a game) for the keys tests, filled before record insertion exists
// at the cursor: the records go in through the data file's own record writing and their keys into
// every index the table defines through the index tree, under the table's write lock.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/byte_order.h"
#include "storage/data/data_record.h"
#include "storage/index/index_definition.h"
#include "tables/cursor/cursor_test_support.h"
#include "tables/cursor/data_cursor.h"
#include "tables/table/table_test_support.h"

namespace veltra::testing {

// A draw; a name of nullopt is NULL.
struct Draw {
  std::optional<std::string> name;
  int16_t game = 0;
  bool operator==(const Draw&) const = default;
  friend void PrintTo(const Draw& draw, std::ostream* out) {
    *out << (draw.name ? "'" + *draw.name + "'" : std::string("NULL")) << "/" << draw.game;
  }
};

inline TIndexDefinition Index(std::string name, std::vector<int16_t> fields, bool unique,
                              bool case_insensitive = false) {
  TIndexDefinition definition;
  definition.SetName(name);
  definition.unique = unique;
  definition.case_insensitive = case_insensitive;
  for (const int16_t field : fields) definition.AddField(field);
  return definition;
}

// Creates the table `name` with the fields Name (a string of `name_size`) and Game (a small
// integer) and the `secondaries`.
inline void CreateDraws(TableSession& session, const std::string& name,
                        std::vector<TIndexDefinition> secondaries, uint16_t name_size = 20) {
  TDataTable table(*session.directory, {.name = name + ".dat", .display_name = name});
  TTableCreateSpec spec;
  spec.fields = {Field("Name", TDataType::dtString, name_size),
                 Field("Game", TDataType::dtSmallInt)};
  spec.properties.index_page_size = 1024;
  spec.properties.blob_block_size = 512;
  spec.secondaries = std::move(secondaries);
  table.CreateTableFiles(spec, {});
  table.CloseTable(false, false);
}

// A record of the cursor's table holding `draw`.
inline std::vector<uint8_t> DrawRecord(const TDataCursor& cursor, const Draw& draw) {
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  std::array<uint8_t, 2> game{};
  StoreU16Le(game.data(), static_cast<uint16_t>(draw.game));
  std::optional<std::span<const uint8_t>> name;
  if (draw.name) {
    name = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(draw.name->data()),
                                    draw.name->size());
  }
  cursor.SetField(1, record, name);
  cursor.SetField(2, record, std::span<const uint8_t>(game));
  return record;
}

inline Draw DrawOf(const TDataCursor& cursor, std::span<const uint8_t> record) {
  std::vector<uint8_t> value(cursor.FieldWidth(1), 0);
  Draw draw;
  if (!cursor.GetField(1, record, value)) {
    draw.name = std::string(reinterpret_cast<const char*>(value.data()));
  }
  cursor.GetField(2, record, value);
  draw.game = static_cast<int16_t>(LoadU16Le(value.data()));
  return draw;
}

// Appends `draws` to the cursor's table with their keys in every index the table defines, and
// leaves the cursor in the order it had, before its first record.
inline void AddDraws(TDataCursor& cursor, std::span<const Draw> draws) {
  TDataTable& table = cursor.table();
  const uint8_t order = cursor.CurrentIndex();
  ChangeTable(table, [&] {
    TDataFile& data = table.files().Data();
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> stored;
    for (const Draw& draw : draws) {
      const uint32_t number = data.InsertRecord(DrawRecord(cursor, draw));
      ASSERT_NE(number, 0u);
      BufferPin pin = data.GetRecord(number);
      const std::span<const uint8_t> bytes = static_cast<TRecord&>(*pin).Bytes();
      stored.emplace_back(number, std::vector<uint8_t>(bytes.begin(), bytes.end()));
      stored.back().second.resize(cursor.RecordSize());
    }
    const uint8_t secondaries = table.files().Index().SecondaryCount();
    for (uint8_t slot = kPrimarySlot; slot <= secondaries; ++slot) {
      cursor.SelectIndex(slot);
      TIndexTree tree(table.files().Index(), slot, *cursor.KeyLayout());
      for (const auto& [number, record] : stored) {
        ASSERT_EQ(tree.InsertKey(cursor.BuildKey(record), number), TTreeStatus::tsDone);
      }
    }
  });
  cursor.SelectIndex(order);
}

}  // namespace veltra::testing
