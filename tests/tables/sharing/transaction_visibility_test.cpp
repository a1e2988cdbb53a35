// A reader in another process never sees part of a transaction. The writer commits transactions
// that each delete the tickets of the last batch and insert those of the next one, so every
// committed state holds exactly one whole batch: kBatchSize tickets with consecutive Ids. The
// transactions alternate between restricted ones (naming the table) and unrestricted ones.
//
// The reader looks in every order, two ways: a reader with strict change detection walks each
// order inside one operation, under one read lock, and must find one whole batch, never an older
// one than before; a reader in the default mode, which takes the read lock only when it reads from
// disk, counts with single operations and must always count one batch. Neither may meet a
// corruption error on the way (a record or an index page read half changed).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "tables/sharing/sharing_test_support.h"

namespace veltra {
namespace {

using testing::ChildProcess;
using testing::kEveryOrder;
using testing::kPrimary;
using testing::ParentLink;
using testing::SharingSession;
using testing::TempDir;
using testing::Ticket;
using testing::TicketCursor;

constexpr int32_t kTransactions = 1000;
constexpr int32_t kBatchSize = 3;

// The ticket `serial` (counted from 1 over all batches) as the writer stores it: its Id and
// RecordID are its serial, since every insert takes the next of both.
Ticket BatchTicket(int32_t serial) {
  return {.id = serial,
          .writer = 1,
          .serial = serial,
          .batch = (serial - 1) / kBatchSize,
          .record_id = serial};
}

// "" when `ticket` is whole: its fields all belong to the one ticket its Id names.
std::string TornTicket(const Ticket& ticket) {
  if (ticket == BatchTicket(ticket.id)) return "";
  return "ticket " + std::to_string(ticket.id) + " is torn";
}

// "" when `tickets` is one whole batch, in Id order unless `any_order`; `batch` receives it.
std::string WholeBatch(const std::vector<Ticket>& tickets, bool any_order, int32_t& batch) {
  if (tickets.size() != static_cast<size_t>(kBatchSize)) {
    return "saw " + std::to_string(tickets.size()) + " tickets";
  }
  const std::vector<Ticket> by_id = any_order ? testing::ById(tickets) : tickets;
  batch = by_id.front().batch;
  for (int32_t i = 0; i < kBatchSize; ++i) {
    if (by_id[i] != BatchTicket(batch * kBatchSize + i + 1)) {
      return "saw ticket " + std::to_string(by_id[i].id) + " in batch " + std::to_string(batch);
    }
  }
  return "";
}

// One look by each reader in every order; "" when all was as it must be. `batch` is the batch the
// strict reader saw last, and receives the one it sees now.
std::string LookOnce(TicketCursor& strict, TicketCursor& lazy, int32_t& batch) {
  for (const uint8_t order : kEveryOrder) {
    const std::string in_order = " in order " + std::to_string(order);
    strict->BeginOperation();
    const std::vector<Ticket> tickets = strict.Walk(order);
    const uint32_t count = strict->GetRecordCount();
    strict->EndOperation();
    int32_t seen = -1;
    std::string fault = WholeBatch(tickets, order == kNaturalOrder, seen);
    if (fault.empty() && count != tickets.size()) fault = "counted " + std::to_string(count);
    if (fault.empty() && seen < batch) fault = "went back to batch " + std::to_string(seen);
    if (!fault.empty()) return "strict reader " + fault + in_order;
    batch = seen;

    // A walk of single steps may cross commits; each ticket it meets must still be whole.
    for (const Ticket& ticket : lazy.Walk(order)) {
      fault = TornTicket(ticket);
      if (!fault.empty()) return "default reader " + fault + in_order;
    }
    const uint32_t lazy_count = lazy->GetRecordCount();
    if (lazy_count != kBatchSize) {
      return "default reader counted " + std::to_string(lazy_count) + in_order;
    }
  }
  return "";
}

// The reader process: opens both readers when told (batch 0 is in the table then), answers "ok",
// and looks until the strict reader sees the last batch. Answers "ok <looks> <batches seen>", or
// what went wrong.
int ReadUntilTheLastBatch(const std::string& path, ParentLink& link) {
  link.Receive();
  SharingSession strict_user(path);
  strict_user.session.SetStrictChangeDetection(true);
  SharingSession lazy_user(path);
  std::optional<TicketCursor> strict;
  std::optional<TicketCursor> lazy;
  const std::string opened = testing::Outcome([&] {
    strict.emplace(strict_user);
    lazy.emplace(lazy_user);
  });
  link.Send(opened);
  if (opened != "ok") return 1;
  int32_t batch = 0;
  int32_t looks = 0;
  int32_t batches_seen = 1;
  std::string fault;
  const std::string outcome = testing::Outcome([&] {
    while (batch < kTransactions && fault.empty()) {
      const int32_t before = batch;
      fault = LookOnce(*strict, *lazy, batch);
      ++looks;
      if (batch != before) ++batches_seen;
    }
  });
  if (outcome != "ok") fault = outcome;
  link.Send(fault.empty() ? "ok " + std::to_string(looks) + " " + std::to_string(batches_seen)
                          : fault);
  return 0;
}

TEST(TransactionVisibility, AReaderSeesWholeCommittedBatchesOnly) {
  TempDir dir;
  ChildProcess reader([&dir](ParentLink& link) { return ReadUntilTheLastBatch(dir.path(), link); });
  SharingSession user(dir.path());
  testing::CreateTickets(user);
  TicketCursor cursor(user);
  for (int32_t serial = 1; serial <= kBatchSize; ++serial) cursor.Insert(BatchTicket(serial));
  reader.Send("open");
  ASSERT_EQ(reader.Receive(), "ok");

  const std::vector<std::string> restricted = {testing::kTickets};
  std::vector<uint8_t> record(cursor->RecordSize());
  for (int32_t batch = 1; batch <= kTransactions; ++batch) {
    SCOPED_TRACE("batch " + std::to_string(batch));
    if (batch % 2 == 1) {
      user.directory->StartTransaction(restricted);
    } else {
      user.directory->StartTransaction();
    }
    cursor->SelectIndex(kPrimary);
    for (int32_t i = 0; i < kBatchSize; ++i) {
      cursor->FirstRecord();
      ASSERT_EQ(cursor->GetNextRecord(record), 0);
      ASSERT_EQ(cursor.TicketOf(record).batch, batch - 1);
      cursor->DeleteRecord(record);
    }
    for (int32_t i = 1; i <= kBatchSize; ++i) {
      const Ticket expected = BatchTicket(batch * kBatchSize + i);
      ASSERT_EQ(cursor.Insert(expected), expected);
    }
    user.directory->Commit(false);
  }
  const std::string report = reader.Receive();
  EXPECT_EQ(report.substr(0, 3), "ok ") << report;
  EXPECT_EQ(reader.Wait(), 0);
}

}  // namespace
}  // namespace veltra
