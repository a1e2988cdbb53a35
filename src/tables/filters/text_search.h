// TEXTSEARCH through the full-text index, and TEXTSEARCH and TEXTOCCURS over one record's text.
//
// The search text is split as the full-text index splits texts, in search mode (the asterisk is a
// word character), into a sorted list of distinct words. A word ending in an asterisk asks for
// some word that begins with the rest; any other word is ignored when it is a stop word and
// otherwise asks for an equal word; words compare without regard to case in the table's locale.
// A search that leaves no word to ask for is true for every record.
//
// The record's text is split in counting mode, and its stop words are left out as the index
// leaves them out: so a prefix search finds the same words in one record as in the index, and
// the index and the record-by-record evaluation select the same records.
//
// Threads: used by the thread of its cursor.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "expressions/exp_token.h"
#include "tables/filters/key_intervals.h"
#include "tables/fulltext/word_splitter.h"

namespace veltra {

class TDataCursor;
class TFilterIndexes;

// TEXTSEARCH(constant IN column) on a field of the full-text index: one group per search word
// (each an interval of full-text keys: the field, the word upper-cased, the word's characters
// before its asterisk as a prefix); no group when no word remains. nullopt for any other node.
std::optional<TKeySelection> TextSearchSelection(TDataCursor& cursor, TFilterIndexes& indexes,
                                                 const TExpToken& node);

// Whether `text` (of the field `field_name`) holds every word of `words`, and how often it holds
// them.
bool TextSearchMatches(const TWordSplitter& splitter, std::string_view field_name,
                       std::string_view text, std::string_view words);
int32_t TextOccurrences(const TWordSplitter& splitter, std::string_view field_name,
                        std::string_view text, std::string_view words);

}  // namespace veltra
