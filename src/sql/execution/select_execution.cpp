#include "sql/execution/select_execution.h"

#include "sql/statements/data_query.h"

namespace veltra {

void PrepareSelectResult(TDataQuery& query) {
  query.Live = false;
  query.ReadOnly = true;
}

TDataCursor* ExecuteSelect(TDataQuery& query) {
  query.RaiseExecutionError("SELECT statements are not supported yet");
}

}  // namespace veltra
