// TEXTSEARCH through the full-text index against the record-by-record evaluation, a search of
// stop words alone among them, and the one-record text functions.
#include <gtest/gtest.h>

#include <set>
#include <span>
#include <string>
#include <vector>

#include "tables/blob/cursor_blobs.h"
#include "tables/filters/filters_test_support.h"
#include "tables/filters/text_search.h"

namespace veltra::testing {
namespace {

// Tests TEXTSEARCH filters and the one-text word functions. SetUp inserts 30 records, cycling
// through ten word texts, and deletes each one whose index i has i % 4 == 1 as soon as it is
// inserted, leaving 8 deleted slots among 22 live ones. Each table case compares the records a
// filter shows with RecordByRecord's plain evaluation and checks the filter's optimisation level.
// The memo test repeats that over a blob field written through the cursor's blob API. The last
// test drives TextSearchMatches and TextOccurrences on a single string.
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
      // Note takes the text three places ahead, so Note and Words hold different texts on each
      // record and a search of Note cannot borrow the Words index.
      item.note = words[(i + 3) % words.size()];
      const uint32_t number = cursor_->Insert(item);
      // Deleting at once spreads the deleted slots among the live ones (i = 1, 5, 9, …, 29).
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
    // The expected set is computed before the filter is added, so it is free of filtering.
    const std::set<uint32_t> expected = RecordByRecord(cursor, each.text);
    TFilter& filter = AddFilter(*cursor, each.text);
    EXPECT_EQ(filter.OptimizationLevel(), each.level);
    ActivateFilter(*cursor, &filter);
    EXPECT_EQ(cursor.Visible(), expected);
    RemoveFilter(*cursor, &filter);
  }
  // Stop words alone pass every live record, so the plain evaluation also counts all of them.
  EXPECT_EQ(RecordByRecord(cursor, "TEXTSEARCH('the' IN Words)").size(),
            cursor->GetTableRecordCount());
}

// A memo of the full-text index is searched like a string: through the index, and record by
// record in its stored text. Both used to find nothing in a memo.
TEST(TextSearchMemo, IndexAndRecordByRecordAgreeOnAMemo) {
  TempDir dir;
  TableSession session(dir.path());
  {
    TTableCreateSpec spec;
    spec.fields = {Field("Name", TDataType::dtString, 10),
                   Field("Story", TDataType::dtBlob, 0, TDataSubType::dsMemo)};
    spec.properties.index_page_size = 1024;
    // With 512-byte blob blocks, long_tale (700 'x' plus " cat at the end", 715 bytes) puts its
    // words past the first block.
    spec.properties.blob_block_size = 512;
    TDataTable table(*session.directory, {.name = "tales.dat", .display_name = "tales"});
    table.CreateTableFiles(spec, {});
    const std::array<int16_t, 1> text_fields = {2};
    table.files().Index().SetDefinition(kFullTextSlot, FullTextDefinition(text_fields));
    table.FlushTable({.data_header = true, .index_header = true});
    table.CloseTable(false, false);
  }
  TDataCursor cursor(*session.directory);
  cursor.SetTableName("tales");
  cursor.OpenCursor();
  const std::string long_tale = std::string(700, 'x') + " cat at the end";
  for (const std::string& story :
       {std::string("the cat sat"), std::string("a dog barked"), std::string(),
        std::string("catalog of cats"), std::string("Dog and CAT"), long_tale}) {
    std::vector<uint8_t> record(cursor.RecordSize());
    // The record is initialised before the blob is opened on it; the blob is written before
    // InsertRecord and closed only after it.
    cursor.InitRecord(record);
    cursor.Blobs().OpenBlob(2, record, TBlobOpenMode::bmReadWrite);
    cursor.Blobs().WriteBlob(2, record, 0, std::as_bytes(std::span(story)));
    cursor.InsertRecord(record);
    cursor.Blobs().CloseBlob(2, record);
  }
  const struct {
    const char* text;
    // Numbers follow insertion order: 'cat' matches 1, 5 (CAT, any case) and 6 (the long tale);
    // 'cat*' adds 4 (catalog); 'dog cat' needs both words, so only 5.
    std::set<uint32_t> expected;
  } cases[] = {
      {"TEXTSEARCH('cat' IN Story)", {1, 5, 6}},
      {"TEXTSEARCH('cat*' IN Story)", {1, 4, 5, 6}},
      {"TEXTSEARCH('dog cat' IN Story)", {5}},
      {"TEXTSEARCH('zebra' IN Story)", {}},
  };
  const auto shown = [&](const char* text, bool record_by_record) {
    // no_optimization forces the record-by-record path (level 0); otherwise the index path is
    // expected (level 2), and both must show the same set.
    TFilter& filter = AddFilter(cursor, text, {.no_optimization = record_by_record});
    EXPECT_EQ(filter.OptimizationLevel(), record_by_record ? 0 : 2) << text;
    ActivateFilter(cursor, &filter);
    std::set<uint32_t> records;
    cursor.FirstRecord();
    while (cursor.GetNextRecord() == 0) records.insert(cursor.CurrentRecordNumber());
    RemoveFilter(cursor, &filter);
    return records;
  };
  // Natural order, so the walk in `shown` yields plain record numbers.
  cursor.SelectIndex(kNaturalOrder);
  for (const auto& each : cases) {
    EXPECT_EQ(shown(each.text, false), each.expected) << each.text;
    EXPECT_EQ(shown(each.text, true), each.expected) << each.text;
  }
}

TEST(TextFunctions, SearchAndCountWordsOfOneText) {
  const TFullTextParameters parameters;
  // Default full-text parameters decide the stop words and word splitting for every case below.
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
