// The filters' view of the table's indexes.
#include "tables/filters/filter_indexes.h"

#include <algorithm>

#include "core/data_engine.h"
#include "storage/index/index_file.h"
#include "tables/cursor/cursor_operation.h"
#include "tables/cursor/data_cursor.h"
#include "tables/fulltext/full_text_fields.h"
#include "tables/sessions/data_directory.h"
#include "tables/table/data_table.h"

namespace veltra {

// Builds the ordinary list in slot order, from the primary slot through the last secondary one, so
// Choose's first match is the lowest slot; the full-text index is kept apart.
TFilterIndexes::TFilterIndexes(TDataCursor& cursor) : cursor_(cursor) {
  TIndexFile& file = cursor.table().files().Index();
  for (uint8_t slot = kPrimarySlot; slot <= file.SecondaryCount(); ++slot) {
    // A slot without key fields is skipped, so Index returns null for it.
    if (file.Definition(slot).field_count == 0) continue;
    std::unique_ptr<TKeyLayout> keys = cursor.MakeKeyLayout(slot);
    // The tree holds a reference to the layout; moving the unique_ptr into the entry keeps the
    // layout's address, so that reference stays valid.
    auto tree = std::make_unique<TIndexTree>(file, slot, *keys);
    ordinary_.push_back({.slot = slot,
                         .definition = &file.Definition(slot),
                         .keys = std::move(keys),
                         .tree = std::move(tree)});
  }
  const TIndexDefinition& full_text = file.Definition(kFullTextSlot);
  // Without full-text fields, full_text_.definition stays null; Index, FullTextOn and Splitter
  // test it for that.
  if (full_text.field_count > 0) {
    full_text_.slot = kFullTextSlot;
    full_text_.definition = &full_text;
    full_text_.keys = std::make_unique<TKeyLayout>(TKeyLayout::FullText(cursor.locale_));
    full_text_.tree = std::make_unique<TIndexTree>(file, kFullTextSlot, *full_text_.keys);
  }
}

TFilterIndexes::~TFilterIndexes() = default;

TFilterIndex* TFilterIndexes::Index(uint8_t slot) {
  if (slot == kFullTextSlot) return full_text_.definition != nullptr ? &full_text_ : nullptr;
  for (TFilterIndex& index : ordinary_) {
    if (index.slot == slot) return &index;
  }
  return nullptr;
}

// Takes the first index whose leading key field matches. Case sensitivity is compared only for
// string fields, so a numeric field matches whatever the flag is.
TFilterIndex* TFilterIndexes::Choose(int32_t field, bool case_insensitive) {
  const TFieldDefinition* definition = cursor_.FieldDefinition(field);
  if (definition == nullptr) return nullptr;
  const bool text = DataTypeOfCode(definition->data_type) == TDataType::dtString;
  for (TFilterIndex& index : ordinary_) {
    if (index.definition->fields[0] != field) continue;
    if (text && index.keys->CaseInsensitive() != case_insensitive) continue;
    return &index;
  }
  return nullptr;
}

TFilterIndex* TFilterIndexes::FullTextOn(int32_t field) {
  if (full_text_.definition == nullptr) return nullptr;
  const TFieldDefinition* definition = cursor_.FieldDefinition(field);
  if (definition == nullptr ||
      FullTextFieldKind(*definition, cursor_.RecordSize()) == TFullTextFieldKind::fkNone) {
    return nullptr;
  }
  const TIndexDefinition& covered = *full_text_.definition;
  // Caps the loop at kMaxKeyFields entries of the fields array, whatever field_count says.
  const uint8_t count = std::min<uint8_t>(covered.field_count, kMaxKeyFields);
  for (uint8_t at = 0; at < count; ++at) {
    if (covered.fields[at] == field) return &full_text_;
  }
  return nullptr;
}

const TWordSplitter& TFilterIndexes::Splitter() {
  // The splitter is built once and then reused.
  if (splitter_ != nullptr) return *splitter_;
  // Parameters are loaded only when a full-text index exists. If loading fails, CursorRetry is
  // thrown and splitter_ stays null, so the next call loads again.
  if (full_text_.definition != nullptr &&
      !parameters_.Load(cursor_.table().files().Index(), cursor_.table().locks().ErrorContext())) {
    throw CursorRetry{};
  }
  const TDataEngine& engine = cursor_.directory().engine();
  splitter_ = std::make_unique<TWordSplitter>(parameters_, cursor_.locale_,
                                              &engine.Hooks().TextIndex, cursor_.DisplayName());
  return *splitter_;
}

}  // namespace veltra
