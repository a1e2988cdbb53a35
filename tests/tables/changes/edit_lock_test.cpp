// The editing protocol: under the pessimistic protocol a record read for editing stays locked
// until ModifyRecord or CancelEdit, and another session's edit fails with 10258; a stale copy
// fails with 8708 at once; under the optimistic protocol the second of two edits fails with 8708
// at ModifyRecord; a delete of a record another session changed or deleted fails with 8708.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error_codes.h"
#include "storage/data/record_layout.h"
#include "support/engine_error_code.h"
#include "tables/changes/changes_test_support.h"
#include "tables/sessions/data_session.h"

namespace veltra {
namespace {

using namespace testing;

// Two sessions on one table holding Pike (7) and Carp (3), each with a cursor in natural order.
class TwoUsers {
 public:
  explicit TwoUsers(TLockProtocol protocol) {
    testing::CreateTable(first_, "draws", testing::DrawTable());
    first_.session.SetLockProtocol(protocol);
    second_.session.SetLockProtocol(protocol);
    a_.emplace(first_);
    (*a_).Insert(D("Pike", 7));
    (*a_).Insert(D("Carp", 3));
    b_.emplace(second_);
  }
  DrawCursor& a() { return *a_; }
  DrawCursor& b() { return *b_; }

  // The copy of Pike that `cursor` reads after following the other session's changes, the cursor
  // standing on it.
  static std::vector<uint8_t> ReadPike(DrawCursor& cursor) {
    cursor->RefreshCursor();
    return cursor.Find("Pike");
  }
  // `record` with its game changed, ready for ModifyRecord.
  static std::vector<uint8_t> WithGame(DrawCursor& cursor, const std::vector<uint8_t>& record,
                                       int16_t game) {
    testing::Draw draw = cursor.DrawOf(record);
    draw.game = game;
    std::vector<uint8_t> changed = cursor.Record(draw);
    SetRecordHash(changed, RecordHashOf(record));
    return changed;
  }

