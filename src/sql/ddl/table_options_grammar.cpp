// The table options of CREATE TABLE and ALTER TABLE, in their fixed order.
#include <string>
#include <vector>

#include "sql/ddl/ddl_grammar_parts.h"
#include "sql/select/select_grammar.h"
#include "sql/statements/data_query.h"

namespace veltra {

namespace {

// The characters of `text` as a character set.
TCharacterSet CharacterSetOf(std::string_view text) {
  TCharacterSet set{};
  // Each char is cast to uint8_t so that bytes above 127 are not taken as negative.
  for (const char ch : text) AddToCharacterSet(set, static_cast<uint8_t>(ch));
  return set;
}

// The words of `text` separated by blanks.
std::vector<std::string> WordsOf(std::string_view text) {
  std::vector<std::string> words;
  size_t start = 0;
  while (start < text.size()) {
    // Only ' ' separates words and runs of blanks give no empty words. Example: for "a  b", the
    // loop yields "a", skips the empty span at 2, then yields "b" (end clamped from npos to 4).
    const size_t end = std::min(text.find(' ', start), text.size());
    if (end > start) words.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

}  // namespace

void TDdlGrammar::ParseTableOptions() {
  TTableOptions& options = ddl_.Options;
  if (SkipWord("TEXT")) {
    parser_.ExpectWord("INDEX");
    parser_.NextToken();
    options.TextIndexGiven = true;
    ParseIndexColumns(options.TextIndexFields, true);
    // Options not written keep the engine defaults.
    const TFullTextParameters defaults;
    std::vector<std::string> stop_words = defaults.StopWords();
    TCharacterSet spaces = defaults.SpaceCharacters();
    TCharacterSet include = defaults.IncludeCharacters();
    bool given = false;
    // Returns nullopt when `first` is absent. Otherwise it reads `second` and an additive
    // expression, marks `given` and returns the evaluated string.
    const auto text_option = [&](std::string_view first, std::string_view second) {
      if (!SkipWord(first)) return std::optional<std::string>();
      parser_.ExpectWord(second);
      parser_.NextToken();
      given = true;
      std::unique_ptr<TExpToken> node = parser_.ParseAdditive(0);
      return std::optional<std::string>(EvaluateString(node));
    };
    // The three options are tried once each, in this fixed order.
    if (auto text = text_option("STOP", "WORDS")) stop_words = WordsOf(*text);
    if (auto text = text_option("SPACE", "CHARS")) spaces = CharacterSetOf(*text);
    if (auto text = text_option("INCLUDE", "CHARS")) include = CharacterSetOf(*text);
    // TextParameters stays empty unless at least one text option was written.
    if (given) {
      options.TextParameters.emplace();
      options.TextParameters->Set(std::move(stop_words), spaces, include);
    }
  }
  if (SkipWord("DESCRIPTION")) options.Description = ParseStringLiteral("String");
  if (SkipWord("INDEX")) {
    parser_.ExpectWord("PAGE");
    parser_.NextToken();
    parser_.ExpectWord("SIZE");
    parser_.NextToken();
    options.IndexPageSize = ParseUnsigned();
  }
  if (SkipWord("BLOB")) {
    parser_.ExpectWord("BLOCK");
    parser_.NextToken();
    parser_.ExpectWord("SIZE");
    parser_.NextToken();
    options.BlobBlockSize = ParseUnsigned();
  }
  if (SkipWord("LOCALE")) ddl_.Options.Locale = ParseLocaleClause(query_);
  if (SkipWord("ENCRYPTED")) {
    parser_.ExpectWord("WITH");
    parser_.NextToken();
    options.Password = ParseStringLiteral("String");
  }
  // MAJOR and MINOR may come in either order, each once. A repeated or other word raises the
  // expected-text error.
  while (SkipWord("USER")) {
    std::optional<uint16_t>* version = nullptr;
    if (!options.UserMajorVersion && parser_.TokenIsWord("MAJOR")) {
      version = &options.UserMajorVersion;
    } else if (!options.UserMinorVersion && parser_.TokenIsWord("MINOR")) {
      version = &options.UserMinorVersion;
    } else {
      parser_.ErrorExpected("MAJOR or MINOR");
    }
    parser_.NextToken();
    // The value is clamped to UINT16_MAX, so 70000 is stored as 65535.
    parser_.ExpectWord("VERSION");
    parser_.NextToken();
    *version = static_cast<uint16_t>(std::min<uint32_t>(ParseUnsigned(), UINT16_MAX));
  }
  if (SkipWord("LAST")) {
    parser_.ExpectWord("AUTOINC");
    parser_.NextToken();
    // The value is clamped to INT32_MAX, so 3000000000 is stored as 2147483647.
    options.LastAutoinc = static_cast<int32_t>(std::min<uint32_t>(ParseUnsigned(), INT32_MAX));
  }
}

}  // namespace veltra
