// Golden plan texts of the optimizer's sections: the WHERE section (installed, residual and
// outer-joined pieces), the NOT note, join ordering with and without NOJOINOPTIMIZE, and the
// join execution lines. The plan is compared from a section heading to the frame's closing
// rule, with the lines that the plan's word wrap broke joined again and the cost and coverage
// figures (the filters' estimates) written as '#'.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "oracle_tables.h"

namespace veltra {
namespace {

using testing::OracleTables;

// The plan from the line `heading` to the closing rule (not included), unwrapped and masked.
std::string Section(const std::string& plan, const std::string& heading) {
  // Splits the plan into lines, skips everything before the exact heading line, and stops at a
  // rule of '=' that is kPlanLineWidth wide. If the heading never appears, the result is empty.
  std::vector<std::string> lines;
  std::istringstream in(plan);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::string closing_rule(kPlanLineWidth, '=');
  std::string text;
  bool inside = false;
  std::string logical;
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    if (!inside && line != heading) continue;
    inside = true;
    // The closing rule ends the section before it is added, so it never appears in the text.
    if (line == closing_rule) break;
    // Wrapped lines are joined with no separator. The break character (space, comma or hyphen)
    // stays at the end of the first piece, so "costs " plus "# bytes" rejoins as "costs # bytes".
    logical += line;
    // A line made only of '-' is a heading underline. It ends in '-' but must not be treated as
    // wrapped and glued to the next line.
    const bool rule = !line.empty() && line.find_first_not_of('-') == std::string::npos;
    const bool wrapped =
        !rule && !line.empty() && std::string(" ,-").find(line.back()) != std::string::npos;
    // A line is only continued when the next line has text. Before a blank line the logical line
    // is closed, which is how the blank lines in the expected texts arise.
    if (wrapped && n + 1 < lines.size() && !lines[n + 1].empty()) continue;
    text += logical + "\n";
    logical.clear();
  }
  // Masking runs after unwrapping, so a figure that the wrap separated from its "covers" or
  // "costs" word still matches.
  text = std::regex_replace(text, std::regex("covers [0-9]+ rows"), "covers # rows");
  text = std::regex_replace(text, std::regex("costs [0-9]+ bytes"), "costs # bytes");
  // "to cost N bytes" needs its own pattern, because "costs [0-9]+" requires the 's'.
  return std::regex_replace(text, std::regex("to cost [0-9]+ bytes"), "to cost # bytes");
}

// heading is the exact line where the comparison starts. section is the expected unwrapped, masked
// text, starting with that heading.
struct PlanCase {
  const char* sql;
  const char* heading;
  std::string section;
};

// Section headings appear as their text, a dash underline of the same length, and a blank line.
const std::string kWhere = "WHERE Clause Execution\n----------------------\n\n";
const std::string kNotNote =
    "NOTE: Using a NOT operator will force an optimized condition to be partially-optimized due "
    "to the need for an additional record scan to remove deleted records\n\n";
const std::string kJoinOrdering = "Join Ordering\n-------------\n\n";
const std::string kWillAttempt =
    "Optimizer will attempt to re-order the joins to a more optimal order\n"
    "Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the optimizer to "
    "leave the joins in their declared order\n\n";
// Every join case expects this section to report that costs are not considered.
const std::string kJoinExecution =
    "Join Execution\n--------------\n\n"
    "Costs ARE NOT being taken into account when executing this join\n"
    "Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the optimizer to "
    "consider costs when optimizing this join\n\n";

// Each case runs in optimized mode with the plan requested. A failure prints the statement and the
// whole plan.
TEST(PlanTexts, SectionsSayWhatWasDecided) {
  // The expected texts restate each ON condition with the current driver table's column first. For
  // example, ON b.a_id = a.id appears as a.id = b.a_id while a drives, and as b.a_id = a.id after
  // the reorder makes b the driver.
  const PlanCase cases[] = {
      {"select id from a where grp = 3", "WHERE Clause Execution",
       kWhere + "The expression:\n\ngrp = 3\n\n" +
           "is OPTIMIZED, covers # rows or index keys, costs # bytes, and will be applied to the "
           "a table (a) before any joins\n\n"},
      {"select id from a where not grp = 3", "WHERE Clause Execution",
       kWhere + kNotNote + "The expression:\n\nnot grp = 3\n\n" +
           "is PARTIALLY-OPTIMIZED, covers # rows or index keys, costs # bytes, and will be "
           "applied to the a table (a) before any joins\n\n"},
      {"select id from a where id + 0 = val", "WHERE Clause Execution",
       kWhere + "The expression:\n\nid + 0 = val\n\n" +
           "is UN-OPTIMIZED and will be applied to each candidate row in the a table (a) as the "
           "result set is generated\n\n"},
      {"select a.id, b.qty from a left outer join b on b.a_id = a.id where b.qty > 3",
       "WHERE Clause Execution",
       kWhere + "The expression:\n\nb.qty > 3\n\n" +
           "will be applied to each candidate row in the result set as the result set is "
           "generated due to the b table (b) being the target of an OUTER join\n\n" +
           kJoinOrdering + "The driver table is the a table (a)\n\n" +
           "The a table (a) is joined to the b table (b) with the LEFT OUTER JOIN expression:\n\n" +
           "a.id = b.a_id\n\n" + kWillAttempt +
           "The joins are already in optimal order and cannot be optimized any further\n\n" +
           kJoinExecution + "The expression:\n\na.id = b.a_id\n\nis OPTIMIZED\n\n"},
      {"select a.id, b.id from a inner join b on b.a_id = a.id", "Join Ordering",
       kJoinOrdering + "The driver table is the a table (a)\n\n" +
           "The a table (a) is joined to the b table (b) with the INNER JOIN expression:\n\n" +
           "a.id = b.a_id\n\n" + kWillAttempt + "Optimized Join Ordering\n" +
           "-----------------------\n\n" + "The driver table is the b table (b)\n\n" +
           "The b table (b) is joined to the a table (a) with the INNER JOIN expression:\n\n" +
           "b.a_id = a.id\n\n" + kJoinExecution + "The expression:\n\nb.a_id = a.id\n\n" +
           "is OPTIMIZED\n\n"},
      {"select a.id, b.id from a inner join b on b.a_id = a.id nojoinoptimize", "Join Ordering",
       kJoinOrdering + "The driver table is the a table (a)\n\n" +
           "The a table (a) is joined to the b table (b) with the INNER JOIN expression:\n\n" +
           "a.id = b.a_id\n\n" +
           "The joins have not been attempted to be optimized due to the inclusion of the "
           "NOJOINOPTIMIZE clause\n\n" +
           kJoinExecution + "The expression:\n\na.id = b.a_id\n\nis OPTIMIZED\n\n"},
  };
  // One set of tables serves every case, since the statements only read.
  OracleTables tables;
  for (const PlanCase& c : cases) {
    const std::string plan = OracleTables::Run(tables.Indexed(), c.sql, false, true).plan;
    EXPECT_EQ(Section(plan, c.heading), c.section) << c.sql << "\n" << plan;
  }
}

}  // namespace
}  // namespace veltra
