// The names of a SELECT's result columns. A column's name is its alias (its last 60 characters
// when longer); without one, a plain column's name, "Expression" for any other expression, and
// for an aggregate its kind's text followed by " Of " and the argument column's name ("Max Of
// id", "Count Of *") or "Expr" ("Sum Of Expr"). Names are then made unique: a name equal to
// RecordID, RecordHash or an earlier column's name (without regard to case) takes the suffix
// "_1", "_2", ... until it is free, cutting the front of the base name so that the whole keeps
// to 60 characters.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sql/select/select_model.h"

namespace veltra {

// The name `column` asks for, before the uniqueness rule.
std::string BaseOutputName(const TResultField& column);

// Sets OutputName of every column in order, unique among them.
void AssignOutputNames(const std::vector<std::unique_ptr<TResultField>>& columns);

}  // namespace veltra
