// Execution of prepared INSERT, UPDATE and DELETE statements; each sets StatementRows.
//
// A single-row INSERT fills a fresh record of the target with its values and appends it: no
// transaction, no progress and no plan work of its own. INSERT ... SELECT appends one record per
// row of its source's result (built before, as a sub-query). UPDATE and DELETE walk the joined
// rows of their source tables as a SELECT does (the WHERE pieces placed on the cursors, the joins
// ordered, the plan sections written); the target is read in storage order, so that a record
// whose key changes never moves under the walk, and UPDATE changes each matching record once,
// however many joined rows carry it. DELETE continues after each deleted record with the record
// that follows it. The rows of INSERT ... SELECT, UPDATE and DELETE are committed as
// commit_interval.h describes and report progress through the statement's callback.
#pragma once

namespace veltra {

class TDataQuery;

void ExecuteInsert(TDataQuery& query);
void ExecuteUpdate(TDataQuery& query);
void ExecuteDelete(TDataQuery& query);

}  // namespace veltra
