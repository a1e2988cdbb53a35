/*
 * Builds a record's full-text key changes from its field texts and applies them to an index
 * target. Insert and Delete take every indexed word of every listed field through AllKeys,
 * IndexedWords and Key. Update merges each field's old and new word lists, so a word present in
 * both touches no key. The builder only reads its splitter and key layout.
 */
#include "tables/fulltext/full_text_keys.h"

namespace veltra {

bool ApplyFullTextKeyChanges(const TFullTextKeyChanges& changes, TFullTextIndexTarget& target) {
  bool changed = false;
  for (const TFullTextKey& key : changes.delete_if_present) {
    // A key the index lacks is skipped: the rest of the change still has to be made.
    if (target.DeleteKeyIfPresent(key)) changed = true;
  }
  // Every insert counts as a change, since InsertKey reports nothing back.
  for (const TFullTextKey& key : changes.insert) {
    target.InsertKey(key, changes.record_number);
    changed = true;
  }
  return changed;
}

TFullTextKeyBuilder::TFullTextKeyBuilder(const TWordSplitter& splitter)
    : splitter_(splitter), layout_(TKeyLayout::FullText(splitter.Locale())) {}

TFullTextKey TFullTextKeyBuilder::Key(int16_t field_number, std::string_view word,
                                      int32_t record_id) const {
  // The key starts all zeros, so any byte the encoding leaves unwritten stays zero.
  TFullTextKey key{};
  layout_.EncodeFullTextKey(field_number, word, record_id, key);
  return key;
}

TFullTextWordList TFullTextKeyBuilder::IndexedWords(
    std::string_view field_name, const std::optional<std::string_view>& text) const {
  // Only a NULL text gives no words; an empty text still goes through Split.
  if (!text.has_value()) return {};
  TFullTextWordList words = splitter_.Split(field_name, *text, false);
  // This is the same stop-word filter the per-record text search applies, so the index and
  // evaluation see the same words.
  std::erase_if(words,
                [this](const TFullTextWord& each) { return splitter_.IsStopWord(each.word); });
  return words;
}

std::vector<TFullTextKey> TFullTextKeyBuilder::AllKeys(std::span<const TFullTextFieldText> fields,
                                                       int32_t record_id) const {
  std::vector<TFullTextKey> keys;
  for (const TFullTextFieldText& field : fields) {
    for (const TFullTextWord& word : IndexedWords(field.field_name, field.text)) {
      keys.push_back(Key(field.field_number, word.word, record_id));
    }
  }
  return keys;
}

TFullTextKeyChanges TFullTextKeyBuilder::Insert(std::span<const TFullTextFieldText> fields,
                                                int32_t record_id, uint32_t record_number) const {
  return {.delete_if_present = {},
          .insert = AllKeys(fields, record_id),
          .record_number = record_number};
}

TFullTextKeyChanges TFullTextKeyBuilder::Delete(std::span<const TFullTextFieldText> fields,
                                                int32_t record_id, uint32_t record_number) const {
  return {.delete_if_present = AllKeys(fields, record_id),
          .insert = {},
          .record_number = record_number};
}

TFullTextKeyChanges TFullTextKeyBuilder::Update(std::span<const TFullTextFieldChange> fields,
                                                int32_t record_id, uint32_t record_number) const {
  TFullTextKeyChanges changes;
  // One record number serves every inserted key of the update.
  changes.record_number = record_number;
  for (const TFullTextFieldChange& field : fields) {
    const TFullTextWordList old_words = IndexedWords(field.field_name, field.old_text);
    const TFullTextWordList new_words = IndexedWords(field.field_name, field.new_text);
    // Both lists are sorted by the same comparison: one merge pass finds the words in only one.
    size_t o = 0;
    size_t n = 0;
    while (o < old_words.size() || n < new_words.size()) {
      // An exhausted list decides the order: old words left over are deleted, new words left over
      // are inserted. For example, old [CAT, DOG] and new [DOG, EMU] delete CAT, keep DOG and
      // insert EMU.
      const int order = o == old_words.size() ? 1
                        : n == new_words.size()
                            ? -1
                            : splitter_.CompareWords(old_words[o].word, new_words[n].word);
      if (order < 0) {
        changes.delete_if_present.push_back(
            Key(field.field_number, old_words[o++].word, record_id));
      } else if (order > 0) {
        changes.insert.push_back(Key(field.field_number, new_words[n++].word, record_id));
      } else {
        ++o;
        ++n;
      }
    }
  }
  return changes;
}

}  // namespace veltra
