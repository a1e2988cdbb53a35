/*
 * A recursive-descent parser for SELECT that works token by token over the query's expression
 * parser and fills the query's TSelectParts. Parse reads one query, then, at the top level, its
 * chain of UNION, INTERSECT and EXCEPT. Each merged query is parsed into its own TDataQuery while
 * TOwnerQueryUse points newly parsed nodes at it. The source-list, join, locale and integer pieces
 * are also exported as free functions. Each of them builds a short-lived TSelectGrammar that holds
 * only references to the query and its parser, so all state lives in the query. Syntax errors are
 * raised through the parser's error calls.
 */
#include "sql/select/select_grammar.h"

#include <array>
#include <charconv>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/data_engine.h"
#include "core/data_types.h"
#include "core/locale_list.h"
#include "expressions/expression_parser.h"
#include "expressions/type_verification.h"
#include "sql/statements/data_query.h"
#include "tables/sessions/data_directory.h"

namespace veltra {

namespace {

// The words a bare table alias cannot be: they go on with the statement. ON, FULL and
// JOINOPTIMIZECOSTS are among them so that `JOIN t ON ...`, `t FULL JOIN ...` and a trailing
// JOINOPTIMIZECOSTS read as written.
constexpr std::array<std::string_view, 20> kTableAliasStops = {
    "EXCLUSIVE", "LEFT",      "RIGHT",  "INNER",          "JOIN",
    "WHERE",     "ORDER",     "GROUP",  "HAVING",         "TOP",
    "RANGE",     "ENCRYPTED", "LOCALE", "NOJOINOPTIMIZE", "UNION",
    "INTERSECT", "EXCEPT",    "ON",     "FULL",           "JOINOPTIMIZECOSTS"};
// The same for the source list of UPDATE and DELETE, which the commit clause may follow.
constexpr std::array<std::string_view, 11> kChangeAliasStops = {"EXCLUSIVE",
                                                                "LEFT",
                                                                "RIGHT",
                                                                "INNER",
                                                                "JOIN",
                                                                "WHERE",
                                                                "COMMIT",
                                                                "ON",
                                                                "NOJOINOPTIMIZE",
                                                                "FULL",
                                                                "JOINOPTIMIZECOSTS"};

// The text of a construct from `start` up to the current token, without CR and LF.
std::string WrittenText(const TDataQuery& query, const TTextPosition& start) {
  // The text runs from `start` up to, but not including, the current token; with the line breaks
  // removed, the source text of a column or item stays on one line.
  std::string text = query.TextBeforeToken(start);
  std::erase_if(text, [](char ch) { return ch == '\r' || ch == '\n'; });
  return text;
}

class TSelectGrammar {
 public:
  // The free IsTableAliasStop calls the private member of the same name.
  friend bool veltra::IsTableAliasStop(TDataQuery& query);

  explicit TSelectGrammar(TDataQuery& query) : query_(query), parser_(query.Parser()) {}

  void ParseSourceList(TDataQuery& query, const std::function<void()>& first) {
    // Counts the '(' written before sources. ParseJoins closes them after each join, and one still
    // open after the last source is an error. In "(a JOIN b ON c), d" the ')' after c brings the
    // count back to zero.
    int open_parentheses = 0;
    bool first_source = true;
    do {
      while (parser_.SkipIf('(')) ++open_parentheses;
      // `first` replaces only the first source; every source after a comma goes through
      // ParseSourceTable with the stop words of the statement's kind.
      if (first_source && first) {
        first();
      } else {
        ParseSourceTable(query, {});
      }
      first_source = false;
      ParseJoins(query, open_parentheses);
    } while (parser_.SkipIf(','));
    if (open_parentheses > 0) parser_.ErrorExpected(")");
    // Joined counts every table in the list, including those that ParseJoins appended after a
    // JOIN.
    query.Select.Joined = query.Select.SourceTables.size() > 1;
  }

