// The full-text parameters: the engine defaults, the flags, the stream in the data pages of the
// full-text index (items placed whole on pages, a chain reused and extended), damaged pages that
// must give 8965, and stop words too long for any word.
#include "tables/fulltext/full_text_parameters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "core/error_codes.h"
#include "crypto/md5.h"
#include "storage/cache/cache_test_doubles.h"
#include "support/engine_error_code.h"

namespace veltra {
namespace {

using testing::FakeOwner;
using testing::MemoryStorage;
using veltra::testing::CodeRaisedBy;

constexpr uint32_t kPageSize = 1024;
constexpr uint32_t kArea = kPageSize - kPageHeaderSize;
constexpr uint32_t kMaxPages = 64;

class FullTextParametersTest : public ::testing::Test {
 public:
  // Damage to the stored file (write it first with Reopen).
  void SetPage(uint32_t page, uint32_t offset, uint32_t value) {
    StoreU32Le(StoredHeader(page) + offset, value);
  }
  void SetArea(uint32_t page, uint32_t offset, uint32_t value) {
    StoreU32Le(StoredArea(page) + offset, value);
  }
  void SetType(uint32_t page, TPageType type) {
    StoredHeader(page)[kPageTypeOffset] = static_cast<uint8_t>(type);
  }
  void SetDataPage(uint32_t page) { file_->SetDataPage(kFullTextSlot, page); }

 protected:
  FullTextParametersTest() {
    file_ = MakeFile();
    file_->CreateHeader();
  }

  std::unique_ptr<TIndexFile> MakeFile() {
    TIndexFileConfig config;
    config.page_size = kPageSize;
    config.signature = crypto::DigestOfText("VELTRA_SIG");
    // A file that may hold a few pages only: a writer that keeps taking pages stops at 9479.
    config.max_file_size = kIndexFirstPageOffset + uint64_t{kMaxPages} * kPageSize;
    return std::make_unique<TIndexFile>(storage_, owner_, config);
  }
  // Writes everything to storage and opens the file again, as a later cursor would.
  void Reopen() {
    file_->WriteBack(false);
    file_->WriteHeader();
    file_->WriteDefinitions(true);
    file_ = MakeFile();
    file_->Open();
  }
  // The data area of page `page` as stored.
  uint8_t* StoredArea(uint32_t page) {
    return reinterpret_cast<uint8_t*>(storage_.bytes.data()) + kIndexFirstPageOffset +
           size_t{page - 1} * kPageSize + kPageHeaderSize;
  }
  uint8_t* StoredHeader(uint32_t page) { return StoredArea(page) - kPageHeaderSize; }

  TFullTextParameters Loaded() {
    TFullTextParameters parameters;
    EXPECT_TRUE(parameters.Load(*file_, kContext));
    return parameters;
  }
  void Store(const TFullTextParameters& parameters) {
    TFullTextParameters copy = parameters;
    ASSERT_TRUE(copy.Write(*file_, kContext));
  }

