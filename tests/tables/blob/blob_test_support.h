// A table with BLOB fields for the BLOB access tests, before record changes exist at the cursor:
// the records go in through the data file (cursor_test_support.h), and a record whose values were
// opened is stored the way a record change stores it: under the table's write lock the open
// values are written against the record the slot holds (StoreOpenValues, as a modify), the image
// goes into its slot and the headers are written.
//
// The table "memos": Name (string), Game (small integer), Notes (memo) and Packed (a BLOB at
// compression level 6), with 64-byte BLOB blocks, so a value of more than 46 bytes takes a chain.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/blob/blob_file.h"
#include "storage/data/data_record.h"
#include "storage/data/record_layout.h"
#include "support/temp_dir.h"
#include "tables/blob/blob_field_slot.h"
#include "tables/blob/cursor_blobs.h"
#include "tables/cursor/cursor_test_support.h"
#include "tables/cursor/data_cursor.h"
#include "tables/table/table_test_support.h"

namespace veltra::testing {

inline constexpr int32_t kNameField = 1;
inline constexpr int32_t kNotesField = 3;
inline constexpr int32_t kPackedField = 4;
inline constexpr uint32_t kSmallBlockSize = 64;
inline constexpr uint32_t kBlockArea = kSmallBlockSize - kBlockHeaderSize;
inline constexpr uint8_t kPackedLevel = 6;

inline std::span<const std::byte> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::byte*>(text.data()), text.size()};
}

inline TTableCreateSpec BlobTable() {
  TTableCreateSpec spec;
  spec.fields = {Field("Name", TDataType::dtString, 10), Field("Game", TDataType::dtSmallInt),
                 Field("Notes", TDataType::dtBlob, 0, TDataSubType::dsMemo),
                 Field("Packed", TDataType::dtBlob, 0, TDataSubType::dsGraphic)};
  spec.fields[3].compression = kPackedLevel;
  spec.properties.index_page_size = 1024;
  spec.properties.blob_block_size = kSmallBlockSize;
  return spec;
}

// Opens `cursor` on the table in natural order.
inline void OpenOn(TDataCursor& cursor) {
  cursor.SetTableName("memos");
  cursor.OpenCursor();
  cursor.SelectIndex(kNaturalOrder);
}

// Stands `cursor` on record `number` and returns its copy of it.
inline std::vector<uint8_t> RecordOf(TDataCursor& cursor, uint32_t number) {
  std::vector<uint8_t> record(cursor.RecordSize());
  cursor.FirstRecord();
  while (cursor.GetNextRecord(record) == 0) {
    if (cursor.CurrentRecordNumber() == number) return record;
  }
  ADD_FAILURE() << "no record " << number;
  return record;
}

// Runs `change` under `table`'s write lock and writes every header.
template <typename Change>
void Locked(TDataTable& table, Change&& change) {
  table.locks().WriteLock();
  try {
    change();
    table.FlushTable({.data_header = true, .blob_header = true, .index_header = true});
  } catch (...) {
    table.locks().WriteUnlock();
    throw;
  }
  table.locks().WriteUnlock();
}

// Writes `image` into slot `number`. REQUIRES: the write lock.
inline void PutSlot(TDataTable& table, std::span<const uint8_t> image, uint32_t number) {
  BufferPin pin = table.files().Data().GetRecord(number);
  std::span<uint8_t> bytes = static_cast<TRecord&>(*pin).Bytes();
  std::copy(image.begin(), image.end(), bytes.begin());
  pin->MarkDirty();
}

// Stores `image` in slot `number` as a modify does (see the top of the file), through `cursor`'s
// open values, against the record the slot holds; whether any value was written.
inline bool StoreRecord(TDataCursor& cursor, std::vector<uint8_t> image, uint32_t number) {
  bool written = false;
  Locked(cursor.table(), [&] {
    BufferPin pin = cursor.table().files().Data().GetRecord(number);
    const std::span<const uint8_t> slot = static_cast<const TRecord&>(*pin).Bytes();
    const std::vector<uint8_t> stored(slot.begin(), slot.end());
    pin.Reset();
    written = cursor.Blobs().StoreOpenValues(image, number, stored);
    PutSlot(cursor.table(), image, number);
  });
  return written;
}

