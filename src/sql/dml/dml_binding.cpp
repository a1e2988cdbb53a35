#include "sql/dml/dml_binding.h"

#include <string>

#include "expressions/compile_expression.h"
#include "expressions/tree_utilities.h"
#include "sql/optimizer/joined_rows.h"
#include "sql/select/column_scope.h"
#include "sql/select/join_checks.h"
#include "sql/select/source_tables.h"
#include "sql/statements/data_query.h"
#include "tables/cursor/data_cursor.h"

namespace veltra {

namespace {

constexpr std::string_view kOnlyTargetColumns =
    "Only columns from the table being updated can be assigned a value";

TSourceTable& Target(TDataQuery& query) { return *query.Select.SourceTables.front(); }

void OpenTables(TDataQuery& query) {
  TSourceTable& target = Target(query);
  OpenSourceTables(query.Select.SourceTables, query.Database(), query.Verifier(), &target);
  query.TableName = target.TableName;
}

// Takes the bound column's field and types; makes the node values of another type convert into.
void TakeField(TUpdateField& field) {
  const TExpToken& column = *field.Column;
  field.FieldNumber = column.FieldNumber;
  field.DataType = column.DataType;
  field.SubType = column.SubType;
  field.Size = static_cast<uint16_t>(column.DataSize());
  field.Scale = column.Scale;
  field.Converted = MakeToken(TNodeKind::nkConstant, TOperator::opNone, column.ColumnName);
  field.Converted->DataType = field.DataType;
  field.Converted->SubType = field.SubType;
  field.Converted->Scale = field.Scale;
  field.Converted->SetDataSize(field.Size);
}

// Every field of the target, in field order, placed at the target's name.
void TargetEveryField(TDataQuery& query) {
  TSourceTable& target = Target(query);
  for (uint16_t number = 1; number <= target.Cursor->FieldCount(); ++number) {
    const std::string& name = target.Cursor->FieldDefinition(number)->name;
    TUpdateField& field = query.Dml.Fields.emplace_back();
    field.Column = MakeToken(TNodeKind::nkColumn, TOperator::opNone, name);
    field.Column->ColumnName = name;
    field.Column->Line = target.Line;
    field.Column->Column = target.Column;
    field.Column->Query = &query;
    field.SourceText = name;
  }
}

// Binds every target column to a field of the target table.
void BindTargets(TDataQuery& query) {
  const TExpressionVerifier& verifier = query.Verifier();
  TSelectColumnScope scope(query.Select.SourceTables, verifier, TScopeClause::scSelectList);
  for (TUpdateField& field : query.Dml.Fields) {
    TExpToken& column = *field.Column;
    if (column.ColumnName == "*") verifier.RaiseAtNode(column, kOnlyTargetColumns);
    if (!scope.ResolveColumn(column)) verifier.RaiseExpected(column, "column name");
    if (column.SourceTable != &Target(query)) verifier.RaiseAtNode(column, kOnlyTargetColumns);
    TakeField(field);
  }
}

void CheckCounts(TDataQuery& query) {
  const TDmlParts& dml = query.Dml;
  if (dml.Fields.size() == dml.Values.size()) return;
  const TExpToken& place = dml.Fields.size() > dml.Values.size()
                               ? *dml.Fields[dml.Values.size()].Column
                               : *dml.Values[dml.Fields.size()].Expression;
  query.Verifier().RaiseAtNode(place,
                               "The number of columns must match match the number of values");
}

// One value per visible column of the INSERT source: a node that reads that column of the
// source's result.
void TakeSourceColumns(TDataQuery& query) {
  for (const auto& column : query.Dml.SourceQuery->Select.Columns) {
    if (column->Hidden) continue;
    TUpdateValue& value = query.Dml.Values.emplace_back();
    value.Expression = MakeToken(TNodeKind::nkColumn, TOperator::opNone, column->SourceText);
    TExpToken& node = *value.Expression;
    node.ColumnName = column->OutputName;
    node.DataType = column->DataType;
    node.SubType = column->SubType;
    node.Scale = column->Scale;
    node.SetDataSize(column->Size);
    node.FieldNumber = column->ResultFieldNumber;
    node.Line = column->Expression->Line;
    node.Column = column->Expression->Column;
    node.Operation = SelectOperation(node);
    value.SourceText = column->SourceText;
  }
}

// Types each value and tests it as an assignment to its column: `column = value` is verified by
// the equality rules, which give an untyped value (NULL, '?') the column's type and convert a
// date text beside a date column. A BLOB column other than a memo takes any value's bytes.
void BindValues(TDataQuery& query, TColumnResolver* resolver) {
  TExpressionVerifier& verifier = query.Verifier();
  for (size_t i = 0; i < query.Dml.Fields.size(); ++i) {
    TUpdateField& field = query.Dml.Fields[i];
    std::unique_ptr<TExpToken>& value = query.Dml.Values[i].Expression;
    if (field.DataType == TDataType::dtBlob && field.SubType != TDataSubType::dsMemo) {
      VerifyParsedExpression(value, verifier, {.Resolver = resolver, .NullAllowed = true});
      if (IsUntyped(*value)) AdoptType(*value, *field.Column);
      continue;
    }
    auto assignment = MakeToken(TNodeKind::nkBinary, TOperator::opEqual, "=");
    assignment->Left = field.Column->Clone();
    assignment->Right = std::move(value);
    assignment->UpdateHeight();
    VerifyParsedExpression(assignment, verifier, {.Resolver = resolver, .NullAllowed = true});
    value = std::move(assignment->Right);
  }
}

// The conditions and joins of UPDATE and DELETE, bound and analysed as a SELECT's; the target
// may not be the outer side of a RIGHT OUTER JOIN (turned into a LEFT OUTER JOIN, it would be
// the joined table).
void PrepareRows(TDataQuery& query) {
  TSelectParts& select = query.Select;
  TExpressionVerifier& verifier = query.Verifier();
  BindCondition(select.Where, select.SourceTables, verifier);
  BindJoins(select, verifier);
  for (const TJoinExpression& join : select.Joins) {
    if (join.Joined == &Target(query)) {
      RaiseAtTable(verifier, Target(query),
                   Target(query).TableName + " table cannot be the target of a RIGHT OUTER JOIN");
    }
  }
  query.Rows = std::make_unique<TJoinedRows>(query);
  query.Rows->Prepare();
}

}  // namespace

void PrepareInsert(TDataQuery& query) {
  OpenTables(query);
  if (query.Dml.Fields.empty()) TargetEveryField(query);
  BindTargets(query);
  if (query.Dml.SourceQuery != nullptr) TakeSourceColumns(query);
  CheckCounts(query);
  if (query.Dml.SourceQuery != nullptr) {
    BindValues(query, nullptr);
    return;
  }
  TSelectColumnScope scope(query.Select.SourceTables, query.Verifier(), TScopeClause::scCondition);
  BindValues(query, &scope);
}

void PrepareUpdate(TDataQuery& query) {
  OpenTables(query);
  BindTargets(query);
  CheckCounts(query);
  TSelectColumnScope scope(query.Select.SourceTables, query.Verifier(), TScopeClause::scCondition);
  BindValues(query, &scope);
  PrepareRows(query);
}

void PrepareDelete(TDataQuery& query) {
  OpenTables(query);
  PrepareRows(query);
}

}  // namespace veltra
