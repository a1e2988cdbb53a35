// The full-text keys of a record and the changes of an insert, an update and a delete, applied to
// an index held as a map (as the B-tree of slot 31 would take them): stop words give no keys,
// unchanged words keep theirs, and keys missing from a damaged index never stop a change.
#include "tables/fulltext/full_text_keys.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/locales.h"

namespace veltra {
namespace {

// Keys are built from the record id, while the index stores the record number with each key; the
// two values differ so that a test mixing them up would fail.
constexpr int32_t kRecordId = 5;
constexpr uint32_t kRecordNumber = 9;
// Field numbers show as the prefix of each described key: the body gives "3:" and the title gives
// "1:".
constexpr int16_t kBody = 3;
constexpr int16_t kTitle = 1;

// The full-text index as a set of keys with their record numbers.
class MapIndex final : public TFullTextIndexTarget {
 public:
  // Every call is counted, including calls for keys the map lacks, so a test can check that a
  // missing key was still tried; the result is true only when a key was actually erased.
  bool DeleteKeyIfPresent(std::span<const uint8_t> key) override {
    ++delete_calls;
    return keys.erase(ToKey(key)) == 1;
  }
  void InsertKey(std::span<const uint8_t> key, uint32_t record_number) override {
    // A key already present is overwritten and takes the new record number.
    keys[ToKey(key)] = record_number;
  }
  // The key starts zero-filled, so any bytes past the end of a shorter span stay zero.
  static TFullTextKey ToKey(std::span<const uint8_t> key) {
    TFullTextKey out{};
    std::copy(key.begin(), key.end(), out.begin());
    return out;
  }
  // The map is ordered by key bytes, so for keys of one field and record, Describe lists the words
  // alphabetically, for example "3:BLUE" before "3:GREEN".
  std::map<TFullTextKey, uint32_t> keys;
  int delete_calls = 0;
};

// The field number and word of a key, "3:QUICK".
std::string Describe(const TFullTextKey& key) {
  // The word area is read at its fixed size and then cut at its first zero byte; a word with no
  // zero byte keeps the whole area.
  std::string word(reinterpret_cast<const char*>(key.data() + kFullTextWordOffset),
                   kFullTextWordSize);
  word.resize(word.find('\0') == std::string::npos ? word.size() : word.find('\0'));
  // The field number is rebuilt from bytes 1 and 2, high byte first: field 3 has key[1] = 0 and
  // key[2] = 3, giving 0 * 256 + 3 = 3.
  return std::to_string(key[1] * 256 + key[2]) + ":" + word;
}
std::vector<std::string> Describe(const std::vector<TFullTextKey>& keys) {
  std::vector<std::string> out;
  for (const TFullTextKey& key : keys) out.push_back(Describe(key));
  return out;
}
std::vector<std::string> Describe(const MapIndex& index) {
  std::vector<std::string> out;
  for (const auto& [key, number] : index.keys) out.push_back(Describe(key));
  return out;
}

class FullTextKeysTest : public ::testing::Test {
 protected:
  // The splitter uses the default parameters, no locale and no hooks for table "notes". The
  // members are initialised in declaration order, so parameters_ must stay before splitter_, and
  // splitter_ before builder_.
  FullTextKeysTest() : splitter_(parameters_, nullptr, nullptr, "notes"), builder_(splitter_) {}

  TFullTextKeyChanges InsertBody(std::string_view text) {
    const TFullTextFieldText fields[] = {{kBody, "body", text}};
    return builder_.Insert(fields, kRecordId, kRecordNumber);
  }
  // std::nullopt stands for a null field value on either side, as in the NullToText and TextToNull
  // cases.
  TFullTextKeyChanges UpdateBody(std::optional<std::string_view> old_text,
                                 std::optional<std::string_view> new_text) {
    const TFullTextFieldChange fields[] = {{kBody, "body", old_text, new_text}};
    return builder_.Update(fields, kRecordId, kRecordNumber);
  }

