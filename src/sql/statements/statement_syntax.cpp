// The syntax every statement shares: table names, IF [NOT] EXISTS, the end of a statement and
// the statement text.
#include <string>

#include "expressions/expression_parser.h"
#include "platform/ascii_text.h"
#include "sql/statements/data_query.h"

namespace veltra {

namespace {

constexpr std::string_view kTableNameText = "table name";

// The name token's text; the parser stands after it.
std::string ReadTableNamePart(TExpressionParser& parser) {
  if (!parser.IsNameToken()) parser.ErrorExpected(kTableNameText);
  std::string name = parser.TokenText();
  parser.NextToken();
  return name;
}

}  // namespace

std::string TDataQuery::ParseTableName() {
  TExpressionParser& parser = Parser();
  std::string name = ReadTableNamePart(parser);
  if (parser.SkipIf('\\')) {
    name += '\\';
    name += ReadTableNamePart(parser);
  }
  return name;
}

bool TDataQuery::ParseIfExists(bool not_exists) {
  TExpressionParser& parser = Parser();
  if (!parser.TokenIsWord("IF")) return false;
  parser.NextToken();
  if (not_exists) {
    if (!parser.TokenIsWord("NOT")) parser.ErrorExpected("NOT EXISTS");
    parser.NextToken();
  }
  parser.ExpectWord("EXISTS");
  parser.NextToken();
  return true;
}

void TDataQuery::ExpectEndOfStatement() {
  TExpressionParser& parser = Parser();
  parser.SkipIf(';');
  if (!parser.TokenIs('\0')) parser.ErrorExpected("end of statement");
}

// The scanner gives the text up to the end of the current token; the current token and the
// white space before it are cut off (a comment just before it stays).
std::string TDataQuery::TextBeforeToken(const TTextPosition& start) const {
  const TExpressionParser& parser = Parser();
  const std::string_view text = parser.TextFrom(start);
  const size_t token_offset = parser.TokenPosition().offset;
  const size_t length = token_offset > start.offset ? token_offset - start.offset : 0;
  return TrimStatementEnd(text.substr(0, length));
}

std::string TDataQuery::TrimStatementEnd(std::string_view text) {
  text = platform::Trim(text, platform::IsControlOrSpace);
  if (!text.empty() && text.back() == ';') text.remove_suffix(1);
  return std::string(platform::Trim(text, platform::IsControlOrSpace));
}

}  // namespace veltra
