// The evaluation host of a statement's trees: IN (SELECT ...) answered through a filter on the
// sub-query's result cursor, TEXTSEARCH and TEXTOCCURS through the column's source table, the
// current-value nodes read from the source tables' current rows, and custom functions through the
// engine's custom function hook.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "expressions/evaluator.h"

namespace veltra {

class TDataCursor;
class TDataQuery;
class TFilter;

class TStatementHost final : public TEvaluationHost {
 public:
  // The plan lines go to `query`.
  explicit TStatementHost(TDataQuery& query);
  ~TStatementHost() override;
  TStatementHost(const TStatementHost&) = delete;
  TStatementHost& operator=(const TStatementHost&) = delete;

  // The first time for a node (in an execution), installs on the sub-query's result cursor the
  // equality of its one column with the outer value; afterwards refreshes that filter with the new
  // value. True when the filtered result has a record.
  bool SubQueryHasRow(TExpToken& node, TEvaluationContext& context) override;
  bool TextSearch(const TExpToken& column, std::string_view words,
                  TEvaluationContext& context) override;
  int32_t TextOccurs(const TExpToken& column, std::string_view words,
                     TEvaluationContext& context) override;
  void FetchCurrentValue(TExpToken& node, TEvaluationContext& context) override;
  // Hands the function's evaluated arguments, each converted to its declared type (NULL when it
  // does not convert), to the engine's custom function hook and stores the result in the node:
  // NULL without a hook, without a registered function of the node's name, or when the hook
  // answers NULL. An exception of the hook propagates.
  void CallCustomFunction(TExpToken& node, TEvaluationContext& context) override;

  // At the start of an execution: the filters of the previous one are removed where their
  // cursors still stand.
  void Reset();

 private:
  struct TSubQueryFilter;
  TSubQueryFilter& Install(TExpToken& node, const TDataQuery& sub_query, TDataCursor& result);

  TDataQuery& query_;
  std::vector<std::unique_ptr<TSubQueryFilter>> filters_;
};

}  // namespace veltra
