// Two processes add 1 to the same counter (the indexed Batch field of the table's one ticket)
// many times, each reading the record for editing and writing it back, and starting over when
// the protocol refuses the edit (10258: the other holds the record; 8708: the copy went stale).
// Under either protocol no increment is lost: the counter ends at the sum of both processes'
// increments, and the index over it holds the one ticket under that value.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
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
using testing::kByBatch;
using testing::ParentLink;
using testing::SharingSession;
using testing::TempDir;
using testing::Ticket;
using testing::TicketCursor;

constexpr int kIncrementers = 2;
constexpr int32_t kIncrements = 500;

// Adds 1 to the counter once, starting over while the protocol refuses the edit.
void IncrementOnce(TicketCursor& cursor) {
  for (;;) {
    const TEngineCode code = CodeRaisedBy([&] {
      std::vector<uint8_t> record = cursor.ReadFirst();
      if (record.empty() || cursor->GetCurrentRecord(record, true) != 0) {
        throw std::runtime_error("the ticket is gone");
      }
      Ticket ticket = cursor.TicketOf(record);
      ++ticket.batch;
      cursor.Fill(record, ticket);
      cursor->ModifyRecord(record);
    });
    if (code == 0) return;
    if (code != kErrRecordLock && code != kErrRecordChanged) {
      throw std::runtime_error("edit failed with " + std::to_string(code));
    }
    cursor->CancelEdit();
  }
}

// An incrementing process: opens its cursor when told, and increments when told again.
int Increment(const std::string& path, TLockProtocol protocol, ParentLink& link) {
  link.Receive();
  SharingSession user(path);
  user.session.SetLockProtocol(protocol);
  // A record the other process holds is tried again soon, and often.
  user.session.SetLockWaitTime(1);
  user.session.SetLockRetryCount(100);
  std::optional<TicketCursor> cursor;
  link.Send(testing::Outcome([&] { cursor.emplace(user); }));
  link.Receive();
  link.Send(testing::Outcome([&] {
    for (int32_t i = 0; i < kIncrements; ++i) IncrementOnce(*cursor);
  }));
  return 0;
}

class LostUpdates : public ::testing::TestWithParam<TLockProtocol> {};

TEST_P(LostUpdates, NoIncrementOfEitherProcessIsLost) {
  const TLockProtocol protocol = GetParam();
  TempDir dir;
  std::vector<std::unique_ptr<ChildProcess>> incrementers;
  for (int i = 0; i < kIncrementers; ++i) {
    incrementers.push_back(std::make_unique<ChildProcess>(
        [&dir, protocol](ParentLink& link) { return Increment(dir.path(), protocol, link); }));
  }
  SharingSession user(dir.path());
  testing::CreateTickets(user);
  TicketCursor cursor(user);
  const Ticket counter = cursor.Insert({.writer = 1});
  for (auto& incrementer : incrementers) incrementer->Send("open");
  for (auto& incrementer : incrementers) ASSERT_EQ(incrementer->Receive(), "ok");
  for (auto& incrementer : incrementers) incrementer->Send("increment");
  for (auto& incrementer : incrementers) EXPECT_EQ(incrementer->Receive(), "ok");
  for (auto& incrementer : incrementers) EXPECT_EQ(incrementer->Wait(), 0);

  // This cursor has everything it read before in its cache: it follows the other processes'
  // changes when refreshed.
  cursor->RefreshCursor();
  Ticket expected = counter;
  expected.batch = kIncrementers * kIncrements;
  const std::vector<Ticket> by_batch = cursor.Walk(kByBatch);
  ASSERT_EQ(by_batch.size(), 1u);
  EXPECT_EQ(by_batch.front(), expected);
  EXPECT_EQ(cursor.Walk(kNaturalOrder), by_batch);
}

INSTANTIATE_TEST_SUITE_P(
    Protocols, LostUpdates,
    ::testing::Values(TLockProtocol::lpPessimistic, TLockProtocol::lpOptimistic),
    [](const auto& info) {
      return std::string(info.param == TLockProtocol::lpPessimistic ? "Pessimistic" : "Optimistic");
    });

}  // namespace
}  // namespace veltra
