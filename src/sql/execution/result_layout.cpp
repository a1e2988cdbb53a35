/*
 * Builds the result table's create spec for a SELECT. Visible fields come first in column order,
 * then hidden fields for AVG and STDDEV running counts and sums and for an INTERSECT mark, then a
 * unique primary index and optional GroupBy and Distinct indexes. Field numbers are 1-based
 * positions in spec.fields. MakeResultLayout writes the hidden field numbers back into the
 * columns, where TAggregator reads them. The BLOB block size is the largest among the sources, at
 * least 512, and the locale is the one given or else the first source's.
 */
#include "sql/execution/result_layout.h"

#include <algorithm>

#include "sql/statements/data_query.h"
#include "storage/data/field_definition.h"
#include "storage/index/index_definition.h"
#include "tables/cursor/data_cursor.h"
#include "tables/table/data_table.h"

namespace veltra {
namespace {

constexpr uint32_t kMinResultBlobBlockSize = 512;
constexpr std::string_view kAvgCountPrefix = "Sys__Avg__Count";
constexpr std::string_view kStdDevCountPrefix = "Sys__StdDev__Count";
constexpr std::string_view kStdDevSumPrefix = "Sys__StdDev__Sum";
constexpr std::string_view kIntersectMarkPrefix = "Sys__Intersect__Mark";

// A result column that copies its source field's definition: a plain column, or MIN and MAX
// over a plain column.
bool CopiesSourceField(const TResultField& column) {
  // COUNT(*) and calculated columns take their declared type instead of a source definition.
  if (column.Source == nullptr || column.Calculated || column.CountStar) return false;
  return column.Aggregate == TAggregateKind::akNone || column.Aggregate == TAggregateKind::akMin ||
         column.Aggregate == TAggregateKind::akMax;
}

TFieldDefinition ColumnField(const TResultField& column) {
  TFieldDefinition field;
  if (CopiesSourceField(column)) {
    const TFieldDefinition& source = *column.Source->Cursor->FieldDefinition(column.FieldNumber);
    field.data_type = source.data_type;
    field.sub_type = source.sub_type;
    field.size = source.size;
    field.decimals = source.decimals;
  } else {
    field.data_type = CodeOf(column.DataType);
    field.sub_type = CodeOf(column.SubType);
    if (column.DataType == TDataType::dtString) {
      // Size counts the terminating zero, matching DescOf's extra byte, so a Size of 21 gives a
      // 20-character field; a Size of 0 stays 0.
      field.size = static_cast<uint16_t>(column.Size > 0 ? column.Size - 1 : 0);
    } else if (column.DataType == TDataType::dtBytes || column.DataType == TDataType::dtVarBytes) {
      field.size = column.Size;
    }
    if (column.DataType == TDataType::dtBcd) field.decimals = column.Scale;
  }
  field.name = column.OutputName;
  return field;
}

uint16_t AddField(TTableCreateSpec& spec, TFieldDefinition field) {
  spec.fields.push_back(std::move(field));
  // Returns the new field's 1-based number: the first field added is 1.
  return static_cast<uint16_t>(spec.fields.size());
}

uint16_t AddHidden(TTableCreateSpec& spec, std::string_view prefix, TDataType type) {
  // The suffix is the hidden field's own number: an AVG count added as the fourth field is named
  // Sys__Avg__Count4, which keeps names distinct when there are several AVG columns.
  const std::string name = std::string(prefix) + std::to_string(spec.fields.size() + 1);
  return AddField(spec, MakeFieldDefinition(name, type));
}

// The result field of the driver's field `number`, 0 when it is no plain result column.
int16_t ResultFieldOf(const TSelectParts& select, const TSourceTable& driver, int16_t number) {
  // Only a non-aggregate, non-calculated column reading this very source table and field matches;
  // the first match wins.
  for (const auto& column : select.Columns) {
    if (column->Source == &driver && column->Aggregate == TAggregateKind::akNone &&
        !column->Calculated && column->FieldNumber == number) {
      return static_cast<int16_t>(column->ResultFieldNumber);
    }
  }
  return 0;
}

// The key is taken from the ORDER BY items (at most kMaxOrderIndexItems), otherwise from the GROUP
// BY columns, otherwise from the driver's first index mapped onto result columns. The index counts
// as descending only when every ORDER BY item is.
TIndexDefinition PrimaryIndex(const TSelectParts& select, bool grouped) {
  TIndexDefinition index;
  index.unique = true;
  index.compression = static_cast<uint8_t>(TKeyCompression::kcFull);
  if (!select.OrderBy.empty()) {
    const size_t count = std::min(select.OrderBy.size(), kMaxOrderIndexItems);
    bool all_descending = true;
    for (size_t i = 0; i < count; ++i) {
      const bool descending = select.OrderBy[i].Direction == TOrderDirection::odDescending;
      all_descending &= descending;
      index.AddField(static_cast<int16_t>(select.OrderBy[i].ResultColumn), descending);
    }
    index.descending = all_descending;
    index.case_insensitive = select.OrderNoCase;
  } else if (grouped) {
    const size_t count = std::min(select.GroupBy.size(), kMaxOrderIndexItems);
    for (size_t i = 0; i < count; ++i) {
      index.AddField(static_cast<int16_t>(select.GroupBy[i].ResultColumn));
    }
  } else if (!select.SourceTables.empty()) {
    const TSourceTable& driver = *select.SourceTables.front();
    const TIndexDefinition& source = driver.Cursor->table().files().Index().Definition(0);
    for (size_t i = 0; i < source.field_count; ++i) {
      const int16_t field = ResultFieldOf(select, driver, source.fields[i]);
      // Driver key fields not selected as plain columns are left out, so the key may hold part of
      // the source key or none of it.
      if (field > 0) index.AddField(field);
    }
  }
  // The record id goes last so that rows with equal sort values still get distinct keys in the
  // unique index.
  index.AddField(static_cast<int16_t>(kRecordIdField));
  return index;
}

TIndexDefinition GroupByIndex(const TSelectParts& select) {
  TIndexDefinition index;
  index.SetName(kGroupByIndexName);
  index.compression = static_cast<uint8_t>(TKeyCompression::kcFull);
  // Unlike the primary index, this index is not marked unique, and it keys at most
  // kMaxGroupIndexItems GROUP BY columns.
  const size_t count = std::min(select.GroupBy.size(), kMaxGroupIndexItems);
  for (size_t i = 0; i < count; ++i) {
    index.AddField(static_cast<int16_t>(select.GroupBy[i].ResultColumn));
  }
  return index;
}

TIndexDefinition DistinctIndex() {
  TIndexDefinition index;
  index.SetName(kDistinctIndexName);
  index.compression = static_cast<uint8_t>(TKeyCompression::kcDuplicateByte);
  // Keys on the record hash field alone, so rows with equal hashes share a key.
  index.AddField(static_cast<int16_t>(kRecordHashField));
  return index;
}

bool HasIntersectMerge(const TDataQuery& query) {
  return std::ranges::any_of(query.MergedQueries(), [](const auto& merged) {
    return merged->MergeKind == TMergeKind::mkIntersect ||
           merged->MergeKind == TMergeKind::mkIntersectAll;
  });
}

void TakeSourceProperties(const TSelectParts& select, TTableProperties& properties) {
  properties.blob_block_size = kMinResultBlobBlockSize;
  properties.index_page_size = kDefaultIndexPageSize;
  for (const auto& source : select.SourceTables) {
    const TDataFile& data = source->Cursor->table().files().Data();
    // Starts at 512 and rises to the largest BLOB block size of any source.
    properties.blob_block_size = std::max(properties.blob_block_size, data.BlobBlockSize());
  }
  if (select.LocaleGiven) {
    properties.locale = select.Locale;
  } else if (!select.SourceTables.empty()) {
    properties.locale = select.SourceTables.front()->Cursor->table().files().Data().Locale();
  }
}

}  // namespace

TResultLayout MakeResultLayout(const TDataQuery& query, std::string description) {
  const TSelectParts& select = query.Select;
  TResultLayout layout;
  TTableCreateSpec& spec = layout.Spec;
  spec.properties.description = std::move(description);
  TakeSourceProperties(select, spec.properties);
  // An identity SELECT gets one Integer field and nothing else: no columns, hidden fields or
  // indexes.
  if (select.SelectIdentity) {
    layout.IdentityField =
        AddField(spec, MakeFieldDefinition(std::string(kIdentityFieldName), TDataType::dtInteger));
    return layout;
  }
  // Visible fields come first, so result column i is field i; every hidden field follows them.
  for (const auto& column : select.Columns) AddField(spec, ColumnField(*column));
  for (const auto& column : select.Columns) {
    if (column->Aggregate == TAggregateKind::akAvg) {
      column->CountFieldNumber = AddHidden(spec, kAvgCountPrefix, TDataType::dtInteger);
    } else if (column->Aggregate == TAggregateKind::akStdDev) {
      column->CountFieldNumber = AddHidden(spec, kStdDevCountPrefix, TDataType::dtInteger);
      column->SumFieldNumber = AddHidden(spec, kStdDevSumPrefix, TDataType::dtFloat);
    }
  }
  if (HasIntersectMerge(query)) {
    layout.IntersectMarkField = AddHidden(spec, kIntersectMarkPrefix, TDataType::dtBoolean);
  }
  // A GROUP BY that yields one row gets neither a group-keyed primary index nor a GroupBy index.
  const bool grouped = select.HasGroupBy && !select.OneGroupedRow;
  spec.primary = PrimaryIndex(select, grouped);
  // Merged rows have no source RecordID: a result with merged queries numbers its rows itself.
  layout.RecordIdOrder = spec.primary->field_count == 1 && select.SourceTables.size() == 1 &&
                         !select.HasGroupBy && query.MergedQueries().empty();
  if (grouped) {
    spec.secondaries.push_back(GroupByIndex(select));
    layout.GroupIndex = true;
  }
  if (select.Distinct) {
    spec.secondaries.push_back(DistinctIndex());
    layout.DistinctIndex = true;
  }
  return layout;
}

}  // namespace veltra
