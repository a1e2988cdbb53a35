// The BLOB values a cursor holds open (TCursorBlobs), and what a record change asks of them.
//
// A cursor keeps at most 128 open values. While a value is open, its field in the caller's record
// buffer holds a negative handle naming the open value instead of the first block's number; the
// block number comes back when the record is stored or the value closed.
//
// Record changes call these operations under the table's write lock:
//   - CheckOpenValues among the checks of the caller's data, before anything is written: the
//     modified values must all belong to the record being stored;
//   - StoreOpenValues once the record's slot is filled (insert and modify): the modified values
//     are written into the BLOB file with a new revision, and every open value's first block goes
//     into the stored record;
//   - TakeStoredReferences before a modify writes (the stale-reference guard): a field with no
//     open value keeps the reference of the record as stored, never the caller's copy;
//   - FreeRecordValues when a record is deleted: every chain of the record is freed.
//
// Threads: as the cursor, one thread at a time.
#pragma once

#include <cstdint>
#include <span>

namespace veltra {

class TDataCursor;

class TCursorBlobs {
 public:
  // REQUIRES: `cursor` outlives the object.
  explicit TCursorBlobs(TDataCursor& cursor) : cursor_(cursor) {}
  TCursorBlobs(const TCursorBlobs&) = delete;
  TCursorBlobs& operator=(const TCursorBlobs&) = delete;

  // Raises kErrBlobBlockCorrupt when modified open values of more than one record are held, so
  // that a change fails before it writes anything.
  void CheckOpenValues() const;
  // Writes every modified open value of `record` (the record stored in slot `record_number`)
  // and puts every open value's first block into `record`'s fields; frees the temporary values.
  // Whether any value was written (the BLOB header must then be flushed). kErrBlobBlockCorrupt
  // when open values of two records are written together.
  bool StoreOpenValues(std::span<uint8_t> record, uint32_t record_number);
  // For every BLOB field of `work` that holds no open value of this cursor, copies the reference
  // of `stored` (the record as the data file holds it) into `work`.
  void TakeStoredReferences(std::span<uint8_t> work, std::span<const uint8_t> stored) const;
  // Frees the chain of every BLOB field of `record`. Whether any chain was freed.
  bool FreeRecordValues(std::span<const uint8_t> record);

 private:
  TDataCursor& cursor_;
};

}  // namespace veltra
