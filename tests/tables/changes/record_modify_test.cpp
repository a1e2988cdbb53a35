// ModifyRecord beyond the checks: an update of a non-key field leaves the index file untouched; a
// full-text word key missing from a damaged index does not stop an update or a delete; a BLOB
// reference another user stored survives an update made from a copy read before it.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "core/error_codes.h"
#include "storage/data/record_layout.h"
#include "storage/index/index_file.h"
#include "support/engine_error_code.h"
#include "tables/changes/changes_test_support.h"
#include "tables/cursor/cursor_test_support.h"
#include "tables/fulltext/full_text_keys.h"
#include "tables/sessions/data_session.h"

namespace veltra {
namespace {

using namespace testing;

// `record` with `draw`'s values and `record`'s hash, ready for ModifyRecord.
std::vector<uint8_t> Changed(DrawCursor& cursor, std::span<const uint8_t> record,
                             const Draw& draw) {
  std::vector<uint8_t> changed = cursor.Record(draw);
  SetRecordHash(changed, RecordHashOf(record));
  return changed;
}

TEST(ModifyRecord, ANonKeyChangeLeavesTheIndexFileAsItWas) {
  TempDir dir;
  TableSession session(dir.path());
  testing::CreateTable(session, "draws", testing::DrawTable());
  DrawCursor cursor(session);
  cursor.Insert(D("Pike", 7));
  cursor.Insert(D("Carp", 3));
  const std::string index_name = cursor->table().files().Names(TTableFileKind::fkTable).index;
  const std::string data_name = cursor->table().files().Names(TTableFileKind::fkTable).data;
  const auto before = testing::TableFileBytes(*cursor);

  const std::vector<uint8_t> record = cursor.Find("Pike");
  Draw draw = cursor.DrawOf(record);
  draw.note = "changed";
  std::vector<uint8_t> changed = Changed(cursor, record, draw);
  cursor->ModifyRecord(changed);
  const auto after = testing::TableFileBytes(*cursor);
  EXPECT_EQ(after.at(index_name), before.at(index_name));
  EXPECT_NE(after.at(data_name), before.at(data_name));
  EXPECT_EQ(cursor.DrawOf(cursor.Find("Pike")).note, "changed");
}

// The full-text key of `word` in the Words field of the record with RecordID `id`.
TFullTextKey WordKey(std::string_view word, int32_t id) {
  TFullTextKey key{};
  TKeyLayout::FullText(nullptr).EncodeFullTextKey(testing::kWordsField, word, id, key);
  return key;
}

TEST(ModifyRecord, AMissingFullTextKeyDoesNotStopAnUpdateOrADelete) {
  TempDir dir;
  TableSession session(dir.path());
  testing::CreateTable(session, "draws", testing::DrawTable(), true);
  DrawCursor cursor(session);
  cursor.Insert(D("Pike", 7, "perch carp"));
  TIndexFile& index = cursor->table().files().Index();
  const TKeyLayout layout = TKeyLayout::FullText(nullptr);
  TIndexTree tree(index, kFullTextSlot, layout);
  auto holds = [&](std::string_view word) {
    const TFullTextKey key = WordKey(word, 1);
    const TTreeSeek seek = tree.SeekAtLeast(key);
    if (seek.position.AtEnd()) return false;
    const BufferPin pin = tree.Page(seek.position.page);
    const std::span<const uint8_t> found = TIndexFile::PageOf(pin).Key(seek.position.entry);
    return std::equal(found.begin(), found.end(), key.begin());
  };
  ASSERT_TRUE(holds("PERCH"));
  // Damage: the index loses the key of one word.
  testing::ChangeTable(cursor->table(), [&] {
    ASSERT_EQ(tree.DeleteKey(WordKey("PERCH", 1)), TTreeStatus::tsDone);
  });

  std::vector<uint8_t> record = cursor.Find("Pike");
  std::vector<uint8_t> changed = Changed(cursor, record, D("Pike", 7, "pike"));
  EXPECT_EQ(testing::CodeRaisedBy([&] { cursor->ModifyRecord(changed); }), 0);
  EXPECT_FALSE(holds("CARP"));
  EXPECT_TRUE(holds("PIKE"));

  testing::ChangeTable(cursor->table(),
                       [&] { ASSERT_EQ(tree.DeleteKey(WordKey("PIKE", 1)), TTreeStatus::tsDone); });
  record = cursor.Find("Pike");
  EXPECT_EQ(testing::CodeRaisedBy([&] { cursor->DeleteRecord(record); }), 0);
  EXPECT_EQ(cursor->GetTableRecordCount(), 0u);
}

TEST(ModifyRecord, AnUpdateFromAnOldCopyKeepsTheBlobReferenceStoredSince) {
  TempDir dir;
  TableSession session(dir.path());
  TTableCreateSpec spec = testing::DrawTable();
  spec.fields.push_back(testing::Field("Memo", TDataType::dtBlob, 0, TDataSubType::dsMemo));
  testing::CreateTable(session, "draws", spec);
  session.session.SetLockProtocol(TLockProtocol::lpOptimistic);
  DrawCursor cursor(session);
  cursor.Insert(D("Pike", 7));
  std::vector<uint8_t> mine = cursor.Find("Pike");
  ASSERT_EQ(cursor->GetCurrentRecord(mine, true), 0);

  // Another user stores a BLOB value: only the record's BLOB reference changes, and the record
  // hash, which leaves BLOB fields out, stays as it was.
  TableSession other_session(dir.path());
  DrawCursor other(other_session);
  const TFieldDefinition& memo = *other->FieldDefinition(6);
  std::array<uint8_t, kBlobReferenceSize> reference{};
  StoreU32Le(reference.data(), 5);
  StoreU32Le(reference.data() + 4, 1);
  testing::ChangeTable(other->table(), [&] {
    BufferPin pin = other->table().files().Data().GetRecord(1);
    TRecord& buffer = static_cast<TRecord&>(*pin);
    SetFieldValueBytes(buffer.Bytes(), memo, reference);
    buffer.MarkDirty();
  });

  Draw draw = cursor.DrawOf(mine);
  draw.game = 9;
  std::vector<uint8_t> changed = Changed(cursor, mine, draw);
  cursor->ModifyRecord(changed);

  other->RefreshCursor();
  const std::vector<uint8_t> stored = other.Find("Pike");
  EXPECT_EQ(other.DrawOf(stored).game, 9);
  ASSERT_FALSE(IsFieldNull(stored, memo));
  const std::span<const uint8_t> kept = FieldValueBytes(std::span<const uint8_t>(stored), memo);
  EXPECT_TRUE(std::equal(reference.begin(), reference.end(), kept.begin()));
}

}  // namespace
}  // namespace veltra
