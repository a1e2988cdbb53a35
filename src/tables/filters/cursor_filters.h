// A cursor's filters: up to 64 expression or callback filters, each with the bitmap of the records
// it accepts, and the operations that add, activate, deactivate, remove and refresh them.
//
// A filter starts inactive. Activating evaluates it (filter_evaluation.h: through the indexes
// where its plan allows, by scanning records for the rest) and the cursor then shows only the
// records inside its range that every active filter accepts (the visible bitmap; its count is
// the cursor's GetRecordCount). In index order without a range, when at most
// TableFilterIndexThreshhold percent of the record slots are visible, the visible records' keys
// are kept sorted (the ordered key list) and navigation walks them instead of the index.
//
// The list keeps narrowing filters (evaluated only over the records the active filters before
// them accept) at its end; others are inserted before the first narrowing one.
//
// Upkeep. After this cursor's own insert, modify or delete the bitmaps follow the one record
// (every active filter judges it again; its key enters or leaves the ordered list). A change made
// by another cursor or process makes the cursor evaluate every active filter again when it next
// resynchronises (the filters remember the table's change counters they were evaluated under).
//
// Expression filters. A text is compiled against the table's fields (10051 naming the table for a
// syntax or type error, and for a result that is not a Boolean); comparisons with the column on
// the right are turned around; the constants are folded and the text comparisons specialised with
// the no-partial-compare and case-insensitive flags (expressions/prepare_filter.h); then the plan
// is made and the AND chains reordered (filter_plan.h). The cursor is the column source and the
// evaluation host of the tree.
//
// Closing the cursor removes its filters.
//
// Threads: belongs to one cursor and is used by its thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "expressions/evaluator.h"
#include "expressions/exp_token.h"
#include "expressions/records_bitmap.h"
#include "tables/cursor/data_cursor.h"
#include "tables/filters/filter_plan.h"

namespace veltra {

class TFilterEvaluator;
class TFilterIndexes;

inline constexpr size_t kMaxCursorFilters = 64;

struct TFilterFlags {
  bool no_partial_compare = false;  // a trailing '*' in a text constant is an ordinary character
  bool case_insensitive = false;    // text equalities with constants ignore case
  bool narrowing = false;           // evaluated over what the earlier active filters accept
  bool estimate_costs = false;      // plan with estimated counts and costs
  bool no_optimization = false;     // every node judged record by record (level 0)
};

// A record callback: whether the record (a whole record of the table, and its number) passes.
// `owner` is the object the callback was added with.
using TFilterCallback =
    std::function<bool(void* owner, std::span<const uint8_t> record, uint32_t record_number)>;

class TFilter {
 public:
  bool Active() const { return active_; }
  // 0 none, 1 partial, 2 full (filter_plan.h); callback filters 0.
  uint8_t OptimizationLevel() const { return level_; }
  bool Narrowing() const { return flags_.narrowing; }
  // Whether reordering moved an operand of the AND chains.
  bool Reordered() const { return reordered_; }
  // The records the filter accepted when it was last evaluated or kept up.
  const TRecordsBitmap& Accepted() const { return accepted_; }
  // The tree the filter evaluates (prepared and reordered) and its plan; null for a callback.
  const TExpToken* Expression() const { return tree_.get(); }
  const TFilterPlan& Plan() const { return plan_; }

 private:
  friend class TCursorFilters;

  TFilterFlags flags_;
  TFilterCallback callback_;
  void* callback_owner_ = nullptr;
  std::unique_ptr<TExpToken> owned_;   // the verified tree, when compiled from a text
  const TExpToken* source_ = nullptr;  // the verified tree (owned_ or the caller's)
  std::unique_ptr<TExpToken> tree_;
  TEvaluationContext context_;
  TFilterPlan plan_;
  TRecordsBitmap accepted_;
  bool active_ = false;
  uint8_t level_ = 0;
  bool reordered_ = false;
};

// The filter list and the cursor's visible bitmap, range bitmap and ordered key list.
class TCursorFilters {
 public:
  explicit TCursorFilters(TDataCursor& cursor);
  ~TCursorFilters();
  TCursorFilters(const TCursorFilters&) = delete;
  TCursorFilters& operator=(const TCursorFilters&) = delete;

  // ---- The list (cursor_filters.cpp; see the free operations below) ----------------------------
  TFilter& AddExpression(std::unique_ptr<TExpToken> owned, const TExpToken& tree,
                         const TFilterFlags& flags);
  TFilter& AddCallback(TFilterCallback callback, void* owner, const TFilterFlags& flags);
  void Activate(TFilter* filter);
  void Deactivate(TFilter* filter);
  void Remove(TFilter* filter);
  void Refresh(TFilter& filter);
  // GetOptimizationLevel inside the cursor's operation bracket.
  uint8_t PlanTree(const TExpToken& tree, bool estimate_costs, TFilterPlan& plan);
  size_t Count() const { return list_.size(); }
  TFilter& At(size_t at) { return *list_.at(at); }
  bool AnyActive() const;
  // kErrTooManyFilters (9482) when the list is full.
  void RequireRoom() const;
  // The seconds the last evaluation took, and the records it read.
  double LastEvaluationSeconds() const { return last_seconds_; }
  uint64_t LastEvaluationReads() const { return last_reads_; }
  // The table's indexes as the filters use them, made when first asked for.
  TFilterIndexes& Indexes();

