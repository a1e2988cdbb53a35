// START TRANSACTION [WITH table {, table}], ROLLBACK [WORK] and COMMIT [WORK] [FLUSH]: their
// grammar and their execution through the statement's database.
#include <string>

#include "expressions/expression_parser.h"
#include "sql/statements/data_query.h"
#include "tables/sessions/data_directory.h"

namespace veltra {

// WITH reads one or more comma-separated table names, each following its comma. WORK is optional
// after ROLLBACK or COMMIT, and FLUSH is accepted only after COMMIT. Anything else left over
// raises "end of statement expected".
void TDataQuery::ParseTransaction() {
  TExpressionParser& parser = Parser();
  if (kind_ == TStatementKind::skStartTransaction) {
    if (parser.TokenIsWord("WITH")) {
      do {
        parser.NextToken();
        TransactionTables.push_back(ParseTableName());
      } while (parser.TokenIs(','));
    }
  } else {
    if (parser.TokenIsWord("WORK")) parser.NextToken();
    if (kind_ == TStatementKind::skCommit && parser.TokenIsWord("FLUSH")) {
      CommitFlush = true;
      parser.NextToken();
    }
  }
  ExpectEndOfStatement();
}

void TDataQuery::ExecuteTransaction() {
  TDataDirectory& database = Database();
  const bool starting = kind_ == TStatementKind::skStartTransaction;
  // Both checks run before the database is touched. Starting inside a transaction, or committing
  // or rolling back outside one, raises an error naming the database.
  if (starting && database.InTransaction()) {
    RaiseExecutionError("Transaction already in progress for " + database.name() + " database");
  }
  if (!starting && !database.InTransaction()) {
    RaiseExecutionError("No transaction in progress for " + database.name() + " database");
  }
  if (starting) {
    database.StartTransaction(TransactionTables);
  } else if (kind_ == TStatementKind::skCommit) {
    database.Commit(CommitFlush);
  } else {
    database.Rollback();
  }
}

}  // namespace veltra
