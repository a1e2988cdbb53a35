// The BLOB values a cursor holds open (TCursorBlobs), the operations on them, and what a record
// change asks of them.
//
// A cursor keeps at most kMaxOpenBlobs open values (TBlobBuffer). Opening a value reads it into
// memory; while it is open, its field in the caller's record buffer holds a negative handle naming
// the open value instead of the first block's number (the indicator says NULL when the value is
// empty); the reference comes back when the record is stored or the value closed. Reading,
// writing and truncating work on the value in memory; a changed value goes into the BLOB file
// when its record is stored.
//
// Rewritten values. Readers never lock a chain: every block carries the revision of its value,
// and a chain rewritten or freed since the caller's record was read carries another one. Opening
// then reads the record again from the data file, takes that field's fresh reference (the caller's
// other fields, edits included, stay as they are) and loads again; a deleted record is
// kErrRecordChanged, a second mismatch kErrBlobBlockCorrupt.
//
// Record changes call these operations under the table's write lock:
//   - CheckOpenValues among the checks of the caller's data, before the record or its keys are
//     written: the modified values must all belong to one record;
//   - OpenCopiedValues among the checks of an insert: every plain reference of the new record
//     (a value copied from another record) is loaded, so that the new record gets a chain of its
//     own and no two records ever share one;
//   - TakeStoredReferences before a modify writes (the stale-reference guard): a field with no
//     open value keeps the reference of the record as stored, never the caller's copy;
//   - StoreOpenValues once the record's slot is filled (insert and modify): the values the record
//     takes are written into the BLOB file with a new revision, and every open value's field
//     gets its reference in the stored record; a modify works against the record as stored, so
//     that a value another user rewrote since it was opened is neither put back nor leaked;
//   - FreeRecordValues when a record is deleted: every chain of the record is freed.
// ReplacingValue and RecordValue tell the full-text words of a change which memo values it
// replaces and what they hold.
//
// Trigger handlers read the record's values through OpenForTrigger, internal temporary opens that
// CloseTriggerValues ends when the event is over.
//
// Field numbers are 1 to the cursor's field count (kErrInvalidField otherwise) and must name a
// BLOB field (kErrInvalidBlobField otherwise). Record buffers are whole records of the cursor.
//
// Threads: as the cursor, one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/error_codes.h"
#include "storage/data/field_definition.h"
#include "tables/blob/blob_buffer.h"
#include "tables/blob/blob_stored_value.h"

namespace veltra {

class TBlobFile;
class TDataCursor;

// The most values one cursor holds open.
inline constexpr size_t kMaxOpenBlobs = 128;

class TCursorBlobs {
 public:
  // REQUIRES: `cursor` outlives the object.
  explicit TCursorBlobs(TDataCursor& cursor) : cursor_(cursor) {}
  TCursorBlobs(const TCursorBlobs&) = delete;
  TCursorBlobs& operator=(const TCursorBlobs&) = delete;

  // ---- Access (cursor_blobs.cpp). REQUIRES: the cursor is open. ------------------------------
  // Opens the value of `field` in `record` (a record the cursor handed out, or one being built
  // for an insert) and returns its size; the field then holds the handle. A field that holds the
  // handle of a value open in this cursor opens that value again (see TBlobBuffer::Reopen); any
  // other negative reference is kErrInvalidBlobOffset. The value belongs to the record the cursor
  // stands on. kErrTooManyBlobs with kMaxOpenBlobs values open. A `temporary` value is freed by
  // the next FreeBlobBuffers(false) or StoreOpenValues. Runs as one cursor operation; see the top
  // of the file for a rewritten value.
  uint32_t OpenBlob(int32_t field, std::span<uint8_t> record, TBlobOpenMode mode,
                    bool temporary = false);
  // Copies from `offset` of the open value into `destination`: min(destination size, size -
  // offset) bytes, 0 when `offset` is at or beyond the end. For this and the operations below a
  // field that holds no handle of a value open in this cursor is kErrInvalidBlobHandle.
  uint32_t ReadBlob(int32_t field, std::span<const uint8_t> record, uint64_t offset,
                    std::span<std::byte> destination) const;
  // Copies `source` to `offset`, growing the value (a gap is zeros); only a read-write value
  // changes, any other is left as it is. A value that would exceed kMaxBlobValueSize bytes is
  // kErrInvalidBlobLength. The field's indicator follows the size.
  void WriteBlob(int32_t field, std::span<uint8_t> record, uint64_t offset,
                 std::span<const std::byte> source);
  // Cuts or grows (with zeros) a read-write value to `size` bytes; any other is left as it is.
  void TruncateBlob(int32_t field, std::span<uint8_t> record, uint32_t size);
  uint32_t GetBlobSize(int32_t field, std::span<const uint8_t> record) const;
  // Closes one open of the value; the last close frees it and puts the reference of its stored
  // chain back into the field. Unwritten changes are dropped with it.
  void CloseBlob(int32_t field, std::span<uint8_t> record);
  // Frees every open value (`all`) or the temporary ones. Their handles name nothing afterwards.
  void FreeBlobBuffers(bool all);