  // ---- The cursor's view (filter_visibility.cpp) ------------------------------------------------
  // Evaluates every active filter again (with the range bitmap first), then the visible set.
  // REQUIRES: inside the cursor's operation bracket.
  void EvaluateActive();
  // Whether an active filter was evaluated under other change counters than the table's.
  bool Stale() const;
  // The visible bitmap, its count and the ordered key list from the bitmaps as they stand.
  // REQUIRES: inside the cursor's operation bracket.
  void RebuildVisible();
  // Keeps the bitmaps and the ordered key list up after this cursor changed record `number`:
  // `record` is its new image, empty when it was deleted. `current_before`: the filters were not
  // stale when the change began; otherwise they stay stale and are evaluated again whole.
  void RecordChanged(uint32_t number, std::span<const uint8_t> record, bool current_before);

 private:
  void RequireListed(const TFilter* filter) const;
  TFilter& Insert(std::unique_ptr<TFilter> filter);
  void Prepare(TFilter& filter);
  // Evaluates `only` (null: every active filter) and the range bitmap.
  void EvaluateFilters(TFilter* only);
  // Evaluates the active narrowing filters of levels 0 and 1 again (those after `after` only,
  // when given): a filter before them that went or changed may have taken records from what
  // they were evaluated over.
  void EvaluateNarrowing(const TFilter* after = nullptr);
  void EvaluateOne(TFilter& filter, TFilterEvaluator& evaluator);
  void EvaluateRange(uint32_t size);
  // Runs `evaluate` inside the operation bracket, then the visible set and the cursor's place.
  template <typename Evaluate>
  void Show(Evaluate&& evaluate);
  // Whether the cursor stands, in natural order, on a record the filters still show, with its
  // image loaded and nothing changed since: standing it there again would change nothing (and
  // read its records once more).
  bool StandsShown() const;
  bool Judge(TFilter& filter, std::span<const uint8_t> record, uint32_t number);
  void BuildOrderedKeys(uint32_t slots);
  void DropOrderedKeys();

  TDataCursor& cursor_;
  std::vector<std::unique_ptr<TFilter>> list_;
  std::unique_ptr<TFilterIndexes> indexes_;
  TRecordsBitmap range_records_;
  TRecordsBitmap visible_;
  TDataCursor::Counters evaluated_under_;
  double last_seconds_ = 0;
  uint64_t last_reads_ = 0;
};

// ---- The operations
// ------------------------------------------------------------------------------ Each raises
// kErrTooManyFilters (9482) with 64 filters in the list; kErrFilterError (10051) for a text that
// does not compile against the table, for a result that is not a Boolean ("filter expression must
// be a boolean expression") and for an empty text or callback ("invalid filter specified"). The
// filter is inactive. REQUIRES: the cursor is open.
TFilter& AddFilter(TDataCursor& cursor, std::string_view text, const TFilterFlags& flags = {});
// `tree` is a verified tree whose columns were resolved against this cursor (SourceTable is the
// cursor). REQUIRES: it outlives the filter; RefreshFilter prepares it again with the values its
// parameters hold then.
TFilter& AddFilter(TDataCursor& cursor, const TExpToken& tree, const TFilterFlags& flags = {});
TFilter& AddFilter(TDataCursor& cursor, TFilterCallback callback, void* owner,
                   const TFilterFlags& flags = {});
// `filter` null: every filter. A filter not in the cursor's list raises kErrInvalidFilterHandle
// (10050). Activating evaluates; each operation rebuilds the visible set and stands the cursor on
// its record again, or on the nearest visible one.
void ActivateFilter(TDataCursor& cursor, TFilter* filter = nullptr);
void DeactivateFilter(TDataCursor& cursor, TFilter* filter = nullptr);
void RemoveFilter(TDataCursor& cursor, TFilter* filter = nullptr);
// Prepares `filter` again from its tree (whose parameter values may have changed) and, when it is
// active, evaluates the active filters again.
void RefreshFilter(TDataCursor& cursor, TFilter& filter);
// The optimisation level of `tree` (verified against this cursor), every node planned into
// `plan` when given; nothing is installed.
uint8_t GetOptimizationLevel(TDataCursor& cursor, const TExpToken& tree, bool estimate_costs,
                             TFilterPlan* plan = nullptr);

}  // namespace veltra
