// Damaged tables for the verify and repair tests: the draw table with a memo, full-text words and
// enough rows for two-level index trees, written through the engine and closed; then each kind of
// damage is written as bytes straight into the closed files, the way a crash or a bad disk leaves
// them. The rows written are kept, so that a test can tell which records a repair kept.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "storage/blob/blob_block.h"
#include "storage/blob/blob_header.h"
#include "storage/cache/file_kind.h"
#include "storage/data/data_file_header.h"
#include "storage/data/record_layout.h"
#include "storage/index/index_format.h"
#include "tables/blob/blob_field_slot.h"
#include "tables/blob/cursor_blobs.h"
#include "tables/changes/changes_test_support.h"
#include "tables/table/data_table.h"

namespace veltra::testing {

inline constexpr int32_t kMemoField = 6;
inline constexpr uint32_t kDamageBlobBlockSize = 64;
inline constexpr uint32_t kRowCount = 150;
// Rows deleted again after the fill (their slots are on the free chain): every tenth.
inline constexpr uint32_t kDeletedEvery = 10;

// The index header's free-page head and roots (the index file keeps no named offsets for them).
inline constexpr uint64_t kIndexFreeHeadOffset = 25;
inline constexpr uint64_t kIndexRootsOffset = 34;

// One row as the tests compare it: the draw and its memo.
struct Row {
  Draw draw;
  std::string memo;
  bool operator==(const Row&) const = default;
  bool operator<(const Row& other) const { return draw.name < other.draw.name; }
};

inline TTableCreateSpec DamageTable() {
  TTableCreateSpec spec = DrawTable();
  spec.fields.push_back(Field("Memo", TDataType::dtBlob, 0, TDataSubType::dsMemo));
  spec.properties.blob_block_size = kDamageBlobBlockSize;
  return spec;
}

// Row n (from 1): a unique name, games 1 to 16, words, and every third a memo of several blocks.
inline Row RowNumber(uint32_t n) {
  Row row;
  const std::string number = std::to_string(n);
  row.draw = D("r" + std::string(3 - std::min<size_t>(3, number.size()), '0') + number,
               static_cast<int16_t>(n % 16 + 1), "word" + number + " pike");
  row.draw.id = static_cast<int32_t>(n);
  if (n % 3 == 0) row.memo = "memo of row " + number + std::string(150, 'x') + " carp";
  return row;
}

inline std::string ReadFileBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void WriteFileBytes(const std::string& name, uint64_t offset,
                           std::span<const uint8_t> bytes) {
  std::fstream out(name, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(offset));
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << name;
}

inline void WriteU32(const std::string& name, uint64_t offset, uint32_t value) {
  std::array<uint8_t, 4> bytes{};
  StoreU32Le(bytes.data(), value);
  WriteFileBytes(name, offset, bytes);
}

inline uint32_t ReadU32(const std::string& name, uint64_t offset) {
  const std::string bytes = ReadFileBytes(name);
  return LoadU32Le(reinterpret_cast<const uint8_t*>(bytes.data()) + offset);
}

// The table "draws" of DamageTable filled with kRowCount rows (every kDeletedEvery-th deleted
// again), closed; its file names and record geometry for the damage.
class DamagedTable {
 public:
  DamagedTable() {
    testing::CreateTable(session_, "draws", DamageTable(), true);
    DrawCursor cursor(session_, "draws", {.exclusive = true});
    names_ = cursor->table().files().Names(TTableFileKind::fkTable);
    record_size_ = cursor->RecordSize();
    field_count_ = cursor->FieldCount();
    definitions_ = cursor->table().files().Data().Definitions();
    for (uint32_t n = 1; n <= kRowCount; ++n) Insert(cursor, RowNumber(n));
    for (uint32_t n = kDeletedEvery; n <= kRowCount; n += kDeletedEvery) {
      std::vector<uint8_t> record = cursor.Find(RowNumber(n).draw.name);
      cursor->DeleteRecord(record);
    }
  }

  TableSession& session() { return session_; }
  const TTableFileNames& names() const { return names_; }
  uint32_t record_size() const { return record_size_; }

  // The rows written and not deleted, by name.
  static std::vector<Row> WrittenRows() {
    std::vector<Row> rows;
    for (uint32_t n = 1; n <= kRowCount; ++n) {
      if (n % kDeletedEvery != 0) rows.push_back(RowNumber(n));
    }
    return rows;
  }

  // The offset of record `number` (from 1) in the data file.
  uint64_t RecordOffset(uint32_t number) const {
    return DataFileFirstBlockOffset(field_count_) + uint64_t{number - 1} * record_size_;
  }
  std::vector<uint8_t> ReadRecord(uint32_t number) const {
    const std::string bytes = ReadFileBytes(names_.data);
    const auto* begin = reinterpret_cast<const uint8_t*>(bytes.data()) + RecordOffset(number);
    return {begin, begin + record_size_};
  }
  // Writes `record` into slot `number`; with `fix_hash` its hash is made to match its fields.
  void WriteRecord(uint32_t number, std::vector<uint8_t> record, bool fix_hash) const {
    if (fix_hash) SetRecordHash(record, ComputeRecordHash(record, definitions_));
    WriteFileBytes(names_.data, RecordOffset(number), record);
  }
  // The first block of record `number`'s memo chain.
  uint32_t MemoBlock(uint32_t number) const {
    return static_cast<uint32_t>(
        BlobSlotReference(ReadRecord(number), definitions_[kMemoField - 1]).first_block);
  }

  // Every live row of the table, read through a fresh cursor, by name.
  std::vector<Row> Rows() {
    DrawCursor cursor(session_);
    std::vector<Row> rows;
    for (std::vector<uint8_t>& record : cursor.ExpectIndexesMatchNaturalOrder()) {
      Row row{.draw = cursor.DrawOf(record), .memo = {}};
      TCursorBlobs& blobs = cursor->Blobs();
      if (blobs.OpenBlob(kMemoField, record, TBlobOpenMode::bmRead) > 0) {
        row.memo.assign(blobs.GetBlobSize(kMemoField, record), '\0');
        blobs.ReadBlob(kMemoField, record, 0, std::as_writable_bytes(std::span(row.memo)));
      }
      blobs.CloseBlob(kMemoField, record);
      rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }

 private:
  static void Insert(DrawCursor& cursor, const Row& row) {
    std::vector<uint8_t> record = cursor.Record(row.draw);
    if (!row.memo.empty()) {
      TCursorBlobs& blobs = cursor->Blobs();
      blobs.OpenBlob(kMemoField, record, TBlobOpenMode::bmReadWrite);
      blobs.WriteBlob(kMemoField, record, 0,
                      std::as_bytes(std::span(row.memo.data(), row.memo.size())));
    }
    cursor->InsertRecord(record);
    if (!row.memo.empty()) cursor->Blobs().CloseBlob(kMemoField, record);
  }

  TempDir dir_;
  TableSession session_{dir_.path()};
  TTableFileNames names_;
  uint32_t record_size_ = 0;
  uint16_t field_count_ = 0;
  std::vector<TFieldDefinition> definitions_;
};

}  // namespace veltra::testing
