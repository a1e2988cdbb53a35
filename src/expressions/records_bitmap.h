// A records bitmap: one bit per physical record number 1 to n, as filters keep the records they
// select. Bit i - 1 of a sequence of 32-bit words stands for record i; the bits beyond n in the
// last word are always clear, so counts and searches never see them.
//
// While few records are set (at most kSparseRecords) the bitmap keeps them as a sorted list of
// record numbers instead of the words, so that a narrow selection over a big table (a join filter
// evaluated again for every outer row) costs in proportion to the records it holds, not to the
// table's size. A new or cleared bitmap starts that way; it takes the words when it grows beyond
// the list or is set whole. Both forms answer every operation alike.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace veltra {

class TRecordsBitmap {
 public:
  // The most records the list form holds.
  static constexpr uint32_t kSparseRecords = 1024;

  TRecordsBitmap() = default;
  explicit TRecordsBitmap(uint32_t record_count) { SetSize(record_count); }

  // The number of records the bitmap covers.
  uint32_t Size() const { return size_; }
  uint32_t WordCount() const { return (size_ + 31) / 32; }
  // Bits of the last word in use (0 for an empty bitmap, else 1 to 32).
  uint32_t BitsInLastWord() const;

  // Covers records 1 to `record_count`: new records are clear, the bits of records beyond the
  // new size are cleared, words are added or dropped.
  void SetSize(uint32_t record_count);

  // One record. A record number outside 1 to Size() tests false and is ignored by Set and Clear.
  bool Test(uint32_t record) const;
  void Set(uint32_t record);
  void Clear(uint32_t record);

  // Whether the records are kept in the list form (at most kSparseRecords of them).
  bool Listed() const { return !dense_; }

  // The number of set records.
  uint32_t Count() const;

  // The k-th set record (k = 1 the nearest) after `record` (0: from the start) or before it
  // (Size() + 1: from the end); nullopt when there are fewer than k. REQUIRES: k >= 1.
  std::optional<uint32_t> NextSet(uint32_t record, uint32_t k = 1) const;
  std::optional<uint32_t> PriorSet(uint32_t record, uint32_t k = 1) const;

  // Combines with a bitmap of the same size, record by record. False (and no change) when the
  // sizes differ.
  bool And(const TRecordsBitmap& other);
  bool Or(const TRecordsBitmap& other);
  // Clears every record `other` holds.
  bool AndNot(const TRecordsBitmap& other);

  void SetAll();
  void ClearAll();
  // Takes the size and the bits of `other`.
  void Assign(const TRecordsBitmap& other) { *this = other; }

  // Same size and the same records set, whatever the form.
  bool operator==(const TRecordsBitmap& other) const;

 private:
  void ClearTail();
  // Takes the words form.
  void Densify();
  // Takes the list form with `records` (sorted, each once, within the size).
  void MakeSparse(std::vector<uint32_t> records);

  bool dense_ = false;
  std::vector<uint32_t> words_;    // the words form
  std::vector<uint32_t> records_;  // the list form: the set records, ascending
  uint32_t size_ = 0;
};

}  // namespace veltra
