/*
 * Merges the results of the merged queries, in their order, into the first result's table. For
 * each merged query, Run clears the hash map and rebuilds it from the records now in the first
 * result. Merge then reads the merged result in natural order, converts each record to the first
 * result's layout, and inserts, marks or deletes by the merge kind. After an INTERSECT step,
 * DropUnmarked removes the records whose mark is still NULL. The map, the buffers record_ and
 * scratch_, and the first result's cursor position are shared by these steps; ReadRecord moves
 * that cursor.
 */
#include "sql/execution/set_merges.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/value_conversion.h"
#include "crypto/md5.h"
#include "sql/execution/result_rows.h"
#include "sql/execution/result_table.h"
#include "sql/statements/data_query.h"
#include "storage/data/record_layout.h"
#include "tables/cursor/data_cursor.h"
#include "tables/keys/cursor_keys.h"
#include "tables/table/data_table.h"

namespace veltra {
namespace {

// Raised by Convert when a blob meets a non-blob column, or when ConvertValue fails.
constexpr std::string_view kTypeMismatch =
    "Internal error: type mismatch between columns in UNION, INTERSECT, or EXCEPT operation";

// Uses the digest's first sizeof(size_t) bytes as the bucket hash; the map still compares whole
// digests for equality.
struct TDigestHash {
  size_t operator()(const crypto::TDigest& digest) const {
    size_t value = 0;
    std::memcpy(&value, digest.data(), sizeof(value));
    return value;
  }
};

using TRecordNumbers = std::vector<uint32_t>;

// A string's size counts one byte more than its declared size, e.g. 10 gives 11.
TValueDesc DescOf(const TFieldDefinition& field) {
  const auto type = static_cast<TDataType>(field.data_type);
  return {.type = type,
          .sub_type = static_cast<TDataSubType>(field.sub_type),
          .size = type == TDataType::dtString ? field.size + 1u : field.size,
          .scale = field.decimals};
}

// True for the kinds without ALL, whose mapping step also deletes the first result's repeated
// records.
bool WithoutAll(TMergeKind kind) {
  return kind == TMergeKind::mkUnion || kind == TMergeKind::mkIntersect ||
         kind == TMergeKind::mkExcept;
}

class TMerger {
 public:
  TMerger(TDataQuery& query, TResultTable& table)
      : query_(query),
        first_(table.Cursor()),
        mark_(table.Layout().IntersectMarkField),
        record_(first_.RecordSize()),
        scratch_(first_.RecordSize()) {
    // Fields 1..visible_ are treated as the visible columns; Convert fills only those, and KeyHash
    // sets every later field to NULL.
    visible_ = static_cast<uint16_t>(std::ranges::count_if(
        query.Select.Columns, [](const auto& column) { return !column->Hidden; }));
  }

  void Run() {
    // Natural order, so record numbers taken while walking stay valid bookmarks for ReadRecord.
    SwitchIndex(first_, kNaturalOrder);
    const auto& merged = query_.MergedQueries();
    // The map is skipped only for a UNION ALL step when the last merge is UNION ALL too.
    const bool last_union_all = merged.back()->MergeKind == TMergeKind::mkUnionAll;
    for (const auto& query : merged) {
      const TMergeKind kind = query->MergeKind;
      // Rebuilt for each step so it reflects the inserts, deletes and marks of the earlier steps.
      map_.clear();
      if (kind != TMergeKind::mkUnionAll || !last_union_all) MapFirstResult(WithoutAll(kind));
      Merge(*query->ResultCursor, kind);
      if (kind == TMergeKind::mkIntersect || kind == TMergeKind::mkIntersectAll) DropUnmarked();
    }
  }

 private:
  // The hash of the visible fields of `record` (the hidden running values and the mark left
  // out).
  crypto::TDigest KeyHash(std::span<const uint8_t> record) {
    // Works on scratch_ so `record` is untouched; records differing only in hidden fields or the
    // mark hash alike.
    std::copy(record.begin(), record.end(), scratch_.begin());
    for (uint16_t field = visible_ + 1; field <= first_.FieldCount(); ++field) {
      first_.SetField(field, scratch_, std::nullopt);
    }
    return first_.table().files().Data().HashOf(scratch_);
  }

  void MapFirstResult(bool remove_duplicates) {
    first_.FirstRecord();
    while (first_.GetNextRecord(record_) == 0) {
      TRecordNumbers& numbers = map_[KeyHash(record_)];
      // The first record of a hash is kept: with three equal records, the second and third are
      // deleted.
      if (remove_duplicates && !numbers.empty()) {
        first_.DeleteRecord(record_, false);
        continue;
      }
      numbers.push_back(first_.CurrentRecordNumber());
    }
  }

  // Stands the first result on record `number` and reads it into record_.
  bool ReadRecord(uint32_t number) {
    // The bookmark is the record number as four little-endian bytes; false when the goto or the
    // read fails.
    std::array<uint8_t, sizeof(uint32_t)> bookmark{};
    StoreU32Le(bookmark.data(), number);
    return first_.GotoBookmark(bookmark) && first_.GetCurrentRecord(record_) == 0;
  }

