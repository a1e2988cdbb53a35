// Shared pieces of the session and database component tests: a sample table made through a database
// component, and a fixture that leaves the default session inactive (closing the temporary
// databases it kept) after each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "components/veltra_database.h"
#include "components/veltra_session.h"
#include "core/database_error.h"
#include "support/database_error_text.h"
#include "tables/cursor/data_cursor.h"
#include "tables/sessions/data_directory.h"
#include "tables/table/data_table.h"
#include "tables/table/table_test_support.h"

namespace veltra::testing {

// Makes the sample table `name` (a name and a game number) in the open database's directory.
inline void CreateSampleTable(TVELTRADatabase& database, const std::string& name) {
  TDataTable table(*database.DataDirectory(), {.name = name + ".dat", .display_name = name});
  table.CreateTableFiles(SampleTable(false), {});
  table.CloseTable(false, false);
}

// Inserts one blank row into `name` through a cursor of the open database.
inline void InsertSampleRow(TVELTRADatabase& database, const std::string& name) {
  TDataCursor cursor(*database.DataDirectory());
  cursor.SetTableName(name);
  cursor.OpenCursor();
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  cursor.InitRecord(record);
  cursor.InsertRecord(record);
  cursor.CloseCursor();
}

inline uint32_t SampleRowCount(TVELTRADatabase& database, const std::string& name) {
  TDataCursor cursor(*database.DataDirectory());
  cursor.SetTableName(name);
  cursor.OpenCursor();
  const uint32_t count = cursor.GetRecordCount();
  cursor.CloseCursor();
  return count;
}

class ComponentTest : public ::testing::Test {
 protected:
  void TearDown() override {
    DefaultSession().SetActive(false);
    EXPECT_TRUE(DefaultSession().Databases().empty());
  }
};

}  // namespace veltra::testing