  // The open value whose handle `field` of `record` holds; null when none (for the record
  // change that needs a changed memo's old and new text).
  const TBlobBuffer* OpenValue(int32_t field, std::span<const uint8_t> record) const;
  size_t OpenValueCount() const { return buffers_.size(); }

  // ---- Record changes (cursor_blobs_store.cpp) -------------------------------------------------
  // Raises kErrBlobBlockCorrupt when modified open values of more than one record are held, so
  // that a change fails before it writes anything.
  void CheckOpenValues() const;
  // For an insert, before anything is written: every BLOB field of `record` that holds a plain
  // reference (a value copied from another record) gets that value loaded into a temporary open
  // value of this cursor and holds its handle instead. A reference whose chain carries another
  // revision (the value was rewritten or freed since it was copied) is kErrRecordChanged; damage
  // raises as opening does; kErrTooManyBlobs with kMaxOpenBlobs values open. REQUIRES: the
  // table's write lock.
  void OpenCopiedValues(std::span<uint8_t> record);
  // `record` is the image about to be stored in slot `record_number`; `stored` the record that
  // slot holds before a modify, nullopt for an insert (a new record owns no chain yet). Every
  // field of `record` that holds a handle gets the reference of what it stores:
  //   - an insert writes every non-empty open value, changed or not, as a new chain (the empty
  //     value names none), so that the new record shares no chain with the record the value
  //     came from (run OpenCopiedValues first for the plain references);
  //   - a modify writes the value ReplacingValue names over the chain of the stored record
  //     (reused where it is the value's own, freed when the value is empty); every other open
  //     value keeps the stored record's reference, never an older one the value was read from.
  // Each value is written with a new revision from the data header; the values written then
  // belong to `record_number`. The temporary values are freed. Whether any value was written
  // (the BLOB header must then be flushed). kErrBlobBlockCorrupt when modified values of two
  // records are held or the stored record names a handle; a handle that names no open value is
  // kErrInvalidBlobHandle. A modified value whose handle the record does not hold is left as it
  // is. REQUIRES: the table's write lock.
  bool StoreOpenValues(std::span<uint8_t> record, uint32_t record_number,
                       std::optional<std::span<const uint8_t>> stored);
  // The open value a modify of record `record_number` writes into `field` of `record`: the one
  // whose handle the field holds when it was changed, or belongs to another record (a value
  // copied into this one); null when the field keeps the value stored.
  const TBlobBuffer* ReplacingValue(int32_t field, std::span<const uint8_t> record,
                                    uint32_t record_number) const;
  // The value `field` of `record` holds: the open value's bytes when the field holds a handle,
  // else StoredValue. REQUIRES: the table's write lock.
  std::optional<std::vector<std::byte>> RecordValue(int32_t field,
                                                    std::span<const uint8_t> record) const;
  // The value the reference of `field` in `stored` (a record as the data file holds it) names,
  // loaded; nullopt when that chain carries another revision (the reference is not the value's).
  // A negative reference is kErrBlobBlockCorrupt; damage raises as opening does. REQUIRES: the
  // table's write lock.
  std::optional<std::vector<std::byte>> StoredValue(int32_t field,
                                                    std::span<const uint8_t> stored) const;
  // StoredValue for a reader under the table's read lock, where another process may change the
  // table between two block reads: the chain's status as LoadBlobValue answers it (csRetry: the
  // caches were dropped and the reader's operation starts again; csStale: the chain carries
  // another revision) and the value when done. A negative reference is kErrBlobBlockCorrupt.
  TLoadedValue ReadStoredValue(int32_t field, std::span<const uint8_t> stored) const;
  // For every BLOB field of `work` that holds no open value of this cursor, copies the reference
  // of `stored` (the record as the data file holds it) into `work`.
  void TakeStoredReferences(std::span<uint8_t> work, std::span<const uint8_t> stored) const;
  // Frees the chain of every BLOB field of `record` (the record as stored), each with a new
  // revision from the data header, so that a reader holding the old reference sees it as
  // rewritten. A chain that carries another revision than its reference is not the record's and
  // is left alone. Whether any chain was freed. REQUIRES: the table's write lock.
  bool FreeRecordValues(std::span<const uint8_t> record);

