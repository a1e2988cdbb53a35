// Two processes edit the same record. Under the pessimistic protocol a record read for editing
// stays locked against the other process until the edit ends, and a copy the other process
// changed since is refused when read for editing; under the optimistic protocol nothing is
// locked while editing and the second of two changes is refused when it is written. A delete of
// a record that the other process changed or deleted since it was read is refused under either
// protocol. Whatever is refused leaves the other process's change in place.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/error_codes.h"
#include "support/child_process.h"
#include "support/engine_error_code.h"
#include "support/temp_dir.h"
#include "tables/sessions/data_session.h"
#include "tables/sharing/sharing_test_support.h"

namespace veltra {
namespace {

using testing::ChildProcess;
using testing::CodeRaisedBy;
using testing::ParentLink;
using testing::SharingSession;
using testing::TempDir;
using testing::TicketCursor;

// Writes `record`, read for editing, back with its note changed to `note`.
void ModifyNote(TicketCursor& cursor, std::vector<uint8_t>& record, const std::string& note) {
  testing::Ticket changed = cursor.TicketOf(record);
  changed.note = note;
  cursor.Fill(record, changed);
  cursor->ModifyRecord(record);
}

// One step of the other process on the table's first ticket: "edit" reads it for editing (under
// the pessimistic protocol the record stays locked), "cancel" ends that edit, "modify" reads it
// for editing and writes the note "theirs", "delete" deletes it; "start" starts a transaction
// over the table, "commit" and "rollback" end it.
void OtherUsersStep(SharingSession& user, TicketCursor& cursor, const std::string& step) {
  if (step == "start") {
    const std::vector<std::string> tables = {testing::kTickets};
    user.directory->StartTransaction(tables);
  } else if (step == "commit") {
    user.directory->Commit(false);
  } else if (step == "rollback") {
    user.directory->Rollback();
  } else if (step == "cancel") {
    cursor->CancelEdit();
  } else if (step == "delete") {
    std::vector<uint8_t> record = cursor.ReadFirst();
    cursor->DeleteRecord(record);
  } else if (step == "edit" || step == "modify") {
    std::vector<uint8_t> record = cursor.ReadFirstForEdit();
    if (step == "modify") ModifyNote(cursor, record, "theirs");
  } else {
    throw std::invalid_argument("no step " + step);
  }
}

// The other process: opens its cursor when told, then runs each step it receives and answers
// with its outcome, until its input ends.
int ServeOtherUser(const std::string& path, TLockProtocol protocol, ParentLink& link) {
  link.Receive();
  SharingSession user(path);
  user.session.SetLockProtocol(protocol);
  std::optional<TicketCursor> cursor;
  link.Send(testing::Outcome([&] { cursor.emplace(user); }));
  for (std::string step = link.Receive(); !step.empty(); step = link.Receive()) {
    link.Send(testing::Outcome([&] { OtherUsersStep(user, *cursor, step); }));
  }
  return 0;
}

// What this process does last with the copy it read before the other process's steps.
enum class MyStep { msReadForEdit, msModify, msDelete };

struct Conflict {
  const char* name;
  TLockProtocol protocol;
  bool read_for_edit_first;  // this process read its copy for editing before the other's steps
  const char* others_steps;  // separated by blanks
  MyStep my_step;
  TEngineCode code;
  const char* note_after;  // of the first ticket afterwards; null: the table is empty
  bool with_next = false;  // a second ticket (note "next") follows the one both edit

