// The layout of a canned result table: its fields (one per result column, the hidden running
// counts and sums of AVG and STDDEV, the INTERSECT mark, or the single "Identity" field of
// SELECT @@IDENTITY), its primary index (the ORDER BY items, else the GROUP BY columns, else the
// driver's primary fields that are result columns, always followed by RecordID) and its "GroupBy"
// and "Distinct" indexes, and the table's properties taken from the source tables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tables/table/table_file_set.h"

namespace veltra {

class TDataQuery;

inline constexpr std::string_view kGroupByIndexName = "GroupBy";
inline constexpr std::string_view kDistinctIndexName = "Distinct";
inline constexpr std::string_view kIdentityFieldName = "Identity";
// The most ORDER BY items the primary index takes, and GROUP BY columns the "GroupBy" index takes.
inline constexpr size_t kMaxOrderIndexItems = 127;
inline constexpr size_t kMaxGroupIndexItems = 128;

struct TResultLayout {
  TTableCreateSpec Spec;
  bool GroupIndex = false;     // the "GroupBy" index exists
  bool DistinctIndex = false;  // the "Distinct" index exists
  // The primary index is RecordID alone: a plain or distinct result of one source keeps the
  // source records' RecordIDs, so that it lists its rows in their order.
  bool RecordIdOrder = false;
  uint16_t IntersectMarkField = 0;  // the INTERSECT mark, 0 when there is no INTERSECT merge
  uint16_t IdentityField = 0;       // SELECT @@IDENTITY's field, else 0
};

// The layout of `query`'s result table; `description` is the table's description.
// REQUIRES: the query is bound (its source tables open).
TResultLayout MakeResultLayout(const TDataQuery& query, std::string description);

}  // namespace veltra
