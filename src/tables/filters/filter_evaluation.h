// Evaluation of a filter into a records bitmap: through index intervals where the plan allows
// it, by judging records one by one (a scan) for the rest.
//
// A bitmap is evaluated in one of two modes: restrict (only the records set in it are candidates)
// or all (every record slot is). Over a node:
//   - a node without columns is evaluated once: false clears the bitmap, true keeps it (all mode:
//     every live record);
//   - a leaf answered by the indexes (comparison, [NOT] IN, [NOT] BETWEEN, TEXTSEARCH): the
//     records of its key selection;
//   - NOT of level 1 or 2: the operand on a copy, then its complement among the candidates, less
//     the deleted records; unary minus and plus: the operand in place;
//   - AND of level 1 or 2: the left side on a copy in restrict mode, intersected with the
//     candidates; then the right side on a copy of that in restrict mode (a side of level 0 is
//     thereby scanned only over the records that passed the left), intersected;
//     an AND of two single intervals of one ordinary index walks their intersection instead;
//   - OR of level 2: the union of both sides; any other node: a scan.
// The live records (to clean a complement of deleted records) come from one walk of an index,
// which holds a key of every live record; no record is read for them.
//
// A scan visits the candidates, clears the deleted ones and those the judge rejects (an 8708
// raised by the judge rejects the record: it changed under the scan). With at least
// TableMaxReadLockCount candidates it releases the table's read lock every (candidates /
// TableMaxReadLockCount) records so that writers are not starved; the table may then grow under
// it. Every bitmap of one evaluation covers the same slots, fixed when the evaluation starts: a
// record beyond them is neither read nor set, and the grown table is caught when the cursor next
// resynchronises.
//
// Threads: used by the thread of its cursor, inside its operation bracket.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "expressions/evaluator.h"
#include "expressions/exp_token.h"
#include "expressions/records_bitmap.h"
#include "tables/filters/filter_plan.h"

namespace veltra {

class TDataCursor;
class TFilterIndexes;
struct TFilterIndex;

// Judges one record (a whole record of the table, and its number) during a scan.
using TRecordJudge = std::function<bool(std::span<const uint8_t> record, uint32_t number)>;

class TFilterEvaluator {
 public:
  // Evaluations over record slots 1 to `size` of `cursor`'s table. REQUIRES: the cursor is open
  // and inside an operation; `indexes` is its filters' index set.
  TFilterEvaluator(TDataCursor& cursor, TFilterIndexes& indexes, uint32_t size);

  uint32_t Size() const { return size_; }

  // Evaluates `node` (a node of a tree planned into `plan`, evaluated with `context`) into
  // `bitmap` (of Size() records) as the top of the file describes. `clean`: in restrict mode,
  // the bitmap holds no deleted record.
  void Evaluate(TExpToken& node, const TFilterPlan& plan, TEvaluationContext& context,
                TRecordsBitmap& bitmap, bool restrict, bool clean);

  // Scans the candidates of `bitmap` (restrict mode) or every slot up to Size() (all mode, which
  // sets every bit first), clearing the deleted records and those `judge` rejects. Never reads a
  // record beyond Size() or beyond the table's slots.
  void Scan(const TRecordJudge& judge, TRecordsBitmap& bitmap, bool restrict);

  // The records of `selection` into `bitmap`, reading no record.
  void Select(const TKeySelection& selection, TRecordsBitmap& bitmap);

  // Every live record.
  const TRecordsBitmap& Live();

 private:
  // The one interval of an ordinary index that an AND of `left` and `right` selects, when both
  // are single intervals of that index; nullopt otherwise.
  std::optional<TKeySelection> Intersected(const TNodePlan* left, const TNodePlan* right);
  // The records of the union of `group`'s intervals of `index`.
  TRecordsBitmap GroupRecords(TFilterIndex& index, const std::vector<TKeyInterval>& group);
  // Judges `node` on each candidate.
  void ScanNode(TExpToken& node, TEvaluationContext& context, TRecordsBitmap& bitmap,
                bool restrict);
  // Keeps of `bitmap` the live records that `taken` does not hold.
  void Complement(const TRecordsBitmap& taken, TRecordsBitmap& bitmap);
  void ReleaseReadLock();

  TDataCursor& cursor_;
  TFilterIndexes& indexes_;
  uint32_t size_;
  std::optional<TRecordsBitmap> live_;
};

}  // namespace veltra
