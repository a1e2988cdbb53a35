// Upgrading a table: a current table is reported as current, an older one is refused.
#include <gtest/gtest.h>

#include <fstream>

#include "core/error_codes.h"
#include "support/engine_error_code.h"
#include "tables/maintenance/table_files_fixture.h"

namespace veltra::testing {
namespace {

using UpgradeTableTest = TableFilesTest;

// For a table already current, UpgradeTable returns true and writes one log line and progress at 0
// and 100 percent. It leaves the cursor closed and out of maintenance mode, and the rows stay as
// they were.
TEST_F(UpgradeTableTest, ACurrentTableIsLoggedAsCurrentAndLeftAlone) {
  Create("draws", SmallDefinition());
  Insert("draws", {{"ann", 1}});
  std::vector<std::string> lines;
  std::vector<std::pair<std::string, int32_t>> steps;
  const TMaintenanceCallbacks callbacks{
      .Progress = [&](std::string_view step,
                      int32_t percent) { steps.emplace_back(step, percent); },
      .Log = [&](std::string_view line) { lines.emplace_back(line); },
      .DataLost = {}};
  auto cursor = Cursor("draws", {.exclusive = true});
  EXPECT_TRUE(UpgradeTable(*cursor, callbacks));
  EXPECT_FALSE(cursor->opened());
  EXPECT_FALSE(cursor->options().maintenance_open);
  EXPECT_EQ(lines, std::vector<std::string>{"Table draws is already the current version"});
  EXPECT_EQ(steps, (std::vector<std::pair<std::string, int32_t>>{{"Upgrading table", 0},
                                                                 {"Upgrading table", 100}}));
  EXPECT_EQ(Names("draws"), std::vector<std::string>{"ann"});
}

TEST_F(UpgradeTableTest, AnOlderVersionIsRefusedUnchanged) {
  Create("draws", SmallDefinition());
  {
    std::fstream file(dir_.File("draws.dat"), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(8);  // the format version
    // Writing 5 over the data file's version byte makes the table read as an older version; the
    // stream test finds the same byte at offset 8 of the data file's bytes.
    file.put(5);
  }
  std::vector<std::string> lines;
  TMaintenanceCallbacks callbacks;
  callbacks.Log = [&](std::string_view line) { lines.emplace_back(line); };
  auto cursor = Cursor("draws", {.exclusive = true});
  // The refusal raises kErrTableVersion before any log line is written, and the cursor is still
  // left closed and out of maintenance mode.
  EXPECT_EQ(CodeRaisedBy([&] { UpgradeTable(*cursor, callbacks); }), kErrTableVersion);
  EXPECT_TRUE(lines.empty());
  EXPECT_FALSE(cursor->opened());
  EXPECT_FALSE(cursor->options().maintenance_open);
}

}  // namespace
}  // namespace veltra::testing
