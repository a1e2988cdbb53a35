// Editing across processes: a child process edits a record under the pessimistic protocol; while
// it holds the edit the parent's edit of the record fails with 10258 after its retries, and once
// the child's ModifyRecord released it the parent's stale copy fails with 8708 and a fresh one
// locks. The processes talk through pipes; the child opens nothing before the parent made the
// table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error_codes.h"
#include "storage/data/record_layout.h"
#include "support/child_process.h"
#include "support/engine_error_code.h"
#include "tables/changes/changes_test_support.h"
#include "tables/sessions/data_session.h"

namespace veltra {
namespace {

using testing::ChildProcess;
using testing::D;
using testing::DrawCursor;
using testing::ParentLink;
using testing::TableSession;
using testing::TempDir;

// The child: waits for the table, edits Pike, answers "locked", then on "modify" changes its game
// to 9 and answers "modified".
int EditInChild(const std::string& path, ParentLink& link) {
  if (link.Receive() != "start") return 2;
  TableSession session(path);
  DrawCursor cursor(session);
  std::vector<uint8_t> record = cursor.Find("Pike");
  if (cursor->GetCurrentRecord(record, true) != 0) return 3;
  link.Send("locked");
  if (link.Receive() != "modify") return 4;
  testing::Draw draw = cursor.DrawOf(record);
  draw.game = 9;
  std::vector<uint8_t> changed = cursor.Record(draw);
  SetRecordHash(changed, RecordHashOf(record));
  cursor->ModifyRecord(changed);
  link.Send("modified");
  return link.Receive() == "end" ? 0 : 5;
}

TEST(EditAcrossProcesses, AnEditLockKeepsTheOtherProcessOutUntilModify) {
  TempDir dir;
  const std::string path = dir.path();
  ChildProcess child([path](ParentLink& link) { return EditInChild(path, link); });

  TableSession session(path);
  testing::CreateTable(session, "draws", testing::DrawTable());
  DrawCursor cursor(session);
  cursor.Insert(D("Pike", 7));
  cursor.Insert(D("Carp", 3));
  std::vector<uint8_t> mine = cursor.Find("Pike");

  child.Send("start");
  ASSERT_EQ(child.Receive(), "locked");
  EXPECT_EQ(testing::CodeRaisedBy([&] { (void)cursor->GetCurrentRecord(mine, true); }),
            kErrRecordLock);
  EXPECT_GT(session.sleeps, 0) << "the lock was retried";

  child.Send("modify");
  ASSERT_EQ(child.Receive(), "modified");
  EXPECT_EQ(testing::CodeRaisedBy([&] { (void)cursor->GetCurrentRecord(mine, true); }),
            kErrRecordChanged);
  cursor->RefreshCursor();
  mine = cursor.Find("Pike");
  EXPECT_EQ(cursor.DrawOf(mine).game, 9);
  EXPECT_EQ(cursor->GetCurrentRecord(mine, true), 0);
  cursor->CancelEdit();
  child.Send("end");
  EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
}  // namespace veltra
