// Runs arbitrary text as a script through the script runner against a database of three small
// tables (a field of every type, an index of every kind), inside a transaction over every table
// that is rolled back after each input. Every statement either runs or raises the engine error,
// which the error handler answers by going on with the next statement. Afterwards every index of
// every table must walk exactly the records the natural order holds. Anything else escaping, a
// crash, a hang or a sanitizer report is a finding.
//
// Left out, by raising from the before-execute event (the runner then goes on): the transaction
// statements, which would end the fuzzer's transaction, the table statements (CREATE, ALTER,
// DROP, EXPORT, ... : they are prepared, not run), SELECT ... INTO, which makes tables, and
// statements over more than a few source tables, whose products could make a hang. A statement
// with COMMIT INTERVAL commits inside the transaction; the database is made again when that
// left a table large.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "core/database_error.h"
#include "sql/sql_fixture.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"
#include "sql/statements/script_runner.h"
#include "tables/cursor/data_cursor.h"
#include "tables/sessions/data_directory.h"
#include "tables/table/data_table.h"

namespace {

using veltra::TDataCursor;
using veltra::TDataQuery;
using veltra::TStatementKind;

constexpr const char* kTables[] = {"LOTTO", "KINDS", "GAMES"};
// The most source tables one statement may read, its sub-queries and merged queries included.
constexpr size_t kMaxExecutedTables = 4;
// A table with more records than this after an input makes the database be made again.
constexpr uint32_t kMaxRecords = 2000;

// Raised from the before-execute event to pass over a statement.
struct PassedOver : std::exception {
  const char* what() const noexcept override { return "passed over"; }
};

std::unique_ptr<veltra::testing::SqlFixture>& Database() {
  static auto* database = new std::unique_ptr<veltra::testing::SqlFixture>(
      std::make_unique<veltra::testing::SqlFixture>());
  return *database;
}

size_t SourceTables(const TDataQuery& query) {
  size_t tables = query.Select.SourceTables.size();
  for (const auto& nested : query.SubQueries()) tables += SourceTables(*nested);
  for (const auto& merged : query.MergedQueries()) tables += SourceTables(*merged);
  return tables;
}

bool MayExecute(veltra::TQueryStatement& statement) {
  // The table statements would commit the run's transaction or write files outside the
  // scratch directory (EXPORT, IMPORT).
  const TStatementKind kind = statement.Kind();
  if (kind != TStatementKind::skSelect && kind != TStatementKind::skInsert &&
      kind != TStatementKind::skUpdate && kind != TStatementKind::skDelete) {
    return false;
  }
  const TDataQuery& query = statement.RootQuery();
  if (!query.Select.IntoTable.empty()) return false;
  return SourceTables(query) <= kMaxExecutedTables;
}

// The record numbers `cursor` walks in the order `slot`, sorted.
std::vector<uint32_t> Walk(TDataCursor& cursor, uint8_t slot) {
  cursor.SelectIndex(slot);
  std::vector<uint32_t> records;
  cursor.FirstRecord();
  while (cursor.GetNextRecord() == 0) records.push_back(cursor.CurrentRecordNumber());
  std::sort(records.begin(), records.end());
  return records;
}

// Every index of every table walks the records of the natural order; whether a table grew past
// kMaxRecords.
bool CheckTables(veltra::TDataDirectory& directory) {
  bool large = false;
  for (const char* name : kTables) {
    TDataCursor cursor(directory);
    cursor.SetTableName(name);
    cursor.options().read_only = true;
    cursor.OpenCursor();
    const std::vector<uint32_t> natural = Walk(cursor, veltra::kNaturalOrder);
    const uint8_t secondaries = cursor.table().files().Index().SecondaryCount();
    for (uint8_t slot = 0; slot <= secondaries; ++slot) {
      if (Walk(cursor, slot) != natural) std::abort();
    }
    large = large || natural.size() > kMaxRecords;
    cursor.CloseCursor();
  }
  return large;
}

void RunScript(veltra::TDataDirectory& directory, std::string text) {
  veltra::TScriptRunner runner(directory);
  veltra::TScriptEvents events;
  events.BeforeExecute = [&runner] {
    if (!MayExecute(*runner.Statement())) throw PassedOver();
  };
  events.QueryError = [](const std::exception& error, veltra::TAbortAction& action) {
    if (dynamic_cast<const veltra::EDatabaseError*>(&error) == nullptr &&
        dynamic_cast<const PassedOver*>(&error) == nullptr) {
      std::abort();
    }
    action = veltra::TAbortAction::aaContinue;
  };
  try {
    runner.SetText(std::move(text), true);
    runner.Run({.MaxRowCount = 1000}, events);
  } catch (const veltra::EDatabaseError&) {
    // An empty script has no statement to run.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  veltra::TDataDirectory& directory = Database()->directory();
  directory.StartTransaction();
  RunScript(directory, std::string(reinterpret_cast<const char*>(data), size));
  if (directory.InTransaction()) directory.Rollback();
  if (CheckTables(directory)) Database() = std::make_unique<veltra::testing::SqlFixture>();
  return 0;
}
