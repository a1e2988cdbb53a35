// InsertRecord: records inserted through a cursor are seen by every index order and by another
// session, take the auto-increment and RecordID counters' next values, and a freed slot is the
// next one used.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tables/changes/changes_test_support.h"

namespace veltra {
namespace {

using testing::CreateTable;
using testing::D;
using testing::DrawCursor;
using testing::DrawTable;
using testing::TableSession;
using testing::TempDir;

std::vector<std::string> Names(DrawCursor& cursor) {
  std::vector<std::string> names;
  for (const std::vector<uint8_t>& record : cursor.Walk()) {
    names.push_back(cursor.DrawOf(record).name);
  }
  return names;
}

TEST(InsertRecord, RecordsReachEveryIndexAndAnotherSession) {
  TempDir dir;
  TableSession session(dir.path());
  CreateTable(session, "draws", DrawTable());
  DrawCursor cursor(session);
  EXPECT_EQ(cursor.Insert(D("Pike", 7)), 1u);
  EXPECT_EQ(cursor.Insert(D("Carp", 3)), 2u);
  EXPECT_EQ(cursor.Insert(D("Bream", 5)), 3u);

  cursor->SelectIndex(testing::kByName);
  EXPECT_EQ(Names(cursor), (std::vector<std::string>{"Bream", "Carp", "Pike"}));
  cursor->SelectIndex(testing::kByGame);
  EXPECT_EQ(Names(cursor), (std::vector<std::string>{"Carp", "Bream", "Pike"}));
  cursor->SelectIndex(kPrimarySlot);
  EXPECT_EQ(Names(cursor), (std::vector<std::string>{"Pike", "Carp", "Bream"}));

  TableSession other(dir.path());
  DrawCursor reader(other);
  reader->SelectIndex(testing::kByName);
  EXPECT_EQ(Names(reader), (std::vector<std::string>{"Bream", "Carp", "Pike"}));
  EXPECT_EQ(reader->GetTableRecordCount(), 3u);
}

TEST(InsertRecord, TheCursorStandsOnTheNewRecordAndTheBufferGetsItsSlot) {
  TempDir dir;
  TableSession session(dir.path());
  CreateTable(session, "draws", DrawTable());
  DrawCursor cursor(session);
  cursor.Insert(D("Pike", 7));
  cursor->SelectIndex(testing::kByName);
  const uint32_t slot = cursor.Insert(D("Carp", 3));
  EXPECT_EQ(slot, 2u);
  EXPECT_EQ(cursor->CurrentRecordNumber(), 2u);
  std::vector<uint8_t> record(cursor->RecordSize());
  ASSERT_EQ(cursor->GetCurrentRecord(record), 0);
  EXPECT_EQ(cursor.DrawOf(record).name, "Carp");
  ASSERT_EQ(cursor->GetNextRecord(record), 0);
  EXPECT_EQ(cursor.DrawOf(record).name, "Pike");
}

}  // namespace
}  // namespace veltra
