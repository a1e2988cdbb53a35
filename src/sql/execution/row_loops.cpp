#include "sql/execution/row_loops.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/data_types.h"
#include "sql/execution/group_map.h"
#include "sql/execution/query_progress.h"
#include "sql/execution/result_limits.h"
#include "sql/execution/result_rows.h"
#include "sql/execution/result_table.h"
#include "sql/optimizer/joined_rows.h"
#include "sql/statements/data_query.h"
#include "storage/data/record_layout.h"
#include "tables/cursor/data_cursor.h"
#include "tables/keys/cursor_keys.h"
#include "tables/sessions/data_directory.h"
#include "tables/sessions/data_session.h"
#include "tables/table/data_table.h"

namespace veltra {
namespace {

constexpr TModifyOptions kKeepPlace{.no_key_check = true, .reposition = false};

class TRowLoop {
 public:
  TRowLoop(TDataQuery& query, TResultTable& table)
      : query_(query),
        select_(query.Select),
        table_(table),
        result_(table.Cursor()),
        limits_(query),
        candidate_(result_.RecordSize(), 0) {}

  void Run() {
    if (select_.SelectIdentity) {
      WriteIdentity();
      limits_.Insert(result_, candidate_);
      return;
    }
    TJoinedRows& rows = *query_.Rows;
    TResultRows builder(query_, result_);
    TQueryProgress progress(query_, *rows.Driver().Cursor);
    if (select_.OneGroupedRow) {
      OneGroupedRow(rows, builder, progress);
    } else if (select_.HasGroupBy) {
      Grouped(rows, builder, progress);
      FinishGroups(builder);
    } else {
      Plain(rows, builder, progress);
    }
    progress.Finish();
  }

 private:
  // SELECT @@IDENTITY's one field: the auto-increment value the session's last insert assigned,
  // NULL when none did.
  void WriteIdentity() {
    const int32_t identity = query_.Database().session().LastIdentity();
    if (identity == 0) return;
    std::array<uint8_t, kIntegerSize> value{};
    StoreInteger(value.data(), identity);
    result_.SetField(1, candidate_, value);
  }

  // Visits every accepted joined row while the limits and the progress callback allow; `visit`
  // answers whether the loop goes on.
  template <typename Visit>
  void Walk(TJoinedRows& rows, TQueryProgress& progress, Visit&& visit) {
    for (bool row = rows.FirstJoinedRow(); row; row = rows.NextJoinedRow()) {
      if (progress.Aborted()) return;
      progress.Step();
      if (!rows.ScanAccepts()) continue;
      if (!limits_.Take() || !visit()) return;
    }
  }

  void Plain(TJoinedRows& rows, TResultRows& builder, TQueryProgress& progress) {
    const bool distinct = select_.Distinct;
    const bool keep_ids = table_.Layout().RecordIdOrder;
    if (distinct) SwitchIndexByName(result_, kDistinctIndexName);
    const TDataFile& data = result_.table().files().Data();
    TSourceTable& driver = rows.Driver();
    Walk(rows, progress, [&] {
      builder.Build(candidate_);
      if (keep_ids) SetRecordId(candidate_, RecordIdOf(driver.RecordBuffer));
      if (distinct) {
        SetRecordHash(candidate_, data.HashOf(candidate_));
        if (FindRecordKey(result_, candidate_, 1)) return true;
      }
      return limits_.Insert(result_, candidate_);
    });
  }

  // Groups are kept in memory while they are few, then found through the "GroupBy" index.
  void Grouped(TJoinedRows& rows, TResultRows& builder, TQueryProgress& progress) {
    SwitchIndexByName(result_, kGroupByIndexName);
    TGroupMap groups;
    std::string key;
    bool in_memory = true;
    Walk(rows, progress, [&] {
      bool built = false;
      if (in_memory) {
        if (!builder.SourceGroupKey(key)) {
          builder.Build(candidate_);
          builder.CandidateGroupKey(candidate_, key);
          built = true;
        }
        if (std::vector<uint8_t>* group = groups.Find(key)) {
          if (built) {
            builder.MergeAggregates(*group, candidate_);
          } else {
            builder.AddAggregates(*group);
          }
          return true;
        }
        if (!groups.Full()) {
          std::vector<uint8_t>& group = groups.Add(key, candidate_.size());
          if (built) {
            group = candidate_;
          } else {
            builder.Build(group);
          }
          return true;
        }
        MoveGroups(groups);
        in_memory = false;
      }
      if (!built) builder.Build(candidate_);
      AddThroughIndex(builder);
      return true;
    });
    if (in_memory) MoveGroups(groups);
  }

