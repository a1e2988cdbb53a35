// A process killed while it holds a lock on a table leaves nothing held: the system drops its
// byte-range locks with its files, so another process gets the lock at its first attempt (its
// retry counts are 0 here, so a lock that is still busy fails at once), and a transaction it left
// open leaves no change behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/engine_settings.h"
#include "core/error_codes.h"
#include "support/child_process.h"
#include "support/engine_error_code.h"
#include "support/temp_dir.h"
#include "tables/sharing/sharing_test_support.h"

namespace veltra {
namespace {

using testing::ChildProcess;
using testing::CodeRaisedBy;
using testing::ParentLink;
using testing::SharingSession;
using testing::TempDir;
using testing::TicketCursor;

using CursorStep = std::function<void(SharingSession&, TicketCursor&)>;

void InsertOne(SharingSession&, TicketCursor& cursor) { cursor.Insert({.writer = 2}); }

struct HeldLock {
  const char* name;  // what the killed process holds
  CursorStep hold;   // in the process that is killed
  CursorStep take;   // in the process that waits for it
  TEngineCode busy;
  size_t tickets_after;  // the one ticket made before, and what `take` added

  friend void PrintTo(const HeldLock& lock, std::ostream* out) { *out << lock.name; }
};

const HeldLock kHeldLocks[] = {
    {"EditRecordLock", [](SharingSession&, TicketCursor& cursor) { cursor.ReadFirstForEdit(); },
     [](SharingSession&, TicketCursor& cursor) {
       cursor.ReadFirstForEdit();
       cursor->CancelEdit();
     },
     kErrRecordLock, 1},
    {"TableLock", [](SharingSession&, TicketCursor& cursor) { cursor->LockTable(); },
     [](SharingSession&, TicketCursor& cursor) {
       cursor->LockTable();
       cursor->UnlockTable();
     },
     kErrTableLock, 1},
    {"TableWriteLock",
     [](SharingSession&, TicketCursor& cursor) { cursor->table().locks().WriteLock(); }, InsertOne,
     kErrTableWriteLock, 2},
    {"RestrictedTransaction",
     [](SharingSession& user, TicketCursor& cursor) {
       const std::vector<std::string> tables = {testing::kTickets};
       user.directory->StartTransaction(tables);
       InsertOne(user, cursor);
     },
     InsertOne, kErrTableWriteLock, 2},
    {"UnrestrictedTransaction",
     [](SharingSession& user, TicketCursor& cursor) {
       user.directory->StartTransaction();
       InsertOne(user, cursor);
     },
     InsertOne, kErrTableWriteLock, 2},
};

class KilledHolder : public ::testing::TestWithParam<HeldLock> {};

TEST_P(KilledHolder, LeavesTheLockFreeForTheFirstAttempt) {
  const HeldLock& lock = GetParam();
  TempDir dir;
  ChildProcess holder([&dir, &lock](ParentLink& link) {
    link.Receive();  // the table exists
    SharingSession user(dir.path());
    std::optional<TicketCursor> cursor;
    link.Send(testing::Outcome([&] {
      cursor.emplace(user);
      lock.hold(user, *cursor);
    }));
    link.Receive();  // killed while waiting here
    return 0;
  });
  SharingSession user(dir.path());
  user.session.SetLockRetryCount(0);
  TEngineSettings settings = user.engine.Settings();
  settings.TableWriteLock.RetryCount = 0;
  settings.TableTransLock.RetryCount = 0;
  user.engine.UpdateSettings(settings);
  testing::CreateTickets(user);
  TicketCursor cursor(user);
  cursor.Insert({.writer = 1});

  holder.Send("hold");
  ASSERT_EQ(holder.Receive(), "ok");
  EXPECT_EQ(CodeRaisedBy([&] { lock.take(user, cursor); }), lock.busy);
  holder.Kill();
  EXPECT_EQ(CodeRaisedBy([&] { lock.take(user, cursor); }), 0);
  EXPECT_EQ(cursor.Walk(kNaturalOrder).size(), lock.tickets_after);
}

INSTANTIATE_TEST_SUITE_P(Locks, KilledHolder, ::testing::ValuesIn(kHeldLocks),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veltra
