/*
 * Writes the plan text of a SELECT through AddPlanLine. It uses headings underlined with dashes
 * and paragraphs that are each followed by a blank line. AddTablesInvolved lists every source
 * table. AddResultSetGeneration describes a live result by its index order alone, and a canned one
 * by its row shape, then its order and any merges. Neither writes anything unless the query
 * collects a plan.
 */
#include "sql/execution/result_plan.h"

#include <string>

#include "expressions/expression_text.h"
#include "sql/statements/data_query.h"
#include "storage/index/index_definition.h"
#include "tables/cursor/data_cursor.h"
#include "tables/table/data_table.h"

namespace veltra {
namespace {

void AddHeading(TDataQuery& query, std::string_view title) {
  query.AddPlanLine(title);
  // The underline is as long as the title, so "Tables Involved" gets 15 dashes.
  query.AddPlanLine(std::string(title.size(), '-'));
  query.AddPlanLine("");
}

void AddParagraph(TDataQuery& query, std::string_view text) {
  query.AddPlanLine(text);
  query.AddPlanLine("");
}

// The order a live result, or a canned one whose ORDER BY an index gives, is read in.
void AddIndexOrder(TDataQuery& query) {
  // Only the first source table is described; its index file supplies the name of the ordering
  // index.
  const TSourceTable& table = *query.Select.SourceTables.front();
  const TIndexFile& indexes = table.Cursor->table().files().Index();
  // Without an ORDER BY index the primary slot is used. The wording then depends on whether the
  // primary index is the default one (physical order) or a defined one.
  const uint8_t slot = query.Select.OrderIndex.value_or(kPrimarySlot);
  if (slot != kPrimarySlot) {
    AddParagraph(query, "Result set will be ordered by the secondary index " +
                            indexes.Definition(slot).name + " for the table " + table.TableName);
  } else if (!query.Select.OrderIndex && IsDefaultPrimary(indexes.Definition(kPrimarySlot))) {
    AddParagraph(query,
                 "Result set will be in physical record order for the table " + table.TableName);
  } else {
    AddParagraph(
        query, "Result set will be ordered by the primary index for the table " + table.TableName);
  }
}

std::string ResultColumnName(const TSelectParts& select, uint16_t number) {
  // Result column numbers are 1-based. A value of 0, or one past the column count, yields an empty
  // name instead of an out-of-range read.
  if (number == 0 || number > select.Columns.size()) return {};
  return select.Columns[number - 1]->OutputName;
}

void AddRowsShape(TDataQuery& query) {
  const TSelectParts& select = query.Select;
  // One grouped row and SELECT @@IDENTITY are tested first, so they are described as a single row
  // even when HasGroupBy is set.
  if (select.OneGroupedRow || select.SelectIdentity) {
    AddParagraph(query, "Result set will consist of one grouped row");
  } else if (select.HasGroupBy) {
    AddParagraph(query, "Result set will consist of one or more grouped rows");
    AddParagraph(query,
                 "Result set will be grouped by the following column(s) using a temporary index:");
    for (const TGroupByField& item : select.GroupBy) {
      // Each GROUP BY item is listed on its own line, by its result column's output name.
      query.AddPlanLine(ResultColumnName(select, item.ResultColumn));
    }
    query.AddPlanLine("");
    // HAVING is described only under the grouped branch.
    if (select.Having != nullptr) {
      AddParagraph(query, "The expression:");
      AddParagraph(query, ExpressionText(*select.Having));
      AddParagraph(query,
                   "will be applied to each grouped row in the result set after the result set is "
                   "generated");
    }
  } else if (select.Distinct) {
    AddParagraph(query, "Result set will consist of one or more distinct rows");
    AddParagraph(query,
                 "Duplicate result set rows will be removed using a temporary index on all of "
                 "the result set columns");
  } else {
    AddParagraph(query, "Result set will consist of one or more rows");
  }
}

void AddCannedOrder(TDataQuery& query) {
  const TSelectParts& select = query.Select;
  if (select.OrderIndex) {
    AddIndexOrder(query);
  } else if (!select.OrderBy.empty()) {
    // OrderNoCase decides whether the text says the temporary ORDER BY index is case-insensitive
    // or case-sensitive.
    AddParagraph(query, select.OrderNoCase ? "Result set will be ordered by the following "
                                             "column(s) using a case-insensitive temporary index:"
                                           : "Result set will be ordered by the following "
                                             "column(s) using a case-sensitive temporary index:");
    for (const TOrderByField& item : select.OrderBy) {
      // Each item is printed as its name plus " DESC" for descending; any other direction is
      // printed as " ASC".
      query.AddPlanLine(ResultColumnName(select, item.ResultColumn) +
                        (item.Direction == TOrderDirection::odDescending ? " DESC" : " ASC"));
    }
    query.AddPlanLine("");
  } else if (select.HasGroupBy && !select.OneGroupedRow) {
    AddParagraph(query,
                 "Result set will be ordered by the temporary index created for the grouping");
  }
  // The merge note follows whichever order line was written, and appears only for canned results.
  if (!query.MergedQueries().empty()) {
    AddParagraph(query,
                 "Result set will be merged with another result set by the UNION, INTERSECT, or "
                 "EXCEPT operations, and any distinct merging will use a temporary index");
  }
}

}  // namespace

void AddTablesInvolved(TDataQuery& query) {
  if (!query.CollectPlan()) return;
  AddHeading(query, "Tables Involved");
  for (const auto& table : query.Select.SourceTables) {
    // Produces one line per table, for example "Orders (o) table opened shared, has 120 rows".
    query.AddPlanLine(table->TableName + " (" + table->CorrelationName + ") table opened " +
                      (table->Exclusive ? "exclusive" : "shared") + ", has " +
                      std::to_string(table->Cursor->GetTableRecordCount()) + " rows");
  }
  query.AddPlanLine("");
}

void AddResultSetGeneration(TDataQuery& query) {
  if (!query.CollectPlan()) return;
  AddHeading(query, "Result Set Generation");
  // For a live result, only the live line, a generic row line and the index order are written. The
  // function returns before the canned sections.
  if (query.Live) {
    AddParagraph(query, "Result set will be live");
    AddParagraph(query, "Result set will consist of one or more rows");
    AddIndexOrder(query);
    return;
  }
  AddParagraph(query, "Result set will be canned");
  AddRowsShape(query);
  AddCannedOrder(query);
}

}  // namespace veltra
