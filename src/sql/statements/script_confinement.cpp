#include "sql/statements/script_confinement.h"

#include <string>

#include "core/engine_error.h"
#include "core/error_codes.h"
#include "expressions/expression_errors.h"
#include "sql/statements/query_statement.h"
#include "sql/statements/script_cutter.h"
#include "tables/sessions/data_directory.h"

namespace veltra {

namespace {

bool KindAllowed(TStatementKind kind) {
  switch (kind) {
    case TStatementKind::skSelect:
    case TStatementKind::skInsert:
    case TStatementKind::skUpdate:
    case TStatementKind::skDelete:
    case TStatementKind::skStartTransaction:
    case TStatementKind::skCommit:
    case TStatementKind::skRollback:
      return true;
    default:
      return false;
  }
}

// Whether a name's text could lead out of the database's directory.
bool HoldsPath(std::string_view name) {
  return name.find_first_of("/\\") != std::string_view::npos ||
         name.find("..") != std::string_view::npos;
}

// Checks statements one after the other with one statement object, whose scanner and recognition
// are all the check uses; the statement is never prepared.
class TConfinementCheck {
 public:
  explicit TConfinementCheck(TDataDirectory& database) : statement_(database) {
    Parser().SetErrors(SqlStatementErrors(database.name()));
  }

  void Check(const TCutStatement& cut) {
    TExpressionParser& parser = Parser();
    parser.Reset(cut.Text, cut.Line, cut.Column);
    parser.NextToken();
    // The '(' of a parenthesized SELECT; more than one pass here and fail at preparation.
    while (parser.SkipIf('(')) continue;
    const TTextPosition start = parser.TokenPosition();
    const TStatementKind kind = statement_.RootQuery().RecognizeKind();
    if (!KindAllowed(kind)) {
      Refuse(std::string(StatementKindText(kind)) + std::string(kKindNotConfined), start);
    }
    parser.NextToken();
    // INSERT INTO is the one INTO allowed.
    if (kind == TStatementKind::skInsert && parser.TokenIsWord("INTO")) parser.NextToken();
    TTextPosition previous = start;
    for (; parser.TokenType() != TTokenType::ttEnd; parser.NextToken()) {
      const TTextPosition here = parser.TokenPosition();
      if (parser.TokenIsWord("INTO")) Refuse(std::string(kSelectIntoNotConfined), here);
      if (parser.TokenIs('\\')) {
        // The database's name before the '\' and the table's after it.
        parser.NextToken();
        RefusePath(parser.TextFrom(previous), previous);
      }
      // A plain name holds none of the characters; a delimited name holds them as written.
      if (parser.IsNameToken() && HoldsPath(parser.RawTokenText())) {
        RefusePath(parser.RawTokenText(), here);
      }
      previous = here;
    }
  }

 private:
  TExpressionParser& Parser() { return statement_.Parser(); }

  [[noreturn]] void Refuse(const std::string& message, const TTextPosition& at) {
    RaiseEngineError(kErrSqlParse, {.database = Parser().DatabaseName(),
                                    .message = message,
                                    .line = at.line,
                                    .column = at.column});
  }

  [[noreturn]] void RefusePath(std::string_view written, const TTextPosition& at) {
    Refuse(std::string(kPathNotConfined) + " (" + std::string(written) + ")", at);
  }

  TQueryStatement statement_;
};

}  // namespace

void CheckConfinedScript(TDataDirectory& database, std::string_view script) {
  TConfinementCheck check(database);
  TScriptCutter cutter(script);
  while (!cutter.AtEnd()) {
    const TCutStatement statement = cutter.NextStatement(false);
    if (!statement.Blank) check.Check(statement);
  }
}

}  // namespace veltra
