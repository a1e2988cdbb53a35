// The plan texts of the condition placement and the joins: the WHERE section, the join ordering,
// the scan expression and the join execution sections, and the lines of the filters installed
// while the joined rows are walked. Written only when the statement collects a plan.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "expressions/exp_token.h"
#include "sql/select/select_model.h"

namespace veltra {

class TDataQuery;
class TFilter;
class TJoinTree;

std::string_view OptimizationLevelName(uint8_t level);
// "is " or "has been rewritten and is ", then the filter's level.
std::string InstalledLevelText(const TFilter& filter);
// The filter's estimated cost in bytes and the rows or index keys it covers.
uint64_t FilterCost(const TFilter& filter);
uint64_t FilterRows(const TFilter& filter);

// "The driver table is ..." and a paragraph for every link.
std::string JoinDescription(const TJoinTree& tree);

// The section heading: the title, a rule of '-' as long, an empty line.
void AddPlanHeading(TDataQuery& query, std::string_view title);
// The NOTE lines for TEXTSEARCH and NOT in `node`, each followed by an empty line.
void AddConditionNotes(TDataQuery& query, const TExpToken& node);
// "The expression:", empty, the expression's text, empty.
void AddExpressionLines(TDataQuery& query, const TExpToken& node);

// The WHERE piece lines, by where the piece went.
std::string InstalledPieceText(const TFilter& filter, const TSourceTable& table);
std::string OuterResidualText(const TSourceTable& table);
std::string ResidualText(uint8_t level, const TSourceTable& table);

}  // namespace veltra
