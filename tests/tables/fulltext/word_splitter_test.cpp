// Word splitting: the default characters, search mode, the word limit, counts, the text and
// token filters (and filters that fail), and case folding in a locale with letters beyond ASCII.
#include "tables/fulltext/word_splitter.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/locales.h"

namespace veltra {
namespace {

using Words = std::vector<TFullTextWord>;

// search_mode is passed straight to Split; expected holds each word with its occurrence count.
struct SplitCase {
  const char* name;
  std::string text;
  bool search_mode;
  Words expected;
};

class WordSplitterCaseTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(WordSplitterCaseTest, SplitsWithTheDefaultParameters) {
  const TFullTextParameters parameters;
  // Locale 0, no hooks, default parameters: the default space and include character sets decide
  // the splitting.
  const TWordSplitter splitter(parameters, platform::LocaleServicesOf(0), nullptr, "notes");
  EXPECT_EQ(splitter.Split("body", GetParam().text, GetParam().search_mode), GetParam().expected);
}

// Split keeps stop words and the first spelling seen, and lists words in order without regard to
// case ("fox" before "Quick"). A character in neither set, such as an apostrophe, is dropped
// without ending a word, so "don't" gives "dont". The four 'z' past the 61-letter limit are
// dropped rather than starting a new word.
const SplitCase kSplitCases[] = {
    {"StopWordsStayAndHyphenSplits",
     "the Quick brown-fox",
     false,
     {{"brown", 1}, {"fox", 1}, {"Quick", 1}, {"the", 1}}},
    {"ApostropheVanishesInsideAWord", "don't", false, {{"dont", 1}}},
    {"EveryDefaultSpaceEndsAWord",
     "a\x01"
     "b c*d/e:f>g\\h`i",
     false,
     {{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}, {"e", 1}, {"f", 1}, {"g", 1}, {"h", 1}, {"i", 1}}},
    {"AsteriskIsASpaceWhenIndexing", "wild*card", false, {{"card", 1}, {"wild", 1}}},
    {"AsteriskIsAWordCharacterInSearchMode", "wild*card *x", true, {{"*x", 1}, {"wild*card", 1}}},
    {"SeventyLettersKeepTheFirst61",
     std::string(61, 'a') + std::string(9, 'b'),
     false,
     {{std::string(61, 'a'), 1}}},
    {"CharactersPastTheLimitAreDroppedNotSplit",
     std::string(65, 'z') + "-tail",
     false,
     {{"tail", 1}, {std::string(61, 'z'), 1}}},
    {"OccurrencesCountWithoutRegardToCaseFirstSpellingLeads",
     "Beta alpha BETA beta ALPHA",
     false,
     {{"alpha", 2}, {"Beta", 3}}},
    {"EmptyAndSpacesOnly", " -- ", false, {}},
    {"CharacterInNeitherSetDoesNotEndAWord", "ab?cd!", false, {{"abcd", 1}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, WordSplitterCaseTest, ::testing::ValuesIn(kSplitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// 70,000 occurrences stop at 65535 rather than wrapping around, which would give 70000 - 65536 =
// 4464.
TEST(WordSplitterTest, OccurrencesStopAt65535) {
  const TFullTextParameters parameters;
  const TWordSplitter splitter(parameters, nullptr, nullptr, "notes");
  std::string text;
  for (int i = 0; i < 70000; ++i) text += "go ";
  EXPECT_EQ(splitter.Split("body", text, false), (Words{{"go", 65535}}));
}

TEST(WordSplitterTest, ParametersDecideTheCharacters) {
  TFullTextParameters parameters;
  TCharacterSet spaces{};
  AddToCharacterSet(spaces, ',');
  TCharacterSet include{};
  for (char c : {'a', 'b', ' '}) AddToCharacterSet(include, static_cast<uint8_t>(c));
  parameters.Set({}, spaces, include);
  const TWordSplitter splitter(parameters, nullptr, nullptr, "notes");
  // The space is in the include set, so "ab ba" stays one word, and only the comma ends words. 'x'
  // and '-' are in neither set and vanish: "xb-a" gives "ba".
  EXPECT_EQ(splitter.Split("body", "ab ba,xb-a", false), (Words{{"ab ba", 1}, {"ba", 1}}));
}

// Each helper sets one hook and leaves the other null.
TTextIndexHooks FilterOnly(TTextIndexFilterHook filter) { return {std::move(filter), nullptr}; }
TTextIndexHooks TokenFilterOnly(TTextIndexTokenFilterHook filter) {
  return {nullptr, std::move(filter)};
}

// The hooks, each set or failing.
struct HookCase {
  const char* name;
  TTextIndexHooks hooks;
  Words expected;
};

class WordSplitterHookTest : public ::testing::TestWithParam<HookCase> {};

TEST_P(WordSplitterHookTest, HooksChangeTheWordsOrLeaveThemWhenTheyFail) {
  const TFullTextParameters parameters;
  const TWordSplitter splitter(parameters, nullptr, &GetParam().hooks, "notes");
  EXPECT_EQ(splitter.Split("body", "red green", false), GetParam().expected);
}

const HookCase kHookCases[] = {
    {"NoHooks", {}, {{"green", 1}, {"red", 1}}},
    {"FilterReplacesTheText",
     FilterOnly([](std::string_view, std::string_view, std::string& text) { text = "blue"; }),
     {{"blue", 1}}},
    {"FilterThatThrowsLeavesTheTextUnchanged",
     FilterOnly([](std::string_view, std::string_view, std::string& text) {
       // The text is changed before the throw, yet the expected words are those of "red green": a
       // filter that fails leaves the original text.
       text = "half changed";
       throw std::runtime_error("filter failed");
     }),
     {{"green", 1}, {"red", 1}}},
    {"TokenFilterExcludesAWord",
     TokenFilterOnly([](std::string_view, std::string_view, std::string_view token, bool include) {
       return include && token != "red";
     }),
     {{"green", 1}}},
    {"TokenFilterThatThrowsKeepsTheWord",
     TokenFilterOnly([](std::string_view, std::string_view, std::string_view token, bool) -> bool {
       // The throw is not a std::exception, yet "red" is still kept, while "green" is dropped
       // because false is returned for it.
       if (token == "red") throw 42;
       return false;
     }),
     {{"red", 1}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, WordSplitterHookTest, ::testing::ValuesIn(kHookCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WordSplitterTest, HooksReceiveTableFieldAndEachOccurrence) {
  std::vector<std::string> calls;
  TTextIndexHooks hooks{
      .Filter =
          [&](std::string_view table, std::string_view field, std::string& text) {
            calls.push_back(std::string(table) + "." + std::string(field) + ":" + text);
          },
      .TokenFilter =
          [&](std::string_view table, std::string_view field, std::string_view token,
              bool include) {
            calls.push_back(std::string(table) + "." + std::string(field) + "=" +
                            std::string(token) + (include ? "+" : "-"));
            return include;
          }};
  const TFullTextParameters parameters;
  const TWordSplitter splitter(parameters, nullptr, &hooks, "notes");
  (void)splitter.Split("body", "b a b", false);
  // The text filter runs once with the whole text before any token; the token filter then runs
  // once per occurrence in text order, so "b" is seen twice.
  EXPECT_EQ(calls, (std::vector<std::string>{"notes.body:b a b", "notes.body=b+", "notes.body=a+",
                                             "notes.body=b+"}));
}

TEST(WordSplitterTest, StopWordsCompareWithoutRegardToCase) {
  const TFullTextParameters parameters;
  const TWordSplitter splitter(parameters, nullptr, nullptr, "notes");
  EXPECT_TRUE(splitter.IsStopWord("the"));
  EXPECT_TRUE(splitter.IsStopWord("Which"));
  EXPECT_FALSE(splitter.IsStopWord("then"));
  // The empty string never matches a stop word.
  EXPECT_FALSE(splitter.IsStopWord(""));
}

// Windows-1250: "Łódź" is A3 F3 64 9F, "ŁÓDŹ" A3 D3 44 8F, "łódź" B3 F3 64 9F.
TEST(WordSplitterTest, PolishWordsFoldCaseInTheTableLocale) {
  const platform::LocaleServices* polish = platform::LocaleServicesOf(testing::kPolishLocaleId);
  // Without the Polish locale the test is skipped rather than failed.
  if (polish == nullptr) GTEST_SKIP() << "the Polish locale is not available";
  const std::string text =
      "\xA3\xF3\x64\x9F \xA3\xD3\x44\x8F \xB3\xF3\x64\x9F "
      "\xB9la \xA5LA";
  const TFullTextParameters parameters;
  const TWordSplitter polish_splitter(parameters, polish, nullptr, "miasta");
  // The three spellings of the first word count as one word and keep the first spelling; the two
  // spellings of "ąla" count 2.
  EXPECT_EQ(polish_splitter.Split("nazwa", text, false),
            (Words{{"\xB9la", 2}, {"\xA3\xF3\x64\x9F", 3}}));
  EXPECT_EQ(polish_splitter.CompareWords("\xB3\xF3\x64\x9F", "\xA3\xD3\x44\x8F"), 0);

  // In byte order only the ASCII letters have case: the spellings stay apart.
  const TWordSplitter byte_splitter(parameters, nullptr, nullptr, "miasta");
  // Without a locale, none of the five Polish spellings fold together, so they give five separate
  // words.
  EXPECT_EQ(byte_splitter.Split("nazwa", text, false).size(), 5u);
}

}  // namespace
}  // namespace veltra
