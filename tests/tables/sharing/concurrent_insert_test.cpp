// Two processes insert into one table at the same time, leaving the auto-increment Id to the
// table. The table write lock serialises the inserts, so slots, Ids and RecordIDs come out as one
// sequence without gaps or repeats, and every index holds exactly the records of the data file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "tables/sharing/sharing_test_support.h"

namespace veltra {
namespace {

using testing::ChildProcess;
using testing::kByBatch;
using testing::kBySerial;
using testing::kPrimary;
using testing::ParentLink;
using testing::SharingSession;
using testing::TempDir;
using testing::Ticket;
using testing::TicketCursor;

constexpr int16_t kWriters = 2;
constexpr int32_t kTicketsPerWriter = 10000;

// A writer process: opens its cursor when told (the table exists then), and inserts its tickets,
// serials 1 to kTicketsPerWriter, when told again (every writer is open then).
int InsertTickets(const std::string& path, int16_t writer, ParentLink& link) {
  link.Receive();
  SharingSession user(path);
  std::optional<TicketCursor> cursor;
  link.Send(testing::Outcome([&] { cursor.emplace(user); }));
  link.Receive();
  link.Send(testing::Outcome([&] {
    for (int32_t serial = 1; serial <= kTicketsPerWriter; ++serial) {
      cursor->Insert({.writer = writer, .serial = serial});
    }
  }));
  return 0;
}

TEST(ConcurrentInserts, IdsRecordIdsAndEveryIndexFollowOneSequence) {
  TempDir dir;
  std::vector<std::unique_ptr<ChildProcess>> writers;
  for (int16_t writer = 1; writer <= kWriters; ++writer) {
    writers.push_back(std::make_unique<ChildProcess>(
        [&dir, writer](ParentLink& link) { return InsertTickets(dir.path(), writer, link); }));
  }
  SharingSession user(dir.path());
  testing::CreateTickets(user);
  for (auto& writer : writers) writer->Send("open");
  for (auto& writer : writers) ASSERT_EQ(writer->Receive(), "ok");
  for (auto& writer : writers) writer->Send("insert");
  for (auto& writer : writers) EXPECT_EQ(writer->Receive(), "ok");
  for (auto& writer : writers) EXPECT_EQ(writer->Wait(), 0);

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
