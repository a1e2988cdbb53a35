// Two processes run a script of single-row INSERTs into one table at the same time, as two
// copies of the plug-in would: each statement is its own transaction, so the table write lock
// takes the two scripts' statements in turns, and no row is lost or indexed twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/byte_order.h"
#include "sql/sql_fixture.h"
#include "sql/statements/script_runner.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "tables/cursor/data_cursor.h"
#include "tables/sharing/sharing_test_support.h"

namespace veltra {
namespace {

using testing::ChildProcess;
using testing::ParentLink;
using testing::SharingSession;

constexpr int kWriters = 2;
constexpr int32_t kRowsPerWriter = 5000;

// Rows first to first + count - 1 of LOTTO, one INSERT each.
std::string InsertScript(int32_t first, int32_t count) {
  std::string script;
  for (int32_t id = first; id < first + count; ++id) {
    script += "INSERT INTO LOTTO (id, date, l1, l2, l3, l4, l5, l6) VALUES (" + std::to_string(id) +
              ", '2026-12-01', " + std::to_string(id % 49 + 1) + ", 2, 3, 4, 5, 6);\n";
  }
  return script;
}

// (id, l1) of every record of LOTTO in the order of `order`.
std::vector<std::pair<int32_t, int16_t>> Walk(TDataCursor& cursor, uint8_t order) {
  cursor.SelectIndex(order);
  std::vector<std::pair<int32_t, int16_t>> rows;
  std::vector<uint8_t> record(cursor.RecordSize());
  uint8_t value[4];
  cursor.FirstRecord();
  while (cursor.GetNextRecord(record) == 0) {
    cursor.GetField(1, record, value);
    const auto id = static_cast<int32_t>(LoadU32Le(value));
    cursor.GetField(3, record, value);
    rows.emplace_back(id, static_cast<int16_t>(LoadU16Le(value)));
  }
  return rows;
}

TEST(ConcurrentScripts, TwoProcessesInsertEveryRowOnceAndEveryIndexHoldsThem) {
  testing::TempDir dir;
  std::vector<std::unique_ptr<ChildProcess>> writers;
  for (int writer = 0; writer < kWriters; ++writer) {
    writers.push_back(std::make_unique<ChildProcess>([&, writer](ParentLink& link) {
      SharingSession user(dir.path());
      TScriptRunner runner(*user.directory);
      runner.SetText(InsertScript(1 + writer * kRowsPerWriter, kRowsPerWriter), true);
      link.Send("ready");
      link.Receive();
      int32_t rows = 0;
      const std::string outcome = testing::Outcome([&] { rows = runner.Run({}, {}).AffectedRows; });
      link.Send(outcome + " " + std::to_string(rows));
      return 0;
    }));
  }
  SharingSession user(dir.path());
  {
    TDataTable table(*user.directory, {.name = "LOTTO.dat", .display_name = "LOTTO"});
    table.CreateTableFiles(testing::LottoSpec(), {});
    table.CloseTable(false, false);
  }
  for (auto& writer : writers) ASSERT_EQ(writer->Receive(), "ready");
  for (auto& writer : writers) writer->Send("go");
  for (auto& writer : writers) {
    EXPECT_EQ(writer->Receive(), "ok " + std::to_string(kRowsPerWriter));
    EXPECT_EQ(writer->Wait(), 0);
  }

  TDataCursor cursor(*user.directory);
  cursor.SetTableName("LOTTO");
  cursor.OpenCursor();
  std::vector<std::pair<int32_t, int16_t>> natural = Walk(cursor, kNaturalOrder);
  std::sort(natural.begin(), natural.end());
  ASSERT_EQ(natural.size(), static_cast<size_t>(kWriters * kRowsPerWriter));
  for (size_t i = 0; i < natural.size(); ++i) {
    ASSERT_EQ(natural[i].first, static_cast<int32_t>(i + 1));
  }
  // The primary index walks the ids in order; the index on l1 holds the same rows.
  EXPECT_EQ(Walk(cursor, 0), natural);
  std::vector<std::pair<int32_t, int16_t>> by_l1 = Walk(cursor, 1);
  EXPECT_TRUE(std::is_sorted(by_l1.begin(), by_l1.end(),
                             [](const auto& a, const auto& b) { return a.second < b.second; }));
  std::sort(by_l1.begin(), by_l1.end());
  EXPECT_EQ(by_l1, natural);
  cursor.CloseCursor();
}

}  // namespace
}  // namespace veltra