  TFullTextParameters parameters_;
  TWordSplitter splitter_;
  TFullTextKeyBuilder builder_;
};

TEST_F(FullTextKeysTest, KeyHasItsGoldenBytes) {
  // The word goes into the key upper-cased: "Quick" is compared against the bytes of "QUICK".
  const TFullTextKey key = builder_.Key(kBody, "Quick", kRecordId);
  TFullTextKey expected{};
  expected[0] = 1;
  expected[2] = kBody;
  // Only the five letters are copied, not the terminator, so the rest of the word area stays zero
  // as in the built key.
  for (int i = 0; i < 5; ++i) expected[kFullTextWordOffset + i] = static_cast<uint8_t>("QUICK"[i]);
  expected[64] = 0x80;
  expected[67] = 5;
  EXPECT_EQ(key, expected);
}

// "the" gives no key, and the hyphen splits "brown-fox" into two words. The keys come out ordered
// by word, not in text order.
TEST_F(FullTextKeysTest, InsertGivesKeysOfEveryWordButTheStopWords) {
  const TFullTextKeyChanges changes = InsertBody("the Quick brown-fox");
  EXPECT_EQ(Describe(changes.insert), (std::vector<std::string>{"3:BROWN", "3:FOX", "3:QUICK"}));
  EXPECT_TRUE(changes.delete_if_present.empty());
  EXPECT_EQ(changes.record_number, kRecordNumber);
  EXPECT_TRUE(changes.Changed());
}

// 61 'k' plus nine more letters: only the first 61 are kept, upper-cased, as a single key.
TEST_F(FullTextKeysTest, SeventyLetterWordIsIndexedAsItsFirst61) {
  const std::string word = std::string(61, 'k') + "abcdefghi";
  const TFullTextKeyChanges changes = InsertBody(word);
  ASSERT_EQ(changes.insert.size(), 1u);
  EXPECT_EQ(Describe(changes.insert[0]), "3:" + std::string(61, 'K'));
}

// "Red" in the title and "red" in the body give two keys because their field numbers differ; the
// null memo field adds nothing.
TEST_F(FullTextKeysTest, EveryFieldHasItsOwnKeysAndNullGivesNone) {
  const TFullTextFieldText fields[] = {
      {kTitle, "title", "Red"}, {kBody, "body", "red sky"}, {4, "memo", std::nullopt}};
  const TFullTextKeyChanges changes = builder_.Insert(fields, kRecordId, kRecordNumber);
  EXPECT_EQ(Describe(changes.insert), (std::vector<std::string>{"1:RED", "3:RED", "3:SKY"}));
}

// Both texts hold only stop words, so neither the insert nor the update yields any key to insert
// or delete.
TEST_F(FullTextKeysTest, OnlyStopWordsChangeNothing) {
  EXPECT_FALSE(InsertBody("The AND of it").Changed());
  EXPECT_FALSE(UpdateBody("the", "a which").Changed());
}

struct UpdateCase {
  const char* name;
  std::optional<std::string_view> old_text;
  std::optional<std::string_view> new_text;
  std::vector<std::string> deleted;
  std::vector<std::string> inserted;
};

class FullTextUpdateTest : public FullTextKeysTest,
                           public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(FullTextUpdateTest, UpdateDeletesAndInsertsOnlyTheWordsInOneText) {
  const UpdateCase& c = GetParam();
  const TFullTextKeyChanges changes = UpdateBody(c.old_text, c.new_text);
  EXPECT_EQ(Describe(changes.delete_if_present), c.deleted);
  EXPECT_EQ(Describe(changes.insert), c.inserted);
}

// A word present in both texts is left alone, whatever its case, so "Red" to "RED green" only
// inserts GREEN; stop words never appear on either side.
const UpdateCase kUpdateCases[] = {
    {"RedGreenToGreenBlue", "red green", "green blue", {"3:RED"}, {"3:BLUE"}},
    {"CaseOnlyChangeKeepsTheKey", "Red", "RED green", {}, {"3:GREEN"}},
    {"NullToText", std::nullopt, "red", {}, {"3:RED"}},
    {"TextToNull", "red", std::nullopt, {"3:RED"}, {}},
    {"StopWordsNeverChange", "the red", "red of", {}, {}},
    {"Disjoint", "b d", "c e", {"3:B", "3:D"}, {"3:C", "3:E"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, FullTextUpdateTest, ::testing::ValuesIn(kUpdateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Marking GREEN with 77 shows it was neither deleted nor re-inserted, since a re-insert would
// reset it to kRecordNumber (9).
TEST_F(FullTextKeysTest, UpdateLeavesTheKeyOfAWordInBothTextsUntouched) {
  MapIndex index;
  ASSERT_TRUE(ApplyFullTextKeyChanges(InsertBody("red green"), index));
  index.keys[builder_.Key(kBody, "green", kRecordId)] = 77;  // marks the entry
  ASSERT_TRUE(ApplyFullTextKeyChanges(UpdateBody("red green", "green blue"), index));
  EXPECT_EQ(Describe(index), (std::vector<std::string>{"3:BLUE", "3:GREEN"}));
  EXPECT_EQ(index.keys.at(builder_.Key(kBody, "green", kRecordId)), 77u);
  EXPECT_EQ(index.keys.at(builder_.Key(kBody, "blue", kRecordId)), kRecordNumber);
}

// An index that lost the key of an old word must not stop the update half-way: the missing key is
// skipped and the new words still get their keys.
TEST_F(FullTextKeysTest, UpdateSkipsAnOldKeyTheIndexLacks) {
  MapIndex index;
  // The index holds only GREEN, so deleting RED finds nothing. Both old words are still tried (two
  // delete calls), GREEN is removed and BLUE is inserted.
  ASSERT_TRUE(ApplyFullTextKeyChanges(InsertBody("green"), index));  // RED is missing
  bool changed = false;
  ASSERT_NO_THROW(changed = ApplyFullTextKeyChanges(UpdateBody("red green", "blue"), index));
  EXPECT_TRUE(changed);
  EXPECT_EQ(Describe(index), (std::vector<std::string>{"3:BLUE"}));
  EXPECT_EQ(index.delete_calls, 2);
}

TEST_F(FullTextKeysTest, DeleteRemovesTheKeysThatExist) {
  MapIndex index;
  ASSERT_TRUE(ApplyFullTextKeyChanges(InsertBody("quick brown"), index));
  // QUICK is removed and a key of record 6 is added: the delete must skip the first and leave the
  // second alone.
  index.keys.erase(builder_.Key(kBody, "quick", kRecordId));
  index.keys[builder_.Key(kBody, "other", kRecordId + 1)] = 1;

  const TFullTextFieldText fields[] = {{kBody, "body", "the quick brown fox"}};
  const TFullTextKeyChanges changes = builder_.Delete(fields, kRecordId, kRecordNumber);
  EXPECT_EQ(Describe(changes.delete_if_present),
            (std::vector<std::string>{"3:BROWN", "3:FOX", "3:QUICK"}));
  EXPECT_TRUE(changes.insert.empty());
  // The apply reports a change because BROWN was found and erased, even though QUICK and FOX were
  // missing.
  EXPECT_TRUE(ApplyFullTextKeyChanges(changes, index));
  EXPECT_EQ(Describe(index), (std::vector<std::string>{"3:OTHER"}));
  // Nothing left to delete: no key changed.
  EXPECT_FALSE(ApplyFullTextKeyChanges(changes, index));
}

// Windows-1250: "źródło" is 9F 72 F3 64 B3 6F, upper-cased "ŹRÓDŁO" 8F 52 D3 44 A3 4F.
TEST(FullTextPolishKeysTest, KeysAreUpperCasedAndWordsMatchInTheTableLocale) {
  const platform::LocaleServices* polish = platform::LocaleServicesOf(testing::kPolishLocaleId);
  if (polish == nullptr) GTEST_SKIP() << "the Polish locale is not available";
  const TFullTextParameters parameters;
  const TWordSplitter splitter(parameters, polish, nullptr, "teksty");
  const TFullTextKeyBuilder builder(splitter);
  // The existing comment gives these bytes: the lower-case spelling goes in, and the upper-case
  // one is expected in the key.
  const TFullTextFieldText fields[] = {{kBody, "tresc", "\x9Fr\xF3\x64\xB3o"}};
  const TFullTextKeyChanges inserted = builder.Insert(fields, kRecordId, kRecordNumber);
  EXPECT_EQ(Describe(inserted.insert), (std::vector<std::string>{"3:\x8FR\xD3\x44\xA3O"}));

  const TFullTextFieldChange change[] = {
      {kBody, "tresc", "\x9Fr\xF3\x64\xB3o", "\x8FR\xD3\x44\xA3O nowe"}};
  // In the Polish locale the old word and its upper-case spelling match, so nothing is deleted and
  // only NOWE is inserted.
  const TFullTextKeyChanges updated = builder.Update(change, kRecordId, kRecordNumber);
  EXPECT_TRUE(updated.delete_if_present.empty());
  EXPECT_EQ(Describe(updated.insert), (std::vector<std::string>{"3:NOWE"}));
}

}  // namespace
}  // namespace veltra
