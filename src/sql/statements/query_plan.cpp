// The plan text: the frame every executed query puts around its own plan lines, and the word
// wrap every plan line goes through.
#include <string>
#include <vector>

#include "core/engine_version.h"
#include "core/value_text.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"

namespace veltra {

namespace {

// Empty for mkNone, which AddPlanHeader never passes: it prints "Sub-query" for that kind.
std::string_view MergeKindText(TMergeKind kind) {
  switch (kind) {
    case TMergeKind::mkUnion:
      return "UNION";
    case TMergeKind::mkUnionAll:
      return "UNION ALL";
    case TMergeKind::mkIntersect:
      return "INTERSECT";
    case TMergeKind::mkIntersectAll:
      return "INTERSECT ALL";
    case TMergeKind::mkExcept:
      return "EXCEPT";
    case TMergeKind::mkExceptAll:
      return "EXCEPT ALL";
    case TMergeKind::mkNone:
      break;
  }
  return "";
}

constexpr std::string_view kPlanBreakCharacters = " ,-";

// Appends one line of text (no line breaks in it), wrapped.
void AppendWrapped(std::vector<std::string>& lines, std::string_view line) {
  // Each pass cuts after the last break character at or before index kPlanLineWidth - 1, so a
  // piece is at most kPlanLineWidth long and keeps its break character at its end.
  while (line.size() > kPlanLineWidth) {
    size_t cut = line.find_last_of(kPlanBreakCharacters, kPlanLineWidth - 1);
    // With no break character in the first kPlanLineWidth characters, the cut falls at the first
    // one further on, giving a piece wider than the limit.
    if (cut == std::string_view::npos) cut = line.find_first_of(kPlanBreakCharacters);
    // With no break at all, or only one at the very end, the rest stays one overlong line rather
    // than leaving an empty piece.
    if (cut == std::string_view::npos || cut + 1 == line.size()) break;
    lines.emplace_back(line.substr(0, cut + 1));
    line.remove_prefix(cut + 1);
  }
  lines.emplace_back(line);
}

}  // namespace

void TDataQuery::AddPlanLine(std::string_view text) {
  std::vector<std::string>& lines = statement_.PlanLines();
  // The loop below adds nothing for empty text, so AddPlanLine("") gets its blank line here.
  if (text.empty()) {
    lines.emplace_back();
    return;
  }
  while (!text.empty()) {
    const size_t end = text.find_first_of("\r\n");
    AppendWrapped(lines, text.substr(0, end));
    if (end == std::string_view::npos) return;
    // CR LF counts as one break, and a lone CR or LF as one each. "A\nB" gives the lines "A" and
    // "B", and "A\n" gives only "A", since the text is then empty.
    const bool cr_lf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
    text.remove_prefix(end + (cr_lf ? 2 : 1));
  }
}

void TDataQuery::AddPlanHeader() {
  if (!CollectPlan()) return;
  const bool top_level = parent_ == nullptr;
  const std::string rule(kPlanLineWidth, top_level ? '=' : '-');
  AddPlanLine(rule);
  if (top_level) {
    AddPlanLine("SQL statement (Executed with " + std::string(kEngineVersion) + ")");
  } else if (MergeKind != TMergeKind::mkNone) {
    AddPlanLine(std::string(MergeKindText(MergeKind)) + " query");
  } else {
    AddPlanLine("Sub-query");
  }
  AddPlanLine(rule);
  AddPlanLine("");
  AddPlanLine(StatementText);
  AddPlanLine("");
}

void TDataQuery::AddPlanFooter() {
  if (!CollectPlan()) return;
  // A nested query's frame closes with a '-' rule and a blank line; only the root reports rows and
  // time.
  if (parent_ != nullptr) {
    AddPlanLine(std::string(kPlanLineWidth, '-'));
    AddPlanLine("");
    return;
  }
  const std::string rule(kPlanLineWidth, '=');
  AddPlanLine(rule);
  AddPlanLine(">>>>> " + std::to_string(StatementRows) + " rows affected in " +
              FloatToText(ElapsedTime).ToString() + " seconds");
  AddPlanLine(rule);
}

}  // namespace veltra