  void Convert(TDataCursor& source, std::span<uint8_t> record, std::span<uint8_t> target) {
    // Fields that are not written, such as NULL source values, stay zero-filled.
    std::fill(target.begin(), target.end(), 0);
    std::vector<uint8_t>& value = value_;
    std::vector<uint8_t>& converted = converted_;
    for (uint16_t field = 1; field <= visible_; ++field) {
      const TValueDesc from = DescOf(*source.FieldDefinition(field));
      const TValueDesc to = DescOf(*first_.FieldDefinition(field));
      if (from.type == TDataType::dtBlob || to.type == TDataType::dtBlob) {
        if (from.type != to.type) query_.RaiseExecutionError(kTypeMismatch);
        CopyBlobValue(source, record, field, first_, target, field);
        continue;
      }
      // Wide enough for both the source field and the source type's value.
      value.assign(std::max(source.FieldWidth(field), ValueWidth(from)), 0);
      if (source.GetField(field, record, value)) continue;
      // Identical type, size and scale are copied as they are; any other pair goes through
      // ConvertValue.
      if (from.type == to.type && from.size == to.size && from.scale == to.scale) {
        first_.SetField(field, target, std::span<const uint8_t>(value));
        continue;
      }
      converted.assign(ValueWidth(to), 0);
      if (!ConvertValue(from, value.data(), to, converted.data())) {
        query_.RaiseExecutionError(kTypeMismatch);
      }
      first_.SetField(field, target, std::span<const uint8_t>(converted));
    }
  }

  void Insert(std::span<uint8_t> candidate, TRecordNumbers* numbers) {
    // Inserted with auto-increment assignment and key checks turned off.
    first_.InsertRecord(candidate, {.no_autoinc = true, .no_key_check = true});
    // Recording the new number lets a later equal candidate of a UNION find it and be dropped.
    if (numbers != nullptr) numbers->push_back(first_.CurrentRecordNumber());
  }

  void Merge(TDataCursor& source, TMergeKind kind) {
    SwitchIndex(source, kNaturalOrder);
    std::vector<uint8_t> record(source.RecordSize());
    std::vector<uint8_t> candidate(first_.RecordSize());
    source.FirstRecord();
    while (source.GetNextRecord(record) == 0) {
      // Records with a nonzero status byte are skipped.
      if (RecordStatusByte(record) != 0) continue;
      Convert(source, record, candidate);
      if (kind == TMergeKind::mkUnionAll) {
        Insert(candidate, nullptr);
        continue;
      }
      // Hashed after conversion, so the key uses the first result's field types; operator[] adds
      // an empty list for a new hash.
      TRecordNumbers& numbers = map_[KeyHash(candidate)];
      switch (kind) {
        case TMergeKind::mkUnion:
          if (numbers.empty()) Insert(candidate, &numbers);
          break;
        case TMergeKind::mkIntersect:
        case TMergeKind::mkIntersectAll:
          MarkOne(numbers, kind == TMergeKind::mkIntersectAll);
          break;
        default:
          // EXCEPT and EXCEPT ALL delete at most one equal record per candidate, the front one.
          // For example, two equal records and one equal candidate leave one record. Nothing is
          // erased when ReadRecord fails.
          if (!numbers.empty() && ReadRecord(numbers.front())) {
            first_.DeleteRecord(record_, false);
            numbers.erase(numbers.begin());
          }
          break;
      }
    }
  }

  // Marks the first of the equal records whose mark is still NULL (INTERSECT ALL), or the equal
  // record when unmarked (INTERSECT).
  void MarkOne(const TRecordNumbers& numbers, bool all) {
    std::array<uint8_t, kBooleanSize> mark{};
    for (const uint32_t number : numbers) {
      if (!ReadRecord(number)) continue;
      // A false GetField means the mark is set: INTERSECT ALL moves on to the next equal record,
      // and INTERSECT stops.
      if (!first_.GetField(mark_, record_, mark)) {
        if (all) continue;
        return;
      }
      StoreBoolean(mark.data(), true);
      first_.SetField(mark_, record_, std::span<const uint8_t>(mark));
      // Written back in place, so the walk over the first result keeps its position.
      first_.ModifyRecord(record_, {.no_key_check = true, .reposition = false});
      return;
    }
  }

  void DropUnmarked() {
    std::array<uint8_t, kBooleanSize> mark{};
    first_.FirstRecord();
    while (first_.GetNextRecord(record_) == 0) {
      // A NULL mark means no merged record matched this one.
      if (first_.GetField(mark_, record_, mark)) first_.DeleteRecord(record_, false);
    }
  }

  TDataQuery& query_;
  TDataCursor& first_;
  uint16_t mark_;
  uint16_t visible_ = 0;
  std::vector<uint8_t> record_;
  std::vector<uint8_t> scratch_;
  std::vector<uint8_t> value_;
  std::vector<uint8_t> converted_;
  // Maps the hash of the visible fields to the numbers of the first result's records with that
  // hash, in the order they were added.
  std::unordered_map<crypto::TDigest, TRecordNumbers, TDigestHash> map_;
};

}  // namespace

void MergeQueryResults(TDataQuery& query, TResultTable& table) {
  // Nothing to do for a query without merged queries.
  if (query.MergedQueries().empty()) return;
  TMerger(query, table).Run();
}

}  // namespace veltra