  TSourceTable& ParseSourceTable(TDataQuery& query, std::span<const std::string_view> stops) {
    TSelectParts& select = query.Select;
    auto table = std::make_unique<TSourceTable>();
    table->Line = parser_.TokenLine();
    table->Column = parser_.TokenColumn();
    const std::string written = query.ParseTableName();
    // The last backslash splits off an optional database prefix: for a written name db\t,
    // DatabaseName is db and the table name is normalized from t.
    const size_t separator = written.rfind('\\');
    if (separator != std::string::npos) table->DatabaseName = written.substr(0, separator);
    table->TableName = parser_.NormalizeTableName(
        separator == std::string::npos ? written : written.substr(separator + 1));
    // Without an alias, the table is referred to by its own (normalized) name.
    table->CorrelationName = table->TableName;
    const bool as = parser_.TokenIsWord("AS");
    if (as) {
      parser_.NextToken();
      // After AS an identifier is required, and it is taken as the alias even when it is a stop
      // word.
      if (!parser_.IsNameToken()) parser_.ErrorExpected("identifier");
    }
    // Explicit stop words replace the default list for the statement's kind.
    const bool stop = stops.empty() ? IsTableAliasStop(query) : IsOneOf(stops);
    if (as || (parser_.IsNameToken() && !stop)) {
      table->CorrelationName = parser_.TokenText();
      parser_.NextToken();
    }
    if (!as && parser_.TokenIsWord("EXCLUSIVE")) {
      table->Exclusive = true;
      parser_.NextToken();
    }
    // OrderNumber is the 1-based position in the source list: the third table appended gets 3.
    table->OrderNumber = static_cast<uint16_t>(select.SourceTables.size() + 1);
    select.SourceTables.push_back(std::move(table));
    // The reference points at an object owned through a unique_ptr, so it stays valid when
    // SourceTables grows later.
    return *select.SourceTables.back();
  }

  void ParseJoins(TDataQuery& query, int& open_parentheses) {
    while (true) {
      // FULL is an alias stop so that "t FULL JOIN" arrives here instead of making FULL the alias,
      // and is then refused as an invalid expression.
      if (parser_.TokenIsWord("FULL")) parser_.ErrorInvalidExpression();
      TJoinType type = TJoinType::jtInner;
      if (parser_.TokenIsWord("LEFT") || parser_.TokenIsWord("RIGHT")) {
        // LEFT or RIGHT, an optional OUTER, then JOIN is required. ExpectWord checks the token
        // without moving past it, which is why the NextToken calls follow it.
        type = parser_.TokenIsWord("LEFT") ? TJoinType::jtLeftOuter : TJoinType::jtRightOuter;
        parser_.NextToken();
        if (parser_.TokenIsWord("OUTER")) parser_.NextToken();
        parser_.ExpectWord("JOIN");
      } else if (parser_.TokenIsWord("INNER")) {
        parser_.NextToken();
        parser_.ExpectWord("JOIN");
      } else if (!parser_.TokenIsWord("JOIN")) {
        return;
      }
      parser_.NextToken();
      TJoinExpression join;
      join.Type = type;
      // The joined table uses the default stop words, so an ON right after its name is not taken
      // as an alias.
      join.Joined = &ParseSourceTable(query, {});
      parser_.ExpectWord("ON");
      parser_.NextToken();
      join.Condition = parser_.ParseExpression(kConditionPermissions);
      query.Select.Joins.push_back(std::move(join));
      while (open_parentheses > 0 && parser_.SkipIf(')')) --open_parentheses;
    }
  }

  void ParseJoinOptimizeClauses(TSelectParts& select) {
    // The two words are optional and, when both are present, only accepted in this order.
    if (parser_.TokenIsWord("NOJOINOPTIMIZE")) {
      select.NoJoinOptimize = true;
      parser_.NextToken();
    }
    if (parser_.TokenIsWord("JOINOPTIMIZECOSTS")) {
      select.JoinOptimizeCosts = true;
      parser_.NextToken();
    }
  }

  void Parse() {
    // "SELECT @" can only begin @@IDENTITY.
    if (parser_.TokenIs('@')) {
      ParseIdentity();
    } else {
      ParseQuery(query_);
      // Only a query without a parent reads set operations and checks the end of the statement; a
      // sub-query stops where its own clauses end.
      if (query_.Parent() == nullptr) ParseSetOperations();
      // An IN sub-query written without ORDER BY gets ORDER BY 1.
      if (query_.SubQueryRole == TSubQueryRole::srInList && query_.Select.OrderBy.empty()) {
        AddImplicitOrder();
      }
    }
    if (query_.Parent() == nullptr) query_.ExpectEndOfStatement();
  }

