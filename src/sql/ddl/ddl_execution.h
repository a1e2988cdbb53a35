// Execution of the DDL and maintenance statements: IF [NOT] EXISTS, the cursor each operation
// needs (closed, opened shared, or opened exclusively), the table maintenance operation with the
// statement's callbacks, and the statement's row count (EMPTY TABLE: the records before;
// OPTIMIZE TABLE: the records copied; EXPORT and IMPORT TABLE: the records written or read).
// Errors of the operations pass through.
#pragma once

namespace veltra {

class TDataQuery;

void ExecuteDdl(TDataQuery& query);

}  // namespace veltra
