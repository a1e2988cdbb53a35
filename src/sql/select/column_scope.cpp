/*
 * Binds the column and IN sub-query nodes of a SELECT's expressions for the type verifier.
 * ResolveColumn finds the field by qualified or unqualified name, and BindColumnToField copies the
 * stored field's type, size and place into the node. ResolveSubQuery types an IN node from the
 * sub-query's first result column. BindCondition runs the verifier over a WHERE or JOIN condition
 * with a condition-clause scope.
 */
#include "sql/select/column_scope.h"

#include <string>

#include "expressions/compile_expression.h"
#include "sql/statements/data_query.h"
#include "tables/cursor/data_cursor.h"

namespace veltra {

void BindColumnToField(TExpToken& column, TSourceTable& table, uint16_t field) {
  const TFieldDefinition& definition = *table.Cursor->FieldDefinition(field);
  // An unknown stored type code becomes dtUnknown rather than failing here.
  column.DataType = DataTypeOfCode(definition.data_type).value_or(TDataType::dtUnknown);
  column.SubType = static_cast<TDataSubType>(definition.sub_type);
  column.Scale = definition.stored_decimals;
  column.SetDataSize(definition.stored_size);
  column.FieldNumber = field;
  column.SourceTable = &table;
}

void BindCondition(std::unique_ptr<TExpToken>& condition, const TSourceTableList& tables,
                   TExpressionVerifier& verifier) {
  if (condition == nullptr) return;
  TSelectColumnScope scope(tables, verifier, TScopeClause::scCondition);
  VerifyParsedExpression(condition, verifier, {.Resolver = &scope, .BooleanContext = true});
}

bool TSelectColumnScope::ResolveColumn(TExpToken& column) {
  if (!column.TableName.empty()) {
    TSourceTable* table = FindSourceTable(tables_, column.TableName);
    if (table == nullptr) {
      // In the select list an unknown correlation name only leaves the column unresolved; in a
      // condition it raises here.
      if (clause_ == TScopeClause::scSelectList) return false;
      verifier_.RaiseAtNode(column, "Internal error: table correlation name " + column.TableName +
                                        " referenced in WHERE clause is not defined in the FROM "
                                        "clause");
    }
    const uint16_t field = table->FieldNumberOf(column.ColumnName);
    // Field 0 means the table has no such field; a qualified name never falls back to another
    // table.
    if (field == 0) return false;
    BindColumnToField(column, *table, field);
    return true;
  }
  // With A and B both holding id, an unqualified id binds to A, the first in list order.
  for (const auto& table : tables_) {
    const uint16_t field = table->FieldNumberOf(column.ColumnName);
    if (field != 0) {
      BindColumnToField(column, *table, field);
      return true;
    }
  }
  return false;
}

bool TSelectColumnScope::ResolveSubQuery(TExpToken& sub_query) {
  // Every query link of a statement is one of its queries.
  const auto* query = static_cast<const TDataQuery*>(sub_query.Query);
  // No linked query, no result columns, or an untyped first column leaves the node unresolved.
  if (query == nullptr || query->Select.Columns.empty()) return false;
  const TResultField& result = *query->Select.Columns.front();
  if (result.DataType == TDataType::dtUnknown) return false;
  sub_query.DataType = result.DataType;
  sub_query.SubType = result.SubType;
  sub_query.Scale = result.Scale;
  sub_query.SetDataSize(result.Size);
  return true;
}

}  // namespace veltra
