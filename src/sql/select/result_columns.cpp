/*
 * Finds result columns by name and turns expression nodes into readers of a result column instead
 * of a source column. FindResultColumn scans the list in select-list order. PointAtResultColumn
 * overwrites a node's name, field number and types from a result field. MakeResultColumnNode
 * builds a new column node that keeps another node's text and position. FindSlot finds the owning
 * pointer of a node so that a caller can swap that node for such a reader.
 */
#include "sql/select/result_columns.h"

#include "platform/ascii_text.h"

namespace veltra {

TResultField* FindResultColumn(const TResultColumnList& columns, std::string_view table,
                               std::string_view name, bool aggregates) {
  for (const auto& column : columns) {
    // An aggregate column is passed over entirely unless `aggregates` is set.
    if (column->Aggregate != TAggregateKind::akNone && !aggregates) continue;
    // Only a non-aggregate column with a source table can match by its source column name (and
    // correlation name); any other column can match only by its output name.
    const bool plain = column->Aggregate == TAggregateKind::akNone && column->Source != nullptr;
    const bool source_match =
        plain && platform::EqualsIgnoringAsciiCase(column->ColumnName, name) &&
        (table.empty() ||
         platform::EqualsIgnoringAsciiCase(column->Source->CorrelationName, table));
    if (source_match || platform::EqualsIgnoringAsciiCase(column->OutputName, name)) {
      return column.get();
    }
  }
  return nullptr;
}

void PointAtResultColumn(TExpToken& column, const TResultField& result) {
  column.ColumnName = result.OutputName;
  // The table name and source table are cleared so that nothing of the old source column is left
  // on the node beside the result field number.
  column.TableName.clear();
  column.FieldNumber = result.ResultFieldNumber;
  column.SourceTable = nullptr;
  column.DataType = result.DataType;
  column.SubType = result.SubType;
  column.Scale = result.Scale;
  column.SetDataSize(result.Size);
}

std::unique_ptr<TExpToken> MakeResultColumnNode(const TResultField& column, const TExpToken& at) {
  auto node = MakeToken(TNodeKind::nkColumn, TOperator::opNone, at.Text);
  node->Line = at.Line;
  node->Column = at.Column;
  node->Query = at.Query;
  PointAtResultColumn(*node, column);
  return node;
}

std::unique_ptr<TExpToken>* FindSlot(std::unique_ptr<TExpToken>& root, const TExpToken& target) {
  if (root == nullptr) return nullptr;
  if (root.get() == &target) return &root;
  // The search goes depth first: left operand, then right, then the children. It returns the first
  // slot whose pointee is `target` by address, not by value.
  for (std::unique_ptr<TExpToken>* operand : {&root->Left, &root->Right}) {
    if (std::unique_ptr<TExpToken>* found = FindSlot(*operand, target)) return found;
  }
  for (std::unique_ptr<TExpToken>& child : root->Children) {
    if (std::unique_ptr<TExpToken>* found = FindSlot(child, target)) return found;
  }
  return nullptr;
}

}  // namespace veltra
