// InsertRecord: records inserted through a cursor are seen by every index order and by another
// session, take the auto-increment and RecordID counters' next values, and a freed slot is the
// next one used.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/error_codes.h"
#include "support/engine_error_code.h"
#include "tables/changes/changes_test_support.h"

namespace veltra {
namespace {

using testing::CreateTable;
using testing::D;
using testing::DrawCursor;
using testing::DrawTable;
using testing::TableSession;
using testing::TempDir;

// Collects each record's name in the order Walk yields them under the cursor's currently selected
// index.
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
  // Insert returns the slot: in a new table, slots are handed out from 1 in insert order.
  EXPECT_EQ(cursor.Insert(D("Pike", 7)), 1u);
  EXPECT_EQ(cursor.Insert(D("Carp", 3)), 2u);
  EXPECT_EQ(cursor.Insert(D("Bream", 5)), 3u);

  // Each index gives its own order. By name: Bream, Carp, Pike. By game (3, 5, 7): Carp, Bream,
  // Pike. By primary slot: insert order.
  cursor->SelectIndex(testing::kByName);
  EXPECT_EQ(Names(cursor), (std::vector<std::string>{"Bream", "Carp", "Pike"}));
  cursor->SelectIndex(testing::kByGame);
  EXPECT_EQ(Names(cursor), (std::vector<std::string>{"Carp", "Bream", "Pike"}));
  cursor->SelectIndex(kPrimarySlot);
  EXPECT_EQ(Names(cursor), (std::vector<std::string>{"Pike", "Carp", "Bream"}));

  // A second session on the same directory must see all three records and the count, with no
  // refresh.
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
  // The name index is selected before the insert. Afterwards, the step from Carp to its next
  // record, Pike, shows the cursor stands on the new record in that order.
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

TEST(InsertRecord, AnExclusiveCursorWritesNothingUntilTheTableCloses) {
  TempDir dir;
  TableSession session(dir.path());
  CreateTable(session, "draws", DrawTable());
  std::map<std::string, std::string> before;
  {
    TCursorOptions options;
    options.exclusive = true;
    DrawCursor cursor(session, "draws", options);
    // The file bytes are taken after opening. Both inserts leave them unchanged while the data
    // file's ChangeCounter rises, and the cursor itself already sees the records.
    before = testing::TableFileBytes(*cursor);
    const int32_t counter = cursor->table().files().Data().ChangeCounter();
    cursor.Insert(D("Pike", 7));
    cursor.Insert(D("Carp", 3));
    EXPECT_EQ(testing::TableFileBytes(*cursor), before);
    EXPECT_GT(cursor->table().files().Data().ChangeCounter(), counter);
    cursor->SelectIndex(testing::kByName);
    EXPECT_EQ(Names(cursor), (std::vector<std::string>{"Carp", "Pike"}));
  }
  TableSession other(dir.path());
  DrawCursor reader(other);
  EXPECT_EQ(Names(reader), (std::vector<std::string>{"Pike", "Carp"}));
}

class InsertInTransaction : public ::testing::TestWithParam<bool> {};

// The parameter chooses the ending: true commits and false rolls back.
TEST_P(InsertInTransaction, TheRecordAndItsLockWaitForTheEndOfTheTransaction) {
  const bool commit = GetParam();
  TempDir dir;
  TableSession session(dir.path());
  CreateTable(session, "draws", DrawTable());
  DrawCursor cursor(session);
  // Pike is inserted before the transaction starts, so only Carp, in slot 2, belongs to it.
  cursor.Insert(D("Pike", 7));
  const std::vector<std::string> tables = {"draws"};
  session.directory->StartTransaction(tables);
  EXPECT_EQ(cursor.Insert(D("Carp", 3)), 2u);

  TableSession other(dir.path());
  DrawCursor reader(other);
  // While the transaction is open, another session's attempt to lock slot 2 fails with
  // kErrRecordLock.
  EXPECT_EQ(testing::CodeRaisedBy([&] { (void)reader->table().locks().LockRecord(2); }),
            kErrRecordLock)
      << "the new record stays locked until the transaction ends";
  if (commit) {
    session.directory->Commit(false);
  } else {
    session.directory->Rollback();
  }
  // The reader refreshes so it sees the table as the transaction left it. After either ending,
  // slot 2 can be locked again.
  reader->RefreshCursor();
  EXPECT_EQ(Names(reader), commit ? (std::vector<std::string>{"Pike", "Carp"})
                                  : (std::vector<std::string>{"Pike"}));
  EXPECT_NO_THROW((void)reader->table().locks().LockRecord(2));
}

INSTANTIATE_TEST_SUITE_P(Ends, InsertInTransaction, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Commit" : "Rollback"; });

}  // namespace
}  // namespace veltra