 private:
  // SELECT @@IDENTITY: nothing else may follow.
  void ParseIdentity() {
    parser_.NextToken();
    parser_.ExpectAndSkip('@');
    parser_.ExpectWord("IDENTITY");
    parser_.NextToken();
    if (query_.Parenthesized) parser_.ExpectAndSkip(')');
    query_.Select.SelectIdentity = true;
  }

  // One SELECT from its select list to its trailing clauses and closing parenthesis.
  void ParseQuery(TDataQuery& query) {
    TSelectParts& select = query.Select;
    ParseSelectList(select);
    if (parser_.TokenIsWord("INTO")) {
      // INTO is refused inside a query that has a parent.
      if (query.Parent() != nullptr) parser_.ErrorInvalidExpression();
      parser_.NextToken();
      select.IntoTable = query.ParseTableName();
    }
    ParseFrom(query);
    if (parser_.TokenIsWord("WHERE")) {
      parser_.NextToken();
      select.Where = parser_.ParseExpression(kSubQueryConditionPermissions);
    }
    if (parser_.TokenIsWord("GROUP")) {
      parser_.NextToken();
      ParseItems(select.GroupBy);
    }
    if (parser_.TokenIsWord("HAVING")) {
      parser_.NextToken();
      select.Having = parser_.ParseExpression(kHavingPermissions);
    }
    // A merged query reads no ORDER BY of its own; the ORDER BY after the last merged query is
    // read by ParseSetOperations for the whole result.
    if (query.MergeKind == TMergeKind::mkNone) ParseOrderBy(select);
    ParseTrailingClauses(select);
    // The closing parenthesis comes after the trailing clauses, so TOP and the others belong
    // inside it.
    if (query.Parenthesized) parser_.ExpectAndSkip(')');
  }

  void ParseSelectList(TSelectParts& select) {
    // ALL is accepted and has no effect.
    if (parser_.TokenIsWord("ALL")) parser_.NextToken();
    if (parser_.TokenIsWord("DISTINCT")) {
      select.Distinct = true;
      parser_.NextToken();
    }
    do {
      auto column = std::make_unique<TResultField>();
      const TTextPosition start = parser_.TokenPosition();
      column->Expression = parser_.ParseExpression(kSelectColumnPermissions);
      // The written text of the expression is kept for error messages and for the hidden columns
      // made from it.
      column->SourceText = WrittenText(query_, start);
      if (column->Expression->Kind == TNodeKind::nkColumn) {
        column->TableName = column->Expression->TableName;
        column->ColumnName = column->Expression->ColumnName;
      }
      const bool as = parser_.TokenIsWord("AS");
      if (as) parser_.NextToken();
      // A bare name after the expression is an alias unless it is INTO or FROM: "SELECT a b FROM
      // t" names column a as b.
      if (as ||
          (parser_.IsNameToken() && !parser_.TokenIsWord("INTO") && !parser_.TokenIsWord("FROM"))) {
        column->Alias = parser_.ParsePrimary(kColumnNamePermissions);
        query_.Verifier().RequireColumn(*column->Alias);
      }
      select.Columns.push_back(std::move(column));
    } while (parser_.SkipIf(','));
    // The do-while guarantees at least one column, so front() is always valid here.
    const TExpToken& first = *select.Columns.front()->Expression;
    // Only a single unqualified "*" sets SelectAll; "t.*" or "*, a" leaves it false.
    select.SelectAll = select.Columns.size() == 1 && first.Kind == TNodeKind::nkColumn &&
                       first.ColumnName == "*" && first.TableName.empty();
  }

  void ParseFrom(TDataQuery& query) {
    parser_.ExpectWord("FROM");
    parser_.NextToken();
    ParseSourceList(query, {});
  }

  bool IsOneOf(std::span<const std::string_view> words) const {
    for (std::string_view word : words) {
      if (parser_.TokenIsWord(word)) return true;
    }
    return false;
  }

  bool IsTableAliasStop(const TDataQuery& query) const {
    // UPDATE and DELETE use their own list, which lacks ORDER, GROUP, UNION and the like, so those
    // words can be aliases there.
    if (query.Kind() == TStatementKind::skUpdate || query.Kind() == TStatementKind::skDelete) {
      return IsOneOf(kChangeAliasStops);
    }
    if (IsOneOf(kTableAliasStops)) return true;
    // In the source query of an INSERT, COMMIT also ends a table name instead of becoming its
    // alias.
    return query.SubQueryRole == TSubQueryRole::srInsertSource && parser_.TokenIsWord("COMMIT");
  }

