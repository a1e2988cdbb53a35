/*
 * Builds the text of the query plan. Helpers name join types, optimization levels and tables, and
 * read the cost and the row count from the plan node of a filter's root expression. The exported
 * functions either return a sentence for the caller to add or append lines to the query through
 * AddPlanLine. A section is laid out as a heading, notes, the expression, one verdict sentence and
 * an empty separating line.
 */
#include "sql/optimizer/optimizer_plan.h"

#include <string>

#include "expressions/expression_text.h"
#include "sql/optimizer/join_tree.h"
#include "sql/optimizer/table_sets.h"
#include "sql/statements/data_query.h"
#include "tables/filters/cursor_filters.h"

namespace veltra {

namespace {

// Searches Left, Right and Children recursively. A match must be a unary or function node, so a
// binary node carrying the same operator does not count.
bool Contains(const TExpToken& node, TOperator op) {
  if (node.Operator == op &&
      (node.Kind == TNodeKind::nkUnary || node.Kind == TNodeKind::nkFunction)) {
    return true;
  }
  if (node.Left && Contains(*node.Left, op)) return true;
  if (node.Right && Contains(*node.Right, op)) return true;
  for (const auto& child : node.Children) {
    if (child && Contains(*child, op)) return true;
  }
  return false;
}

std::string_view JoinTypeName(uint8_t type) {
  switch (type) {
    case kInnerJoin:
      return "INNER JOIN";
    case kLeftOuterJoin:
      return "LEFT OUTER JOIN";
    // Any other type value is reported as a cartesian join.
    default:
      return "CARTESIAN JOIN";
  }
}

std::string TableText(const TSourceTable& table) {
  return table.TableName + " table (" + table.CorrelationName + ")";
}

// Null when the filter has no expression or its plan has no entry for it.
const TNodePlan* RootPlan(const TFilter& filter) {
  return filter.Expression() != nullptr ? filter.Plan().Find(*filter.Expression()) : nullptr;
}

}  // namespace

std::string_view OptimizationLevelName(uint8_t level) {
  switch (level) {
    case 2:
      return "OPTIMIZED";
    case 1:
      return "PARTIALLY-OPTIMIZED";
    // Any level other than 1 or 2 reads as un-optimized.
    default:
      return "UN-OPTIMIZED";
  }
}

std::string InstalledLevelText(const TFilter& filter) {
  return std::string(filter.Reordered() ? "has been rewritten and is " : "is ") +
         std::string(OptimizationLevelName(filter.OptimizationLevel()));
}

uint64_t FilterCost(const TFilter& filter) {
  const TNodePlan* plan = RootPlan(filter);
  // Zero or negative estimates read as 0, so a cost of -1 prints as 0 bytes.
  return plan != nullptr && plan->cost > 0 ? static_cast<uint64_t>(plan->cost) : 0;
}

uint64_t FilterRows(const TFilter& filter) {
  const TNodePlan* plan = RootPlan(filter);
  return plan != nullptr && plan->count > 0 ? static_cast<uint64_t>(plan->count) : 0;
}

std::string JoinDescription(const TJoinTree& tree) {
  // Requires at least one table; the first one in walking order is named as the driver.
  std::string text = "The driver table is the " + TableText(*tree.Tables.front().Table);
  for (const TJoinTable& entry : tree.Tables) {
    const TJoin* link = tree.ParentLink(*entry.Table);
    // The driver has no parent link and gets no paragraph.
    if (link == nullptr) continue;
    text += "\n\nThe " + TableText(*link->Parent) + " is joined to the " + TableText(*link->Child);
    std::string condition = link->Condition ? ExpressionText(*link->Condition) : "";
    if (entry.Extra != nullptr) {
      // The extra condition is joined with AND, giving for example "a.x = b.x AND b.y > 3"; a link
      // without either condition is described only by its join type.
      condition += (condition.empty() ? "" : " AND ") + ExpressionText(*entry.Extra);
    }
    if (condition.empty()) {
      text += " with a " + std::string(JoinTypeName(link->Type));
    } else {
      text += " with the " + std::string(JoinTypeName(link->Type)) + " expression:\n\n" + condition;
    }
  }
  return text;
}

void AddPlanHeading(TDataQuery& query, std::string_view title) {
  query.AddPlanLine(title);
  // The rule is exactly as long as the title, so "Join Ordering" gets 13 dashes.
  query.AddPlanLine(std::string(title.size(), '-'));
  query.AddPlanLine("");
}

void AddConditionNotes(TDataQuery& query, const TExpToken& node) {
  if (Contains(node, TOperator::opTextSearch)) {
    query.AddPlanLine(
        "NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show zero (0) "
        "for any I/O costs");
    query.AddPlanLine("");
  }
  if (Contains(node, TOperator::opNot)) {
    query.AddPlanLine(
        "NOTE: Using a NOT operator will force an optimized condition to be partially-optimized "
        "due to the need for an additional record scan to remove deleted records");
    query.AddPlanLine("");
  }
}

void AddExpressionLines(TDataQuery& query, const TExpToken& node) {
  query.AddPlanLine("The expression:");
  query.AddPlanLine("");
  query.AddPlanLine(ExpressionText(node));
  query.AddPlanLine("");
}

// For example: "is OPTIMIZED, covers 120 rows or index keys, costs 4096 bytes, and will be applied
// to the ... before any joins".
std::string InstalledPieceText(const TFilter& filter, const TSourceTable& table) {
  return InstalledLevelText(filter) + ", covers " + std::to_string(FilterRows(filter)) +
         " rows or index keys, costs " + std::to_string(FilterCost(filter)) +
         " bytes, and will be applied to the " + TableText(table) + " before any joins";
}

std::string OuterResidualText(const TSourceTable& table) {
  return "will be applied to each candidate row in the result set as the result set is "
         "generated due to the " +
         TableText(table) + " being the target of an OUTER join";
}

// Used for residual pieces, with the level the caller recorded rather than one read from a filter.
std::string ResidualText(uint8_t level, const TSourceTable& table) {
  return "is " + std::string(OptimizationLevelName(level)) +
         " and will be applied to each candidate row in the " + TableText(table) +
         " as the result set is generated";
}

}  // namespace veltra
