// Key intervals for a filter's conditions: which index answers a comparison of a column with a
// constant, and the intervals of that index's keys whose records satisfy it.
//
// The intervals agree with what evaluating the condition on each record gives, under the
// engine's two-valued NULL rules (expressions/comparison.h): two NULLs are equal, a NULL and a
// value are unequal, no ordering holds between a NULL and a value, and an ordering of texts reads
// a NULL text as the empty text. In a key, NULL (indicator 0) sorts below every value of an
// ascending field, so over a field's values (NULL the lowest):
//   = c    [c, c]               <> c   [lowest, c) and (c, highest]: NULL is unequal to c
//   > c    (c, highest]         >= c   [c, highest]
//   < c    texts [lowest, c), others (NULL, c): a NULL text is the empty text, below c
//   <= c   texts [lowest, c], others (NULL, c]
//   = NULL [NULL, NULL]         <> NULL (NULL, highest]
//   < NULL nothing              > NULL  texts (NULL, highest], others nothing
//   >= NULL texts everything, others [NULL, NULL]     <= NULL [NULL, NULL]
// An empty text constant in an ordering is the NULL text. BETWEEN a AND b is [a, b]; NOT BETWEEN
// is [lowest, a) and (b, highest], which keeps NULL. A descending field turns each interval
// around. `=` with a prefix length compares only the first that many characters of the texts.
//
// A constant is used only when the field's type holds it exactly (5.5 beside an integer field,
// a text longer than the field): otherwise the condition is left to evaluation record by record,
// as are UPPER with a constant that UPPER would change, LOWER with one that LOWER would change,
// and LOWER in an ordering (lower-cased texts do not sort as the index's upper-cased keys).
//
// Threads: used by the thread of its cursor.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "expressions/exp_token.h"
#include "tables/keys/cursor_keys.h"

namespace veltra {

class TDataCursor;
class TFilterIndexes;

// The records a set of key intervals of one index selects: the intersection over the groups of
// the union of each group's intervals (no group: every record); with `complement`, the records
// that the rest does not select. Reading none of the records themselves.
struct TKeySelection {
  uint8_t slot = 0;  // the index (kFullTextSlot for a text search)
  std::vector<std::vector<TKeyInterval>> groups;
  bool complement = false;
};

// A column of the cursor's table as a condition names it: itself, or inside UPPER or LOWER.
struct TColumnTerm {
  int32_t field = 0;
  TOperator wrapper = TOperator::opNone;  // opNone, opUpper or opLower
};

// The column term of `node`; nullopt for anything else.
std::optional<TColumnTerm> ColumnTermOf(const TDataCursor& cursor, const TExpToken& node);

// The comparison `node` (nkBinary =, <>, <, >, <=, >= or nkCompare) between a column term and a
// constant, on either side, as a selection; nullopt when no index answers it exactly.
std::optional<TKeySelection> ComparisonSelection(TDataCursor& cursor, TFilterIndexes& indexes,
                                                 const TExpToken& node);
// [NOT] IN (constants) and [NOT] BETWEEN constant AND constant over a column term.
std::optional<TKeySelection> ListSelection(TDataCursor& cursor, TFilterIndexes& indexes,
                                           const TExpToken& node);

}  // namespace veltra