  // BY and the items of GROUP BY or ORDER BY: column names or numbers, ORDER BY's with their
  // directions.
  template <class Item>
  void ParseItems(std::vector<Item>& items) {
    parser_.ExpectWord("BY");
    parser_.NextToken();
    do {
      Item item;
      const TTextPosition start = parser_.TokenPosition();
      item.Item = parser_.ParsePrimary(kColumnNamePermissions);
      item.SourceText = WrittenText(query_, start);
      // Items are limited to a column or a constant, as in GROUP BY t.a or ORDER BY 2.
      query_.Verifier().RequireColumnOrConstant(*item.Item);
      item.TableName = item.Item->TableName;
      item.ColumnName = item.Item->ColumnName;
      // Only ORDER BY items read a direction; apart from that, GROUP BY items follow the same
      // path.
      if constexpr (std::is_same_v<Item, TOrderByField>) ParseDirection(item);
      items.push_back(std::move(item));
    } while (parser_.SkipIf(','));
  }

  void ParseDirection(TOrderByField& item) {
    // ASC is read and leaves the item's default direction unchanged.
    if (parser_.TokenIsWord("ASC") || parser_.TokenIsWord("ASCENDING")) {
      parser_.NextToken();
    } else if (parser_.TokenIsWord("DESC") || parser_.TokenIsWord("DESCENDING")) {
      item.Direction = TOrderDirection::odDescending;
      parser_.NextToken();
    }
  }

  void ParseOrderBy(TSelectParts& select) {
    if (!parser_.TokenIsWord("ORDER")) return;
    parser_.NextToken();
    ParseItems(select.OrderBy);
    // NOCASE follows the last item and applies to the ORDER BY as a whole.
    if (parser_.TokenIsWord("NOCASE")) {
      select.OrderNoCase = true;
      parser_.NextToken();
    }
  }

  void ParseTrailingClauses(TSelectParts& select) {
    // The trailing clauses are optional, but when present they must come in the order TOP, LOCALE,
    // ENCRYPTED, then the join-optimize words.
    if (parser_.TokenIsWord("TOP")) {
      parser_.NextToken();
      // TOP needs an integer token that fits in 32 bits.
      select.Top = ReadIntegerToken(parser_, "Integer");
    }
    if (parser_.TokenIsWord("LOCALE")) {
      parser_.NextToken();
      select.Locale = ParseLocaleClause(query_);
      select.LocaleGiven = true;
    }
    if (parser_.TokenIsWord("ENCRYPTED")) {
      parser_.NextToken();
      parser_.ExpectWord("WITH");
      parser_.NextToken();
      if (parser_.TokenType() != TTokenType::ttString) parser_.ErrorExpected("String");
      select.Password = parser_.TokenText();
      // An empty password string leaves Encrypted false.
      select.Encrypted = !select.Password.empty();
      parser_.NextToken();
    }
    ParseJoinOptimizeClauses(select);
  }

  // UNION, INTERSECT and EXCEPT [ALL | DISTINCT] with a SELECT each, then ORDER BY and the
  // trailing clauses of the whole result.
  void ParseSetOperations() {
    TSelectParts& first = query_.Select;
    while (parser_.TokenIsWord("UNION") || parser_.TokenIsWord("INTERSECT") ||
           parser_.TokenIsWord("EXCEPT")) {
      // The first query has already read any ORDER BY, and an ORDER BY before a set operation is
      // refused.
      if (!first.OrderBy.empty()) parser_.ErrorInvalidExpression();
      const TMergeKind kind = MergeKindHere();
      TDataQuery& merged = query_.AddMergedQuery(kind);
      // The owner is reset to the previous query at the end of each pass through the loop.
      TOwnerQueryUse owner(parser_, merged);
      const TTextPosition start = parser_.TokenPosition();
      // The start is taken before an optional '(' so that the merged query's statement text
      // includes it.
      merged.Parenthesized = parser_.SkipIf('(');
      parser_.ExpectWord("SELECT");
      parser_.NextToken();
      ParseQuery(merged);
      merged.StatementText = merged.TextBeforeToken(start);
    }
    // Without merged queries, the first query has already read its own ORDER BY and trailing
    // clauses.
    if (query_.MergedQueries().empty()) return;
    // The ORDER BY and trailing clauses after the last merged query are stored on the first
    // query's parts, where they apply to the whole result.
    ParseOrderBy(first);
    ParseTrailingClauses(first);
  }

