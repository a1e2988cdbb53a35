// The table's indexes as a record change sees them (TChangeIndexes): every index in use, primary
// first, with its key layout and tree, and the full-text index with its word splitting; the keys
// a record has in each, and the full-text key changes of an insert, an update and a delete.
//
// A cursor makes its set at its first change and keeps it while open: the definitions of an open
// table change only under an exclusive restructure, which reopens the cursors.
//
// The full-text index keys the string and memo fields among its key fields. A memo field's text is
// its BLOB value: the change loads the memo texts it needs (TMemoTexts, full_text_memos.cpp)
// among its checks, before the point of no return, and hands them to the key changes.
//
// Threads: as the cursor, one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/engine_error.h"
#include "storage/data/field_definition.h"
#include "storage/index/index_definition.h"
#include "storage/index/index_key.h"
#include "tables/btree/index_tree.h"
#include "tables/fulltext/full_text_keys.h"
#include "tables/fulltext/full_text_parameters.h"
#include "tables/fulltext/word_splitter.h"

namespace veltra {

class TDataCursor;

// The text of one memo field of the full-text index before and after a record change; no value:
// NULL, empty or not known (a chain that is no longer the reference's), which gives no words.
struct TMemoText {
  int16_t field_number = 0;
  std::optional<std::string> old_text;
  std::optional<std::string> new_text;
};
using TMemoTexts = std::vector<TMemoText>;

// One ordinary (not full-text) index of the table.
struct TChangeIndex {
  uint8_t slot = 0;
  std::string name;  // as messages name it: "Primary" for the primary index
  const TIndexDefinition* definition = nullptr;
  std::unique_ptr<TKeyLayout> keys;
  std::unique_ptr<TIndexTree> tree;
};

class TChangeIndexes {
 public:
  // The indexes of `cursor`'s table; loads the full-text parameters when the table has a
  // full-text index (8965 for damaged parameter pages). REQUIRES: the cursor is open and holds
  // the table's write lock (or the table is exclusive); it outlives the set.
  explicit TChangeIndexes(TDataCursor& cursor);
  ~TChangeIndexes();
  TChangeIndexes(const TChangeIndexes&) = delete;
  TChangeIndexes& operator=(const TChangeIndexes&) = delete;

  // The ordinary indexes, in slot order (0 first).
  std::vector<TChangeIndex>& Indexes() { return indexes_; }
  // The key `record` has in `index`.
  std::vector<uint8_t> KeyOf(const TChangeIndex& index, std::span<const uint8_t> record) const;
  // The unique index over RecordID alone (the default primary index), or null.
  TChangeIndex* RecordIdIndex();
  // The key of RecordID `id` in RecordIdIndex(). REQUIRES: it is not null.
  std::vector<uint8_t> RecordIdKey(int32_t id);

  // The memo texts of the full-text key changes below, loaded from the cursor's BLOB values
  // (REQUIRES: the open BLOB values the change stores are prepared, see cursor_blobs.h):
  //   - of a new record: each memo's new text;
  //   - of a modify of record `record_number` from `stored` to `work`: the memos whose value the
  //     modify replaces (TCursorBlobs::ReplacingValue), each with its old text (the open value's
  //     copy as read while it is the stored chain's, else the stored value) and its new one; every
  //     memo when the RecordID changes, since all its keys change then;
  //   - of a deleted record: each memo's old text.
  TMemoTexts InsertedMemos(std::span<const uint8_t> record);
  TMemoTexts UpdatedMemos(std::span<const uint8_t> stored, std::span<const uint8_t> work,
                          uint32_t record_number);
  TMemoTexts DeletedMemos(std::span<const uint8_t> record);

  // Full-text key changes of a record in slot `record_number`, with `memos` as loaded above; each
  // returns whether a key was deleted or inserted. Deleting is tolerant: a word key the index
  // lacks is skipped. An update changes the words of the string fields whose value changed and
  // of the memos listed.
  bool InsertFullText(std::span<const uint8_t> record, uint32_t record_number,
                      const TMemoTexts& memos);
  bool UpdateFullText(std::span<const uint8_t> old_record, std::span<const uint8_t> new_record,
                      uint32_t record_number, const TMemoTexts& memos);
  bool DeleteFullText(std::span<const uint8_t> record, uint32_t record_number,
                      const TMemoTexts& memos);

 private:
  struct FullTextField {
    int16_t number = 0;
    const TFieldDefinition* definition = nullptr;
    bool memo = false;
  };
  struct FieldTexts {
    std::vector<std::optional<std::string>> texts;
    std::vector<TFullTextFieldText> fields;
  };
  // The texts of `record`'s indexed fields; a memo's is its old or new text in `memos` (none when
  // it is not listed).
  FieldTexts TextsOf(std::span<const uint8_t> record, const TMemoTexts& memos,
                     bool new_texts) const;
  // The memo text of `field` in `record`: a record as the data file holds it (`stored`), or one
  // whose field may hold the handle of an open value.
  std::optional<std::string> MemoText(const FullTextField& field, std::span<const uint8_t> record,
                                      bool stored) const;
  bool Apply(const TFullTextKeyChanges& changes);

  TDataCursor& cursor_;
  EngineErrorContext context_;
  std::vector<TChangeIndex> indexes_;

  std::vector<FullTextField> full_text_fields_;  // empty: no full-text words to keep
  // Made only for a table with full-text fields: most tables have none.
  std::unique_ptr<TFullTextParameters> parameters_;
  std::unique_ptr<TWordSplitter> splitter_;
  std::unique_ptr<TFullTextKeyBuilder> builder_;
  std::unique_ptr<TKeyLayout> full_text_keys_;
  std::unique_ptr<TIndexTree> full_text_tree_;
};

}  // namespace veltra
