// The record pass of a verify or repair run: every physical record in natural order, its RecordID
// (not 0, not seen before), its record hash, and the references and chains of its BLOB values;
// a repair issues new IDs, recomputes hashes and sets BLOB fields whose chain is gone to NULL.
// The pass also gathers what the header's counters are checked against.
//
// Threads: as the cursor the run works on.
#pragma once

#include <cstdint>

namespace veltra {

class TDataCursor;
class TRecordKeySums;
class TStepProgress;
class TVerifyReport;

struct TRecordPassResult {
  uint32_t live_records = 0;
  int32_t highest_id = 0;       // of the live records, after a repair's new IDs
  int32_t highest_autoinc = 0;  // of the live records' auto-increment fields
  bool records_fixed = false;   // a repair changed a record: its keys must be built again
};

// Runs the pass over the table `cursor` has open (maintenance open, exclusive). Without a sound
// record layout (`layout_sound` false: the field definitions do not fit the record) only the
// RecordIDs are checked. An engine error inside one record is reported and the pass goes on.
// Each live record, as the pass leaves it, is added to `key_sums` when given.
TRecordPassResult RunRecordPass(TDataCursor& cursor, TVerifyReport& report, bool layout_sound,
                                TRecordKeySums* key_sums, TStepProgress& progress);

}  // namespace veltra
