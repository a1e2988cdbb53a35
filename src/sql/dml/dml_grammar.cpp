/*
 * Parses INSERT, UPDATE and DELETE by recursive descent. Each entry function builds a one-shot
 * TDmlGrammar over the query. Its methods read tokens from the query's expression parser: target
 * columns and values go into the Dml parts, and the target and other tables go into the Select
 * parts. Each column and value keeps its written text without line breaks. INSERT's SELECT becomes
 * a sub-query, UPDATE's FROM list must repeat the UPDATE table first, and every statement ends
 * with an optional commit clause and the end-of-statement check.
 */
#include "sql/dml/dml_grammar.h"

#include <array>
#include <string>
#include <string_view>

#include "expressions/expression_parser.h"
#include "expressions/type_verification.h"
#include "platform/ascii_text.h"
#include "sql/select/select_grammar.h"
#include "sql/statements/data_query.h"

namespace veltra {

namespace {

// The words after the target table that are not its bare alias.
constexpr std::array<std::string_view, 3> kInsertAliasStops = {"EXCLUSIVE", "VALUES", "SELECT"};
constexpr std::array<std::string_view, 2> kUpdateAliasStops = {"EXCLUSIVE", "SET"};

// UPDATE's SET values: parameters and qualified names.
constexpr TPermissions kSetValuePermissions = pfParameters | pfQualified;
// A SET target: a column, qualified or not; '*' reads as a column that binding refuses.
constexpr TPermissions kSetTargetPermissions = pfQualified | pfStar;

// The text of a construct from `start` up to the current token, without CR and LF.
std::string WrittenText(const TDataQuery& query, const TTextPosition& start) {
  // The raw text still holds any line breaks typed inside the construct.
  std::string text = query.TextBeforeToken(start);
  // Only CR and LF go; other spacing stays, so "a +\r\n b" becomes "a + b".
  std::erase_if(text, [](char ch) { return ch == '\r' || ch == '\n'; });
  return text;
}

class TDmlGrammar {
 public:
  explicit TDmlGrammar(TDataQuery& query)
      : query_(query), parser_(query.Parser()), dml_(query.Dml) {}

  void ParseInsert() {
    parser_.ExpectWord("INTO");
    parser_.NextToken();
    ParseSourceTable(query_, kInsertAliasStops);
    bool parenthesized_source = false;
    // Two shapes start with '(': in "INSERT INTO t (SELECT ...)" the '(' belongs to the source,
    // while in "INSERT INTO t (a, b) ..." it opens the column list, whose parser reads the ')'.
    if (parser_.SkipIf('(')) {
      // "(SELECT" is a parenthesized source, any other '(' opens the column list.
      parenthesized_source = parser_.TokenIsWord("SELECT");
      if (!parenthesized_source) ParseColumnList();
    }
    // After a column list a source may still follow in its own parentheses, e.g. "(a) (SELECT
    // ...)"; ParseInsertSource skips that '(' itself.
    if (parenthesized_source || parser_.TokenIsWord("SELECT") ||
        (parser_.TokenIs('(') && !parenthesized_source)) {
      ParseInsertSource(parenthesized_source);
    } else if (parser_.TokenIsWord("VALUES")) {
      parser_.NextToken();
      ParseValues();
    } else {
      parser_.ErrorExpected("VALUES or SELECT");
    }
    ParseCommitClause();
    query_.ExpectEndOfStatement();
  }

  void ParseUpdate() {
    TSourceTable& target = ParseSourceTable(query_, kUpdateAliasStops);
    parser_.ExpectWord("SET");
    // The NextToken at the top of each pass skips SET on the first pass and the ',' on later ones.
    do {
      parser_.NextToken();
      TUpdateField& field = dml_.Fields.emplace_back();
      const TTextPosition start = parser_.TokenPosition();
      field.Column = parser_.ParsePrimary(kSetTargetPermissions);
      field.SourceText = WrittenText(query_, start);
      // The star permission lets '*' parse here; binding refuses it later with the target-columns
      // error.
      query_.Verifier().RequireColumn(*field.Column);
      parser_.ExpectAndSkip('=');
      ParseValue(kSetValuePermissions);
    } while (parser_.TokenIs(','));
    if (parser_.TokenIsWord("FROM")) {
      parser_.NextToken();
      // The callback reads the first entry of the FROM list, which must be the UPDATE table again.
      ParseSourceList(query_, [&] { ReadUpdateTableAgain(target); });
    }
    ParseWhereAndEnd();
  }

  void ParseDelete() {
    parser_.ExpectWord("FROM");
    parser_.NextToken();
    // DELETE's target is the first table of this list.
    ParseSourceList(query_);
    ParseWhereAndEnd();
  }

 private:
  void ParseColumnList() {
    do {
      TUpdateField& field = dml_.Fields.emplace_back();
      const TTextPosition start = parser_.TokenPosition();
      field.Column = parser_.ParsePrimary(kColumnNamePermissions);
      field.SourceText = WrittenText(query_, start);
      query_.Verifier().RequireColumn(*field.Column);
    } while (parser_.SkipIf(','));
    parser_.ExpectAndSkip(')');
  }

