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

// A leaf entry's share of its index's sum: the record number and the key mixed into 64 bits. The
// sums spare the walk a read of each entry's record in key order.
uint64_t EntryHash(uint32_t number, std::span<const uint8_t> key) {
  uint64_t hash = 0xcbf2'9ce4'8422'2325ull;
  for (const uint8_t byte : key) {
    hash ^= byte;
    hash *= 0x100'0000'01b3ull;
  }
  hash ^= static_cast<uint64_t>(number) * 0x9e37'79b9'7f4a'7c15ull;
  hash = (hash ^ (hash >> 30)) * 0xbf58'476d'1ce4'e5b9ull;
  hash = (hash ^ (hash >> 27)) * 0x94d0'49bb'1331'11ebull;
  return hash ^ (hash >> 31);
}

// The walk of one index's tree; every answer is the number of keys below a page, or nullopt for a
// mismatch. Each leaf entry must name a live record and adds its share to the walk's sum. The
// full-text tree is walked without an ordinary index: its keys are the words, not one per record.
class TreeCheck {
 public:
  TreeCheck(TDataCursor& cursor, const std::vector<bool>& live, uint8_t slot, bool keeps_counts)
      : file_(cursor.table().files().Index()),
        live_(live),
        slot_(slot),
        keeps_counts_(keeps_counts),
        seen_(file_.NextPageNumber(), false) {}

  std::optional<uint64_t> KeysBelowRoot() {
    const uint32_t root = file_.Root(slot_);
    if (root == 0) return 0;
    return KeysBelow(root, 0, {});
  }
  // The sum of the leaf entries' hashes walked so far.
  uint64_t Sum() const { return sum_; }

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
        const uint32_t number = content.Number(entry);
        if (number < 1 || number >= live_.size() || !live_[number]) {
          return std::nullopt;
        }
        sum_ += EntryHash(number, content.Key(entry));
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

  TIndexFile& file_;
  const std::vector<bool>& live_;
  uint8_t slot_;
  bool keeps_counts_;
  std::vector<bool> seen_;
  uint64_t sum_ = 0;
};

}  // namespace

TRecordKeySums::TRecordKeySums(TDataCursor& cursor)
    : indexes_(std::make_unique<TChangeIndexes>(cursor)),
      live_(static_cast<size_t>(cursor.table().files().Data().PhysicalRecordCount()) + 1, false),
      sums_(indexes_->Indexes().size(), 0) {}

TRecordKeySums::~TRecordKeySums() = default;

void TRecordKeySums::Add(uint32_t number, std::span<const uint8_t> record) {
  if (number >= live_.size()) {
    usable_ = false;
    return;
  }
  live_[number] = true;
  try {
    for (size_t index = 0; index < sums_.size(); ++index) {
      sums_[index] += EntryHash(number, indexes_->KeyOf(indexes_->Indexes()[index], record));
    }
  } catch (const EVELTRAEngineError&) {
    usable_ = false;
  }
}

bool IndexesMatchRecords(TDataCursor& cursor, uint32_t live_records, const TRecordKeySums& sums,
                         TStepProgress& progress) {
  if (!sums.usable_) return false;
  try {
    const std::vector<TChangeIndex>& indexes = sums.indexes_->Indexes();
    for (size_t done = 0; done < indexes.size(); ++done) {
      progress.ReportShare(done, indexes.size());
      const TChangeIndex& index = indexes[done];
      TreeCheck check(cursor, sums.live_, index.slot, index.tree->KeepsCounts());
      if (check.KeysBelowRoot() != live_records || check.Sum() != sums.sums_[done]) return false;
    }
    if (!TreeCheck(cursor, sums.live_, kFullTextSlot, false).KeysBelowRoot()) return false;
    progress.Finish();
    return true;
  } catch (const EVELTRAEngineError&) {
    return false;
  }
}

bool IndexesEmpty(TDataCursor& cursor) {
  const TIndexFile& file = cursor.table().files().Index();
  for (uint8_t slot = kPrimarySlot; slot <= file.SecondaryCount(); ++slot) {
    if (file.Root(slot) != 0) return false;
  }
  return file.Root(kFullTextSlot) == 0;
}

}  // namespace veltra