 private:
  TempDir dir_;
  TableSession first_{dir_.path()};
  TableSession second_{dir_.path()};
  std::optional<DrawCursor> a_;
  std::optional<DrawCursor> b_;
};

TEST(PessimisticEdit, TheLockHoldsUntilModifyAndAStaleCopyFails) {
  TwoUsers users(TLockProtocol::lpPessimistic);
  std::vector<uint8_t> mine = TwoUsers::ReadPike(users.a());
  std::vector<uint8_t> theirs = TwoUsers::ReadPike(users.b());
  ASSERT_EQ(users.a()->GetCurrentRecord(mine, true), 0);
  EXPECT_EQ(CodeRaisedBy([&] { (void)users.b()->GetCurrentRecord(theirs, true); }), kErrRecordLock);

  std::vector<uint8_t> changed = TwoUsers::WithGame(users.a(), mine, 9);
  users.a()->ModifyRecord(changed);
  // The lock went with the change; the other copy is now stale.
  EXPECT_EQ(CodeRaisedBy([&] { (void)users.b()->GetCurrentRecord(theirs, true); }),
            kErrRecordChanged);
  theirs = TwoUsers::ReadPike(users.b());
  EXPECT_EQ(users.b().DrawOf(theirs).game, 9);
  ASSERT_EQ(users.b()->GetCurrentRecord(theirs, true), 0);
  EXPECT_EQ(users.b()->BeforeImage()[kRecordIdOffset], theirs[kRecordIdOffset]);
}

TEST(PessimisticEdit, CancelEditReleasesTheLockAndModifyCanKeepIt) {
  TwoUsers users(TLockProtocol::lpPessimistic);
  std::vector<uint8_t> mine = TwoUsers::ReadPike(users.a());
  std::vector<uint8_t> theirs = TwoUsers::ReadPike(users.b());
  ASSERT_EQ(users.a()->GetCurrentRecord(mine, true), 0);
  users.a()->CancelEdit();
  ASSERT_EQ(users.b()->GetCurrentRecord(theirs, true), 0);
  EXPECT_EQ(CodeRaisedBy([&] { (void)users.a()->GetCurrentRecord(mine, true); }), kErrRecordLock);

  std::vector<uint8_t> changed = TwoUsers::WithGame(users.b(), theirs, 11);
  users.b()->ModifyRecord(changed, {.unlock_after = false});
  mine = TwoUsers::ReadPike(users.a());
  EXPECT_EQ(CodeRaisedBy([&] { (void)users.a()->GetCurrentRecord(mine, true); }), kErrRecordLock);
  users.b()->CancelEdit();
  EXPECT_EQ(users.a()->GetCurrentRecord(mine, true), 0);
}

TEST(OptimisticEdit, TheSecondOfTwoEditsFailsAtModify) {
  TwoUsers users(TLockProtocol::lpOptimistic);
  std::vector<uint8_t> mine = TwoUsers::ReadPike(users.a());
  std::vector<uint8_t> theirs = TwoUsers::ReadPike(users.b());
  ASSERT_EQ(users.a()->GetCurrentRecord(mine, true), 0);
  ASSERT_EQ(users.b()->GetCurrentRecord(theirs, true), 0);
  std::vector<uint8_t> first = TwoUsers::WithGame(users.a(), mine, 9);
  users.a()->ModifyRecord(first);
  std::vector<uint8_t> second = TwoUsers::WithGame(users.b(), theirs, 10);
  EXPECT_EQ(CodeRaisedBy([&] { users.b()->ModifyRecord(second); }), kErrRecordChanged);
  EXPECT_EQ(users.b().DrawOf(TwoUsers::ReadPike(users.b())).game, 9);
}

TEST(DeleteRecord, ARecordChangedOrDeletedByAnotherSessionIsNotDeleted) {
  TwoUsers users(TLockProtocol::lpPessimistic);
  std::vector<uint8_t> theirs = TwoUsers::ReadPike(users.b());
  std::vector<uint8_t> mine = TwoUsers::ReadPike(users.a());
  std::vector<uint8_t> changed = TwoUsers::WithGame(users.a(), mine, 9);
  users.a()->ModifyRecord(changed);
  EXPECT_EQ(CodeRaisedBy([&] { users.b()->DeleteRecord(theirs); }), kErrRecordChanged);

  theirs = TwoUsers::ReadPike(users.b());
  mine = TwoUsers::ReadPike(users.a());
  users.a()->DeleteRecord(mine);
  EXPECT_EQ(CodeRaisedBy([&] { users.b()->DeleteRecord(theirs); }), kErrRecordChanged);
  EXPECT_EQ(users.b()->GetTableRecordCount(), 1u);
}

// Two records of equal values carry one hash: when the one a cursor stands on goes, the cursor
// catches up standing on its twin, which must not be changed or deleted in its place.
TEST(DeleteRecord, TheTwinOfARecordDeletedByAnotherSessionIsNotTakenForIt) {
  for (const bool modify : {false, true}) {
    SCOPED_TRACE(modify ? "modify" : "delete");
    TempDir dir;
    TableSession first(dir.path());
    TableSession second(dir.path());
    TTableCreateSpec twins = testing::DrawTable();
    twins.fields[2].sub_type = 0;  // no auto-increment: the twins' Ids are both NULL
    twins.secondaries = {testing::IndexOn("ByGame", {2}, false)};
    testing::CreateTable(first, "draws", twins);
    DrawCursor mine(first);
    DrawCursor theirs(second);
    mine.Insert(D("Pike", 7));
    mine.Insert(D("Pike", 7));
    theirs->RefreshCursor();
    std::vector<uint8_t> their_copy = theirs.Find("Pike");
    std::vector<uint8_t> my_copy = mine.Find("Pike");
    mine->DeleteRecord(my_copy);
    EXPECT_EQ(CodeRaisedBy([&] {
                if (!modify) return theirs->DeleteRecord(their_copy);
                std::vector<uint8_t> changed = theirs.Record(D("Pike", 9));
                SetRecordHash(changed, RecordHashOf(their_copy));
                theirs->ModifyRecord(changed);
              }),
              kErrRecordChanged);
    theirs->RefreshCursor();
    EXPECT_EQ(theirs->GetTableRecordCount(), 1u);
    EXPECT_EQ(theirs.DrawOf(theirs.Find("Pike")).game, 7);
  }
}

TEST(ReadOnlyCursor, EveryChangeIsRefused) {
  TempDir dir;
  TableSession session(dir.path());
  testing::CreateTable(session, "draws", testing::DrawTable());
  TCursorOptions options;
  options.read_only = true;
  DrawCursor cursor(session, "draws", options);
  std::vector<uint8_t> record(cursor->RecordSize(), 0);
  EXPECT_EQ(CodeRaisedBy([&] { cursor->InitRecord(record); }), kErrAccessDenied);
  EXPECT_EQ(CodeRaisedBy([&] { cursor->InsertRecord(record); }), kErrAccessDenied);
  EXPECT_EQ(CodeRaisedBy([&] { cursor->ModifyRecord(record); }), kErrAccessDenied);
  EXPECT_EQ(CodeRaisedBy([&] { cursor->DeleteRecord(record); }), kErrAccessDenied);
  EXPECT_EQ(CodeRaisedBy([&] { cursor->CancelEdit(); }), kErrAccessDenied);
  EXPECT_EQ(CodeRaisedBy([&] { (void)cursor->GetCurrentRecord(record, true); }), kErrAccessDenied);
}

}  // namespace
}  // namespace veltra
