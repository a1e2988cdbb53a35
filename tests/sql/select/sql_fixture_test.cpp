#include "sql/sql_fixture.h"

#include <gtest/gtest.h>

namespace veltra::testing {
namespace {

// The shared database opens as the SQL tests expect it: every table, every field, the draws.
TEST(SqlFixture, TablesOpenWithTheirFieldsAndDraws) {
  SqlFixture fixture;
  const std::pair<const char*, uint16_t> tables[] = {{"LOTTO", 8}, {"KINDS", 18}, {"GAMES", 3}};
  for (const auto& [name, fields] : tables) {
    TDataCursor cursor(fixture.directory());
    cursor.SetTableName(name);
    cursor.options().read_only = true;
    cursor.OpenCursor();
    EXPECT_EQ(cursor.FieldCount(), fields) << name;
    EXPECT_EQ(cursor.GetTableRecordCount(), std::string(name) == "LOTTO" ? 3u : 0u) << name;
  }
}

}  // namespace
}  // namespace veltra::testing