  const EngineErrorContext kContext{.table = "draws"};
  MemoryStorage storage_;
  FakeOwner owner_;
  std::unique_ptr<TIndexFile> file_;
};

// `count` stop words of 61 letters, each different.
std::vector<std::string> LongStopWords(int count) {
  std::vector<std::string> words;
  for (int i = 0; i < count; ++i) {
    words.push_back(std::string(kMaxFullTextWordLength, static_cast<char>('A' + i % 26)) +
                    std::to_string(i));
    words.back().resize(kMaxFullTextWordLength);
  }
  return words;
}

TEST(FullTextDefaultsTest, CharacterSetsHoldTheEngineDefaults) {
  const TCharacterSet spaces = DefaultSpaceCharacters();
  const TCharacterSet include = DefaultIncludeCharacters();
  struct Case {
    int character;
    bool space;
    bool include;
  };
  const Case cases[] = {
      {0, false, false},    {1, true, false},    {' ', true, false},  {'!', false, false},
      {'\'', false, false}, {'*', true, false},  {'-', true, false},  {'/', true, false},
      {'0', false, true},   {'9', false, true},  {':', true, false},  {'>', true, false},
      {'?', false, false},  {'@', false, false}, {'A', false, true},  {'Z', false, true},
      {'\\', true, false},  {'_', false, true},  {'`', true, false},  {'a', false, true},
      {'z', false, true},   {'{', false, false}, {127, false, false}, {128, false, true},
      {0xB9, false, true},  {254, false, true},  {255, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.character);
    EXPECT_EQ(InCharacterSet(spaces, static_cast<uint8_t>(c.character)), c.space);
    EXPECT_EQ(InCharacterSet(include, static_cast<uint8_t>(c.character)), c.include);
  }
  // Character c is bit (c mod 8) of byte (c div 8): the space is bit 0 of byte 4.
  EXPECT_EQ(spaces[4] & 1, 1);
  EXPECT_EQ(DefaultStopWords().size(), 22u);
  EXPECT_EQ(DefaultStopWords().front(), "A");
  EXPECT_EQ(DefaultStopWords().back(), "WILL");
}

TEST_F(FullTextParametersTest, WithoutDataPageTheDefaultsAreLoaded) {
  TFullTextParameters parameters;
  parameters.Set({"X"}, {}, {});
  ASSERT_TRUE(parameters.Load(*file_, kContext));
  EXPECT_EQ(parameters, TFullTextParameters());
  EXPECT_TRUE(parameters.Loaded());
  EXPECT_FALSE(parameters.MustWrite());
  EXPECT_EQ(file_->NextPageNumber(), 1u);
}

TEST_F(FullTextParametersTest, SetMarksForWritingAndWriteClearsTheMark) {
  TFullTextParameters parameters;
  EXPECT_FALSE(parameters.Loaded());
  EXPECT_FALSE(parameters.MustWrite());
  parameters.Set({"ONE", "TWO"}, DefaultSpaceCharacters(), DefaultIncludeCharacters());
  EXPECT_TRUE(parameters.Loaded());
  EXPECT_TRUE(parameters.MustWrite());
  ASSERT_TRUE(parameters.Write(*file_, kContext));
  EXPECT_FALSE(parameters.MustWrite());
  EXPECT_EQ(file_->DataPage(kFullTextSlot), 1u);
}

TEST_F(FullTextParametersTest, OnePageStreamHasItsGoldenBytes) {
  TCharacterSet spaces{};
  AddToCharacterSet(spaces, ' ');
  TCharacterSet include{};
  AddToCharacterSet(include, 'a');
  TFullTextParameters parameters;
  parameters.Set({"OF", ""}, spaces, include);
  Store(parameters);
  Reopen();
  std::vector<uint8_t> expected = {2, 0, 0, 0, 2, 0, 0, 0, 'O', 'F', 0, 0, 0, 0, 32, 0, 0, 0};
  expected.resize(expected.size() + 32);
  expected[18 + 4] = 1;  // the space: byte 4, bit 0
  expected.insert(expected.end(), {32, 0, 0, 0});
  expected.resize(expected.size() + 32);
  expected[54 + 12] = 2;  // 'a' (97): byte 12, bit 1
  EXPECT_EQ(StoredHeader(1)[kPageTypeOffset], static_cast<uint8_t>(TPageType::ptData));
  EXPECT_EQ(LoadU32Le(StoredHeader(1) + kPageNextOffset), 0u);
  EXPECT_EQ(std::vector<uint8_t>(StoredArea(1), StoredArea(1) + expected.size()), expected);
  EXPECT_EQ(Loaded(), parameters);
}

TEST_F(FullTextParametersTest, ItemsThatDoNotFitStartTheNextPage) {
  // The count takes 4 bytes and every stop word 4 + 61: the 16th word's length ends at 983, its
  // characters would end past the 1,011-byte area and begin the second page.
  TFullTextParameters parameters;
  parameters.Set(LongStopWords(40), DefaultSpaceCharacters(), DefaultIncludeCharacters());
  Store(parameters);
  Reopen();
  const std::vector<std::string>& words = parameters.StopWords();
  EXPECT_EQ(LoadU32Le(StoredArea(1) + 979), 61u);
  EXPECT_EQ(std::vector<uint8_t>(StoredArea(1) + 983, StoredArea(1) + kArea),
            std::vector<uint8_t>(kArea - 983, 0));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(StoredArea(2)), 61), words[15]);
  EXPECT_EQ(LoadU32Le(StoredHeader(1) + kPageNextOffset), 2u);
  EXPECT_EQ(StoredHeader(2)[kPageTypeOffset], static_cast<uint8_t>(TPageType::ptData));
  EXPECT_EQ(file_->NextPageNumber(), 4u);  // 4 + 40 x 65 + 2 x 36 bytes over three pages
  EXPECT_EQ(Loaded(), parameters);
}

