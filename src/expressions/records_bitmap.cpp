// The records bitmap.
#include "expressions/records_bitmap.h"

#include <algorithm>
#include <bit>
#include <iterator>

// The bits are counted with the POPCNT instruction on x86-64 (GCC) rather than the compiler
// library's table-driven routine.
#if defined(__x86_64__) && !defined(__clang__)
#pragma GCC target("popcnt")
#endif

namespace veltra {

namespace {

constexpr uint32_t kBitsPerWord = 32;

// The sum is taken in 64 bits so that a count near the top of the uint32_t range does not wrap
// before the division; 33 records need (33 + 31) / 32 = 2 words, and 32 records need exactly 1.
uint32_t WordsFor(uint32_t records) {
  return static_cast<uint32_t>((static_cast<uint64_t>(records) + kBitsPerWord - 1) / kBitsPerWord);
}

// The set bits of `words`; on x86-64 with the POPCNT instruction rather than the compiler
// library's table-driven routine.
#if defined(__x86_64__) && !defined(__clang__)
__attribute__((target("popcnt")))
#endif
uint32_t
BitsSet(const std::vector<uint32_t>& words) {
  // Adds up the set bits of each word in turn; the result counts only real records because
  // ClearTail keeps the bits past Size() in the last word at zero.
  uint32_t count = 0;
  for (uint32_t word : words) count += static_cast<uint32_t>(std::popcount(word));
  return count;
}

}  // namespace

// Size 33 leaves 33 % 32 = 1 bit used in the second word; a multiple of 32, such as 64, fills the
// last word, so a remainder of 0 is read as 32.
uint32_t TRecordsBitmap::BitsInLastWord() const {
  if (size_ == 0) return 0;
  uint32_t bits = size_ % kBitsPerWord;
  return bits == 0 ? kBitsPerWord : bits;
}

void TRecordsBitmap::SetSize(uint32_t record_count) {
  size_ = record_count;
  // The list form has no tail to clear: only the listed records above the new size are dropped,
  // and upper_bound finds the first one greater than it.
  if (!dense_) {
    records_.erase(std::upper_bound(records_.begin(), records_.end(), size_), records_.end());
    return;
  }
  // Growing appends zero words; shrinking within a word leaves stale bits above the new size,
  // which ClearTail then masks off.
  words_.resize(WordsFor(record_count), 0);
  ClearTail();
}

void TRecordsBitmap::ClearTail() {
  if (words_.empty()) return;
  uint32_t bits = BitsInLastWord();
  // With 33 records one bit is used, so the mask is (1 << 1) - 1 = 1; a full word of 32 bits is
  // left as it is, since a shift by 32 is undefined.
  if (bits < kBitsPerWord) words_.back() &= (uint32_t{1} << bits) - 1;
}

void TRecordsBitmap::Densify() {
  if (dense_) return;
  // Record r goes to bit r - 1, so record 33 lands in word 1, bit 0. The list is then freed,
  // because only one form is kept at a time.
  words_.assign(WordsFor(size_), 0);
  for (const uint32_t record : records_) {
    const uint32_t bit = record - 1;
    words_[bit / kBitsPerWord] |= uint32_t{1} << (bit % kBitsPerWord);
  }
  records_.clear();
  records_.shrink_to_fit();
  dense_ = true;
}

void TRecordsBitmap::MakeSparse(std::vector<uint32_t> records) {
  records_ = std::move(records);
  words_.clear();
  dense_ = false;
  // A list longer than kSparseRecords goes straight to the words, so the list form never holds
  // more than that many records.
  if (records_.size() > kSparseRecords) Densify();
}

bool TRecordsBitmap::Test(uint32_t record) const {
  if (record == 0 || record > size_) return false;
  // The list is kept sorted, so a binary search answers the test in the list form.
  if (!dense_) return std::binary_search(records_.begin(), records_.end(), record);
  uint32_t bit = record - 1;
  return (words_[bit / kBitsPerWord] >> (bit % kBitsPerWord)) & 1u;
}

void TRecordsBitmap::Set(uint32_t record) {
  if (record == 0 || record > size_) return;
  if (!dense_) {
    // lower_bound finds the place that keeps the list sorted. A record already there is left
    // alone, so each record is listed once, and the insert that makes the list kSparseRecords + 1
    // long turns the bitmap into words.
    const auto at = std::lower_bound(records_.begin(), records_.end(), record);
    if (at != records_.end() && *at == record) return;
    records_.insert(at, record);
    if (records_.size() > kSparseRecords) Densify();
    return;
  }
  uint32_t bit = record - 1;
  words_[bit / kBitsPerWord] |= uint32_t{1} << (bit % kBitsPerWord);
}

void TRecordsBitmap::Clear(uint32_t record) {
  if (record == 0 || record > size_) return;
  // Clearing never changes the form: a words bitmap stays dense however few records remain.
  if (!dense_) {
    const auto at = std::lower_bound(records_.begin(), records_.end(), record);
    if (at != records_.end() && *at == record) records_.erase(at);
    return;
  }
  uint32_t bit = record - 1;
  words_[bit / kBitsPerWord] &= ~(uint32_t{1} << (bit % kBitsPerWord));
}

uint32_t TRecordsBitmap::Count() const {
  if (!dense_) return static_cast<uint32_t>(records_.size());
  return BitsSet(words_);
}

std::optional<uint32_t> TRecordsBitmap::NextSet(uint32_t record, uint32_t k) const {
  if (k == 0 || record >= size_) return std::nullopt;
  if (!dense_) {
    // upper_bound skips the records up to and including `record`; the answer is the k-th one after
    // that, if the list has that many left.
    const auto at = std::upper_bound(records_.begin(), records_.end(), record);
    const auto left = static_cast<uint64_t>(std::distance(at, records_.end()));
    if (left < k) return std::nullopt;
    return *(at + (k - 1));
  }
  // Record r + 1 is bit r, so the search starts at bit `record` and the mask drops the bits below
  // it; for record 31 only bit 31 of word 0 (record 32) survives. Whole words are then counted off
  // against k until one holds the k-th set bit.
  uint32_t bit = record;  // the bit of record + 1
  size_t index = bit / kBitsPerWord;
  uint32_t word = words_[index] & (~uint32_t{0} << (bit % kBitsPerWord));
  while (true) {
    uint32_t in_word = static_cast<uint32_t>(std::popcount(word));
    if (in_word >= k) {
      for (uint32_t i = 1; i < k; ++i) word &= word - 1;  // drop the lower set bits
      // Once the k - 1 lowest set bits are cleared, the lowest remaining bit is the answer: the
      // word index times 32, plus the bit position, plus 1 to turn the bit into a record number.
      return static_cast<uint32_t>(index * kBitsPerWord) +
             static_cast<uint32_t>(std::countr_zero(word)) + 1;
    }
    k -= in_word;
    if (++index >= words_.size()) return std::nullopt;
    word = words_[index];
  }
}

std::optional<uint32_t> TRecordsBitmap::PriorSet(uint32_t record, uint32_t k) const {
  if (k == 0 || record <= 1 || size_ == 0) return std::nullopt;
  // Only records below `record` are searched, capped at Size(), so passing Size() + 1 searches
  // from the last record.
  uint32_t last = std::min(record - 1, size_);  // the highest record to look at
  if (!dense_) {
    const auto end = std::upper_bound(records_.begin(), records_.end(), last);
    const auto before = static_cast<uint64_t>(std::distance(records_.begin(), end));
    if (before < k) return std::nullopt;
    return *(end - k);
  }
  // Record `last` is bit last - 1, and the right shift keeps that bit and the ones below it. With
  // last = 39 this is bit 38 in word 1 and a shift of 31 - 6 = 25, so bits 0 to 6 of word 1
  // (records 33 to 39) remain; words are then counted off going down to index 0.
  uint32_t bit = last - 1;
  size_t index = bit / kBitsPerWord;
  uint32_t shift = kBitsPerWord - 1 - bit % kBitsPerWord;
  uint32_t word = words_[index] & (~uint32_t{0} >> shift);
  while (true) {
    uint32_t in_word = static_cast<uint32_t>(std::popcount(word));
    if (in_word >= k) {
      // Each pass clears the highest set bit, found as 31 minus its count of leading zeros, so
      // after k - 1 passes the highest bit left is the k-th nearest.
      for (uint32_t i = 1; i < k; ++i) word &= ~(uint32_t{1} << (31 - std::countl_zero(word)));
      return static_cast<uint32_t>(index * kBitsPerWord) + (31 - std::countl_zero(word)) + 1;
    }
    k -= in_word;
    if (index == 0) return std::nullopt;
    word = words_[--index];
  }
}

bool TRecordsBitmap::And(const TRecordsBitmap& other) {
  if (other.size_ != size_) return false;
  // A list bitmap can only lose records, so it stays a list. A dense bitmap combined with a list
  // keeps only those listed records it also holds, which are no more than the other's list, so it
  // takes the list form.
  if (!dense_) {
    std::erase_if(records_, [&](uint32_t record) { return !other.Test(record); });
  } else if (!other.dense_) {
    std::vector<uint32_t> kept;
    for (const uint32_t record : other.records_) {
      if (Test(record)) kept.push_back(record);
    }
    MakeSparse(std::move(kept));
  } else {
    for (size_t i = 0; i < words_.size(); ++i) words_[i] &= other.words_[i];
  }
  return true;
}

bool TRecordsBitmap::Or(const TRecordsBitmap& other) {
  if (other.size_ != size_) return false;
  // Two lists merge in order without duplicates; MakeSparse turns a union longer than
  // kSparseRecords into words.
  if (!dense_ && !other.dense_) {
    std::vector<uint32_t> both;
    both.reserve(records_.size() + other.records_.size());
    std::set_union(records_.begin(), records_.end(), other.records_.begin(), other.records_.end(),
                   std::back_inserter(both));
    MakeSparse(std::move(both));
    return true;
  }
  // Every other pair works on words: this bitmap is made dense first, then takes the other's
  // listed records one by one, or its words whole.
  Densify();
  if (!other.dense_) {
    for (const uint32_t record : other.records_) Set(record);
    return true;
  }
  for (size_t i = 0; i < words_.size(); ++i) words_[i] |= other.words_[i];
  return true;
}

bool TRecordsBitmap::AndNot(const TRecordsBitmap& other) {
  if (other.size_ != size_) return false;
  // A list can only lose records. A dense bitmap stays dense whether the other is a list, cleared
  // record by record, or words, masked word by word.
  if (!dense_) {
    std::erase_if(records_, [&](uint32_t record) { return other.Test(record); });
  } else if (!other.dense_) {
    for (const uint32_t record : other.records_) Clear(record);
  } else {
    for (size_t i = 0; i < words_.size(); ++i) words_[i] &= ~other.words_[i];
  }
  return true;
}

void TRecordsBitmap::SetAll() {
  // Every word is filled, then the bits past Size() are cleared again so that Count and the
  // searches see only real records.
  Densify();
  std::fill(words_.begin(), words_.end(), ~uint32_t{0});
  ClearTail();
}

void TRecordsBitmap::ClearAll() {
  // Size() is kept: the bitmap returns to the empty list form over the same records.
  records_.clear();
  words_.clear();
  dense_ = false;
}

bool TRecordsBitmap::operator==(const TRecordsBitmap& other) const {
  if (size_ != other.size_) return false;
  // Equal words mean equal sets, because the tail bits past Size() are always clear in both.
  if (dense_ && other.dense_) return words_ == other.words_;
  if (!dense_ && !other.dense_) return records_ == other.records_;
  const TRecordsBitmap& sparse = dense_ ? other : *this;
  const TRecordsBitmap& dense = dense_ ? *this : other;
  // In mixed forms, equal counts plus every listed record being set in the dense bitmap prove that
  // the sets are the same.
  if (dense.Count() != sparse.Count()) return false;
  return std::all_of(sparse.records_.begin(), sparse.records_.end(),
                     [&](uint32_t record) { return dense.Test(record); });
}

}  // namespace veltra
