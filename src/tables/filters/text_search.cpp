// Text search: through the full-text index, and over one record's text (the cursor as its
// filters' evaluation host).
#include "tables/filters/text_search.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <string>

#include "expressions/comparison.h"
#include "storage/blob/blob_chain.h"
#include "storage/index/index_format.h"
#include "tables/blob/cursor_blobs.h"
#include "tables/cursor/cursor_operation.h"
#include "tables/cursor/data_cursor.h"
#include "tables/filters/cursor_filters.h"
#include "tables/filters/filter_indexes.h"
#include "tables/fulltext/full_text_fields.h"

namespace veltra {

namespace {

// A word asks for a prefix only when its last character is the asterisk; an empty word never does.
constexpr char kPrefixMark = '*';

bool IsPrefixWord(std::string_view word) { return !word.empty() && word.back() == kPrefixMark; }

// The words of a record's text, without its stop words.
TFullTextWordList TextWords(const TWordSplitter& splitter, std::string_view field_name,
                            std::string_view text) {
  // The record's text is split in counting mode, so each word carries its number of occurrences.
  // The stop words are dropped as the index drops them, so a prefix can never match a word the
  // index does not hold.
  TFullTextWordList words = splitter.Split(field_name, text, false);
  std::erase_if(words, [&](const TFullTextWord& each) { return splitter.IsStopWord(each.word); });
  return words;
}

// The occurrences in `text_words` that search word `word` finds; nullopt when it is a stop word
// (it asks for nothing).
std::optional<int64_t> Occurrences(const TWordSplitter& splitter,
                                   const TFullTextWordList& text_words, std::string_view word) {
  int64_t count = 0;
  // Prefix words are handled before the stop-word check, so "THE*" still asks for words beginning
  // with THE. A lone "*" leaves an empty rest that every word begins with, and it counts all
  // occurrences in the text.
  if (IsPrefixWord(word)) {
    const std::string_view rest = word.substr(0, word.size() - 1);
    for (const TFullTextWord& each : text_words) {
      // The size test comes first, so the comparison only sees whole leading parts. For example,
      // rest "DAT" counts DATA and DATE, but DA fails on size before any comparison.
      if (each.word.size() >= rest.size() &&
          splitter.CompareWords(std::string_view(each.word).substr(0, rest.size()), rest) == 0) {
        count += each.count;
      }
    }
    return count;
  }
  // A stop word gives nullopt rather than 0. TextSearchMatches then skips it, and TextOccurrences
  // adds nothing for it.
  if (splitter.IsStopWord(word)) return std::nullopt;
  for (const TFullTextWord& each : text_words) {
    if (splitter.CompareWords(each.word, word) == 0) count += each.count;
  }
  return count;
}

// The text of the string or memo field of `cursor` that `column` names, in the record being
// judged; nullopt for any other column, and for a memo whose chain no longer carries the
// record's value (the record changed meanwhile: the filters are evaluated again).
std::optional<std::string> SearchedText(TDataCursor& cursor, const TExpToken& column,
                                        const TEvaluationContext& context) {
  // A column of another table is never searched through this cursor.
  if (column.SourceTable != &cursor) return std::nullopt;
  const TFieldDefinition* field = cursor.FieldDefinition(column.FieldNumber);
  if (field == nullptr) return std::nullopt;
  const TFullTextFieldKind kind = FullTextFieldKind(*field, cursor.RecordSize());
  if (kind == TFullTextFieldKind::fkNone) return std::nullopt;
  // A string field's value is the column node's own text, so no record bytes are read; only a memo
  // needs the record.
  if (kind == TFullTextFieldKind::fkString) return std::string(NodeText(column));
  if (context.Record == nullptr) return std::nullopt;
  const TLoadedValue loaded = cursor.Blobs().ReadStoredValue(
      column.FieldNumber, std::span<const uint8_t>(context.Record, cursor.RecordSize()));
  // csRetry leaves through CursorRetry instead of giving an answer. csStale gives nullopt, which
  // TextSearch reads as no match and TextOccurs as 0.
  if (loaded.status == TChainStatus::csRetry) throw CursorRetry{};
  if (loaded.status == TChainStatus::csStale) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(loaded.value.data()), loaded.value.size());
}

}  // namespace

