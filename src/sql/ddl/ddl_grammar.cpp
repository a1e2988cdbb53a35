/*
 * Parses the DDL and maintenance statements into the query's Ddl parts and TableName. ParseDdl
 * picks one Parse method by the query's statement kind. Each method reads from the token after the
 * statement's leading keywords, fills ddl_ (the query's Ddl) and finishes with
 * ExpectEndOfStatement. The helpers read names, literals and unsigned integers, and evaluate
 * constant strings. Columns, keys, table options and transfer options come from ParseColumn,
 * ParsePrimaryKey, ParseTableOptions and ParseTransferOptions.
 */
#include "sql/ddl/ddl_grammar.h"

#include <charconv>
#include <string>

#include "expressions/evaluator.h"
#include "expressions/type_verification.h"
#include "platform/ascii_text.h"
#include "sql/ddl/ddl_grammar_parts.h"
#include "sql/statements/data_query.h"

namespace veltra {

namespace {

// The words that end CREATE TABLE's column list after a ','.
constexpr std::string_view kColumnListStops[] = {
    "CONSTRAINT",  "PRIMARY", "UNIQUE", "NOCASE",    "TEXT",
    "DESCRIPTION", "BLOB",    "LOCALE", "ENCRYPTED", "USER",
};

// True at ')' or at one of the stop words. This lets CREATE TABLE take a trailing ',' before the
// primary key or the table options, as in "(a INTEGER, PRIMARY KEY (a))".
bool AtColumnListStop(const TExpressionParser& parser) {
  if (parser.TokenIs(')')) return true;
  for (const std::string_view word : kColumnListStops) {
    if (parser.TokenIsWord(word)) return true;
  }
  return false;
}

}  // namespace

TDdlGrammar::TDdlGrammar(TDataQuery& query)
    : query_(query), parser_(query.Parser()), ddl_(query.Ddl) {}

void TDdlGrammar::ParseCreateTable() {
  // The true argument reads the IF NOT EXISTS form.
  ddl_.IfExists = query_.ParseIfExists(true);
  ParseTargetTable();
  parser_.ExpectAndSkip('(');
  do {
    ParseColumn(TDdlChange::dcAdd, false);
  } while (parser_.SkipIf(',') && !AtColumnListStop(parser_));
  // A table-level primary key is accepted only after the columns.
  if (AtPrimaryKey()) ParsePrimaryKey(TDdlChange::dcAdd);
  ParseTableOptions();
  parser_.ExpectAndSkip(')');
  query_.ExpectEndOfStatement();
}

void TDdlGrammar::ParseAlterTable() {
  ddl_.IfExists = query_.ParseIfExists(false);
  ParseTargetTable();
  // A `continue` in this do-while jumps to the ',' test, so primary key changes are separated from
  // other changes like any change.
  do {
    if (SkipWord("ADD")) {
      const bool column = SkipWord("COLUMN");
      // Only without COLUMN can CONSTRAINT, UNIQUE, NOCASE or PRIMARY start a primary key change.
      // "ADD COLUMN" always reads a column.
      if (!column && AtPrimaryKey()) {
        ParsePrimaryKey(TDdlChange::dcAdd);
        continue;
      }
      const bool if_not_exists = query_.ParseIfExists(true);
      TCreateField& field = ParseColumn(TDdlChange::dcAdd, if_not_exists);
      ParseColumnPosition(field);
    } else if (SkipWord("REDEFINE")) {
      const bool column = SkipWord("COLUMN");
      if (!column && AtPrimaryKey()) {
        ParsePrimaryKey(TDdlChange::dcRedefine);
        continue;
      }
      ParseRedefineColumn(query_.ParseIfExists(false));
    } else if (SkipWord("DROP")) {
      const bool column = SkipWord("COLUMN");
      // For DROP, only CONSTRAINT or PRIMARY starts a primary key drop, not UNIQUE or NOCASE.
      if (!column && (parser_.TokenIsWord("CONSTRAINT") || parser_.TokenIsWord("PRIMARY"))) {
        ParsePrimaryKey(TDdlChange::dcDrop);
        continue;
      }
      // A dropped column holds only its change, IF EXISTS flag and name node: no type or options.
      TCreateField& field = ddl_.Fields.emplace_back();
      field.Change = TDdlChange::dcDrop;
      field.IfExists = query_.ParseIfExists(false);
      field.Name = ParseNameNode("column name");
    } else {
      parser_.ErrorExpected("ADD, DROP, or REDEFINE");
    }
  } while (parser_.SkipIf(','));
  // Table options and NOBACKUP come once, after the last change.
  ParseTableOptions();
  ddl_.NoBackup = SkipWord("NOBACKUP");
  query_.ExpectEndOfStatement();
}

// The recognition read CREATE and UNIQUE, NOCASE or INDEX; the parser stands after that word.
void TDdlGrammar::ParseCreateIndex() {
  // These reference the query's flags, so the recognition's word is already counted. Example: for
  // "CREATE UNIQUE NOCASE INDEX", unique starts true, the loop reads NOCASE, then breaks, and
  // INDEX is expected. When recognition read INDEX itself, both flags are false and the block is
  // skipped.
  bool& unique = query_.UniqueIndex;
  bool& no_case = query_.NoCaseIndex;
  if (unique || no_case) {
    for (;;) {
      if (!unique && SkipWord("UNIQUE")) {
        unique = true;
      } else if (!no_case && SkipWord("NOCASE")) {
        no_case = true;
      } else {
        break;
      }
    }
    parser_.ExpectWord("INDEX");
    parser_.NextToken();
  }
  ddl_.IfExists = query_.ParseIfExists(true);
  TCreateIndex& index = ddl_.Indexes.emplace_back();
  // The position is taken before the name is read, so it points at the index name.
  index.Position = parser_.TokenPosition();
  index.Unique = unique;
  index.NoCase = no_case;
  index.Name = ParseName("index name");
  // The name is also copied to IndexName, the field DROP INDEX and OPTIMIZE use too.
  ddl_.IndexName = index.Name;
  parser_.ExpectWord("ON");
  parser_.NextToken();
  ParseTargetTable();
  ParseIndexColumns(index.Fields, false);
  index.Compression = ParseCompress();
  query_.ExpectEndOfStatement();
}

void TDdlGrammar::ParseDropIndex() {
  ddl_.IfExists = query_.ParseIfExists(false);
  ParseTargetTable();
  // Without ".index", IndexName stays as it was (empty by default).
  if (parser_.SkipIf('.')) ddl_.IndexName = ParseName("index name");
  query_.ExpectEndOfStatement();
}

void TDdlGrammar::ParseTableStatement() {
  ddl_.IfExists = query_.ParseIfExists(false);
  ParseTargetTable();
  // Only REPAIR, OPTIMIZE and RENAME have words after the table name. The other kinds go straight
  // to the end test.
  switch (query_.Kind()) {
    case TStatementKind::skRepairTable:
      ddl_.ForceIndexRebuild = SkipWord("FORCEINDEXREBUILD");
      break;
    case TStatementKind::skOptimizeTable:
      if (SkipWord("ON")) ddl_.IndexName = ParseName("index name");
      ddl_.NoBackup = SkipWord("NOBACKUP");
      break;
    case TStatementKind::skRenameTable: {
      parser_.ExpectWord("TO");
      parser_.NextToken();
      const std::string written = query_.ParseTableName();
      const size_t separator = written.rfind('\\');
      ddl_.NewTableName = parser_.NormalizeTableName(
          separator == std::string::npos ? written : written.substr(separator + 1));
      break;
    }
    default:
      break;
  }
  query_.ExpectEndOfStatement();
}

void TDdlGrammar::ParseTransfer() {
  // EXPORT writes TO before the file, IMPORT writes FROM. EXCLUSIVE must come before that word.
  const bool export_table = query_.Kind() == TStatementKind::skExportTable;
  ddl_.IfExists = query_.ParseIfExists(false);
  ParseTargetTable();
  ddl_.Exclusive = SkipWord("EXCLUSIVE");
  parser_.ExpectWord(export_table ? "TO" : "FROM");
  parser_.NextToken();
  ddl_.Transfer.file_name = ParseName("file name");
  ParseTransferOptions();
  query_.ExpectEndOfStatement();
}

void TDdlGrammar::ParseTargetTable() {
  const std::string written = query_.ParseTableName();
  // The split is at the last '\'. "a\b\t" gives DatabaseName "a\b" and TableName from "t". Without
  // a '\', DatabaseName is not touched.
  const size_t separator = written.rfind('\\');
  if (separator != std::string::npos) ddl_.DatabaseName = written.substr(0, separator);
  query_.TableName = parser_.NormalizeTableName(
      separator == std::string::npos ? written : written.substr(separator + 1));
}

std::unique_ptr<TExpToken> TDdlGrammar::ParseNameNode(std::string_view what) {
  if (!parser_.IsNameToken()) parser_.ErrorExpected(what);
  // The name is kept as an expression node rather than text.
  return parser_.ParsePrimary(0);
}

std::string TDdlGrammar::ParseName(std::string_view what) {
  if (!parser_.IsNameToken()) parser_.ErrorExpected(what);
  std::string name = parser_.TokenText();
  parser_.NextToken();
  return name;
}

std::string TDdlGrammar::ParseStringLiteral(std::string_view what) {
  // Only a string token is accepted, not an expression.
  if (parser_.TokenType() != TTokenType::ttString) parser_.ErrorExpected(what);
  std::string text = parser_.TokenText();
  parser_.NextToken();
  return text;
}

uint32_t TDdlGrammar::ParseUnsigned() {
  uint32_t value = 0;
  const std::string text = parser_.TokenText();
  // from_chars runs before the checks. The token is refused when it is not an integer token, is
  // out of uint32 range (4294967296 fails), or has characters left over.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (parser_.TokenType() != TTokenType::ttInteger || error != std::errc() ||
      end != text.data() + text.size()) {
    parser_.ErrorExpected("Integer");
  }
  parser_.NextToken();
  return value;
}

