// Two processes insert into one table at the same time, leaving the auto-increment Id to the
// table. The table write lock serialises the inserts, so slots, Ids and RecordIDs come out as one
// sequence without gaps or repeats, and every index holds exactly the records of the data file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tables/sharing/sharing_test_support.h"

namespace veltra {
namespace {

using ::testing::Each;
using ::testing::Eq;
using testing::kByBatch;
using testing::kBySerial;
using testing::kPrimary;
using testing::SharingSession;
using testing::TempDir;
using testing::Ticket;
using testing::TicketCursor;

constexpr int16_t kWriters = 2;
constexpr int32_t kTicketsPerWriter = 10000;

TEST(ConcurrentInserts, IdsRecordIdsAndEveryIndexFollowOneSequence) {
  TempDir dir;
  testing::TicketProcesses writers(dir.path(), kWriters, [](TicketCursor& cursor, int16_t writer) {
    for (int32_t serial = 1; serial <= kTicketsPerWriter; ++serial) {
      cursor.Insert({.writer = writer, .serial = serial});
    }
  });
  SharingSession user(dir.path());
  testing::CreateTickets(user);
  EXPECT_THAT(writers.Run(), Each(Eq("ok")));

  TicketCursor cursor(user);
  const std::vector<Ticket> natural = cursor.Walk(kNaturalOrder);
  const size_t total = static_cast<size_t>(kWriters) * kTicketsPerWriter;
  ASSERT_EQ(natural.size(), total);
  EXPECT_EQ(cursor->GetTableRecordCount(), total);
  // Each insert took its slot, its Id and its RecordID under one write lock, so the three run
  // together; each writer's own tickets keep the order it inserted them in.
  std::vector<int32_t> next_serial(kWriters + 1, 1);
  for (size_t i = 0; i < natural.size(); ++i) {
    const Ticket& ticket = natural[i];
    ASSERT_EQ(ticket.id, static_cast<int32_t>(i + 1)) << "slot " << i + 1;
    ASSERT_EQ(ticket.record_id, ticket.id) << "slot " << i + 1;
    ASSERT_TRUE(ticket.writer >= 1 && ticket.writer <= kWriters) << "slot " << i + 1;
    ASSERT_EQ(ticket.serial, next_serial[ticket.writer]++) << "slot " << i + 1;
  }

  std::vector<Ticket> by_serial = natural;
  std::stable_sort(by_serial.begin(), by_serial.end(), [](const Ticket& a, const Ticket& b) {
    return a.writer != b.writer ? a.writer < b.writer : a.serial < b.serial;
  });
  struct Case {
    uint8_t order;
    const std::vector<Ticket>& expected;
  };
  // ByBatch holds one batch, so its keys differ by their RecordID suffix alone: Id order.
  const Case cases[] = {{kPrimary, natural}, {kBySerial, by_serial}, {kByBatch, natural}};
  for (const Case& c : cases) {
    SCOPED_TRACE("index " + std::to_string(c.order));
    EXPECT_TRUE(cursor.Walk(c.order) == c.expected);
    EXPECT_EQ(cursor->GetRecordCount(), total);
  }
}

}  // namespace
}  // namespace veltra
