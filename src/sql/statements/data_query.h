// TDataQuery: the parsed form and executor of one SQL statement, or of one sub-query or merged
// query inside it. It recognises the statement kind, parses the rest through the kind's grammar,
// prepares it (binding, type checking) and executes it. A parsed statement is a tree of owned
// objects: the query owns its parts, its sub-queries and its merged queries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "expressions/query_link.h"
#include "sql/select/select_model.h"
#include "sql/statements/statement_kind.h"

namespace veltra {

class TDataCursor;
class TDataDirectory;
class TExpressionParser;
class TExpressionVerifier;
class TQueryStatement;

enum class TSubQueryRole : uint8_t { srNone = 0, srInsertSource = 1, srInList = 2 };

enum class TMergeKind : uint8_t {
  mkNone = 0,
  mkUnion = 1,
  mkUnionAll = 2,
  mkIntersect = 3,
  mkIntersectAll = 4,
  mkExcept = 5,
  mkExceptAll = 6,
};

class TDataQuery final : public TQueryLink {
 public:
  // A query of `statement`; `parent` is the query a sub-query or merged query belongs to.
  TDataQuery(TQueryStatement& statement, TDataQuery* parent);
  ~TDataQuery() override;
  TDataQuery(const TDataQuery&) = delete;
  TDataQuery& operator=(const TDataQuery&) = delete;

  TQueryStatement& Statement() const { return statement_; }
  TDataQuery* Parent() const { return parent_; }
  // The statement's scanner and type checker, and the database it runs against.
  TExpressionParser& Parser() const;
  TExpressionVerifier& Verifier() const;
  TDataDirectory& Database() const;

  TStatementKind Kind() const { return kind_; }

  // ---- Recognition, preparation, execution ----------------------------------------------------
  // Recognises the statement at the parser's current token and parses it with its kind's
  // grammar; nothing when already parsed.
  void ParseStatement(TDataQuery* parent);
  // Prepares every sub-query, then every merged query, then this query by its kind.
  void PrepareStatement();
  // Executes every sub-query and merged query, then this query; the plan frame and the timing
  // around it. The result cursor of a SELECT (owned by the query), else null.
  TDataCursor* ExecuteStatement();

  // ---- The syntax every statement shares -------------------------------------------------------
  // A table name at the current token ("db\table" joins two names with a backslash); the
  // expected-text error for "table name" otherwise. The parser stands after it.
  std::string ParseTableName();
  // At the word IF: reads IF EXISTS (or IF NOT EXISTS when `not_exists`) and answers true;
  // otherwise reads nothing and answers false.
  bool ParseIfExists(bool not_exists);
  // A ';' is skipped; then the text must end, else the expected-text error for "end of
  // statement".
  void ExpectEndOfStatement();

  // ---- Nested queries --------------------------------------------------------------------------
  TDataQuery& AddSubQuery(TSubQueryRole role);
  TDataQuery& AddMergedQuery(TMergeKind kind);
  const std::vector<std::unique_ptr<TDataQuery>>& SubQueries() const { return sub_queries_; }
  const std::vector<std::unique_ptr<TDataQuery>>& MergedQueries() const { return merged_; }

  // ---- Plan, errors, progress -----------------------------------------------------------------
  // Appends a plan line, word-wrapped at 80 characters; an empty text appends an empty line.
  void AddPlanLine(std::string_view text);
  // Raises 11950 "SQL execution error - " + text, with the database name.
  [[noreturn]] void RaiseExecutionError(std::string_view text) const;
  // The statement's query-progress callback.
  void ReportProgress(int32_t percent, bool& abort);

  // ---- Settings and results -------------------------------------------------------------------
  int32_t MaxRowCount = -1;
  bool RequestLive = false;
  TSubQueryRole SubQueryRole = TSubQueryRole::srNone;
  TMergeKind MergeKind = TMergeKind::mkNone;
  std::string DateFormat = "yyyy-mm-dd";
  std::string TimeFormat = "hh:mm:ss.zzz ampm";
  char DecimalSeparator = '.';
  bool Parenthesized = false;  // the SELECT began with '('
  bool UniqueIndex = false;    // CREATE UNIQUE INDEX
  bool NoCaseIndex = false;    // CREATE NOCASE INDEX
  int32_t StatementRows = 0;
  double ElapsedTime = 0;
  std::string StatementText;  // from the first keyword to the last token
  // After preparation (see TQueryStatement).
  bool Live = false;
  bool ReadOnly = false;
  std::string TableName;

  TSelectParts Select;

 private:
  TQueryStatement& statement_;
  TDataQuery* parent_;
  TStatementKind kind_ = TStatementKind::skUnknown;
  bool parsed_ = false;
  std::vector<std::unique_ptr<TDataQuery>> sub_queries_;
  std::vector<std::unique_ptr<TDataQuery>> merged_;
};

}  // namespace veltra
