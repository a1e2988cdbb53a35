// TDataQuery: the parsed form and executor of one SQL statement, or of one sub-query or merged
// query inside it. It recognises the statement kind, parses the rest through the kind's grammar,
// prepares it (binding, type checking) and executes it. A parsed statement is a tree of owned
// objects: the query owns its parts, its sub-queries and its merged queries.
//
// Every kind parses, prepares and executes: SELECT (sql/select, sql/execution), INSERT, UPDATE
// and DELETE (sql/dml), the DDL and maintenance statements (sql/ddl) and the transaction
// statements.
//
// A query belongs to its statement and is used by the statement's thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "expressions/query_link.h"
#include "expressions/scanner.h"
#include "sql/ddl/ddl_model.h"
#include "sql/dml/dml_model.h"
#include "sql/select/select_model.h"
#include "sql/statements/statement_kind.h"

namespace veltra {

class TDataCursor;
class TDataDirectory;
class TExpressionParser;
class TExpressionVerifier;
class TJoinedRows;
class TQueryStatement;
class TResultTable;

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

// The width plan lines are wrapped at, and the length of the plan frame's rules.
inline constexpr size_t kPlanLineWidth = 80;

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
  // grammar; nothing when already parsed. `parent` becomes the query's parent. The parser's and
  // the verifier's context text become the leading keywords in upper case + " SQL statement".
  // Raises 11949: the expected-text error for what the leading keywords allow, the grammar's
  // errors.
  void ParseStatement(TDataQuery* parent);
  // The kind at the parser's current token (the '(' of a parenthesized SELECT already skipped);
  // the parser stands on the last leading keyword. Raises the expected-text errors. Also used
  // alone, to learn a statement's kind without parsing it (script_confinement.h).
  TStatementKind RecognizeKind();
  // Prepares every sub-query, then every merged query, then this query by its kind.
  void PrepareStatement();
  // Executes every sub-query and merged query, then this query; the plan frame and the timing
  // around it. The result cursor of a SELECT (owned by the query), else null. The transaction
  // statements raise 11950 when the database is (START TRANSACTION) or is not (COMMIT,
  // ROLLBACK) in a transaction.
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
  // The text from `start` to the end of the token before the current one, trailing blanks and a
  // ';' removed: the statement text of a query whose last token was just read.
  std::string TextBeforeToken(const TTextPosition& start) const;

  // ---- Nested queries --------------------------------------------------------------------------
  TDataQuery& AddSubQuery(TSubQueryRole role);
  TDataQuery& AddMergedQuery(TMergeKind kind);
  const std::vector<std::unique_ptr<TDataQuery>>& SubQueries() const { return sub_queries_; }
  const std::vector<std::unique_ptr<TDataQuery>>& MergedQueries() const { return merged_; }

  // ---- Plan, errors, progress -----------------------------------------------------------------
  // Appends the text to the statement's plan lines, word-wrapped at kPlanLineWidth characters:
  // every CR, LF or CR LF of the text ends a line; a longer line breaks after its last blank, ','
  // or '-' within the width (a word longer than the width stays whole up to its first break
  // character), the break character ending the piece. An empty text appends an empty line.
  // The lines are appended whatever CollectPlan says: callers build plan texts only when it is
  // set.
  void AddPlanLine(std::string_view text);
  // Whether the statement collects a plan in this execution.
  bool CollectPlan() const;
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
  // From the first keyword (the '(' of a parenthesized SELECT) to the last token, without the
  // ';' that ends it.
  std::string StatementText;
  // After preparation (see TQueryStatement).
  bool Live = false;
  bool ReadOnly = false;
  // For INSERT, UPDATE and DELETE their target; for the DDL and maintenance statements the
  // table they work on (without its database).
  std::string TableName;
  // START TRANSACTION WITH: the tables named, in order (none: every table).
  std::vector<std::string> TransactionTables;
  bool CommitFlush = false;  // COMMIT FLUSH

  TSelectParts Select;
  // INSERT, UPDATE and DELETE: their targets, values and commit clause (the source tables, joins
  // and WHERE are in Select).
  TDmlParts Dml;
  // The DDL and maintenance statements: their columns, indexes, options and prepared structure.
  TDdlParts Ddl;
  // A SELECT's, an UPDATE's or a DELETE's conditions and joined rows, made at
  // preparation; a SELECT's result, made at its first execution.
  std::unique_ptr<TJoinedRows> Rows;
  std::unique_ptr<TResultTable> Result;
  // The cursor the last execution returned (a SELECT's result), else null.
  TDataCursor* ResultCursor = nullptr;

 private:
  // The grammar of the kind, from the token after the leading keywords.
  void ParseKind();
  // START TRANSACTION [WITH t {, t}], ROLLBACK [WORK], COMMIT [WORK] [FLUSH], to the end.
  void ParseTransaction();
  TDataCursor* ExecuteKind();
  void ExecuteTransaction();
  void AddPlanHeader();
  void AddPlanFooter();
  // `text` without surrounding white space and without the ';' that ends it.
  static std::string TrimStatementEnd(std::string_view text);

  TQueryStatement& statement_;
  TDataQuery* parent_;
  TStatementKind kind_ = TStatementKind::skUnknown;
  bool parsed_ = false;
  std::vector<std::unique_ptr<TDataQuery>> sub_queries_;
  std::vector<std::unique_ptr<TDataQuery>> merged_;
};

}  // namespace veltra
