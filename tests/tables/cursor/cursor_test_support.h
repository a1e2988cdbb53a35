// Filling a sample table for the cursor tests before record insertion exists at the cursor: the
// records go in through the data file's own record writing and their keys into the primary index
// (the default one, over RecordID) through the index tree, under the table's write lock, and the
// headers are written so that other sessions see the change.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/byte_order.h"
#include "storage/data/record_layout.h"
#include "storage/index/index_format.h"
#include "storage/index/index_key.h"
#include "tables/btree/index_tree.h"
#include "tables/table/data_table.h"

namespace veltra::testing {

// The primary index of a table created without one: unique over RecordID.
class RecordIdKeys {
 public:
  RecordIdKeys() : layout_(kFields, true, false, nullptr) {}
  const TKeyLayout& layout() const { return layout_; }
  std::vector<uint8_t> Key(int32_t id) const {
    std::array<uint8_t, 4> stored{};
    StoreU32Le(stored.data(), static_cast<uint32_t>(id));
    std::vector<uint8_t> key(layout_.KeySize(), 0);
    layout_.EncodeField(0, stored.data(), key);
    return key;
  }

 private:
  static constexpr std::array<TKeyFieldDefinition, 1> kFields = {
      TKeyFieldDefinition{kRecordIdFieldType, false}};
  TKeyLayout layout_;
};

// Runs `change` on `table` under its write lock and writes the table's buffers and headers.
template <typename Change>
void ChangeTable(TDataTable& table, Change&& change) {
  table.locks().WriteLock();
  change();
  table.FlushTable({.data_header = true, .index_header = true});
  table.locks().WriteUnlock();
}

// Appends records whose field 2 (a small integer) holds each of `games`, with their keys.
inline void AddRecords(TDataTable& table, std::span<const int16_t> games) {
  ChangeTable(table, [&] {
    TDataFile& data = table.files().Data();
    RecordIdKeys keys;
    TIndexTree tree(table.files().Index(), kPrimarySlot, keys.layout());
    const TFieldDefinition& game = data.Definitions().at(1);
    for (const int16_t value : games) {
      std::vector<uint8_t> record(data.RecordSize(), 0);
      std::array<uint8_t, 2> stored{};
      StoreU16Le(stored.data(), static_cast<uint16_t>(value));
      SetFieldValueBytes(record, game, stored);
      const uint32_t number = data.InsertRecord(record);
      ASSERT_NE(number, 0u);
      BufferPin pin = data.GetRecord(number);
      const int32_t id = RecordIdOf(static_cast<TRecord&>(*pin).Bytes());
      ASSERT_EQ(tree.InsertKey(keys.Key(id), number), TTreeStatus::tsDone);
    }
  });
}

// Deletes record `number` (whose RecordID is `id`) and its key.
inline void DeleteRecord(TDataTable& table, uint32_t number, int32_t id) {
  ChangeTable(table, [&] {
    RecordIdKeys keys;
    TIndexTree tree(table.files().Index(), kPrimarySlot, keys.layout());
    ASSERT_TRUE(table.files().Data().DeleteRecord(number));
    ASSERT_EQ(tree.DeleteKey(keys.Key(id)), TTreeStatus::tsDone);
  });
}

// The small integer in field 2 of `record`.
inline int16_t GameOf(std::span<const uint8_t> record, const TDataFile& data) {
  const TFieldDefinition& game = data.Definitions().at(1);
  return static_cast<int16_t>(LoadU16Le(FieldValueBytes(record, game).data()));
}

}  // namespace veltra::testing
