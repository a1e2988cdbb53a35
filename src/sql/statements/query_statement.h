// TQueryStatement: the handle the query component holds for one SQL statement. It owns the
// statement's scanner and parser, its type checker, its '?' parameters, its plan lines and its
// progress callbacks, and the root TDataQuery. It is created, prepared once, executed once and
// freed. It counts itself among its database's open statements from creation to destruction.
//
// One statement is used by one thread at a time (its session's).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/data_types.h"
#include "core/safe_object.h"
#include "expressions/expression_parser.h"
#include "expressions/type_verification.h"
#include "sql/statements/data_query.h"
#include "tables/maintenance/maintenance_support.h"

namespace veltra {

class TDataCursor;
class TDataDirectory;

// One '?' value, typed: its type, subtype, size and scale, and its bytes (the value as a field of
// that type stores it; a Memo's text without terminator; other BLOBs their bytes). No bytes: NULL.
// Size is the declared size of a string, bytes or varbytes value; the other types have a fixed
// size (0 or that size), and a BLOB's length is its bytes'. Execute checks the bytes against the
// type and size (statement_parameters.h).
struct TParameterValue {
  TDataType DataType = TDataType::dtUnknown;
  TDataSubType SubType = TDataSubType::dsNone;
  uint32_t Size = 0;
  uint8_t Scale = 0;
  std::optional<std::vector<uint8_t>> Bytes;
};

struct TStatementResult {
  TDataCursor* Cursor = nullptr;  // a SELECT's result, owned by the statement's query
  int32_t RowsAffected = 0;
  double ExecutionTime = 0;  // seconds
  std::string Plan;          // empty unless asked for; each plan line followed by '\n'
};

// The progress callbacks a statement may be given; the data-loss callback decides, for each
// record or value a structure change would lose, whether to go on (ALTER TABLE, and CREATE UNIQUE
// INDEX over repeated keys: without it such an index fails with 9729).
struct TStatementCallbacks {
  std::function<void(int32_t percent, bool& abort)> QueryProgress;
  std::function<void(int32_t percent)> StepProgress;
  std::function<void(std::string_view text, int32_t percent)> MaintenanceProgress;
  std::function<void(TDataLoss& loss)> DataLost;
  std::function<void(std::string_view text)> LogMessage;
};

class TQueryStatement final : public TSafeObject, private TSubQueryHost {
 public:
  // Registers with `database`, which must outlive the statement.
  explicit TQueryStatement(TDataDirectory& database);
  ~TQueryStatement();

  TDataDirectory& Database() const { return database_; }
  TExpressionParser& Parser() { return parser_; }
  TExpressionVerifier& Verifier() { return verifier_; }
  TDataQuery& RootQuery() { return *root_; }

  void SetRequestLive(bool live) { request_live_ = live; }
  void SetMaxRowCount(int32_t count);
  // Residual-only mode (set before Prepare; for tests): no condition is installed on a cursor,
  // no join reordered, no index order or aggregate shortcut used (sql/optimizer/joined_rows.h).
  void SetResidualOnly(bool residual_only) { residual_only_ = residual_only; }
  bool ResidualOnly() const { return residual_only_; }
  TStatementCallbacks& Callbacks() { return callbacks_; }

  // Parses and prepares one statement; `line` and `column` are its position in the whole script,
  // so that every 11949 error reports the script's line and column. The parser and the verifier
  // raise with the database's name and, once the statement is recognised, with its leading
  // keywords as context ("CREATE TABLE SQL statement"). On an error the statement is to be freed.
  void Prepare(std::string_view sql_text, int32_t line = 1, int32_t column = 1);
  // Assigns `parameters` in order to the '?' found (extra values are ignored; a '?' without a
  // value is NULL; a value whose bytes do not fit its type raises 11950) and executes the
  // statement. With `want_plan` the plan lines are collected and returned as one text.
  TStatementResult Execute(const std::vector<TParameterValue>& parameters = {},
                           bool want_plan = false);
  // The engine's registered custom functions, for the parser, the verifier and the expression
  // rules of the grammars.
  TCustomFunctionLookup CustomFunctions() const;

  // After Prepare.
  TStatementKind Kind() const { return kind_; }
  const std::string& TableName() const { return table_name_; }
  bool Live() const { return live_; }
  bool ReadOnly() const { return read_only_; }
  bool SelectAll() const { return select_all_; }
  size_t ParameterCount() const { return parser_.Parameters().size(); }
  // The rows the last execution inserted, changed or deleted (a SELECT's result rows). It stays
  // readable after an Execute that raised: a data-changing statement that fails or is aborted in
  // its own transaction keeps the rows of its intermediate commits, and counts them here.
  int32_t StatementRows() const { return root_->StatementRows; }
  // During execution.
  bool CollectPlan() const { return collect_plan_; }
  std::vector<std::string>& PlanLines() { return plan_lines_; }

 private:
  // TSubQueryHost: IN (SELECT ...) inside an expression.
  TQueryLink& CreateInSubQuery(TQueryLink* owner) override;
  std::string ParseSubQuery(TQueryLink& sub_query, TExpressionParser& parser) override;

  TDataDirectory& database_;
  TExpressionParser parser_;
  TExpressionVerifier verifier_;
  std::unique_ptr<TDataQuery> root_;
  TStatementCallbacks callbacks_;
  bool request_live_ = false;
  int32_t max_row_count_ = -1;
  bool residual_only_ = false;
  TStatementKind kind_ = TStatementKind::skUnknown;
  std::string table_name_;
  bool live_ = false;
  bool read_only_ = false;
  bool select_all_ = false;
  bool collect_plan_ = false;
  std::vector<std::string> plan_lines_;
};

}  // namespace veltra
