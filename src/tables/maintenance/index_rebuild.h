// The index rebuild from the records: some or all indexes of an open table (and the full-text
// words) are emptied and built again from every live record, in natural order. Repair rebuilds
// every index this way; adding an index and the index path of alter table rebuild the slots whose
// definitions they set.
//
// A record whose key repeats in a unique index being rebuilt is a duplicate. The duplicate handler
// decides: the record is deleted (its keys leave the indexes that are not rebuilt, its BLOB chains
// are freed, its full-text words go and its slot joins the free chain), or the rebuild stops.
// Without a handler the duplicate's error (9729, naming the index) propagates.
//
// Threads: as the cursor, one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/engine_error.h"
#include "storage/index/index_definition.h"

namespace veltra {

class TDataCursor;
class TFullTextParameters;
class TIndexFile;
class TStepProgress;

// What a duplicate key does to its record.
enum class TDuplicateAnswer : uint8_t { daDeleteRecord, daStop };

// One duplicate: the record (physical number and RecordID) and the error a key check gives for it
// (9729, naming the index and the table).
struct TRebuildDuplicate {
  uint32_t record_number = 0;
  int32_t record_id = 0;
  const EVELTRAEngineError& error;
};
using TDuplicateHandler = std::function<TDuplicateAnswer(const TRebuildDuplicate& duplicate)>;

// Any other engine error met while the keys of one record are built or inserted: true goes on with
// the next record (the record keeps the keys inserted so far), false stops the rebuild.
struct TRebuildFailure {
  uint32_t record_number = 0;
  int32_t record_id = 0;
  const EVELTRAEngineError& error;
};
using TRebuildFailureHandler = std::function<bool(const TRebuildFailure& failure)>;

struct TIndexRebuildRequest {
  // The ordinary index slots to rebuild (0 to the secondary count), each at most once.
  std::vector<uint8_t> slots = {};
  bool full_text = false;  // the full-text words too
  // The whole index file is emptied first, instead of freeing the chosen indexes' pages one by
  // one (a repair, whose trees may be damaged); every index must then be chosen. The full-text
  // parameters are written again afterwards (`parameters` when given, else those loaded before).
  bool empty_file = false;
  const TFullTextParameters* parameters = nullptr;
  TDuplicateHandler on_duplicate = {};     // empty: the duplicate's 9729 propagates
  TRebuildFailureHandler on_failure = {};  // empty: the error propagates
  TStepProgress* progress = nullptr;       // the share of record slots done
};

struct TIndexRebuildResult {
  uint32_t live_records = 0;  // the live records the rebuilt indexes hold
  uint32_t deleted_records = 0;
  bool stopped = false;  // a handler stopped the rebuild
};

// Rebuilds the chosen indexes of the table `cursor` has open: their pages go to the free-page
// chain (or the file is emptied), then every live record's keys of those indexes are tested (the
// unique ones) and inserted, and its full-text words when asked. The table's headers are flushed
// at the end. A stopped rebuild leaves the chosen indexes holding the keys of the records walked
// so far; the caller undoes them. The cursor's own index set is stale afterwards: the caller
// reopens the cursor (or selects its index again when no record change follows).
// REQUIRES: the cursor is open exclusively and writable; a chosen slot's definition is the one
// its pages were built under (free the pages with FreeIndexPages before setting a new
// definition).
TIndexRebuildResult RebuildIndexes(TDataCursor& cursor, const TIndexRebuildRequest& request);

// The fields of the table `cursor` has open as the index definition checks see them.
std::vector<TKeyFieldType> TableKeyFieldTypes(const TDataCursor& cursor);

// Gives every page of index `slot`'s tree to the free-page chain and sets its root to 0; the
// full-text index keeps its data pages (its parameters). A tree that leaves the file, repeats a
// page or is deeper than a tree can be is 8965, with the pages freed so far freed.
void FreeIndexPages(TIndexFile& file, uint8_t slot);

}  // namespace veltra