TEST_F(FullTextParametersTest, RewritingReusesTheChainAndExtendsItWhereItEnds) {
  TFullTextParameters parameters;
  parameters.Set(LongStopWords(20), DefaultSpaceCharacters(), DefaultIncludeCharacters());
  Store(parameters);
  EXPECT_EQ(file_->NextPageNumber(), 3u);

  parameters.Set({"SHORT"}, DefaultSpaceCharacters(), DefaultIncludeCharacters());
  Store(parameters);
  EXPECT_EQ(file_->NextPageNumber(), 3u);
  EXPECT_EQ(Loaded(), parameters);

  parameters.Set(LongStopWords(40), {}, DefaultIncludeCharacters());
  Store(parameters);
  EXPECT_EQ(file_->NextPageNumber(), 4u);
  Reopen();
  EXPECT_EQ(Loaded(), parameters);
}

TEST_F(FullTextParametersTest, RetryAnswerLeavesTheParametersAsTheyWere) {
  TFullTextParameters stored;
  stored.Set(LongStopWords(40), DefaultSpaceCharacters(), DefaultIncludeCharacters());
  Store(stored);
  Reopen();
  TFullTextParameters parameters;
  parameters.Set({"KEEP"}, {}, {});
  owner_.next_outcome = ReadLockOutcome::roChanged;  // another process changed the table
  EXPECT_FALSE(parameters.Load(*file_, kContext));
  EXPECT_EQ(parameters.StopWords(), std::vector<std::string>{"KEEP"});
  EXPECT_TRUE(parameters.MustWrite());
  ASSERT_TRUE(parameters.Load(*file_, kContext));
  EXPECT_EQ(parameters, stored);
  EXPECT_FALSE(parameters.MustWrite());
}

// A stop word is never longer than a word can be: a longer one could never fit the stream when
// longer than a page, and the writer would take pages until the file is full.
TEST_F(FullTextParametersTest, StopWordLongerThanAPageIsCutToTheWordLimit) {
  TFullTextParameters parameters;
  parameters.Set({std::string(5000, 'W'), "AND"}, DefaultSpaceCharacters(),
                 DefaultIncludeCharacters());
  EXPECT_EQ(parameters.StopWords()[0], std::string(kMaxFullTextWordLength, 'W'));
  ASSERT_EQ(CodeRaisedBy([&] { Store(parameters); }), 0);
  EXPECT_EQ(file_->NextPageNumber(), 2u);
  Reopen();
  EXPECT_EQ(Loaded(), parameters);
}

// A stored stop word longer than the word limit (but within a page) is cut when it is read.
TEST_F(FullTextParametersTest, LoadedStopWordIsCutToTheWordLimit) {
  TFullTextParameters parameters;
  parameters.Set({"X"}, DefaultSpaceCharacters(), DefaultIncludeCharacters());
  Store(parameters);
  Reopen();
  std::vector<uint8_t> stream = {1, 0, 0, 0, 0xF4, 1, 0, 0};  // one word of 500 characters
  stream.resize(stream.size() + 500, 'Q');
  for (const TCharacterSet& set : {DefaultSpaceCharacters(), DefaultIncludeCharacters()}) {
    stream.insert(stream.end(), {32, 0, 0, 0});
    stream.insert(stream.end(), set.begin(), set.end());
  }
  std::memcpy(StoredArea(1), stream.data(), stream.size());
  Reopen();
  TFullTextParameters loaded = Loaded();
  ASSERT_EQ(loaded.StopWords().size(), 1u);
  EXPECT_EQ(loaded.StopWords()[0], std::string(kMaxFullTextWordLength, 'Q'));
  EXPECT_EQ(CodeRaisedBy([&] { ASSERT_TRUE(loaded.Write(*file_, kContext)); }), 0);
}

