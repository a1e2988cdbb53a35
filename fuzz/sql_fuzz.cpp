// Cuts arbitrary text into statements with the script cutter and parses and prepares every one
// against a fixed database of three small tables (a field of every type, an index of every kind),
// as the script runner hands them over with their line and column in the whole text. Parsing and
// preparing either succeed or raise the engine error. A prepared SELECT (without INTO, over a few
// tables so that no product of many tables makes a hang) is executed optimized and in
// residual-only mode: both either raise the engine error or give as many rows (unless TOP picks
// some of them). The whole text is also a filter on two of the tables (LOTTO and KINDS, each with
// a few records, NULLs among them): the records it shows through the indexes must be the ones it
// shows when every record is judged on its own. Anything else escaping, a crash, a hang or a
// sanitizer report is a finding. Only SELECTs without INTO run, so the tables never change.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_order.h"
#include "core/engine_error.h"
#include "sql/sql_fixture.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"
#include "sql/statements/script_cutter.h"
#include "tables/cursor/data_cursor.h"
#include "tables/filters/cursor_filters.h"

namespace {

using veltra::TDataCursor;

// The test database, with a few records added to KINDS: names that differ in case, NULLs, and
// numbers of both signs.
struct FuzzDatabase {
  FuzzDatabase() {
    TDataCursor kinds(fixture.directory());
    kinds.SetTableName("KINDS");
    kinds.OpenCursor();
    const std::array<std::optional<std::string>, 5> names = {"abc", "ABC", std::nullopt, "zeta",
                                                             "abd"};
    const std::array<std::optional<int16_t>, 5> smalls = {1, -5, std::nullopt, 1, 300};
    std::vector<uint8_t> record(kinds.RecordSize());
    for (size_t n = 0; n < names.size(); ++n) {
      kinds.InitRecord(record);
      if (names[n]) {
        kinds.SetField(
            veltra::testing::kKindsName, record,
            std::span(reinterpret_cast<const uint8_t*>(names[n]->c_str()), names[n]->size() + 1));
      }
      std::array<uint8_t, 4> four{};
      veltra::StoreU32Le(four.data(), static_cast<uint32_t>(n + 1));
      kinds.SetField(veltra::testing::kKindsNum, record, std::span<const uint8_t>(four));
      if (smalls[n]) {
        std::array<uint8_t, 2> two{};
        veltra::StoreU16Le(two.data(), static_cast<uint16_t>(*smalls[n]));
        kinds.SetField(veltra::testing::kKindsSmall, record, std::span<const uint8_t>(two));
      }
      kinds.InsertRecord(record);
    }
    kinds.CloseCursor();
    for (const char* name : {"LOTTO", "KINDS"}) {
      auto& cursor = filtered.emplace_back(std::make_unique<TDataCursor>(fixture.directory()));
      cursor->SetTableName(name);
      cursor->options().read_only = true;
      cursor->OpenCursor();
    }
  }

  veltra::testing::SqlFixture fixture;
  std::vector<std::unique_ptr<TDataCursor>> filtered;
};

FuzzDatabase& Fuzzed() {
  static auto* database = new FuzzDatabase();  // kept for the process's life
  return *database;
}

veltra::TDataDirectory& Database() { return Fuzzed().fixture.directory(); }

// The records `text` as a filter shows on `cursor` in natural order, planned or judged record by
// record; nullopt when the text is no filter or its evaluation raised the engine error.
std::optional<std::vector<uint32_t>> FilteredRecords(TDataCursor& cursor, std::string_view text,
                                                     bool record_by_record) {
  veltra::TFilter* filter = nullptr;
  try {
    filter = &veltra::AddFilter(cursor, text, {.no_optimization = record_by_record});
  } catch (const veltra::EVELTRAEngineError&) {
    return std::nullopt;
  }
  std::optional<std::vector<uint32_t>> shown;
  try {
    veltra::ActivateFilter(cursor, filter);
    cursor.SelectIndex(veltra::kNaturalOrder);
    shown.emplace();
    cursor.FirstRecord();
    while (cursor.GetNextRecord() == 0) shown->push_back(cursor.CurrentRecordNumber());
  } catch (const veltra::EVELTRAEngineError&) {
    shown.reset();
  }
  veltra::RemoveFilter(cursor, filter);
  return shown;
}

void FilterBothWays(std::string_view text) {
  for (const std::unique_ptr<TDataCursor>& cursor : Fuzzed().filtered) {
    const auto planned = FilteredRecords(*cursor, text, false);
    const auto judged = FilteredRecords(*cursor, text, true);
    if (planned && judged && *planned != *judged) std::abort();
  }
}

// The most source tables a fuzzed SELECT may read, its sub-queries and merged queries included.
constexpr size_t kMaxExecutedTables = 4;

// Whether a prepared query is a SELECT that may run here; adds its source tables to `tables` and
// notes a TOP.
bool MayExecute(const veltra::TDataQuery& query, size_t& tables, bool& top) {
  const veltra::TSelectParts& select = query.Select;
  if (query.Kind() != veltra::TStatementKind::skSelect || !select.IntoTable.empty()) return false;
  tables += select.SourceTables.size();
  top = top || select.Top >= 0;
  for (const auto& nested : query.SubQueries()) {
    if (!MayExecute(*nested, tables, top)) return false;
  }
  for (const auto& merged : query.MergedQueries()) {
    if (!MayExecute(*merged, tables, top)) return false;
  }
  return tables <= kMaxExecutedTables;
}

// Prepares the piece; a SELECT that may run is executed: its row count, or nullopt when preparing
// or executing raised the engine error or the statement does not run. `top` tells whether a TOP
// chooses among the rows.
std::optional<int32_t> PrepareOne(std::string_view text, int32_t line, int32_t column,
                                  bool residual_only, bool& top) {
  veltra::TQueryStatement statement(Database());
  statement.SetResidualOnly(residual_only);
  try {
    statement.Prepare(text, line, column);
    size_t tables = 0;
    if (!MayExecute(statement.RootQuery(), tables, top)) return std::nullopt;
    return statement.Execute().RowsAffected;
  } catch (const veltra::EVELTRAEngineError&) {
    return std::nullopt;
  }
}

// Runs the piece both ways; different row counts are a finding.
void RunOne(std::string_view text, int32_t line, int32_t column) {
  bool top = false;
  const std::optional<int32_t> optimized = PrepareOne(text, line, column, false, top);
  if (!optimized) return;
  const std::optional<int32_t> residual = PrepareOne(text, line, column, true, top);
  if (residual && !top && *residual != *optimized) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  RunOne(text, 1, 1);
  FilterBothWays(text);
  veltra::TScriptCutter cutter(text);
  while (!cutter.AtEnd()) {
    const veltra::TCutStatement statement = cutter.NextStatement(true);
    if (!statement.Text.empty()) RunOne(statement.Text, statement.Line, statement.Column);
  }
  return 0;
}
