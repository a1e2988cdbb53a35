// The column name scope of a SELECT: the TColumnResolver the verifier types column nodes with.
// A qualified name binds to the source table of that correlation name, an unqualified one to the
// first table in FROM order that has the field. In the select list a correlation name that names
// no table is simply no column (the verifier's "column name" error); in WHERE and JOIN conditions
// it is the scope error below. The column of an IN (SELECT ...) takes the type of the sub-query's
// result column.
#pragma once

#include <memory>
#include <string_view>

#include "expressions/type_verification.h"
#include "sql/select/source_tables.h"

namespace veltra {

enum class TScopeClause : uint8_t { scSelectList, scCondition };

class TSelectColumnScope final : public TColumnResolver {
 public:
  // REQUIRES: every table's cursor is open; `tables` and `verifier` outlive the scope.
  TSelectColumnScope(const TSourceTableList& tables, const TExpressionVerifier& verifier,
                     TScopeClause clause)
      : tables_(tables), verifier_(verifier), clause_(clause) {}

  bool ResolveColumn(TExpToken& column) override;
  bool ResolveSubQuery(TExpToken& sub_query) override;

 private:
  const TSourceTableList& tables_;
  const TExpressionVerifier& verifier_;
  TScopeClause clause_;
};

// Types a WHERE or JOIN condition over `tables` as a condition (a bare Boolean or integer value
// compared with TRUE). Nothing when there is none.
void BindCondition(std::unique_ptr<TExpToken>& condition, const TSourceTableList& tables,
                   TExpressionVerifier& verifier);

// Binds `column` to field `field` of `table`: its type, subtype, size and scale as stored, the
// field number and the source table.
void BindColumnToField(TExpToken& column, TSourceTable& table, uint16_t field);

}  // namespace veltra
