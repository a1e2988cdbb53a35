#include "tables/maintenance/index_pass.h"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "core/engine_error.h"
#include "storage/data/data_file.h"
#include "storage/data/data_record.h"
#include "storage/data/record_layout.h"
#include "storage/index/index_file.h"
#include "tables/btree/index_tree.h"
#include "tables/changes/change_indexes.h"
#include "tables/cursor/data_cursor.h"
#include "tables/maintenance/maintenance_support.h"
#include "tables/table/data_table.h"

namespace veltra {

namespace {

// The walk of one index's tree; every answer is the number of keys below a page, or nullopt for a
// mismatch. The full-text tree is walked without an ordinary index: its leaf entries must name
// live records, and its keys are the words, not one per record.
class TreeCheck {
 public:
  TreeCheck(TDataCursor& cursor, TChangeIndexes& indexes, const TChangeIndex* index)
      : file_(cursor.table().files().Index()),
        data_(cursor.table().files().Data()),
        indexes_(indexes),
        index_(index),
        slot_(index != nullptr ? index->slot : kFullTextSlot),
        keeps_counts_(index != nullptr && index->tree->KeepsCounts()),
        seen_(file_.NextPageNumber(), false),
        record_(data_.RecordSize()) {}

  std::optional<uint64_t> KeysBelowRoot() {
    const uint32_t root = file_.Root(slot_);
    if (root == 0) return 0;
    return KeysBelow(root, 0, {});
  }

 private:
  // The keys below `page` at `depth` (0: the root), whose first key must be `first_key` (unless
  // it is the root).
  std::optional<uint64_t> KeysBelow(uint32_t page, size_t depth,
                                    std::span<const uint8_t> first_key) {
    if (depth >= kMaxTreeDepth || page == 0 || page >= seen_.size() || seen_[page]) {
      return std::nullopt;
    }
    seen_[page] = true;
    BufferPin pin = file_.GetPage(page, slot_);
    if (pin.Retry()) return std::nullopt;
    const TPage& content = TIndexFile::PageOf(pin);
    const TPageType type = content.Type();
    const bool root_type = type == TPageType::ptRootInner || type == TPageType::ptRootLeaf;
    if (root_type != (depth == 0) || content.Count() == 0) return std::nullopt;
    if (depth > 0 && !std::ranges::equal(content.Key(1), first_key)) return std::nullopt;
    uint64_t keys = 0;
    for (uint16_t entry = 1; entry <= content.Count(); ++entry) {
      if (!IsInnerPage(type)) {
        if (!LeafEntryMatches(content, entry)) return std::nullopt;
        ++keys;
        continue;
      }
      const std::vector<uint8_t> key(content.Key(entry).begin(), content.Key(entry).end());
      const std::optional<uint64_t> below = KeysBelow(content.Number(entry), depth + 1, key);
      if (!below) return std::nullopt;
      if (keeps_counts_ && content.SubtreeCount(entry) != *below) {
        return std::nullopt;
      }
      keys += *below;
    }
    return keys;
  }

  bool LeafEntryMatches(const TPage& page, uint16_t entry) {
    const uint32_t number = page.Number(entry);
    if (number < 1 || number > data_.PhysicalRecordCount()) return false;
    BufferPin pin = data_.GetRecord(number);
    if (pin.Retry()) return false;
    const std::span<const uint8_t> stored = static_cast<const TRecord&>(*pin).Bytes();
    std::copy(stored.begin(), stored.end(), record_.begin());
    if (IsDeletedRecord(record_)) return false;
    return index_ == nullptr ||
           std::ranges::equal(indexes_.KeyOf(*index_, record_), page.Key(entry));
  }

  TIndexFile& file_;
  TDataFile& data_;
  TChangeIndexes& indexes_;
  const TChangeIndex* index_;
  uint8_t slot_;
  bool keeps_counts_;
  std::vector<bool> seen_;
  std::vector<uint8_t> record_;
};

}  // namespace

bool IndexesMatchRecords(TDataCursor& cursor, uint32_t live_records, TStepProgress& progress) {
  try {
    TChangeIndexes indexes(cursor);
    const size_t count = indexes.Indexes().size();
    for (size_t done = 0; done < count; ++done) {
      progress.ReportShare(done, count);
      const std::optional<uint64_t> keys =
          TreeCheck(cursor, indexes, &indexes.Indexes()[done]).KeysBelowRoot();
      if (keys != live_records) return false;
    }
    if (!TreeCheck(cursor, indexes, nullptr).KeysBelowRoot()) return false;
    progress.Finish();
    return true;
  } catch (const EVELTRAEngineError&) {
    return false;
  }
}

}  // namespace veltra
