// The merged queries of a SELECT (UNION, INTERSECT, EXCEPT, each with or without ALL): each
// merged query's result is read record by record, converted column by column into a record of
// the first result, and inserted, marked or deleted there by the merge's kind:
//   UNION            inserted unless an equal record exists   UNION ALL      inserted
//   INTERSECT        the equal record is marked               INTERSECT ALL  the first equal
//                                                                            record not yet marked
//   EXCEPT(ALL)      an equal record is deleted
// after an INTERSECT merge every record without a mark goes. Equal records are found through a
// map from the record hash of the visible fields to the records of the first result; for a
// merge without ALL it is built removing the first result's repeated records, which makes the
// merge distinct on both sides. The map is not needed when this merge and the last are both
// UNION ALL.
#pragma once

namespace veltra {

class TDataQuery;
class TResultTable;

// Merges the results of `query`'s merged queries (executed already) into its result table.
// A value that does not convert to the first result's column type raises 11950.
void MergeQueryResults(TDataQuery& query, TResultTable& table);

}  // namespace veltra