std::optional<TKeySelection> TextSearchSelection(TDataCursor& cursor, TFilterIndexes& indexes,
                                                 const TExpToken& node) {
  // Only TEXTSEARCH with exactly two present children qualifies: the search words first, the
  // column second.
  if (node.Kind != TNodeKind::nkFunction || node.Operator != TOperator::opTextSearch ||
      node.Children.size() != 2 || !node.Children[0] || !node.Children[1]) {
    return std::nullopt;
  }
  const TExpToken& words = *node.Children[0];
  const std::optional<TColumnTerm> column = ColumnTermOf(cursor, *node.Children[1]);
  // The words must be a constant and the column bare. A search over UPPER or LOWER of a column is
  // left to record-by-record evaluation.
  if (words.Kind != TNodeKind::nkConstant || !column || column->wrapper != TOperator::opNone) {
    return std::nullopt;
  }
  TFilterIndex* index = indexes.FullTextOn(column->field);
  if (index == nullptr) return std::nullopt;
  // With no group the selection takes every record, which is what a search with no word left to
  // ask for means.
  TKeySelection selection{.slot = kFullTextSlot, .groups = {}};
  if (words.IsNull) {
    // One empty group is a union of no intervals, so the intersection over the groups selects
    // nothing.
    selection.groups.emplace_back();  // a NULL search text finds nothing
    return selection;
  }
  const TWordSplitter& splitter = indexes.Splitter();
  const std::string& field_name = cursor.FieldDefinition(column->field)->name;
  // Each asked word becomes its own group, and groups intersect, so a record must hold every word.
  // Stop words without an asterisk add no group.
  for (const TFullTextWord& each : splitter.Split(field_name, NodeText(words), true)) {
    std::string_view word = each.word;
    const bool prefix = IsPrefixWord(word);
    if (prefix) {
      word.remove_suffix(1);
    } else if (splitter.IsStopWord(word)) {
      continue;
    }
    // The key is encoded with RecordID 0. The interval's length stops before the RecordID, so that
    // part does not narrow which records the word selects.
    std::vector<uint8_t> key(kFullTextKeySize, 0);
    index->keys->EncodeFullTextKey(static_cast<int16_t>(column->field), word, 0, key);
    // An exact word takes the whole word area, zeros after the word included, so only that word
    // matches. A prefix takes just its own characters, capped at kFullTextWordSize; "DAT" gives
    // kFullTextWordOffset + 3, so DATA and DATE both fall inside.
    const uint32_t length =
        kFullTextWordOffset +
        (prefix ? static_cast<uint32_t>(std::min<size_t>(word.size(), kFullTextWordSize))
                : kFullTextWordSize);
    selection.groups.push_back({TKeyInterval{.lower = key, .upper = key, .length = length}});
  }
  return selection;
}

bool TextSearchMatches(const TWordSplitter& splitter, std::string_view field_name,
                       std::string_view text, std::string_view words) {
  // The text is split once and reused for every asked word.
  const TFullTextWordList text_words = TextWords(splitter, field_name, text);
  for (const TFullTextWord& each : splitter.Split(field_name, words, true)) {
    const std::optional<int64_t> found = Occurrences(splitter, text_words, each.word);
    // The first asked word with no occurrence decides false. A search with no asked word returns
    // true, as the index selection with no group does.
    if (found && *found == 0) return false;
  }
  return true;
}

int32_t TextOccurrences(const TWordSplitter& splitter, std::string_view field_name,
                        std::string_view text, std::string_view words) {
  const TFullTextWordList text_words = TextWords(splitter, field_name, text);
  int64_t total = 0;
  for (const TFullTextWord& each : splitter.Split(field_name, words, true)) {
    total += Occurrences(splitter, text_words, each.word).value_or(0);
  }
  // The total is summed in 64 bits and clamped to the largest int32 rather than wrapping.
  return static_cast<int32_t>(std::min<int64_t>(total, std::numeric_limits<int32_t>::max()));
}

// ---- The cursor as its filters' evaluation host
// --------------------------------------------------

bool TDataCursor::TextSearch(const TExpToken& column, std::string_view words,
                             TEvaluationContext& context) {
  // A missing text means no match: another table's column, a field holding no full-text words, no
  // record, or a stale memo.
  const std::optional<std::string> text = SearchedText(*this, column, context);
  if (!text) return false;
  return TextSearchMatches(filters_->Indexes().Splitter(),
                           FieldDefinition(column.FieldNumber)->name, *text, words);
}

int32_t TDataCursor::TextOccurs(const TExpToken& column, std::string_view words,
                                TEvaluationContext& context) {
  const std::optional<std::string> text = SearchedText(*this, column, context);
  // The same cases as in TextSearch give 0 occurrences.
  if (!text) return 0;
  return TextOccurrences(filters_->Indexes().Splitter(), FieldDefinition(column.FieldNumber)->name,
                         *text, words);
}

}  // namespace veltra
