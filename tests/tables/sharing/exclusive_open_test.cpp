// An exclusive open keeps every other process's open out, and a shared open keeps another
// process's exclusive open out: the refused open fails with 11013 and holds nothing. Once the
// first cursor closes, the other open succeeds and finds what the first one inserted (an
// exclusive cursor writes its changes when its table closes).
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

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

struct Opens {
  const char* name;
  bool first_exclusive;   // the other process's open, which comes first
  bool second_exclusive;  // this process's open
  TEngineCode code;       // of the second open while the first cursor is open

  friend void PrintTo(const Opens& opens, std::ostream* out) { *out << opens.name; }
};

const Opens kOpens[] = {
    {"ExclusiveThenShared", true, false, kErrAccessDenied},
    {"ExclusiveThenExclusive", true, true, kErrAccessDenied},
    {"SharedThenExclusive", false, true, kErrAccessDenied},
    {"SharedThenShared", false, false, 0},
};

class ExclusiveOpen : public ::testing::TestWithParam<Opens> {};

TEST_P(ExclusiveOpen, KeepsTheOtherProcessOutUntilItCloses) {
  const Opens& opens = GetParam();
  TempDir dir;
  ChildProcess first([&dir, &opens](ParentLink& link) {
    link.Receive();  // the table exists
    SharingSession user(dir.path());
    std::optional<TicketCursor> cursor;
    link.Send(testing::Outcome(
        [&] { cursor.emplace(user, TCursorOptions{.exclusive = opens.first_exclusive}); }));
    link.Receive();  // the second open has been tried
    link.Send(testing::Outcome([&] {
      cursor->Insert({.writer = 1});
      cursor.reset();
    }));
    link.Receive();  // alive until the parent is done
    return 0;
  });
  SharingSession user(dir.path());
  testing::CreateTickets(user);
  first.Send("open");
  ASSERT_EQ(first.Receive(), "ok");

  const TCursorOptions options{.exclusive = opens.second_exclusive};
  EXPECT_EQ(CodeRaisedBy([&] { TicketCursor second(user, options); }), opens.code);
  EXPECT_EQ(user.directory->TableCount(), 0u);

  first.Send("insert and close");
  ASSERT_EQ(first.Receive(), "ok");
  TicketCursor second(user, options);
  EXPECT_EQ(second.Walk(kNaturalOrder).size(), 1u);
  first.Send("done");
  EXPECT_EQ(first.Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Opens, ExclusiveOpen, ::testing::ValuesIn(kOpens),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veltra
