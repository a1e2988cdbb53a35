// The result columns as the clauses after the select list see them: finding a column by name,
// and the column node that reads a result column (the HAVING rewrite, and the aggregates inside
// an expression that become hidden columns), put in place of a node of a tree.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "expressions/exp_token.h"
#include "sql/select/select_model.h"

namespace veltra {

using TResultColumnList = std::vector<std::unique_ptr<TResultField>>;

// The first column, in select-list order, whose source column name (and, when `table` is not
// empty, correlation name) is `name`, or whose output name is `name`, without regard to case;
// aggregate columns only when `aggregates` is set. Null when none.
TResultField* FindResultColumn(const TResultColumnList& columns, std::string_view table,
                               std::string_view name, bool aggregates);

// A column node reading result column `column`: its output name, result field number and types,
// with the text, position and query of `at`.
std::unique_ptr<TExpToken> MakeResultColumnNode(const TResultField& column, const TExpToken& at);

// Makes `column` read result column `result` (name, number, types) in place.
void PointAtResultColumn(TExpToken& column, const TResultField& result);

// The slot holding `target` in the tree in `root` (root itself included), or null.
std::unique_ptr<TExpToken>* FindSlot(std::unique_ptr<TExpToken>& root, const TExpToken& target);

}  // namespace veltra