  void MoveGroups(TGroupMap& groups) {
    for (std::vector<uint8_t>& group : groups.Accumulators()) limits_.Insert(result_, group);
    groups.Clear();
  }

  // The candidate merged into its group found through the "GroupBy" index, else a new group.
  void AddThroughIndex(TResultRows& builder) {
    const auto fields =
        static_cast<uint32_t>(std::min(select_.GroupBy.size(), kMaxGroupIndexItems));
    if (!FindRecordKey(result_, candidate_, fields)) {
      limits_.Insert(result_, candidate_);
      return;
    }
    group_.resize(result_.RecordSize());
    if (result_.GetCurrentRecord(group_) != 0) return;
    builder.MergeAggregates(group_, candidate_);
    result_.ModifyRecord(group_, kKeepPlace);
  }

  // Calls `visit` on every record of the result in `slot`'s order; `visit` answers whether the
  // record is kept (a record it changed is written back).
  template <typename Visit>
  void ForEachGroup(uint8_t slot, Visit&& visit) {
    SwitchIndex(result_, slot);
    std::vector<uint8_t> record(result_.RecordSize());
    result_.FirstRecord();
    while (result_.GetNextRecord(record) == 0) {
      if (visit(std::span<uint8_t>(record))) {
        result_.ModifyRecord(record, kKeepPlace);
      } else {
        result_.DeleteRecord(record, false);
      }
    }
  }

  void FinishGroups(TResultRows& builder) {
    if (select_.HasAvg || select_.HasStdDev || select_.HasExpressionsOverAggregates) {
      ForEachGroup(kNaturalOrder, [&](std::span<uint8_t> record) {
        builder.Finish(record);
        return true;
      });
    }
    if (select_.HasRunSum) AddRunningSums(builder);
    if (select_.Having != nullptr) {
      ForEachGroup(kNaturalOrder,
                   [&](std::span<uint8_t> record) { return builder.HavingAccepts(record); });
    }
    SwitchIndex(result_, kPrimarySlot);
    if (limits_.Top() == TTopRule::trFromEnd) TRowLimits::TrimFromEnd(result_, select_.Top);
  }

  // RUNSUM: each group adds the previous group's running total, in the primary index order.
  void AddRunningSums(TResultRows& builder) {
    std::vector<std::vector<uint8_t>> previous(builder.Aggregators().size());
    ForEachGroup(kPrimarySlot, [&](std::span<uint8_t> record) {
      for (size_t i = 0; i < previous.size(); ++i) {
        const TAggregator& aggregator = builder.Aggregators()[i];
        if (aggregator.Column().Aggregate != TAggregateKind::akRunSum) continue;
        aggregator.AddRunning(record, previous[i]);
        const int32_t field = aggregator.Column().ResultFieldNumber;
        std::vector<uint8_t> total(result_.FieldWidth(field));
        if (!result_.GetField(field, record, total)) previous[i] = std::move(total);
      }
      return true;
    });
  }

  void OneGroupedRow(TJoinedRows& rows, TResultRows& builder, TQueryProgress& progress) {
    bool any = false;
    if (!Shortcut(rows, builder, any)) {
      if (ReadsDriverInPlace(builder)) {
        InPlace(rows.Driver(), builder, progress, any);
      } else {
        Walk(rows, progress, [&] {
          if (any) {
            builder.AddAggregates(candidate_);
          } else {
            builder.Build(candidate_);
            any = true;
          }
          return true;
        });
      }
    }
    if (progress.Aborted()) return;
    if (!any) builder.ZeroCounts(candidate_);
    builder.Finish(candidate_);
    limits_.Insert(result_, candidate_);
  }

