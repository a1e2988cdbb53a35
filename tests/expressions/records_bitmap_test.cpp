// The records bitmap: sizes around word boundaries, single records, counts, k-th searches in both
// directions, AND and OR, and the bits beyond the size staying clear.
#include "expressions/records_bitmap.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

namespace veltra {
namespace {

// Records are numbered from 1 and packed 32 to a word, so the word count is the size rounded up to
// whole words and the last word holds the remainder. Size 0 has no words and no last-word bits.
TEST(RecordsBitmap, SizesKeepWordsAndLastWordBits) {
  struct Case {
    uint32_t size, words, last_bits;
  };
  // Size 65 is 32 + 32 + 1, so three words with one bit in the last. Size 32 fills its only word,
  // so the last word holds 32 bits, not 0.
  for (Case c : {Case{0, 0, 0}, Case{1, 1, 1}, Case{31, 1, 31}, Case{32, 1, 32}, Case{33, 2, 1},
                 Case{64, 2, 32}, Case{65, 3, 1}}) {
    TRecordsBitmap bitmap(c.size);
    EXPECT_EQ(bitmap.WordCount(), c.words) << c.size;
    EXPECT_EQ(bitmap.BitsInLastWord(), c.last_bits) << c.size;
  }
}

TEST(RecordsBitmap, RecordNumbersOutsideTheSizeAreIgnored) {
  TRecordsBitmap bitmap(40);
  // Record 0 and size + 1 fall outside 1..size, and Set ignores them without raising anything.
  bitmap.Set(0);
  bitmap.Set(41);
  EXPECT_EQ(bitmap.Count(), 0u);
  bitmap.Set(1);
  bitmap.Set(40);
  EXPECT_TRUE(bitmap.Test(1));
  EXPECT_TRUE(bitmap.Test(40));
  EXPECT_FALSE(bitmap.Test(41));
  bitmap.Clear(40);
  EXPECT_FALSE(bitmap.Test(40));
  EXPECT_EQ(bitmap.Count(), 1u);
}

TEST(RecordsBitmap, ShrinkingClearsAndGrowingAddsClearRecords) {
  TRecordsBitmap bitmap(70);
  bitmap.SetAll();
  EXPECT_EQ(bitmap.Count(), 70u);
  // Shrinking keeps records 1..33. The count of 33 shows that bits 34..70, including the spare
  // bits of the second word, were dropped.
  bitmap.SetSize(33);
  EXPECT_EQ(bitmap.Count(), 33u);
  EXPECT_EQ(bitmap.WordCount(), 2u);
  // Growing does not bring back the records dropped by the shrink; the new records 34..70 start
  // clear.
  bitmap.SetSize(70);
  EXPECT_EQ(bitmap.Count(), 33u);
  EXPECT_FALSE(bitmap.Test(34));
  EXPECT_EQ(bitmap.NextSet(33), std::nullopt);
  bitmap.ClearAll();
  EXPECT_EQ(bitmap.Count(), 0u);
}

// NextSet(start, k) gives the k-th set record strictly after start and PriorSet the k-th strictly
// before, or nullopt when fewer exist. For example, NextSet(31, 2) is 33 (32 first, then 33) and
// PriorSet(32, 1) is 31.
TEST(RecordsBitmap, FindsTheKthSetRecordInBothDirections) {
  // The records sit on both sides of the word boundaries 32/33 and 64/65, and at the last record,
  // 100.
  const std::set<uint32_t> set_records = {1, 5, 31, 32, 33, 64, 65, 100};
  TRecordsBitmap bitmap(100);
  for (uint32_t r : set_records) bitmap.Set(r);
  std::vector<uint32_t> order(set_records.begin(), set_records.end());
  // Against a plain search over every start and k.
  for (uint32_t start = 0; start <= 101; ++start) {
    // k runs to 9, one past the eight set records, so a nullopt answer is covered for every start.
    for (uint32_t k = 1; k <= 9; ++k) {
      std::optional<uint32_t> next, prior;
      uint32_t seen = 0;
      for (uint32_t r : order) {
        if (r > start && ++seen == k) {
          next = r;
          break;
        }
      }
      seen = 0;
      for (auto it = order.rbegin(); it != order.rend(); ++it) {
        if (*it < start && ++seen == k) {
          prior = *it;
          break;
        }
      }
      EXPECT_EQ(bitmap.NextSet(start, k), next) << start << " " << k;
      EXPECT_EQ(bitmap.PriorSet(start, k), prior) << start << " " << k;
    }
  }
}

// And, AndNot and Or return false and leave the target unchanged when the sizes differ.
TEST(RecordsBitmap, AndOrAndNotCombineOnlyBitmapsOfTheSameSize) {
  TRecordsBitmap a(40), b(40), other(41);
  a.Set(1);
  a.Set(2);
  b.Set(2);
  b.Set(40);
  // Assign gives the default-built bitmap a's size as well as its bits, which is what lets the And
  // with b succeed.
  TRecordsBitmap c;
  c.Assign(a);
  EXPECT_TRUE(c.And(b));
  EXPECT_EQ(c.Count(), 1u);
  EXPECT_TRUE(c.Test(2));
  EXPECT_TRUE(a.Or(b));
  EXPECT_EQ(a.Count(), 3u);
  EXPECT_FALSE(a.And(other));
  EXPECT_FALSE(a.AndNot(other));
  EXPECT_EQ(a.Count(), 3u);
  // a is {1, 2, 40} after the Or; removing b's {2, 40} leaves {1}.
  EXPECT_TRUE(a.AndNot(b));
  EXPECT_EQ(a.Count(), 1u);
  EXPECT_TRUE(a.Test(1));
}

// A bitmap that grows past the list form and shrinks back answers as the set of its records.
TEST(RecordsBitmap, ListAndWordsFormsAnswerAlike) {
  constexpr uint32_t kSize = 5000;
  std::set<uint32_t> expected;
  TRecordsBitmap bitmap(kSize);
  // Every query is checked against a std::set. The final equality with a bitmap built only by Set
  // requires both forms to compare equal when they hold the same records.
  const auto check = [&](const char* step) {
    EXPECT_EQ(bitmap.Count(), expected.size()) << step;
    EXPECT_EQ(bitmap.NextSet(0),
              expected.empty() ? std::nullopt : std::optional<uint32_t>(*expected.begin()))
        << step;
    EXPECT_EQ(bitmap.PriorSet(kSize + 1),
              expected.empty() ? std::nullopt : std::optional<uint32_t>(*expected.rbegin()))
        << step;
    for (uint32_t record : {1u, 2u, 3u, 4u, 2048u, 2049u, 4998u, 5000u}) {
      EXPECT_EQ(bitmap.Test(record), expected.count(record) == 1) << step << " " << record;
    }
    TRecordsBitmap rebuilt(kSize);
    for (uint32_t record : expected) rebuilt.Set(record);
    EXPECT_EQ(bitmap, rebuilt) << step;
  };
  // 1666 records (every third up to 4998) is enough to leave the listed form.
  for (uint32_t record = 3; record <= kSize; record += 3) {
    bitmap.Set(record);
    expected.insert(record);
  }
  EXPECT_FALSE(bitmap.Listed());
  check("set every third");
  // Keeping a few: AND with a listed bitmap gives the list form again.
  TRecordsBitmap few(kSize);
  for (uint32_t record : {3u, 4u, 2049u, 4998u}) few.Set(record);
  EXPECT_TRUE(few.Listed());
  // Of few's records, only 3, 2049 and 4998 are multiples of 3, so 4 drops out.
  bitmap.And(few);
  expected = {3, 2049, 4998};
  EXPECT_TRUE(bitmap.Listed());
  check("and");
  // After 3, the set records are 2049 and then 4998, so the second is 4998. Before 4998 they are
  // 2049 and then 3; before 4999 they are 4998 and then 2049.
  EXPECT_EQ(bitmap.NextSet(3, 2), 4998u);
  EXPECT_EQ(bitmap.PriorSet(4998, 2), 3u);
  EXPECT_EQ(bitmap.PriorSet(4998, 3), std::nullopt);
  EXPECT_EQ(bitmap.PriorSet(4999, 2), 2049u);
  TRecordsBitmap words(kSize);
  words.SetAll();
  words.Clear(2049);
  bitmap.Or(few);
  expected.insert(4);
  check("or");
  // words holds every record but 2049, so removing it leaves only 2049.
  bitmap.AndNot(words);
  expected = {2049};
  check("and not");
  // Shrinking to 2000 drops 2049, which emptied the bitmap.
  bitmap.SetSize(2000);
  expected.clear();
  EXPECT_EQ(bitmap.Count(), 0u);
  // words lacks 2049, so the AND with few keeps 3, 4 and 4998, and the three records are held in
  // the listed form.
  words.And(few);
  EXPECT_EQ(words.Count(), 3u);
  EXPECT_TRUE(words.Listed());
}

}  // namespace
}  // namespace veltra
