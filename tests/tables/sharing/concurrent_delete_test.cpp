// Two processes insert and delete in one table at the same time: each inserts its tickets one by
// one and, after every second insert, deletes its oldest ticket again. A delete puts the slot at
// the head of the free-slot chain and the next insert, of either process, takes it from there, so
// the data file never grows past the most tickets that were ever live at once; and every index
// holds exactly the tickets that are left.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "storage/data/data_file.h"
#include "support/temp_dir.h"
#include "tables/keys/cursor_keys.h"
#include "tables/sharing/sharing_test_support.h"
#include "tables/table/data_table.h"

namespace veltra {
namespace {

using ::testing::Each;
using ::testing::Eq;
using testing::kBySerial;
using testing::SharingSession;
using testing::TempDir;
using testing::Ticket;
using testing::TicketCursor;

constexpr int16_t kWriters = 2;
constexpr int32_t kInsertsPerWriter = 3000;

// Deletes the ticket `serial` of `writer`, found through the BySerial index.
void DeleteTicket(TicketCursor& cursor, int16_t writer, int32_t serial) {
  cursor->SelectIndex(kBySerial);
  std::vector<uint8_t> record = cursor.Record({.writer = writer, .serial = serial});
  if (!FindRecordKey(*cursor, record) || cursor->GetCurrentRecord(record) != 0) {
    throw std::runtime_error("ticket " + std::to_string(serial) + " not found");
  }
  cursor->DeleteRecord(record);
}

TEST(ConcurrentDeletes, FreedSlotsAreTakenAgainAndEveryIndexHoldsWhatIsLeft) {
  TempDir dir;
  testing::TicketProcesses writers(dir.path(), kWriters, [](TicketCursor& cursor, int16_t writer) {
    int32_t oldest = 1;
    for (int32_t serial = 1; serial <= kInsertsPerWriter; ++serial) {
      cursor.Insert({.writer = writer, .serial = serial});
      if (serial % 2 == 0) DeleteTicket(cursor, writer, oldest++);
    }
  });
  SharingSession user(dir.path());
  testing::CreateTickets(user);
  EXPECT_THAT(writers.Run(), Each(Eq("ok")));

  TicketCursor cursor(user);
  // Each writer deleted the older half of its tickets.
  std::vector<Ticket> expected;
  for (int16_t writer = 1; writer <= kWriters; ++writer) {
    for (int32_t serial = kInsertsPerWriter / 2 + 1; serial <= kInsertsPerWriter; ++serial) {
      expected.push_back({.writer = writer, .serial = serial});
    }
  }
  std::vector<Ticket> by_serial = cursor.Walk(kBySerial);
  ASSERT_EQ(by_serial.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(by_serial[i].writer, expected[i].writer) << i;
    ASSERT_EQ(by_serial[i].serial, expected[i].serial) << i;
  }
  EXPECT_EQ(cursor->GetTableRecordCount(), expected.size());
  // The slots number the most tickets live at once: at most one more per writer than are left.
  const uint32_t slots = cursor->table().files().Data().PhysicalRecordCount();
  EXPECT_GE(slots, expected.size());
  EXPECT_LE(slots, expected.size() + kWriters);

  // Ids and RecordIDs were taken together, once each.
  const std::vector<Ticket> by_id = testing::ById(by_serial);
  for (size_t i = 0; i < by_id.size(); ++i) {
    ASSERT_EQ(by_id[i].record_id, by_id[i].id) << i;
    if (i > 0) {
      ASSERT_LT(by_id[i - 1].id, by_id[i].id) << i;
    }
  }
  for (const uint8_t order : testing::kEveryOrder) {
    SCOPED_TRACE("order " + std::to_string(order));
    const std::vector<Ticket> walked = cursor.Walk(order);
    EXPECT_TRUE(testing::ById(walked) == by_id);
    EXPECT_EQ(cursor->GetRecordCount(), expected.size());
  }
}

}  // namespace
}  // namespace veltra
