/*
 * Holds one SQL statement through its life. The constructor registers it with its database and
 * creates the root query with no parent; the destructor frees that query before unregistering.
 * Prepare gives the parser and the verifier the database's errors and the engine's custom
 * functions, and parses into the root query. It then sets liveness and the row limit by kind,
 * prepares the root query and caches its kind, liveness and table name. Execute assigns the '?'
 * values, runs the root query and joins the plan lines the queries add meanwhile. The parser calls
 * back through CreateInSubQuery and ParseSubQuery for each IN (SELECT ...).
 */
#include "sql/statements/query_statement.h"

#include "core/data_engine.h"
#include "expressions/expression_errors.h"
#include "sql/select/select_grammar.h"
#include "sql/statements/statement_parameters.h"
#include "tables/sessions/data_directory.h"

namespace veltra {

TQueryStatement::TQueryStatement(TDataDirectory& database)
    : database_(database), root_(std::make_unique<TDataQuery>(*this, nullptr)) {
  database_.RegisterStatement();
}

TQueryStatement::~TQueryStatement() {
  root_.reset();
  database_.UnregisterStatement();
}

void TQueryStatement::SetMaxRowCount(int32_t count) {
  max_row_count_ = count;
  // Kept in both places so the limit holds before Prepare; Prepare then sets the root's limit to
  // -1 for anything but a SELECT.
  root_->MaxRowCount = count;
}

TCustomFunctionLookup TQueryStatement::CustomFunctions() const {
  const TDataEngine& engine = database_.engine();
  // The engine is captured by reference, not copied, so each lookup asks the engine at call time
  // and the function must not outlive it.
  return [&engine](std::string_view name) { return engine.FindCustomFunction(name); };
}

void TQueryStatement::Prepare(std::string_view sql_text, int32_t line, int32_t column) {
  const TExpressionErrors errors = SqlStatementErrors(database_.name());
  parser_.SetErrors(errors);
  parser_.SetOwnerQuery(root_.get());
  parser_.SetSubQueryHost(this);
  parser_.SetCustomFunctions(CustomFunctions());
  verifier_.SetErrors(errors);
  verifier_.SetCustomFunctions(CustomFunctions());
  parser_.Reset(sql_text, line, column);
  parser_.ClearParameters();
  parser_.NextToken();
  root_->ParseStatement(nullptr);

  kind_ = root_->Kind();
  const bool select = kind_ == TStatementKind::skSelect;
  root_->RequestLive = select ? request_live_ : true;
  root_->MaxRowCount = select ? max_row_count_ : -1;
  root_->PrepareStatement();

  live_ = root_->Live;
  read_only_ = root_->ReadOnly;
  select_all_ = root_->Select.SelectAll;
  table_name_ = root_->TableName;
}

TStatementResult TQueryStatement::Execute(const std::vector<TParameterValue>& parameters,
                                          bool want_plan) {
  // Set before the queries run, since AddPlanHeader and AddPlanFooter consult CollectPlan during
  // execution.
  collect_plan_ = want_plan;
  plan_lines_.clear();
  AssignParameters(parser_.Parameters(), parameters, *root_);
  TStatementResult result;
  result.Cursor = root_->ExecuteStatement();
  result.RowsAffected = root_->StatementRows;
  result.ExecutionTime = root_->ElapsedTime;
  if (want_plan) {
    for (const std::string& line : plan_lines_) {
      result.Plan += line;
      result.Plan += '\n';
    }
  }
  return result;
}

// The parser's owner query is always one of this statement's queries.
TQueryLink& TQueryStatement::CreateInSubQuery(TQueryLink* owner) {
  TDataQuery& parent = owner != nullptr ? static_cast<TDataQuery&>(*owner) : *root_;
  TDataQuery& sub_query = parent.AddSubQuery(TSubQueryRole::srInList);
  sub_query.RequestLive = true;
  return sub_query;
}

std::string TQueryStatement::ParseSubQuery(TQueryLink& sub_query, TExpressionParser& parser) {
  TDataQuery& query = static_cast<TDataQuery&>(sub_query);
  const TTextPosition start = parser.TokenPosition();
  parser.ExpectWord("SELECT");
  parser.NextToken();
  ParseSelect(query);
  // Stored as the sub-query's StatementText, which AddPlanHeader prints inside its frame.
  query.StatementText = query.TextBeforeToken(start);
  return query.StatementText;
}

}  // namespace veltra