  // ---- Trigger events (cursor_blobs.cpp) -------------------------------------------------------
  // Opens every non-empty value of `record` that the record names by reference, for internal
  // reading (bmInternalRead) and temporary, so that an event's handler can read it; a field that
  // holds a handle already is left as it is.
  void OpenForTrigger(std::span<uint8_t> record);
  // Ends the opens OpenForTrigger made in `record`: each field still holding such a value gets
  // back the very reference it held before (not a fresher one a re-read found) and the value is
  // freed, unless the handler made it a lasting read-write value.
  void CloseTriggerValues(std::span<uint8_t> record);

 private:
  // The definition of BLOB field `number`; raises as described at the top of the file.
  const TFieldDefinition& BlobField(int32_t number) const;
  // The open value whose handle the slot holds, or null.
  TBlobBuffer* Find(std::span<const uint8_t> record, const TFieldDefinition& field) const;
  // As Find; kErrInvalidBlobHandle when none.
  TBlobBuffer& Resolve(std::span<const uint8_t> record, const TFieldDefinition& field) const;
  // The value of `field` in `record` as stored, `record` taking the field's fresh reference when
  // the one it holds is older than the value (see the top of the file).
  std::vector<std::byte> LoadValue(const TFieldDefinition& field, std::span<uint8_t> record,
                                   uint32_t record_number);
  // Takes the reference of `field` from record `record_number` as the data file holds it into
  // `record`; kErrRecordChanged when that record is deleted or gone. False: the retry answer.
  bool TakeFreshReference(const TFieldDefinition& field, std::span<uint8_t> record,
                          uint32_t record_number);
  // The value `reference` names, loaded under the table's write lock; nullopt when its chain
  // carries another revision.
  std::optional<std::vector<std::byte>> LoadLocked(const TFieldDefinition& field,
                                                   const TBlobReference& reference) const;
  // Adds the open value `opening` describes, holding `value`, and stores its handle into `field`
  // of `record`. The caller has checked kMaxOpenBlobs.
  TBlobBuffer& AddBuffer(const TBlobBuffer::Opening& opening, std::vector<std::byte> value,
                         std::span<uint8_t> record, const TFieldDefinition& field);
  bool KeepsOldValue(const TFieldDefinition& field) const;
  int32_t NewHandle();
  void Free(const TBlobBuffer& buffer);
  TBlobFile& BlobFile() const;
  [[noreturn]] void Raise(TEngineCode code) const;

  // A value OpenForTrigger opened: its field, its handle and the reference the field held.
  struct TriggerOpen {
    uint16_t field_number = 0;
    int32_t handle = 0;
    TBlobReference reference;
  };

  TDataCursor& cursor_;
  std::vector<std::unique_ptr<TBlobBuffer>> buffers_;
  std::vector<TriggerOpen> trigger_opens_;
  int32_t last_handle_ = 0;  // handles count down from -1
};

}  // namespace veltra
