// Recognition of a statement by its leading keywords, and the hand-over to the kind's grammar.
#include <string>

#include "expressions/expression_parser.h"
#include "expressions/type_verification.h"
#include "platform/ascii_text.h"
#include "sql/ddl/ddl_grammar.h"
#include "sql/dml/dml_grammar.h"
#include "sql/select/select_grammar.h"
#include "sql/statements/data_query.h"

namespace veltra {

namespace {

// A leading keyword and the kind it names. RecognizeKind walks each table in order and takes the
// first entry whose word matches the current token.
struct TLeadingWord {
  std::string_view word;
  TStatementKind kind;
};

// Kinds named by their first word alone.
constexpr TLeadingWord kOneWordKinds[] = {
    {"SELECT", TStatementKind::skSelect},     {"INSERT", TStatementKind::skInsert},
    {"UPDATE", TStatementKind::skUpdate},     {"DELETE", TStatementKind::skDelete},
    {"ROLLBACK", TStatementKind::skRollback}, {"COMMIT", TStatementKind::skCommit},
};

// Kinds whose first word is followed by TABLE.
constexpr TLeadingWord kTableKinds[] = {
    {"ALTER", TStatementKind::skAlterTable},       {"EMPTY", TStatementKind::skEmptyTable},
    {"OPTIMIZE", TStatementKind::skOptimizeTable}, {"EXPORT", TStatementKind::skExportTable},
    {"IMPORT", TStatementKind::skImportTable},     {"VERIFY", TStatementKind::skVerifyTable},
    {"REPAIR", TStatementKind::skRepairTable},     {"UPGRADE", TStatementKind::skUpgradeTable},
    {"RENAME", TStatementKind::skRenameTable},
};

// This text is named in the error when the first word matches nothing. It also lists CREATE, DROP
// and START, which have their own branches below rather than table entries.
constexpr std::string_view kStatementWords =
    "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, "
    "IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT";

}  // namespace

// Once parsed, the call returns at once, so a second call keeps the first parse and parent. The
// statement start is marked before any '(' so the kept text includes it.
void TDataQuery::ParseStatement(TDataQuery* parent) {
  if (parsed_) return;
  parent_ = parent;
  TExpressionParser& parser = Parser();
  // The text of a parenthesized SELECT keeps its '(' with the ')' the grammar reads.
  parser.MarkStatementStart();
  // A '(' is accepted only in front of SELECT; any other word after it raises "SELECT expected".
  if (parser.SkipIf('(')) {
    if (!parser.TokenIsWord("SELECT")) parser.ErrorExpected("SELECT");
    Parenthesized = true;
  }
  parser.MarkKeywordStart();
  kind_ = RecognizeKind();
  // RecognizeKind leaves the parser on the kind's last word (for example TABLE, INDEX, UNIQUE,
  // NOCASE or TRANSACTION); this moves to the first token the kind's grammar reads.
  parser.NextToken();
  // The uppercased keyword text plus " SQL statement" becomes the context of both parser and
  // verifier, so errors from either name the statement.
  const std::string context = platform::AsciiUpperCase(parser.KeywordText()) + " SQL statement";
  parser.SetContextText(context);
  Verifier().SetContextText(context);
  ParseKind();
  // The statement text loses its trailing ';' and surrounding white space.
  StatementText = TrimStatementEnd(parser.StatementText());
  parsed_ = true;
}

TStatementKind TDataQuery::RecognizeKind() {
  TExpressionParser& parser = Parser();
  for (const TLeadingWord& entry : kOneWordKinds) {
    if (parser.TokenIsWord(entry.word)) return entry.kind;
  }
  // ExpectWord checks TABLE without moving past it; the caller's NextToken does that.
  for (const TLeadingWord& entry : kTableKinds) {
    if (!parser.TokenIsWord(entry.word)) continue;
    parser.NextToken();
    parser.ExpectWord("TABLE");
    return entry.kind;
  }
  if (parser.TokenIsWord("CREATE")) {
    parser.NextToken();
    if (parser.TokenIsWord("TABLE")) return TStatementKind::skCreateTable;
    // UNIQUE and NOCASE are tested on the same token, so at most one of them is set here. For
    // example, "CREATE NOCASE INDEX" sets NoCaseIndex and yields skCreateIndex with the parser on
    // NOCASE.
    UniqueIndex = parser.TokenIsWord("UNIQUE");
    NoCaseIndex = parser.TokenIsWord("NOCASE");
    if (!UniqueIndex && !NoCaseIndex && !parser.TokenIsWord("INDEX")) {
      parser.ErrorExpected("TABLE, INDEX, UNIQUE, or NOCASE");
    }
    return TStatementKind::skCreateIndex;
  }
  if (parser.TokenIsWord("DROP")) {
    parser.NextToken();
    if (parser.TokenIsWord("TABLE")) return TStatementKind::skDropTable;
    if (parser.TokenIsWord("INDEX")) return TStatementKind::skDropIndex;
    parser.ErrorExpected("TABLE or INDEX");
  }
  if (parser.TokenIsWord("START")) {
    parser.NextToken();
    parser.ExpectWord("TRANSACTION");
    return TStatementKind::skStartTransaction;
  }
  parser.ErrorExpected(kStatementWords);
}

// Every kind that is not a data or transaction statement goes to the DDL grammar: the TABLE kinds,
// CREATE and DROP TABLE, and CREATE and DROP INDEX.
void TDataQuery::ParseKind() {
  switch (kind_) {
    case TStatementKind::skSelect:
      ParseSelect(*this);
      return;
    case TStatementKind::skInsert:
      ParseInsert(*this);
      return;
    case TStatementKind::skUpdate:
      ParseUpdate(*this);
      return;
    case TStatementKind::skDelete:
      ParseDelete(*this);
      return;
    case TStatementKind::skStartTransaction:
    case TStatementKind::skRollback:
    case TStatementKind::skCommit:
      ParseTransaction();
      return;
    default:
      ParseDdl(*this);
      return;
  }
}

}  // namespace veltra
