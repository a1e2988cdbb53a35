// The index pass of a verify or repair run: the tree of every ordinary index, from the root, must
// match the records. Every page exists and holds entries of its kind (a root at the top only), an
// inner entry's key is the first key of its child and its count the keys below it, a leaf entry
// names a live record whose key in the index is the entry's key, and the tree holds one key per
// live record. The full-text tree is walked the same way, its leaf entries naming live records.
//
// Threads: as the cursor the run works on.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <cstdint>

namespace veltra {

class TChangeIndexes;
class TDataCursor;
class TStepProgress;

// What the records say the indexes must hold, gathered by the record pass as it reads each live
// record: which record slots are live and, for each ordinary index, the sum of its entries'
// hashes (the record number and the key). An index matches its records when the sum over its
// leaf entries is the same and it holds one entry per live record: a missing, extra, repeated or
// changed entry moves the sum.
class TRecordKeySums {
 public:
  // Raises what the table's index layouts raise (a definition that does not fit the record).
  explicit TRecordKeySums(TDataCursor& cursor);
  ~TRecordKeySums();
  TRecordKeySums(const TRecordKeySums&) = delete;
  TRecordKeySums& operator=(const TRecordKeySums&) = delete;

  // Counts live record `number` with its bytes `record`; an engine error building a key leaves
  // the sums unusable (the indexes then do not match).
  void Add(uint32_t number, std::span<const uint8_t> record);

 private:
  friend bool IndexesMatchRecords(TDataCursor&, uint32_t, const TRecordKeySums&, TStepProgress&);

  std::unique_ptr<TChangeIndexes> indexes_;
  std::vector<bool> live_;
  std::vector<uint64_t> sums_;
  bool usable_ = true;
};

// Whether every index of the table `cursor` has open (maintenance open, exclusive) matches its
// `live_records` live records, whose keys `sums` gathered; any engine error met on the way counts
// as a mismatch.
bool IndexesMatchRecords(TDataCursor& cursor, uint32_t live_records, const TRecordKeySums& sums,
                         TStepProgress& progress);
// Whether no index of the table `cursor` has open holds a key: what a table without live records
// must show.
bool IndexesEmpty(TDataCursor& cursor);

}  // namespace veltra