  friend void PrintTo(const Conflict& conflict, std::ostream* out) { *out << conflict.name; }
};

constexpr TLockProtocol kPessimistic = TLockProtocol::lpPessimistic;
constexpr TLockProtocol kOptimistic = TLockProtocol::lpOptimistic;

const Conflict kConflicts[] = {
    {"PessimisticEditKeepsTheOtherOut", kPessimistic, false, "edit", MyStep::msReadForEdit,
     kErrRecordLock, "first"},
    {"PessimisticCancelLetsTheOtherIn", kPessimistic, false, "edit cancel", MyStep::msModify, 0,
     "mine"},
    {"PessimisticStaleCopyIsRefusedAtTheRead", kPessimistic, false, "modify", MyStep::msReadForEdit,
     kErrRecordChanged, "theirs"},
    {"OptimisticSecondChangeIsRefused", kOptimistic, true, "modify", MyStep::msModify,
     kErrRecordChanged, "theirs"},
    {"OptimisticEditLocksNothing", kOptimistic, true, "edit", MyStep::msModify, 0, "mine"},
    {"OptimisticChangeOfADeletedRecordIsRefused", kOptimistic, true, "delete", MyStep::msModify,
     kErrRecordChanged, "next", true},
    {"DeleteOfAChangedRecordIsRefused", kPessimistic, false, "modify", MyStep::msDelete,
     kErrRecordChanged, "theirs"},
    {"OptimisticDeleteOfAChangedRecordIsRefused", kOptimistic, false, "modify", MyStep::msDelete,
     kErrRecordChanged, "theirs"},
    {"DeleteOfADeletedRecordIsRefused", kPessimistic, false, "delete", MyStep::msDelete,
     kErrRecordChanged, "next", true},
    // Inside a transaction the record's unlock waits for the transaction's end, and the change
    // stays out of sight until the commit.
    {"TransactionKeepsTheRecordLockedUntilItEnds", kPessimistic, false, "start modify",
     MyStep::msReadForEdit, kErrRecordLock, "first"},
    {"CommittedChangeMakesTheCopyStale", kPessimistic, false, "start modify commit",
     MyStep::msReadForEdit, kErrRecordChanged, "theirs"},
    {"RollbackReleasesTheRecordAndDropsTheChange", kPessimistic, false, "start modify rollback",
     MyStep::msModify, 0, "mine"},
    // The record deleted meanwhile was the table's only one: the cursor catches up standing on
    // none, and the change is refused as one of a record that went.
    {"OptimisticChangeOfTheOnlyRecordDeletedMeanwhile", kOptimistic, true, "delete",
     MyStep::msModify, kErrRecordChanged, nullptr},
    {"DeleteOfTheOnlyRecordDeletedMeanwhile", kPessimistic, false, "delete", MyStep::msDelete,
     kErrRecordChanged, nullptr},
};

class EditConflict : public ::testing::TestWithParam<Conflict> {};

TEST_P(EditConflict, TheSecondUserIsRefusedAsTheProtocolSays) {
  const Conflict& conflict = GetParam();
  TempDir dir;
  ChildProcess other([&dir, &conflict](ParentLink& link) {
    return ServeOtherUser(dir.path(), conflict.protocol, link);
  });
  SharingSession user(dir.path());
  user.session.SetLockProtocol(conflict.protocol);
  // A record lock that stays busy fails after two short waits.
  user.session.SetLockRetryCount(2);
  user.session.SetLockWaitTime(10);
  testing::CreateTickets(user);
  TicketCursor cursor(user);
  cursor.Insert({.writer = 1, .serial = 1, .note = "first"});
  if (conflict.with_next) cursor.Insert({.writer = 1, .serial = 2, .note = "next"});
  other.Send("open");
  ASSERT_EQ(other.Receive(), "ok");

  std::vector<uint8_t> mine = cursor.ReadFirst();
  if (conflict.read_for_edit_first) {
    ASSERT_EQ(cursor->GetCurrentRecord(mine, true), 0);
  }
  std::istringstream steps(conflict.others_steps);
  for (std::string step; steps >> step;) {
    other.Send(step);
    ASSERT_EQ(other.Receive(), "ok") << step;
  }
  // My copy, read before the other process's steps, read for editing now.
  const auto read_for_edit = [&] {
    if (cursor->GetCurrentRecord(mine, true) != 0) throw std::runtime_error("not read");
  };
  const TEngineCode code = CodeRaisedBy([&] {
    switch (conflict.my_step) {
      case MyStep::msReadForEdit:
        read_for_edit();
        break;
      case MyStep::msModify:
        if (!conflict.read_for_edit_first) read_for_edit();
        ModifyNote(cursor, mine, "mine");
        break;
      case MyStep::msDelete:
        cursor->DeleteRecord(mine);
        break;
    }
  });
  EXPECT_EQ(code, conflict.code);
  if (code != 0) cursor->CancelEdit();

  const std::vector<uint8_t> after = cursor.ReadFirst();
  if (conflict.note_after != nullptr) {
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(cursor.TicketOf(after).note, conflict.note_after);
  } else {
    EXPECT_TRUE(after.empty());
  }
  other.CloseInput();
  EXPECT_EQ(other.Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, EditConflict, ::testing::ValuesIn(kConflicts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veltra
