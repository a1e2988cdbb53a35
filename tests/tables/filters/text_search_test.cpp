// TEXTSEARCH through the full-text index against the record-by-record evaluation, a search of
// stop words alone among them, and the one-record text functions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tables/filters/filters_test_support.h"
#include "tables/filters/text_search.h"

namespace veltra::testing {
namespace {

class TextSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateItemTable(session_, "items");
    cursor_.emplace(session_);
    const std::vector<std::optional<std::string>> words = {
        "the cat sat", "Cat and dog",  "catalog of things", std::nullopt,   "the",
        "dogs",        "a cat, a CAT", "thin thing",        "catamaran it", "dog"};
    for (size_t i = 0; i < 30; ++i) {
      Item item;
      item.words = words[i % words.size()];
      item.note = words[(i + 3) % words.size()];
      const uint32_t number = cursor_->Insert(item);
      if (i % 4 == 1) cursor_->Delete(number);
    }
  }

  TempDir dir_;
  TableSession session_{dir_.path()};
  std::optional<ItemCursor> cursor_;
};

TEST_F(TextSearchTest, IndexAndRecordByRecordAgree) {
  ItemCursor& cursor = *cursor_;
  const struct {
    const char* text;
    uint8_t level;
  } cases[] = {
      {"TEXTSEARCH('cat' IN Words)", 2},
      {"TEXTSEARCH('CAT dog' IN Words)", 2},
      {"TEXTSEARCH('cat*' IN Words)", 2},
      {"TEXTSEARCH('th*' IN Words)", 2},
      {"TEXTSEARCH('*' IN Words)", 2},
      {"TEXTSEARCH('zebra' IN Words)", 2},
      {"TEXTSEARCH('cat zebra' IN Words)", 2},
      // Stop words alone ask for nothing: every record passes, through the index as well.
      {"TEXTSEARCH('the' IN Words)", 2},
      {"TEXTSEARCH('the OF it' IN Words)", 2},
      {"TEXTSEARCH('the dog' IN Words)", 2},
      {"NOT TEXTSEARCH('cat' IN Words)", 1},
      {"TEXTSEARCH('cat' IN Words) AND TEXTSEARCH('dog*' IN Words)", 2},
      // A field outside the full-text index is searched record by record.
      {"TEXTSEARCH('cat' IN Note)", 0},
      {"TEXTSEARCH('the' IN Note)", 0},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.text);
    const std::set<uint32_t> expected = RecordByRecord(cursor, each.text);
    TFilter& filter = AddFilter(*cursor, each.text);
    EXPECT_EQ(filter.OptimizationLevel(), each.level);
    ActivateFilter(*cursor, &filter);
    EXPECT_EQ(cursor.Visible(), expected);
    RemoveFilter(*cursor, &filter);
  }
  EXPECT_EQ(RecordByRecord(cursor, "TEXTSEARCH('the' IN Words)").size(),
            cursor->GetTableRecordCount());
}

TEST(TextFunctions, SearchAndCountWordsOfOneText) {
  const TFullTextParameters parameters;
  const TWordSplitter splitter(parameters, nullptr, nullptr, "items");
  const std::string text = "The cat sat on a catalog; the CAT left";
  const struct {
    const char* words;
    bool found;
    int32_t occurs;
  } cases[] = {{"cat", true, 2},      {"cat*", true, 3},    {"CAT sat", true, 3}, {"dog", false, 0},
               {"cat dog", false, 2}, {"the", true, 0},     {"", true, 0},        {"th*", false, 0},
               {"ca* le*", true, 4},  {"catalog*", true, 1}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.words);
    EXPECT_EQ(TextSearchMatches(splitter, "Words", text, each.words), each.found);
    EXPECT_EQ(TextOccurrences(splitter, "Words", text, each.words), each.occurs);
  }
}

}  // namespace
}  // namespace veltra::testing