// Stores `text` as the value of `field` in record `number` through `cursor` and closes it again.
inline void PutValue(TDataCursor& cursor, uint32_t number, int32_t field, std::string_view text) {
  std::vector<uint8_t> record = RecordOf(cursor, number);
  TCursorBlobs& blobs = cursor.Blobs();
  blobs.OpenBlob(field, record, TBlobOpenMode::bmReadWrite);
  blobs.TruncateBlob(field, record, 0);
  blobs.WriteBlob(field, record, 0, AsBytes(text));
  StoreRecord(cursor, record, number);
  blobs.CloseBlob(field, record);
}

// The whole open value of `field` in `record`.
inline std::string ReadAll(TDataCursor& cursor, int32_t field, std::span<const uint8_t> record) {
  TCursorBlobs& blobs = cursor.Blobs();
  std::string text(blobs.GetBlobSize(field, record), '\0');
  const uint32_t count = blobs.ReadBlob(field, record, 0, std::as_writable_bytes(std::span(text)));
  EXPECT_EQ(count, text.size());
  return text;
}

class BlobFixture {
 public:
  // The table with one record per game (records 1, 2, ...) and a cursor in natural order; with
  // `strict`, the session detects changes at the start of every cursor operation.
  explicit BlobFixture(const std::vector<int16_t>& games = {1, 2}, bool strict = false) {
    if (strict) session_.session.SetStrictChangeDetection(true);
    TDataTable made(*session_.directory, {.name = "memos.dat", .display_name = "memos"});
    made.CreateTableFiles(BlobTable());
    made.CloseTable(false, false);
    OpenOn(cursor_);
    AddRecords(cursor_.table(), games);
  }

  // Runs `look` inside a cursor operation, so that a block read from disk holds the read lock
  // only while it runs.
  template <typename Look>
  auto Inspect(Look&& look) {
    cursor_.BeginOperation();
    auto result = look();
    cursor_.EndOperation();
    return result;
  }

  const std::string& path() const { return dir_.path(); }
  TableSession& session() { return session_; }
  TDataCursor& cursor() { return cursor_; }
  TCursorBlobs& blobs() { return cursor_.Blobs(); }
  TDataTable& table() { return cursor_.table(); }
  TBlobFile& file() { return *table().files().Blob(); }
  const TFieldDefinition& field(int32_t number) { return *cursor_.FieldDefinition(number); }

  std::vector<uint8_t> Record(uint32_t number) { return RecordOf(cursor_, number); }
  bool Store(std::vector<uint8_t> image, uint32_t number) {
    return StoreRecord(cursor_, std::move(image), number);
  }
  template <typename Change>
  void Locked(Change&& change) {
    testing::Locked(table(), std::forward<Change>(change));
  }
  void Put(uint32_t number, int32_t field, std::string_view text) {
    PutValue(cursor_, number, field, text);
  }
  std::string ReadAll(int32_t field, std::span<const uint8_t> record) {
    return testing::ReadAll(cursor_, field, record);
  }

  // Record `number` as the data file holds it.
  std::vector<uint8_t> Stored(uint32_t number) {
    return Inspect([&] {
      BufferPin pin = table().files().Data().GetRecord(number);
      const std::span<const uint8_t> bytes = static_cast<const TRecord&>(*pin).Bytes();
      return std::vector<uint8_t>(bytes.begin(), bytes.end());
    });
  }

  // Opens `field` of record `number` for reading with a fresh cursor, reads it and closes it.
  std::string Value(uint32_t number, int32_t field) {
    TDataCursor reader(*session_.directory);
    OpenOn(reader);
    std::vector<uint8_t> record = RecordOf(reader, number);
    reader.Blobs().OpenBlob(field, record, TBlobOpenMode::bmRead);
    std::string text = testing::ReadAll(reader, field, record);
    reader.Blobs().CloseBlob(field, record);
    return text;
  }

  // The reference field `field` of stored record `number` holds.
  TBlobReference StoredReference(uint32_t number, int32_t field_number) {
    return BlobSlotReference(Stored(number), field(field_number));
  }

  // The blocks of the chain from `first` on, following the next links (at most as many as the
  // file has blocks).
  std::vector<uint32_t> ChainFrom(int32_t first) {
    return Inspect([&] {
      std::vector<uint32_t> blocks;
      for (int32_t link = first; link > 0 && blocks.size() <= file().LastBlockNumber();) {
        blocks.push_back(static_cast<uint32_t>(link));
        link = file().GetBlock(static_cast<uint32_t>(link))->Next();
      }
      return blocks;
    });
  }
  std::vector<uint32_t> FreeBlocks() { return ChainFrom(file().FirstFreeBlock()); }

 private:
  TempDir dir_;
  TableSession session_{dir_.path()};
  TDataCursor cursor_{*session_.directory};
};

}  // namespace veltra::testing
