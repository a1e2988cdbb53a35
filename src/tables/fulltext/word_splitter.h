// Word splitting for the full-text index and for the full-text search functions.
//
// A text first passes the application's text filter (which may replace it); its characters are
// then read in order while a word is built: a space character ends the word; any other character
// is appended when it is an include character and the word has fewer than 61 characters, and
// dropped otherwise without ending the word (with the defaults, "don't" is the word "dont"). In
// search mode the asterisk is always a word character. Each word that ends is offered to the
// application's token filter, which may leave it out. The result is sorted and holds each word
// once, with the number of its occurrences (at most 65535); words compare without regard to case
// in the table's locale, and the first spelling met stands for all.
//
// A hook that throws is treated as if it were not there: the text stays as it was, the word is
// kept.
//
// A splitter is immutable once made and is used by the thread of its cursor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine_hooks.h"
#include "platform/locale.h"
#include "tables/fulltext/full_text_parameters.h"

namespace veltra {

struct TFullTextWord {
  std::string word;
  uint16_t count = 0;

  bool operator==(const TFullTextWord&) const = default;
};

// Sorted, each word once.
using TFullTextWordList = std::vector<TFullTextWord>;

inline constexpr uint16_t kMaxWordOccurrences = 65535;

class TWordSplitter {
 public:
  // REQUIRES: `parameters`, `locale` and `hooks` outlive the splitter. `locale` is the table's
  // locale (null: byte order, only the ASCII letters have case); `hooks` may be null (no filters).
  TWordSplitter(const TFullTextParameters& parameters, const platform::LocaleServices* locale,
                const TTextIndexHooks* hooks, std::string table_name);

  // The words of `text` in field `field_name` (the name the hooks receive).
  TFullTextWordList Split(std::string_view field_name, std::string_view text,
                          bool search_mode) const;

  // <0, 0 or >0 as word `a` sorts before, equals or sorts after `b`, without regard to case in
  // the table's locale.
  int CompareWords(std::string_view a, std::string_view b) const;

  // Whether `word` equals one of the stop words (compared as CompareWords does).
  bool IsStopWord(std::string_view word) const;

  const platform::LocaleServices* Locale() const { return locale_; }
  const std::string& TableName() const { return table_name_; }

 private:
  std::string FilteredText(std::string_view field_name, std::string_view text) const;
  bool KeepsToken(std::string_view field_name, std::string_view word) const;

  const TFullTextParameters& parameters_;
  const platform::LocaleServices* locale_;
  const TTextIndexHooks* hooks_;
  std::string table_name_;
};

}  // namespace veltra
