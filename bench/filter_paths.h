// The two paths of a cursor filter on one table, for the SQL benchmark: the same condition
// evaluated through the table's indexes and by scanning every record.
//
// MeasureFilterPaths builds, in a given directory, the table `filters` of N records through the
// engine's own objects (id an Integer 1..N with the index "ById", l1 a SmallInt 1..49 with the
// index "ByL1", l2 a SmallInt, a name and a date), then activates the filter
// `id > 1000 AND l1 BETWEEN 5 AND 20` once as planned (level 2: two index walks, no record read)
// and once with every node judged record by record (the scan). Each figure is the best of three
// activations, in nanoseconds per record of the table, with the records each path read and the
// records the filter accepted (the same for both, or the function fails).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "core/data_engine.h"
#include "core/data_types.h"
#include "storage/data/field_definition.h"
#include "storage/index/index_definition.h"
#include "tables/cursor/data_cursor.h"
#include "tables/filters/cursor_filters.h"
#include "tables/sessions/data_directory.h"
#include "tables/sessions/data_session.h"
#include "tables/table/data_table.h"

namespace veltra::bench {

struct FilterPathFigures {
  double index_ns_per_record = 0;
  double scan_ns_per_record = 0;
  uint64_t index_records_read = 0;
  uint64_t scan_records_read = 0;
  uint32_t accepted = 0;
};

namespace filter_paths {

inline constexpr const char* kCondition = "id > 1000 AND l1 BETWEEN 5 AND 20";
inline constexpr int kRuns = 3;

inline void CreateTable(TDataDirectory& directory) {
  TTableCreateSpec spec;
  spec.fields = {MakeFieldDefinition("id", TDataType::dtInteger),
                 MakeFieldDefinition("l1", TDataType::dtSmallInt),
                 MakeFieldDefinition("l2", TDataType::dtSmallInt),
                 MakeFieldDefinition("name", TDataType::dtString, 16),
                 MakeFieldDefinition("drawn", TDataType::dtDate)};
  spec.properties.index_page_size = 4096;
  TIndexDefinition by_id;
  by_id.SetName("ById");
  by_id.unique = true;
  by_id.AddField(1);
  TIndexDefinition by_l1;
  by_l1.SetName("ByL1");
  by_l1.AddField(2);
  spec.secondaries = {by_id, by_l1};
  TDataTable table(directory, {.name = "filters.dat", .display_name = "filters"});
  table.CreateTableFiles(spec);
  table.CloseTable(false, false);
}

inline void Load(TDataDirectory& directory, int32_t records) {
  TDataCursor cursor(directory);
  cursor.SetTableName("filters");
  cursor.options().exclusive = true;
  cursor.OpenCursor();
  std::vector<uint8_t> record(cursor.RecordSize());
  uint8_t bytes[4];
  for (int32_t n = 1; n <= records; ++n) {
    cursor.InitRecord(record);
    StoreU32Le(bytes, static_cast<uint32_t>(n));
    cursor.SetField(1, record, std::span<const uint8_t>(bytes, 4));
    StoreU16Le(bytes, static_cast<uint16_t>((n * 7) % 49 + 1));
    cursor.SetField(2, record, std::span<const uint8_t>(bytes, 2));
    StoreU16Le(bytes, static_cast<uint16_t>((n * 13) % 49 + 1));
    cursor.SetField(3, record, std::span<const uint8_t>(bytes, 2));
    const std::string name = "draw " + std::to_string(n % 1000);
    cursor.SetField(
        4, record,
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(name.data()), name.size()));
    StoreU32Le(bytes, static_cast<uint32_t>(730'000 + n));
    cursor.SetField(5, record, std::span<const uint8_t>(bytes, 4));
    cursor.InsertRecord(record, {.reposition = false});
  }
  cursor.CloseCursor();
}

// The best of kRuns activations of the condition with `flags`: seconds, records read, accepted.
inline double BestActivation(TDataCursor& cursor, const TFilterFlags& flags, uint64_t& reads,
                             uint32_t& accepted) {
  TFilter& filter = AddFilter(cursor, kCondition, flags);
  double best = std::numeric_limits<double>::max();
  for (int run = 0; run < kRuns; ++run) {
    DeactivateFilter(cursor, &filter);
    const auto start = std::chrono::steady_clock::now();
    ActivateFilter(cursor, &filter);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    best = std::min(best, std::chrono::duration<double>(elapsed).count());
    reads = cursor.Filters().LastEvaluationReads();
    accepted = cursor.GetRecordCount();
  }
  RemoveFilter(cursor, &filter);
  return best;
}

}  // namespace filter_paths

// Builds the table of `records` records in the directory `path` (which must not hold one yet) and
// measures both paths. Throws std::runtime_error when the paths disagree.
inline FilterPathFigures MeasureFilterPaths(const std::string& path, int32_t records) {
  TDataEngine engine;
  TDataTableFactory factory;
  TDataSession session(engine);
  session.SetTableFactory(&factory);
  TDataDirectory& directory = session.OpenDirectory("filters", path, false);
  filter_paths::CreateTable(directory);
  filter_paths::Load(directory, records);

  TDataCursor cursor(directory);
  cursor.SetTableName("filters");
  cursor.OpenCursor();
  cursor.SelectIndex(kNaturalOrder);
  FilterPathFigures figures;
  uint32_t scan_accepted = 0;
  const double index_seconds =
      filter_paths::BestActivation(cursor, {}, figures.index_records_read, figures.accepted);
  const double scan_seconds = filter_paths::BestActivation(
      cursor, {.no_optimization = true}, figures.scan_records_read, scan_accepted);
  cursor.CloseCursor();
  if (scan_accepted != figures.accepted) {
    throw std::runtime_error("filter_paths: the index path and the scan disagree");
  }
  const double per_record = 1e9 / std::max(records, 1);
  figures.index_ns_per_record = index_seconds * per_record;
  figures.scan_ns_per_record = scan_seconds * per_record;
  return figures;
}

}  // namespace veltra::bench
