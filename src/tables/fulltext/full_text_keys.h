// The full-text keys of a record and the key changes of a record insert, update and delete.
//
// The indexed fields are the key fields of the full-text index (string and memo fields); a NULL
// field gives no words. Every word of a field that is not a stop word gives one 68-byte key: the
// indicator 1, the field number, the word upper-cased in the table's locale (at most 61
// characters, zeros after it), the record's RecordID. Its leaf entry carries the record number.
// The full-text index keeps no key counts.
//
// The change of a record is worked out completely before the index is touched and handed back as
// two lists: the keys to delete and the keys to insert. Deleting is tolerant: a key the index does
// not hold is skipped, for a record delete and for an update alike, because an index damaged
// elsewhere must not stop a record change half-way. The record-change code applies the lists
// through the B-tree of slot 31 (ApplyFullTextKeyChanges, or by itself, deleting before
// inserting).
//
// Used by the thread of the cursor that changes the record.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "storage/index/index_key.h"
#include "tables/fulltext/word_splitter.h"

namespace veltra {

using TFullTextKey = std::array<uint8_t, kFullTextKeySize>;

// The text of one indexed field.
struct TFullTextFieldText {
  int16_t field_number = 0;
  std::string_view field_name;           // as the hooks receive it
  std::optional<std::string_view> text;  // no value: NULL, no words
};

// The text of an indexed field before and after an update. Only fields whose value changed (a
// memo field: whose BLOB was changed in this edit) are listed.
struct TFullTextFieldChange {
  int16_t field_number = 0;
  std::string_view field_name;
  std::optional<std::string_view> old_text;
  std::optional<std::string_view> new_text;
};

// What a record change does to the full-text index.
struct TFullTextKeyChanges {
  // Keys to delete where the index holds them; a missing key is skipped, never an error.
  std::vector<TFullTextKey> delete_if_present;
  // Keys to insert, each with `record_number` in its leaf entry.
  std::vector<TFullTextKey> insert;
  uint32_t record_number = 0;

  // Whether any key changes (the index header must then be written).
  bool Changed() const { return !delete_if_present.empty() || !insert.empty(); }
};

// The B-tree of the full-text index as the key changes need it.
class TFullTextIndexTarget {
 public:
  virtual ~TFullTextIndexTarget() = default;
  // Removes `key`; returns false, changing nothing, when the index holds no such key.
  virtual bool DeleteKeyIfPresent(std::span<const uint8_t> key) = 0;
  virtual void InsertKey(std::span<const uint8_t> key, uint32_t record_number) = 0;
};

// Applies `changes` to `target`: the deletes first (missing keys skipped), then the inserts.
// Returns whether a key was deleted or inserted.
bool ApplyFullTextKeyChanges(const TFullTextKeyChanges& changes, TFullTextIndexTarget& target);

class TFullTextKeyBuilder {
 public:
  // REQUIRES: `splitter` outlives the builder. Keys are upper-cased in the splitter's locale.
  explicit TFullTextKeyBuilder(const TWordSplitter& splitter);

  // The keys a new record adds: those of every word of every field.
  TFullTextKeyChanges Insert(std::span<const TFullTextFieldText> fields, int32_t record_id,
                             uint32_t record_number) const;
  // The keys an update changes: per changed field, the old and the new words are compared;
  // words present in both keep their keys, the other old words' keys are deleted and the other
  // new words' keys inserted.
  TFullTextKeyChanges Update(std::span<const TFullTextFieldChange> fields, int32_t record_id,
                             uint32_t record_number) const;
  // The keys a deleted record removes: those of every word of every field, where present.
  TFullTextKeyChanges Delete(std::span<const TFullTextFieldText> fields, int32_t record_id,
                             uint32_t record_number) const;

  // The indexed words of a field's text: its words without the stop words.
  TFullTextWordList IndexedWords(std::string_view field_name,
                                 const std::optional<std::string_view>& text) const;
  // The key of `word` in field `field_number` of the record `record_id`.
  TFullTextKey Key(int16_t field_number, std::string_view word, int32_t record_id) const;

 private:
  // The keys of every indexed word of `fields`.
  std::vector<TFullTextKey> AllKeys(std::span<const TFullTextFieldText> fields,
                                    int32_t record_id) const;

  const TWordSplitter& splitter_;
  TKeyLayout layout_;
};

}  // namespace veltra
