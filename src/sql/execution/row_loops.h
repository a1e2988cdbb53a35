// The row loops of a canned SELECT: they walk the joined rows (in the driver's current order),
// skip the rows the scan expression and the residual condition reject, and fill the result table
// by the query's shape:
//   plain     each candidate inserted; a result ordered by RecordID alone keeps the source
//             record's RecordID, so that it lists the rows in the source's order
//   distinct  a candidate whose RecordHash the "Distinct" index holds already is dropped
//   grouped   the "GroupBy" index finds the candidate's group: merged into it, else inserted;
//             then the groups are finished (AVG, STDDEV, RUNSUM in primary order, expressions
//             over aggregates), HAVING deletes groups, TOP trims from the end
//   one grouped row   the rows merged into one accumulator, or the single-aggregate shortcut
//             (COUNT(*) from the driver's record count when that count is exact, MIN and MAX
//             from the first non-NULL key of the chosen index); over one table without
//             conditions whose aggregates all read plain columns, each record is read where the
//             driver's cursor holds it, without the joined rows' walk and copy
//   SELECT @@IDENTITY   one row
// Progress and the row limits apply to every loop.
#pragma once

namespace veltra {

class TDataQuery;
class TResultTable;

// Fills the (empty) result table of `query`. REQUIRES: the WHERE is applied (both passes).
void RunRowLoop(TDataQuery& query, TResultTable& table);

}  // namespace veltra
