// The table's indexes as a record change sees them (TChangeIndexes): every index in use, primary
// first, with its key layout and tree, and the full-text index with its word splitting; the keys
// a record has in each, and the full-text key changes of an insert, an update and a delete.
//
// A cursor makes its set at its first change and keeps it while open: the definitions of an open
// table change only under an exclusive restructure, which reopens the cursors.
//
// The full-text index keys the string fields among its key fields. A memo field's words need its
// BLOB text, which a change cannot read yet; such fields give no words for now.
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

  // Full-text key changes of a record in slot `record_number`; each returns whether a key was
  // deleted or inserted. Deleting is tolerant: a word key the index lacks is skipped.
  bool InsertFullText(std::span<const uint8_t> record, uint32_t record_number);
  bool UpdateFullText(std::span<const uint8_t> old_record, std::span<const uint8_t> new_record,
                      uint32_t record_number);
  bool DeleteFullText(std::span<const uint8_t> record, uint32_t record_number);

 private:
  struct FullTextField {
    int16_t number = 0;
    const TFieldDefinition* definition = nullptr;
  };
  struct FieldTexts {
    std::vector<std::optional<std::string>> texts;
    std::vector<TFullTextFieldText> fields;
  };
  FieldTexts TextsOf(std::span<const uint8_t> record) const;
  bool Apply(const TFullTextKeyChanges& changes);

  TDataCursor& cursor_;
  EngineErrorContext context_;
  std::vector<TChangeIndex> indexes_;

  std::vector<FullTextField> full_text_fields_;  // empty: no full-text words to keep
  TFullTextParameters parameters_;
  std::unique_ptr<TWordSplitter> splitter_;
  std::unique_ptr<TFullTextKeyBuilder> builder_;
  std::unique_ptr<TKeyLayout> full_text_keys_;
  std::unique_ptr<TIndexTree> full_text_tree_;
};

}  // namespace veltra
