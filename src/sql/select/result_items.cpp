/*
 * Resolves GROUP BY and ORDER BY items to result column numbers, and checks the limits of
 * DISTINCT. An item that is a non-null integer constant is a 1-based position among the visible
 * columns. Any other item is a name looked up with FindResultColumn, with aggregate columns
 * excluded. The chosen column's ResultFieldNumber is stored in the item's ResultColumn. Every
 * failure is reported through the verifier at the offending node.
 */
#include "sql/select/result_items.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sql/select/result_columns.h"

namespace veltra {

namespace {

// The value of an integer constant item.
std::optional<int64_t> ColumnNumber(const TExpToken& item) {
  // Only a non-null Integer or LargeInt constant counts as a column number; any other item,
  // including a constant of another type, goes down the name path.
  if (item.Kind != TNodeKind::nkConstant || item.IsNull) return std::nullopt;
  if (item.DataType == TDataType::dtInteger) return LoadInteger(item.Data());
  if (item.DataType == TDataType::dtLargeInt) return LoadLargeInt(item.Data());
  return std::nullopt;
}

size_t VisibleColumnCount(const TSelectParts& select) {
  size_t count = 0;
  // Hidden columns are appended after the visible ones when the select list is bound, so a number
  // from 1 to this count can only pick a visible column.
  for (const auto& column : select.Columns) count += column->Hidden ? 0 : 1;
  return count;
}

template <class Item>
void ResolveItems(TSelectParts& select, std::vector<Item>& items, std::string_view clause,
                  const TExpressionVerifier& verifier) {
  const std::string name(clause);
  // The item reported is the first one past the limit, the one at index kMaxSelectColumns.
  if (items.size() > kMaxSelectColumns) {
    verifier.RaiseAtNode(*items[kMaxSelectColumns].Item,
                         "Maximum number of " + name + " columns (" +
                             std::to_string(kMaxSelectColumns) + ") exceeded");
  }
  const size_t visible = VisibleColumnCount(select);
  for (Item& item : items) {
    // A nonzero ResultColumn marks an item resolved beforehand, such as the implicit ORDER BY 1 of
    // an IN sub-query, and it is left untouched.
    if (item.ResultColumn != 0) continue;
    const TExpToken& node = *item.Item;
    const TResultField* column = nullptr;
    std::string_view kind = "name";
    if (std::optional<int64_t> number = ColumnNumber(node)) {
      kind = "number";
      // With three visible columns, ORDER BY 0 or ORDER BY 4 raises, while ORDER BY 2 picks
      // select.Columns[1].
      if (*number < 1 || static_cast<size_t>(*number) > visible) {
        verifier.RaiseExpected(node, "column number");
      }
      column = select.Columns[static_cast<size_t>(*number) - 1].get();
    } else {
      column = FindResultColumn(select.Columns, item.TableName, item.ColumnName, false);
      if (column == nullptr) {
        verifier.RaiseExpected(node, "column name");
      }
    }
    if (column->DataType == TDataType::dtBlob) {
      // `kind` names the form the item was written in ("number" or "name") in the message.
      verifier.RaiseAtNode(node, "Invalid " + name + " BLOB column " + std::string(kind));
    }
    item.ResultColumn = column->ResultFieldNumber;
  }
}

}  // namespace

void ResolveOrderBy(TSelectParts& select, const TExpressionVerifier& verifier) {
  ResolveItems(select, select.OrderBy, "ORDER BY", verifier);
}

void ResolveGroupBy(TSelectParts& select, const TExpressionVerifier& verifier) {
  ResolveItems(select, select.GroupBy, "GROUP BY", verifier);
}

void CheckDistinct(const TSelectParts& select, const TExpressionVerifier& verifier) {
  // Preparation clears Distinct when there is a GROUP BY, so in that case this check does nothing.
  if (!select.Distinct) return;
  if (select.Columns.size() > kMaxSelectColumns) {
    verifier.RaiseAtNode(
        *select.Columns[kMaxSelectColumns]->Expression,
        "Maximum number of DISTINCT columns (" + std::to_string(kMaxSelectColumns) + ") exceeded");
  }
  for (const auto& column : select.Columns) {
    if (column->DataType == TDataType::dtBlob) {
      verifier.RaiseAtNode(*column->Expression, "Invalid DISTINCT BLOB column");
    }
  }
}

}  // namespace veltra
