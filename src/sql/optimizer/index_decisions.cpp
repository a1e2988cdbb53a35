/*
 * Chooses, once the join tree is built, two index uses for a query's driver table.
 * DecideOrderIndex looks for a driver index whose leading fields and directions match the ORDER BY
 * columns, and stores its slot in Select.OrderIndex. DecideShortcut recognizes a lone COUNT(*), or
 * a MIN or MAX over one indexed column, and fills Select.Shortcut. Both search the index slots
 * through FirstIndex, which returns the first defined slot a predicate accepts. DecideIndexes runs
 * the two in that order, and each writes its own field.
 */
#include "sql/optimizer/index_decisions.h"

#include <optional>

#include "core/data_types.h"
#include "sql/statements/data_query.h"
#include "storage/index/index_file.h"
#include "storage/index/index_format.h"
#include "tables/cursor/data_cursor.h"
#include "tables/table/data_table.h"

namespace veltra {

namespace {

// The ordinary index slots of the table, the primary first.
template <typename Visit>
std::optional<uint8_t> FirstIndex(const TSourceTable& table, Visit&& fits) {
  const TIndexFile& file = table.Cursor->table().files().Index();
  // Slots run from kPrimarySlot through SecondaryCount() inclusive. A definition with no fields is
  // an empty slot and is skipped, so std::nullopt means no defined slot fits.
  for (uint8_t slot = kPrimarySlot; slot <= file.SecondaryCount(); ++slot) {
    const TIndexDefinition& definition = file.Definition(slot);
    if (definition.field_count > 0 && fits(definition)) return slot;
  }
  return std::nullopt;
}

bool IsStringField(const TSourceTable& table, uint16_t field) {
  const TFieldDefinition* definition = table.Cursor->FieldDefinition(field);
  // A field the cursor has no definition for counts as not a string.
  return definition != nullptr && DataTypeOfCode(definition->data_type) == TDataType::dtString;
}

const TResultField* ResultColumn(const TSelectParts& select, uint16_t number) {
  for (const auto& column : select.Columns) {
    if (column->ResultFieldNumber == number) return column.get();
  }
  return nullptr;
}

void DecideOrderIndex(TDataQuery& query, const TSourceTable& driver) {
  TSelectParts& select = query.Select;
  // These early returns leave any earlier OrderIndex as it was; only a completed scan of the ORDER
  // BY items writes it.
  if (select.OrderBy.empty() || !query.MergedQueries().empty()) return;
  std::vector<uint16_t> fields;
  bool text = false;
  for (const TOrderByField& item : select.OrderBy) {
    const TResultField* column = ResultColumn(select, item.ResultColumn);
    // Every ORDER BY item must be a stored, non-aggregate column of the driver itself. Any other
    // item ends the search with no decision.
    if (column == nullptr || column->Calculated || column->Aggregate != TAggregateKind::akNone ||
        column->Source != &driver || column->FieldNumber == 0) {
      return;
    }
    fields.push_back(column->FieldNumber);
    text |= IsStringField(driver, column->FieldNumber);
  }
  // Case only matters when some ordered field is a string, and an IN-list sub-query skips the
  // check.
  const bool compare_case = text && query.SubQueryRole != TSubQueryRole::srInList;
  // OrderIndex is assigned even when nothing fits, which clears it to nullopt. An index fits when
  // its leading fields are the ORDER BY fields in order, each with the same direction: ORDER BY a
  // DESC, b fits an index (a DESC, b, c) but not (a, b) or (b, a).
  select.OrderIndex = FirstIndex(driver, [&](const TIndexDefinition& definition) {
    if (definition.field_count < fields.size()) return false;
    if (compare_case && definition.case_insensitive != select.OrderNoCase) return false;
    for (size_t at = 0; at < fields.size(); ++at) {
      const bool descending = select.OrderBy[at].Direction == TOrderDirection::odDescending;
      if (definition.fields[at] != fields[at] ||
          (definition.descending_fields[at] != 0) != descending) {
        return false;
      }
    }
    return true;
  });
}

void DecideShortcut(TDataQuery& query, const TSourceTable& table) {
  TSelectParts& select = query.Select;
  // Only a single-table query with one result column and no grouping, sub-queries or hidden
  // aggregates can be answered by a shortcut.
  if (!select.GroupBy.empty() || !query.SubQueries().empty() || select.SourceTables.size() != 1 ||
      select.Columns.size() != 1 || !select.HiddenAggregates.empty()) {
    return;
  }
  const TResultField& column = *select.Columns.front();
  if (column.Aggregate == TAggregateKind::akCount && column.CountStar) {
    // COUNT(*) needs no index, so no slot is set.
    select.Shortcut = {.Kind = TShortcutKind::scCount};
    return;
  }
  if (column.Aggregate != TAggregateKind::akMin && column.Aggregate != TAggregateKind::akMax) {
    return;
  }
  const TExpToken* argument = column.Expression != nullptr ? column.Expression->Child(0) : nullptr;
  if (argument == nullptr || argument->Kind != TNodeKind::nkColumn || column.Source != &table ||
      column.FieldNumber == 0) {
    return;
  }
  const bool text = IsStringField(table, column.FieldNumber);
  const std::optional<uint8_t> slot = FirstIndex(table, [&](const TIndexDefinition& definition) {
    // The column must lead the index, and for a string column a case-insensitive index is never
    // taken.
    return definition.fields[0] == column.FieldNumber && !(text && definition.case_insensitive);
  });
  if (!slot) return;
  const TIndexDefinition& definition = table.Cursor->table().files().Index().Definition(*slot);
  // MIN and MAX share one kind of lookup; the slot and the direction of the index's first field
  // are recorded with the aggregate.
  select.Shortcut = {
      .Kind =
          column.Aggregate == TAggregateKind::akMin ? TShortcutKind::scMin : TShortcutKind::scMax,
      .IndexSlot = *slot,
      .Descending = definition.descending_fields[0] != 0,
  };
}

}  // namespace

void DecideIndexes(TDataQuery& query, const TSourceTable& driver) {
  // The two decisions are independent: the shortcut does not look at OrderIndex.
  DecideOrderIndex(query, driver);
  DecideShortcut(query, driver);
}

}  // namespace veltra
