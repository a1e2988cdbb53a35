// The options of EXPORT TABLE and IMPORT TABLE, in their fixed order.
#include <string>

#include "expressions/type_verification.h"
#include "sql/ddl/ddl_grammar_parts.h"
#include "sql/statements/data_query.h"

namespace veltra {

void TDdlGrammar::ParseTransferOptions() {
  TDelimitedTextOptions& transfer = ddl_.Transfer;
  // DELIMITER and DECIMAL take the first character of a String primary.
  const auto character = [&] {
    std::unique_ptr<TExpToken> node = parser_.ParsePrimary(0);
    const std::string text = EvaluateString(node);
    if (text.empty()) query_.Verifier().RaiseExpected(*node, "character");
    return text.front();
  };
  if (SkipWord("DELIMITER")) transfer.delimiter = character();
  if (SkipWord("WITH")) {
    parser_.ExpectWord("HEADERS");
    parser_.NextToken();
    transfer.with_headers = true;
  }
  if (SkipWord("COLUMNS")) {
    parser_.ExpectAndSkip('(');
    do {
      ddl_.TransferColumns.push_back(ParseNameNode("column name"));
    } while (parser_.SkipIf(','));
    parser_.ExpectAndSkip(')');
  }
  if (SkipWord("DATE")) transfer.date_format = ParseStringLiteral("date format string");
  if (SkipWord("TIME")) transfer.time_format = ParseStringLiteral("time format string");
  if (SkipWord("DECIMAL")) transfer.decimal_separator = character();
}

}  // namespace veltra