  void ParseValues() {
    parser_.ExpectAndSkip('(');
    do {
      ParseValue(pfParameters);
    } while (parser_.SkipIf(','));
    parser_.ExpectAndSkip(')');
  }

  void ParseValue(TPermissions permissions) {
    TUpdateValue& value = dml_.Values.emplace_back();
    const TTextPosition start = parser_.TokenPosition();
    value.Expression = parser_.ParseExpression(permissions);
    value.SourceText = WrittenText(query_, start);
  }

  // SELECT ... as the INSERT source; `parenthesized`: its '(' is read already and its grammar
  // reads the ')'.
  void ParseInsertSource(bool parenthesized) {
    const TTextPosition start = parser_.TokenPosition();
    TDataQuery& source = query_.AddSubQuery(TSubQueryRole::srInsertSource);
    TOwnerQueryUse owner(parser_, source);
    // True also when the '(' follows a column list and is skipped here.
    source.Parenthesized = parenthesized || parser_.SkipIf('(');
    parser_.ExpectWord("SELECT");
    parser_.NextToken();
    ParseSelect(source);
    source.StatementText = source.TextBeforeToken(start);
    // In the parenthesized case the '(' was consumed before start, so it is restored to keep the
    // text balanced with the ')' the SELECT grammar reads.
    if (parenthesized) source.StatementText.insert(0, "(");
    dml_.SourceQuery = &source;
  }

  // The first table of UPDATE's FROM: the UPDATE table again, under its correlation name when an
  // alias is written.
  void ReadUpdateTableAgain(const TSourceTable& target) {
    if (!parser_.IsNameToken()) parser_.ErrorExpected("table name");
    // With a database-qualified target the FROM entry must repeat both parts, e.g. "db\t" for
    // "UPDATE db\t".
    const bool in_database = !target.DatabaseName.empty();
    if (!SameName(in_database ? target.DatabaseName : target.TableName, in_database)) {
      parser_.ErrorExpected("UPDATE table name");
    }
    parser_.NextToken();
    if (in_database) {
      parser_.ExpectAndSkip('\\');
      if (!parser_.IsNameToken() || !SameName(target.TableName, false)) {
        parser_.ErrorExpected("UPDATE table name");
      }
      parser_.NextToken();
    }
    const bool as = parser_.TokenIsWord("AS");
    if (as) parser_.NextToken();
    // An alias is present after AS, or as a bare name that is not a stop word; either way it must
    // equal the target's correlation name, ignoring ASCII case.
    if (as || (parser_.IsNameToken() && !IsTableAliasStop(query_))) {
      if (!parser_.IsNameToken() ||
          !platform::EqualsIgnoringAsciiCase(parser_.TokenText(), target.CorrelationName)) {
        parser_.ErrorExpected("UPDATE table correlation name");
      }
      parser_.NextToken();
    }
    if (!as && parser_.TokenIsWord("EXCLUSIVE")) parser_.NextToken();
  }

  bool SameName(const std::string& name, bool database) const {
    // A database name is compared as written, while a table name is compared after the parser's
    // normalization.
    const std::string written =
        database ? parser_.TokenText() : parser_.NormalizeTableName(parser_.TokenText());
    return platform::EqualsIgnoringAsciiCase(written, name);
  }

  void ParseWhereAndEnd() {
    if (parser_.TokenIsWord("WHERE")) {
      parser_.NextToken();
      query_.Select.Where = parser_.ParseExpression(kSubQueryConditionPermissions);
    }
    ParseCommitClause();
    ParseJoinOptimizeClauses(query_);
    query_.ExpectEndOfStatement();
  }

  void ParseCommitClause() {
    // Accepted forms are "COMMIT INTERVAL n", "COMMIT INTERVAL n FLUSH" and "COMMIT FLUSH"; COMMIT
    // followed by any other word is an error.
    if (!parser_.TokenIsWord("COMMIT")) return;
    parser_.NextToken();
    if (parser_.TokenIsWord("INTERVAL")) {
      parser_.NextToken();
      dml_.CommitInterval = ReadIntegerToken(parser_, "Integer");
      dml_.CommitIntervalGiven = true;
    } else if (!parser_.TokenIsWord("FLUSH")) {
      parser_.ErrorExpected("INTERVAL and/or FLUSH");
    }
    if (parser_.TokenIsWord("FLUSH")) {
      dml_.CommitFlush = true;
      parser_.NextToken();
    }
  }

  TDataQuery& query_;
  TExpressionParser& parser_;
  TDmlParts& dml_;
};

}  // namespace

void ParseInsert(TDataQuery& query) { TDmlGrammar(query).ParseInsert(); }
void ParseUpdate(TDataQuery& query) { TDmlGrammar(query).ParseUpdate(); }
void ParseDelete(TDataQuery& query) { TDmlGrammar(query).ParseDelete(); }

}  // namespace veltra
