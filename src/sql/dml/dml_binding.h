// Preparation of INSERT, UPDATE and DELETE: the source tables opened (the target, the first of
// them, for writing), the target columns bound to the target's fields, each value typed and
// tested as an assignment to its column (which converts a date text to a Date column), and for
// UPDATE and DELETE the WHERE and join conditions bound and the join tree built as for a SELECT.
// INSERT ... SELECT takes one value per visible column of its source query, which is prepared
// before.
//
// Every error is 11949 at the offending node or table: "Only columns from the table being updated
// can be assigned a value", the expected-text error for "column name", "The number of columns
// must match match the number of values", the verifier's type errors, the join errors of SELECT
// and a target on the outer side of a RIGHT OUTER JOIN.
#pragma once

namespace veltra {

class TDataQuery;

void PrepareInsert(TDataQuery& query);
void PrepareUpdate(TDataQuery& query);
void PrepareDelete(TDataQuery& query);

}  // namespace veltra