  // One table without conditions whose aggregates all read plain columns: the records need not
  // pass through the joined rows, the aggregates read each where the driver's cursor holds it.
  bool ReadsDriverInPlace(const TResultRows& builder) const {
    return select_.SourceTables.size() == 1 && select_.Joins.empty() && select_.Where == nullptr &&
           builder.AggregatesReadSourcesDirectly();
  }

  // Walk's loop over the driver alone, the first record built into the accumulator through the
  // driver's RecordBuffer, the others' aggregates added run by run where the cursor's scan area
  // holds them. The buffer ends zero-filled, as the joined rows leave it.
  void InPlace(TSourceTable& driver, TResultRows& builder, TQueryProgress& progress, bool& any) {
    TDataCursor& cursor = *driver.Cursor;
    bool more = true;
    const auto take = [&](std::span<const uint8_t> record) {
      if (progress.Aborted()) return more = false;
      progress.Step();
      if (!limits_.Take()) return more = false;
      if (any) {
        builder.AddAggregatesFrom(candidate_, record);
        return true;
      }
      std::copy_n(record.begin(), std::min(record.size(), driver.RecordBuffer.size()),
                  driver.RecordBuffer.begin());
      builder.Build(candidate_);
      any = true;
      return true;
    };
    cursor.FirstRecord();
    while (more && cursor.GetNextRecord() == 0 && take(cursor.CurrentRecord())) {
      cursor.VisitScanRun(take);
    }
    std::fill(driver.RecordBuffer.begin(), driver.RecordBuffer.end(), uint8_t{0});
  }

  // The single-aggregate shortcut into the accumulator; false when it does not apply.
  bool Shortcut(TJoinedRows& rows, TResultRows& builder, bool& any) {
    const TAggregateShortcut& shortcut = select_.Shortcut;
    if (shortcut.Kind == TShortcutKind::scNone || builder.Aggregators().size() != 1) return false;
    const TResultField& column = builder.Aggregators().front().Column();
    TSourceTable& driver = rows.Driver();
    if (shortcut.Kind == TShortcutKind::scCount) {
      // Only an exact count answers COUNT(*): every condition applied by the cursor's filters.
      if (!rows.CursorsApplyEverything()) return false;
      std::array<uint8_t, kIntegerSize> count{};
      StoreInteger(count.data(), static_cast<int32_t>(driver.Cursor->GetRecordCount()));
      result_.SetField(column.ResultFieldNumber, candidate_, std::span<const uint8_t>(count));
      any = true;
      return true;
    }
    // MIN reads from the low end of the index, MAX from the high end; a descending index turns
    // them round. NULL keys sort lowest: they are skipped wherever they sit.
    SwitchIndex(*driver.Cursor, shortcut.IndexSlot);
    const bool from_end = (shortcut.Kind == TShortcutKind::scMax) != shortcut.Descending;
    std::vector<uint8_t> value(driver.Cursor->FieldWidth(column.FieldNumber));
    for (bool row = from_end ? rows.LastJoinedRow() : rows.FirstJoinedRow(); row;
         row = from_end ? rows.PriorJoinedRow() : rows.NextJoinedRow()) {
      if (!rows.ScanAccepts()) continue;
      if (driver.Cursor->GetField(column.FieldNumber, driver.RecordBuffer, value)) continue;
      builder.Build(candidate_);
      any = true;
      break;
    }
    return true;
  }

  TDataQuery& query_;
  TSelectParts& select_;
  TResultTable& table_;
  TDataCursor& result_;
  TRowLimits limits_;
  std::vector<uint8_t> candidate_;
  std::vector<uint8_t> group_;  // a group read from the result table
};

}  // namespace

void RunRowLoop(TDataQuery& query, TResultTable& table) { TRowLoop(query, table).Run(); }

}  // namespace veltra