struct DamageCase {
  const char* name;
  std::function<void(FullTextParametersTest&)> damage;
};

class FullTextParametersDamageTest : public FullTextParametersTest,
                                     public ::testing::WithParamInterface<DamageCase> {};

// The stream spans three pages (see ItemsThatDoNotFitStartTheNextPage): page 2 begins with the
// 16th word's characters and ends with the 31st word's length, page 3 begins with its characters
// and holds the last nine words, then the space set's length at 646. Page 4 is a leaf.
TEST_P(FullTextParametersDamageTest, DamagedStreamRaisesIndexPageCorrupt) {
  TFullTextParameters parameters;
  parameters.Set(LongStopWords(40), DefaultSpaceCharacters(), DefaultIncludeCharacters());
  Store(parameters);
  {
    BufferPin leaf = file_->NewPage(kPrimarySlot, TPageType::ptRootLeaf);
    ASSERT_EQ(leaf->BlockNumber(), 4u);
  }
  Reopen();
  GetParam().damage(*this);
  Reopen();
  TFullTextParameters target;
  target.Set({"KEEP"}, {}, {});
  EXPECT_EQ(CodeRaisedBy([&] { (void)target.Load(*file_, kContext); }), kErrIndexPageCorrupt);
  // Nothing changed.
  EXPECT_EQ(target.StopWords(), std::vector<std::string>{"KEEP"});
  EXPECT_TRUE(target.MustWrite());
}

const DamageCase kDamageCases[] = {
    {"FirstPageIsALeaf", [](FullTextParametersTest& t) { t.SetType(1, TPageType::ptLeaf); }},
    {"SecondPageIsAnInnerPage",
     [](FullTextParametersTest& t) { t.SetType(2, TPageType::ptInner); }},
    {"NegativeCount", [](FullTextParametersTest& t) { t.SetArea(1, 0, 0xFFFFFFFF); }},
    {"HugeCountRunsOffTheChain", [](FullTextParametersTest& t) { t.SetArea(1, 0, 0x7FFFFFFF); }},
    {"LengthLargerThanTheArea", [](FullTextParametersTest& t) { t.SetArea(1, 4, kArea + 1); }},
    {"LengthOfFourGigabytes", [](FullTextParametersTest& t) { t.SetArea(1, 4, 0xFFFFFFFF); }},
    {"ChainEndsEarly", [](FullTextParametersTest& t) { t.SetPage(2, kPageNextOffset, 0); }},
    {"ChainReturnsToItsStart", [](FullTextParametersTest& t) { t.SetPage(2, kPageNextOffset, 1); }},
    {"ChainLinksToItself", [](FullTextParametersTest& t) { t.SetPage(1, kPageNextOffset, 1); }},
    {"ChainLeavesTheFile", [](FullTextParametersTest& t) { t.SetPage(1, kPageNextOffset, 99); }},
    {"ChainLinksToATreePage", [](FullTextParametersTest& t) { t.SetPage(1, kPageNextOffset, 4); }},
    {"DataPageLeavesTheFile", [](FullTextParametersTest& t) { t.SetDataPage(99); }},
    {"DataPageIsATreePage", [](FullTextParametersTest& t) { t.SetDataPage(4); }},
    {"SpaceSetLengthIsNot32", [](FullTextParametersTest& t) { t.SetArea(3, 646, 31); }},
};

INSTANTIATE_TEST_SUITE_P(Cases, FullTextParametersDamageTest, ::testing::ValuesIn(kDamageCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FullTextParametersTest, WritingIntoADamagedChainRaisesIndexPageCorrupt) {
  TFullTextParameters parameters;
  parameters.Set(LongStopWords(40), DefaultSpaceCharacters(), DefaultIncludeCharacters());
  Store(parameters);
  Reopen();
  StoreU32Le(StoredHeader(2) + kPageNextOffset, 1);  // back to the start
  Reopen();
  EXPECT_EQ(CodeRaisedBy([&] { (void)parameters.Write(*file_, kContext); }), kErrIndexPageCorrupt);
  EXPECT_EQ(file_->NextPageNumber(), 4u);
}

}  // namespace
}  // namespace veltra
