// Cursors with active filters while other processes insert: the filters were evaluated over the
// empty table, and once a cursor follows the other processes' changes it shows exactly the new
// records its filter accepts, whether the indexes answer the filter or records are judged.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tables/filters/cursor_filters.h"
#include "tables/sharing/sharing_test_support.h"

namespace veltra {
namespace {

using ::testing::Each;
using ::testing::Eq;
using testing::SharingSession;
using testing::TempDir;
using testing::Ticket;
using testing::TicketCursor;

// Two writers of 300 tickets each make 600 records; Batch is Serial / 10, so it runs from 0
// (serials 1 to 9) to 30 (serial 300 only).
constexpr int16_t kWriters = 2;
constexpr int32_t kTicketsPerWriter = 300;

TEST(FilteredView, ActiveFiltersFollowAnotherProcessesInserts) {
  TempDir dir;
  // Forks the writers now, before this process opens anything; each inserts its tickets only once
  // Run tells it to.
  testing::TicketProcesses writers(dir.path(), kWriters, [](TicketCursor& cursor, int16_t writer) {
    for (int32_t serial = 1; serial <= kTicketsPerWriter; ++serial) {
      cursor.Insert({.writer = writer,
                     .serial = serial,
                     .batch = serial / 10,
                     .note = "w" + std::to_string(writer)});
    }
  });
  SharingSession user(dir.path());
  testing::CreateTickets(user);
  // Each filter with the optimization level it must be given and a predicate that judges a ticket
  // the same way.
  const struct {
    const char* text;
    uint8_t level;
    bool (*accepts)(const Ticket&);
  } cases[] = {
      {"Batch >= 25", 2, [](const Ticket& t) { return t.batch >= 25; }},
      {"Note LIKE 'w1%' AND Batch < 3", 1,
       [](const Ticket& t) { return t.note == "w1" && t.batch < 3; }},
      {"NOT (Batch BETWEEN 1 AND 29)", 1,
       [](const Ticket& t) { return t.batch < 1 || t.batch > 29; }},
  };
  // One cursor per filter, each activated over the empty table.
  std::vector<std::unique_ptr<TicketCursor>> cursors;
  for (const auto& each : cases) {
    TicketCursor& cursor = *cursors.emplace_back(std::make_unique<TicketCursor>(user));
    TFilter& filter = AddFilter(*cursor, each.text);
    EXPECT_EQ(filter.OptimizationLevel(), each.level) << each.text;
    ActivateFilter(*cursor, &filter);
    EXPECT_EQ(cursor->GetRecordCount(), 0u);
  }
  // CreateTickets has already run, so every process can open its cursor as soon as Run starts it.
  ASSERT_THAT(writers.Run(), Each(Eq("ok")));

  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].text);
    TicketCursor& cursor = *cursors[i];
    // The refresh is what makes this cursor follow the writers' inserts.
    cursor->RefreshCursor();
    std::vector<Ticket> shown;
    cursor->SelectIndex(kNaturalOrder);
    cursor->FirstRecord();
    std::vector<uint8_t> record(cursor->RecordSize());
    while (cursor->GetNextRecord(record) == 0) shown.push_back(cursor.TicketOf(record));
    // Replays every ticket the writers inserted through the predicate: for "Batch >= 25" that is
    // serials 250 to 300, 51 per writer, 102 in all; the third case keeps serials 1 to 9 and 300,
    // 20 in all.
    size_t expected = 0;
    for (int16_t writer = 1; writer <= kWriters; ++writer) {
      for (int32_t serial = 1; serial <= kTicketsPerWriter; ++serial) {
        const Ticket ticket{.writer = writer,
                            .serial = serial,
                            .batch = serial / 10,
                            .note = "w" + std::to_string(writer)};
        if (cases[i].accepts(ticket)) ++expected;
      }
    }
    // A predicate that accepted nothing would let an empty view pass.
    EXPECT_GT(expected, 0u);
    EXPECT_EQ(shown.size(), expected);
    EXPECT_EQ(cursor->GetRecordCount(), expected);
    for (const Ticket& ticket : shown) EXPECT_TRUE(cases[i].accepts(ticket)) << ticket.serial;
  }
}

}  // namespace
}  // namespace veltra