  // The merge word and its ALL or DISTINCT (the default), read.
  TMergeKind MergeKindHere() {
    using M = TMergeKind;
    const bool union_word = parser_.TokenIsWord("UNION");
    const bool intersect_word = parser_.TokenIsWord("INTERSECT");
    // "UNION ALL" gives mkUnionAll; "EXCEPT DISTINCT" and a bare "EXCEPT" both give mkExcept.
    parser_.NextToken();
    const bool all = parser_.TokenIsWord("ALL");
    if (all || parser_.TokenIsWord("DISTINCT")) parser_.NextToken();
    if (union_word) return all ? M::mkUnionAll : M::mkUnion;
    if (intersect_word) return all ? M::mkIntersectAll : M::mkIntersect;
    return all ? M::mkExceptAll : M::mkExcept;
  }

  // An IN sub-query without ORDER BY is ordered by its column, ascending, with case.
  void AddImplicitOrder() {
    TOrderByField item;
    // The item is built as a typed integer constant 1, so it looks like a written ORDER BY 1.
    item.Item = MakeToken(TNodeKind::nkConstant, TOperator::opNone, "1");
    SetResultType(*item.Item, TDataType::dtInteger);
    StoreInteger(item.Item->Data(), 1);
    item.Item->Query = &query_;
    item.SourceText = item.Item->Text;
    // ResultColumn is preset to 1, so ResolveOrderBy keeps it without a lookup.
    item.ResultColumn = 1;
    query_.Select.OrderBy.push_back(std::move(item));
  }

  TDataQuery& query_;
  TExpressionParser& parser_;
};

}  // namespace

// The grammar holds only references, so each exported call builds a fresh one around the query's
// parser.
void ParseSelect(TDataQuery& query) { TSelectGrammar(query).Parse(); }

void ParseSourceList(TDataQuery& query, const std::function<void()>& first) {
  TSelectGrammar(query).ParseSourceList(query, first);
}

TSourceTable& ParseSourceTable(TDataQuery& query, std::span<const std::string_view> alias_stops) {
  return TSelectGrammar(query).ParseSourceTable(query, alias_stops);
}

bool IsTableAliasStop(TDataQuery& query) { return TSelectGrammar(query).IsTableAliasStop(query); }

void ParseJoins(TDataQuery& query, int& open_parentheses) {
  TSelectGrammar(query).ParseJoins(query, open_parentheses);
}

void ParseJoinOptimizeClauses(TDataQuery& query) {
  TSelectGrammar(query).ParseJoinOptimizeClauses(query.Select);
}

uint32_t ParseLocaleClause(TDataQuery& query) {
  TExpressionParser& parser = query.Parser();
  const TDataEngine& engine = query.Database().engine();
  if (parser.TokenIsWord("CODE")) {
    parser.NextToken();
    // After CODE, the integer token must parse completely into a uint32_t and be an id the engine
    // accepts; anything else ends in the "locale code" error.
    if (parser.TokenType() == TTokenType::ttInteger) {
      uint32_t id = 0;
      const std::string text = parser.TokenText();
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
      if (error == std::errc() && end == text.data() + text.size() && engine.IsValidLocaleId(id)) {
        parser.NextToken();
        return id;
      }
    }
    parser.ErrorExpected("locale code");
  }
  // Otherwise the token, a name or a string, must name a locale the engine's list knows.
  const bool name = parser.IsNameToken() || parser.TokenType() == TTokenType::ttString;
  if (!name || !engine.Locales().LocaleExists(parser.TokenText())) {
    parser.ErrorExpected("locale constant");
  }
  const uint32_t id = engine.Locales().LocaleIdOf(parser.TokenText());
  parser.NextToken();
  return id;
}

int32_t ReadIntegerToken(TExpressionParser& parser, std::string_view what) {
  int32_t value = 0;
  const std::string text = parser.TokenText();
  // from_chars runs before the token type is checked. It fails on a token that is not an integer,
  // on trailing characters, or on a value beyond int32_t, such as 3000000000.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (parser.TokenType() != TTokenType::ttInteger || error != std::errc() ||
      end != text.data() + text.size()) {
    parser.ErrorExpected(what);
  }
  parser.NextToken();
  return value;
}

}  // namespace veltra
