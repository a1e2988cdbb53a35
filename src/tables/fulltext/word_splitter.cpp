/*
 * Turns a text into a sorted list of distinct words, each with how often it occurs, for the
 * full-text index and search. Split passes the text through the application's text filter and then
 * builds words from the table's space and include sets. Each finished word goes through the token
 * filter. The words are then sorted and merged with CompareWords, which IsStopWord also uses.
 */
#include "tables/fulltext/word_splitter.h"

#include <algorithm>
#include <utility>

namespace veltra {
namespace {

constexpr uint8_t kAsterisk = '*';

// Only a-z are folded, so without a locale a letter above 127 compares by its byte value.
uint8_t AsciiUpper(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c; }

}  // namespace

TWordSplitter::TWordSplitter(const TFullTextParameters& parameters,
                             const platform::LocaleServices* locale, const TTextIndexHooks* hooks,
                             std::string table_name)
    : parameters_(parameters), locale_(locale), hooks_(hooks), table_name_(std::move(table_name)) {}

int TWordSplitter::CompareWords(std::string_view a, std::string_view b) const {
  if (locale_ != nullptr) return locale_->Compare(a, b, platform::CaseCompare::ccIgnoreCase);
  const size_t length = std::min(a.size(), b.size());
  for (size_t i = 0; i < length; ++i) {
    const uint8_t x = AsciiUpper(static_cast<uint8_t>(a[i]));
    const uint8_t y = AsciiUpper(static_cast<uint8_t>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  // When one word is a prefix of the other, the shorter sorts first: "ab" against "ABC" gives -1.
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool TWordSplitter::IsStopWord(std::string_view word) const {
  return std::any_of(
      parameters_.StopWords().begin(), parameters_.StopWords().end(),
      [&](const std::string& stop_word) { return CompareWords(word, stop_word) == 0; });
}

std::string TWordSplitter::FilteredText(std::string_view field_name, std::string_view text) const {
  std::string filtered(text);
  if (hooks_ == nullptr || !hooks_->Filter) return filtered;
  // The filter edits a copy, so a throw part-way through still leaves the original text for the
  // fallback.
  try {
    hooks_->Filter(table_name_, field_name, filtered);
  } catch (...) {
    // The application's filter failed: the text is indexed as it was given.
    return std::string(text);
  }
  return filtered;
}

bool TWordSplitter::KeepsToken(std::string_view field_name, std::string_view word) const {
  if (hooks_ == nullptr || !hooks_->TokenFilter) return true;
  try {
    return hooks_->TokenFilter(table_name_, field_name, word, true);
  } catch (...) {
    // The application's filter failed: the word stays in.
    return true;
  }
}

TFullTextWordList TWordSplitter::Split(std::string_view field_name, std::string_view text,
                                       bool search_mode) const {
  const std::string filtered = FilteredText(field_name, text);
  const TCharacterSet& spaces = parameters_.SpaceCharacters();
  const TCharacterSet& include = parameters_.IncludeCharacters();

  std::vector<std::string> words;
  std::string word;
  const auto end_word = [&] {
    // An empty word adds nothing, for example two spaces in a row or a run of dropped characters.
    if (!word.empty() && KeepsToken(field_name, word)) words.push_back(word);
    word.clear();
  };
  for (const char character : filtered) {
    const auto c = static_cast<uint8_t>(character);
    const bool wildcard = search_mode && c == kAsterisk;
    // The wildcard test comes first, so an asterisk still joins the word in search mode even if it
    // is in the space set.
    if (!wildcard && InCharacterSet(spaces, c)) {
      end_word();
    } else if ((wildcard || InCharacterSet(include, c)) && word.size() < kMaxFullTextWordLength) {
      word.push_back(character);
    }
  }
  end_word();

  // Equal words (without regard to case) keep their order, so the first spelling leads.
  std::stable_sort(words.begin(), words.end(), [this](const std::string& a, const std::string& b) {
    return CompareWords(a, b) < 0;
  });
  TFullTextWordList list;
  for (std::string& each : words) {
    // Sorting puts equal words next to each other. The count stops at kMaxWordOccurrences instead
    // of wrapping: "Cat cat CAT" gives one entry "Cat" with count 3.
    if (!list.empty() && CompareWords(list.back().word, each) == 0) {
      if (list.back().count < kMaxWordOccurrences) ++list.back().count;
    } else {
      list.push_back({std::move(each), 1});
    }
  }
  return list;
}

}  // namespace veltra
