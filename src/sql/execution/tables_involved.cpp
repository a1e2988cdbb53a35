/*
 * Runs at the start of each execution. Every source table's cursor is refreshed, and then the
 * table names given as the first argument of LASTAUTOINC or IDENT_CURRENT are collected. The
 * search covers the select columns, WHERE, HAVING and every join condition. Any collected name
 * that matches neither a source table's name nor its correlation name raises an execution error.
 */
#include "sql/execution/tables_involved.h"

#include <string_view>
#include <vector>

#include "expressions/comparison.h"
#include "platform/ascii_text.h"
#include "sql/statements/data_query.h"
#include "tables/cursor/data_cursor.h"

namespace veltra {
namespace {

constexpr std::string_view kIllegalLastAutoInc =
    "Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions";

// Appends the table names the LASTAUTOINC and IDENT_CURRENT nodes of the tree name.
void CollectAutoIncTables(const TExpToken* node, std::vector<std::string_view>& names) {
  // A null tree is accepted, so a query without WHERE or HAVING passes.
  if (node == nullptr) return;
  const bool auto_inc =
      node->Operator == TOperator::opLastAutoInc || node->Operator == TOperator::opIdentCurrent;
  // A call without arguments, or whose first argument is NULL, names no table.
  if (auto_inc && node->ChildCount() > 0 && !node->Children[0]->IsNull) {
    names.push_back(NodeText(*node->Children[0]));
  }
  CollectAutoIncTables(node->Left.get(), names);
  CollectAutoIncTables(node->Right.get(), names);
  // Left, Right and Children are all descended, so nested calls anywhere in the tree are found.
  for (const auto& child : node->Children) CollectAutoIncTables(child.get(), names);
}

bool IsSourceTable(const TSelectParts& select, std::string_view name) {
  for (const auto& table : select.SourceTables) {
    // Matching ignores ASCII case: "orders" matches a table named "ORDERS".
    if (platform::EqualsIgnoringAsciiCase(table->TableName, name) ||
        platform::EqualsIgnoringAsciiCase(table->CorrelationName, name)) {
      return true;
    }
  }
  return false;
}

}  // namespace

void RefreshTablesInvolved(TDataQuery& query) {
  const TSelectParts& select = query.Select;
  for (const auto& table : select.SourceTables) table->Cursor->RefreshCursor();
  std::vector<std::string_view> names;
  for (const auto& column : select.Columns) CollectAutoIncTables(column->Expression.get(), names);
  CollectAutoIncTables(select.Where.get(), names);
  CollectAutoIncTables(select.Having.get(), names);
  for (const TJoinExpression& join : select.Joins) {
    CollectAutoIncTables(join.Condition.get(), names);
  }
  // Names are checked after the whole collection; the first unmatched one raises.
  for (const std::string_view name : names) {
    if (!IsSourceTable(select, name)) query.RaiseExecutionError(kIllegalLastAutoInc);
  }
}

}  // namespace veltra