// The expression is typed by the statement's verifier, which refuses columns (no resolver is
// set), and computed at once: its value is a constant of the statement.
std::string TDdlGrammar::EvaluateString(std::unique_ptr<TExpToken>& node) {
  TExpressionVerifier& verifier = query_.Verifier();
  // The expression is typed here, and any type other than String raises the expected-text error.
  verifier.Verify(node, false, false);
  if (node->DataType != TDataType::dtString) verifier.RaiseExpected(*node, "String");
  TEvaluationContext context;
  Evaluate(*node, context);
  // The text stops at the first NUL or at DataSize, whichever comes first.
  const char* chars = reinterpret_cast<const char*>(node->Data());
  return std::string(chars, strnlen(chars, node->DataSize()));
}

bool TDdlGrammar::TokenIsOneOf(std::initializer_list<std::string_view> words) const {
  for (const std::string_view word : words) {
    if (parser_.TokenIsWord(word)) return true;
  }
  return false;
}

bool TDdlGrammar::SkipWord(std::string_view word) {
  if (!parser_.TokenIsWord(word)) return false;
  parser_.NextToken();
  return true;
}

void ParseDdl(TDataQuery& query) {
  TDdlGrammar grammar(query);
  // Every kind not listed (DROP, EMPTY, VERIFY, UPGRADE, REPAIR, OPTIMIZE, RENAME TABLE) goes to
  // ParseTableStatement.
  switch (query.Kind()) {
    case TStatementKind::skCreateTable:
      grammar.ParseCreateTable();
      return;
    case TStatementKind::skAlterTable:
      grammar.ParseAlterTable();
      return;
    case TStatementKind::skCreateIndex:
      grammar.ParseCreateIndex();
      return;
    case TStatementKind::skDropIndex:
      grammar.ParseDropIndex();
      return;
    case TStatementKind::skExportTable:
    case TStatementKind::skImportTable:
      grammar.ParseTransfer();
      return;
    default:
      grammar.ParseTableStatement();
      return;
  }
}

}  // namespace veltra
