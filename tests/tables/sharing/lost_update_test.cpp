// Two processes add 1 to the same counter (the indexed Batch field of the table's one ticket)
// many times, each reading the record for editing and writing it back, and starting over when
// the protocol refuses the edit (10258: the other holds the record; 8708: the copy went stale).
// Under either protocol no increment is lost: the counter ends at the sum of both processes'
// increments, and the index over it holds the one ticket under that value.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/error_codes.h"
#include "support/engine_error_code.h"
#include "support/temp_dir.h"
#include "tables/sessions/data_session.h"
#include "tables/sharing/sharing_test_support.h"

namespace veltra {
namespace {

using testing::CodeRaisedBy;
using ::testing::Each;
using ::testing::Eq;
using testing::kByBatch;
using testing::SharingSession;
using testing::TempDir;
using testing::Ticket;
using testing::TicketCursor;

constexpr int16_t kIncrementers = 2;
constexpr int32_t kIncrements = 500;

// Adds 1 to the counter once, starting over while the protocol refuses the edit.
void IncrementOnce(TicketCursor& cursor) {
  for (;;) {
    const TEngineCode code = CodeRaisedBy([&] {
      std::vector<uint8_t> record = cursor.ReadFirstForEdit();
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

class LostUpdates : public ::testing::TestWithParam<TLockProtocol> {};

TEST_P(LostUpdates, NoIncrementOfEitherProcessIsLost) {
  const TLockProtocol protocol = GetParam();
  TempDir dir;
  testing::TicketProcesses incrementers(
      dir.path(), kIncrementers,
      [](TicketCursor& cursor, int16_t) {
        for (int32_t i = 0; i < kIncrements; ++i) IncrementOnce(cursor);
      },
      [protocol](TDataSession& session) {
        session.SetLockProtocol(protocol);
        // A record the other process holds is tried again soon, and often.
        session.SetLockWaitTime(1);
        session.SetLockRetryCount(100);
      });
  SharingSession user(dir.path());
  testing::CreateTickets(user);
  TicketCursor cursor(user);
  const Ticket counter = cursor.Insert({.writer = 1});
  EXPECT_THAT(incrementers.Run(), Each(Eq("ok")));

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
