/*
 * Binds a HAVING condition in two passes. First, each aggregate in it is typed over the source
 * tables with a select-list scope, matched by SameTree against the result's aggregate columns, and
 * replaced by a node reading that column, raising when none matches. Then the whole condition is
 * typed as a condition with TResultColumnScope, so any column name left must be a result column.
 */
#include "sql/select/having_binding.h"

#include <utility>

#include "expressions/compile_expression.h"
#include "expressions/tree_utilities.h"
#include "sql/select/column_scope.h"
#include "sql/select/result_columns.h"

namespace veltra {

namespace {

// The column names of HAVING after the rewrite: the result columns.
class TResultColumnScope final : public TColumnResolver {
 public:
  explicit TResultColumnScope(const TResultColumnList& columns) : columns_(columns) {}

  bool ResolveColumn(TExpToken& column) override {
    const TResultField* found =
        FindResultColumn(columns_, column.TableName, column.ColumnName, true);
    // An unmatched name leaves the node unresolved for the verifier to report.
    if (found == nullptr) return false;
    PointAtResultColumn(column, *found);
    return true;
  }

 private:
  const TResultColumnList& columns_;
};

const TResultField* SameAggregate(const TResultColumnList& columns, const TExpToken& aggregate) {
  for (const auto& column : columns) {
    if (column->Aggregate != TAggregateKind::akNone && column->Expression->SameTree(aggregate)) {
      return column.get();
    }
  }
  return nullptr;
}

}  // namespace

void BindHaving(TSelectParts& select, TExpressionVerifier& verifier) {
  if (select.Having == nullptr) return;
  {
    TSelectColumnScope sources(select.SourceTables, verifier, TScopeClause::scSelectList);
    for (TExpToken* aggregate : FindAggregates(*select.Having)) {
      // The aggregate's owning slot is found in the tree so the aggregate can be replaced in
      // place.
      std::unique_ptr<TExpToken>& slot = *FindSlot(select.Having, *aggregate);
      VerifyParsedExpression(slot, verifier, {.Resolver = &sources});
      const TResultField* column = SameAggregate(select.Columns, *slot);
      if (column == nullptr) {
        verifier.RaiseAtNode(*slot, "Expression in HAVING clause not found in source columns");
      }
      // After the rewrite, the aggregate's own argument columns are gone from the tree, so the
      // second pass never resolves them against the result.
      slot = MakeResultColumnNode(*column, *slot);
    }
  }
  TResultColumnScope results(select.Columns);
  VerifyParsedExpression(select.Having, verifier, {.Resolver = &results, .BooleanContext = true});
}

}  // namespace veltra
