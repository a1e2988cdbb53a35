// The index pass of a verify or repair run: the tree of every ordinary index, from the root, must
// match the records. Every page exists and holds entries of its kind (a root at the top only), an
// inner entry's key is the first key of its child and its count the keys below it, a leaf entry
// names a live record whose key in the index is the entry's key, and the tree holds one key per
// live record. The full-text tree is walked the same way, its leaf entries naming live records.
//
// Threads: as the cursor the run works on.
#pragma once

#include <cstdint>

namespace veltra {

class TDataCursor;
class TStepProgress;

// Whether every index of the table `cursor` has open (maintenance open, exclusive) matches its
// `live_records` live records; any engine error met on the way counts as a mismatch.
bool IndexesMatchRecords(TDataCursor& cursor, uint32_t live_records, TStepProgress& progress);

}  // namespace veltra
