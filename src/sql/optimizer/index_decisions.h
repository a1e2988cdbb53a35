// The index decisions made at preparation: the driver's index that delivers the ORDER BY order
// (Select.OrderIndex) and the single-aggregate shortcut (Select.Shortcut).
#pragma once

namespace veltra {

class TDataQuery;
class TSourceTable;

// REQUIRES: the query is bound and its join tree built (the driver is the first source table).
void DecideIndexes(TDataQuery& query, const TSourceTable& driver);

}  // namespace veltra
