// BLOB columns of a canned result: the values are copied into the result table's own BLOB file,
// from the source rows and from a merged query's rows.
#include <gtest/gtest.h>

#include "execution_test_support.h"
#include "tables/blob/blob_buffer.h"
#include "tables/blob/cursor_blobs.h"

namespace veltra {
namespace {

using testing::ExecutionDb;
using testing::Field;

// Borrows the characters of `text` as bytes without copying, so the text must outlive the
// WriteBlob call that reads the span.
std::span<const std::byte> Bytes(std::string_view text) {
  return std::as_bytes(std::span<const char>(text.data(), text.size()));
}

// Fills memos with ids 1 and 2 through the cursor's BLOB calls rather than SQL, so the memo values
// the queries copy never passed through a statement.
void CreateMemos(ExecutionDb& db) {
  TTableCreateSpec spec;
  spec.fields = {Field("id", TDataType::dtInteger),
                 Field("notes", TDataType::dtBlob, 0, TDataSubType::dsMemo)};
  db.Create("memos", std::move(spec));
  TDataCursor cursor(db.directory());
  cursor.SetTableName("memos");
  cursor.OpenCursor();
  std::vector<uint8_t> record(cursor.RecordSize());
  int id = 1;
  for (const std::string_view text : {"first draw", "second draw, a longer note"}) {
    cursor.InitRecord(record);
    // The id is stored into its kIntegerSize byte form first, because SetField takes the field's
    // stored bytes.
    std::array<uint8_t, kIntegerSize> number{};
    StoreInteger(number.data(), id++);
    cursor.SetField(1, record, std::span<const uint8_t>(number));
    // The memo must be opened read-write on this record before WriteBlob writes it from offset 0,
    // and both come before InsertRecord stores the record.
    cursor.Blobs().OpenBlob(2, record, TBlobOpenMode::bmReadWrite);
    cursor.Blobs().WriteBlob(2, record, 0, Bytes(text));
    cursor.InsertRecord(record);
  }
}

// The memo texts of field 2 of every result row, in order.
std::vector<std::string> Notes(TDataCursor& cursor) {
  std::vector<std::string> notes;
  std::vector<uint8_t> record(cursor.RecordSize());
  cursor.FirstRecord();
  while (cursor.GetNextRecord(record) == 0) {
    // OpenBlob answers the memo's size, which sizes the read buffer; the BLOB is closed before the
    // next record is read into the same buffer.
    const uint32_t size = cursor.Blobs().OpenBlob(2, record, TBlobOpenMode::bmRead);
    std::string text(size, '\0');
    cursor.Blobs().ReadBlob(2, record, 0, std::as_writable_bytes(std::span<char>(text)));
    cursor.Blobs().CloseBlob(2, record);
    notes.push_back(text);
  }
  return notes;
}

TEST(BlobValues, SourceAndMergedValuesAreCopiedIntoTheResult) {
  ExecutionDb db;
  CreateMemos(db);
  TQueryStatement ordered(db.directory());
  // ORDER BY id DESC reverses the stored order, so each memo must travel with its own row into the
  // result: "second draw..." comes first.
  ordered.Prepare("SELECT id, notes FROM memos ORDER BY id DESC");
  EXPECT_EQ(Notes(*ordered.Execute().Cursor),
            (std::vector<std::string>{"second draw, a longer note", "first draw"}));
  TQueryStatement merged(db.directory());
  // UNION ALL keeps the repeated id 1 row, and its memo, read from the second query's row, must
  // also be copied into the result after the first query's two rows.
  merged.Prepare("SELECT id, notes FROM memos UNION ALL SELECT id, notes FROM memos WHERE id = 1");
  EXPECT_EQ(Notes(*merged.Execute().Cursor),
            (std::vector<std::string>{"first draw", "second draw, a longer note", "first draw"}));
}

}  // namespace
}  // namespace veltra
