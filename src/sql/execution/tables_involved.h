// The tables a SELECT involves, brought up to date at the start of every execution: each source
// table's cursor follows the changes made elsewhere, and every table that LASTAUTOINC or
// IDENT_CURRENT names must be one of them.
#pragma once

namespace veltra {

class TDataQuery;

// Refreshes the source tables' cursors. A table named by LASTAUTOINC or IDENT_CURRENT that is
// not a source table of the query raises 11950 "Illegal use of LASTAUTOINC() or IDENT_CURRENT()
// functions".
void RefreshTablesInvolved(TDataQuery& query);

}  // namespace veltra
