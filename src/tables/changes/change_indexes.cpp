/*
 * Builds, for one cursor, the trees and key layouts of the table's ordinary indexes and, only when
 * the table has full-text fields, the machinery that turns field texts into full-text key changes.
 * The constructor makes each layout before the tree that refers to it, and the full-text
 * parameters before the splitter, builder, layout and tree built on them. The three FullText
 * methods gather a record's texts through TextsOf, let the builder derive key changes and apply
 * them to the full-text tree through a tree target. Without full-text fields builder_ stays null
 * and they return false.
 */
#include "tables/changes/change_indexes.h"

#include <algorithm>
#include <utility>

#include "core/byte_order.h"
#include "core/data_engine.h"
#include "storage/data/record_layout.h"
#include "storage/index/index_file.h"
#include "tables/cursor/data_cursor.h"
#include "tables/fulltext/full_text_fields.h"
#include "tables/fulltext/full_text_tree_target.h"
#include "tables/sessions/data_directory.h"
#include "tables/table/data_table.h"

namespace veltra {

TChangeIndexes::TChangeIndexes(TDataCursor& cursor)
    : cursor_(cursor), context_(cursor.table().locks().ErrorContext()) {
  TIndexFile& file = cursor.table().files().Index();
  // Slots run from the primary through the last secondary inclusive, so indexes_ holds them in
  // slot order. Moving the unique_ptr into the entry keeps the layout object where it is, so the
  // tree's reference to it stays valid.
  for (uint8_t slot = kPrimarySlot; slot <= file.SecondaryCount(); ++slot) {
    std::unique_ptr<TKeyLayout> keys = cursor.MakeKeyLayout(slot);
    auto tree = std::make_unique<TIndexTree>(file, slot, *keys);
    TChangeIndex index{
        .slot = slot,
        .name = slot == kPrimarySlot ? std::string("Primary") : file.Definition(slot).name,
        .definition = &file.Definition(slot),
        .keys = std::move(keys),
        .tree = std::move(tree)};
    indexes_.push_back(std::move(index));
  }

  const TIndexDefinition& full_text = file.Definition(kFullTextSlot);
  // Reads at most field_count and at most kMaxKeyFields numbers. Numbers below 1, fields without a
  // definition and fields whose kind is none are skipped.
  for (uint8_t at = 0; at < full_text.field_count && at < kMaxKeyFields; ++at) {
    const int16_t number = full_text.fields[at];
    const TFieldDefinition* field = cursor.FieldDefinition(number);
    if (number < 1 || field == nullptr) continue;
    const TFullTextFieldKind kind = FullTextFieldKind(*field, cursor.RecordSize());
    if (kind == TFullTextFieldKind::fkNone) continue;
    full_text_fields_.push_back(
        {.number = number, .definition = field, .memo = kind == TFullTextFieldKind::fkMemo});
  }
  // A table without usable full-text fields gets no parameters, splitter, builder or tree.
  if (full_text_fields_.empty()) return;
  parameters_ = std::make_unique<TFullTextParameters>();
  // A failed parameter load goes to RequireTreeDone as the tsRetry status.
  if (!parameters_->Load(file, context_)) RequireTreeDone(TTreeStatus::tsRetry, context_);
  const TDataEngine& engine = cursor.directory_.engine();
  splitter_ = std::make_unique<TWordSplitter>(*parameters_, cursor.locale_,
                                              &engine.Hooks().TextIndex, cursor.DisplayName());
  builder_ = std::make_unique<TFullTextKeyBuilder>(*splitter_);
  // Made before the full-text tree, which refers to this layout.
  full_text_keys_ = std::make_unique<TKeyLayout>(TKeyLayout::FullText(cursor.locale_));
  full_text_tree_ = std::make_unique<TIndexTree>(file, kFullTextSlot, *full_text_keys_);
}

TChangeIndexes::~TChangeIndexes() = default;

std::vector<uint8_t> TChangeIndexes::KeyOf(const TChangeIndex& index,
                                           std::span<const uint8_t> record) const {
  return cursor_.KeyOf(*index.keys, *index.definition, record);
}

// Scans in slot order, so the primary index wins when it qualifies.
TChangeIndex* TChangeIndexes::RecordIdIndex() {
  for (TChangeIndex& index : indexes_) {
    const TIndexDefinition& definition = *index.definition;
    if (definition.unique && definition.field_count == 1 &&
        definition.fields[0] == kRecordIdField) {
      return &index;
    }
  }
  return nullptr;
}

std::vector<uint8_t> TChangeIndexes::RecordIdKey(int32_t id) {
  // Dereferences without a check: the caller must know such an index exists. The ID is stored in
  // record format and then encoded as field 0 into a zero-filled key of the layout's size.
  const TKeyLayout& keys = *RecordIdIndex()->keys;
  std::array<uint8_t, kIntegerSize> stored{};
  StoreInteger(stored.data(), id);
  std::vector<uint8_t> key(keys.KeySize(), 0);
  keys.EncodeField(0, stored.data(), key);
  return key;
}

// ---- Full-text keys -----------------------------------------------------------------------------

TChangeIndexes::FieldTexts TChangeIndexes::TextsOf(std::span<const uint8_t> record,
                                                   const TMemoTexts& memos, bool new_texts) const {
  // Pass one fills texts, which owns the strings. Pass two takes views into them only once texts
  // is complete, so no later growth of texts can move the strings those views point into.
  FieldTexts result;
  result.texts.reserve(full_text_fields_.size());
  for (const FullTextField& field : full_text_fields_) {
    if (!field.memo) {
      result.texts.push_back(LoadStringValue(record, *field.definition));
      continue;
    }
    // A memo missing from `memos` gives no text; otherwise `new_texts` picks its new or old side.
    const auto memo = std::find_if(memos.begin(), memos.end(), [&](const TMemoText& text) {
      return text.field_number == field.number;
    });
    result.texts.push_back(memo == memos.end() ? std::nullopt
                           : new_texts         ? memo->new_text
                                               : memo->old_text);
  }
  for (size_t at = 0; at < full_text_fields_.size(); ++at) {
    const FullTextField& field = full_text_fields_[at];
    const std::optional<std::string>& text = result.texts[at];
    result.fields.push_back({.field_number = field.number,
                             .field_name = field.definition->name,
                             .text = text ? std::optional<std::string_view>(*text) : std::nullopt});
  }
  return result;
}

bool TChangeIndexes::Apply(const TFullTextKeyChanges& changes) {
  TFullTextTreeTarget target(*full_text_tree_, *full_text_keys_, context_);
  return ApplyFullTextKeyChanges(changes, target);
}

bool TChangeIndexes::InsertFullText(std::span<const uint8_t> record, uint32_t record_number,
                                    const TMemoTexts& memos) {
  if (!builder_) return false;
  const FieldTexts texts = TextsOf(record, memos, true);
  return Apply(builder_->Insert(texts.fields, RecordIdOf(record), record_number));
}

bool TChangeIndexes::DeleteFullText(std::span<const uint8_t> record, uint32_t record_number,
                                    const TMemoTexts& memos) {
  if (!builder_) return false;
  const FieldTexts texts = TextsOf(record, memos, false);
  return Apply(builder_->Delete(texts.fields, RecordIdOf(record), record_number));
}

bool TChangeIndexes::UpdateFullText(std::span<const uint8_t> old_record,
                                    std::span<const uint8_t> new_record, uint32_t record_number,
                                    const TMemoTexts& memos) {
  if (!builder_) return false;
  const int32_t id = RecordIdOf(new_record);
  // The insert is written first in the `||` so that it always runs; `deleted ||` would skip it
  // once the delete changed a key.
  if (RecordIdOf(old_record) != id) {
    // Every key ends in the RecordID: a record that took another ID changes all of its keys.
    const bool deleted = DeleteFullText(old_record, record_number, memos);
    return InsertFullText(new_record, record_number, memos) || deleted;
  }
  const FieldTexts old_texts = TextsOf(old_record, memos, false);
  const FieldTexts new_texts = TextsOf(new_record, memos, true);
  std::vector<TFullTextFieldChange> changed;
  for (size_t at = 0; at < full_text_fields_.size(); ++at) {
    const FullTextField& field = full_text_fields_[at];
    // A memo the change does not replace is not listed: both its texts are none.
    if (old_texts.texts[at] == new_texts.texts[at]) continue;
    changed.push_back({.field_number = field.number,
                       .field_name = field.definition->name,
                       .old_text = old_texts.fields[at].text,
                       .new_text = new_texts.fields[at].text});
  }
  // Nothing changed, so no key is touched and the answer is false.
  if (changed.empty()) return false;
  return Apply(builder_->Update(changed, id, record_number));
}

}  // namespace veltra
