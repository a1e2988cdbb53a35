// The aggregates of a result row: what one source row contributes, how a contribution merges
// into an accumulator, and how an accumulator is finished. Accumulators are records of the
// result table: the aggregate column's field holds the running value (the sum of squares for
// STDDEV), AVG and STDDEV keep their running count (and STDDEV its running sum) in hidden fields.
//
//   contribution of a non-NULL x   COUNT 1; SUM, RUNSUM, AVG x in the column's (widened) type;
//                                  MIN, MAX x; STDDEV x*x, the sum x (Float); counts 1
//   merging c into a               a NULL: c; else SUM, RUNSUM, AVG, COUNT and the hidden
//                                  fields a + c; MIN the smaller, MAX the larger (strings by the
//                                  result table's locale)
//   finishing                      AVG sum / count (integer division for the integer types,
//                                  BCD rounded to the column's scale), NULL when nothing was
//                                  averaged; STDDEV the sample deviation, 0 for one value, NULL
//                                  for none
//
// A NULL x contributes nothing; COUNT(*) counts every row.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/value_conversion.h"
#include "sql/select/select_model.h"

namespace veltra {

struct TFieldDefinition;
namespace platform {
class LocaleServices;
}
class TDataCursor;

// One aggregate column of a result. Used by the statement's thread only.
class TAggregator {
 public:
  // `column` is an aggregate column of the result table `result` (REQUIRES: open).
  TAggregator(const TResultField& column, const TDataCursor& result);

  const TResultField& Column() const { return column_; }
  // The type of the values Add takes: the argument's.
  const TValueDesc& ArgumentDesc() const { return argument_; }

  // Merges the contribution of a row whose argument value is `value` (ArgumentDesc's encoding;
  // ignored for COUNT(*)) into the accumulator `record`. A NULL value contributes nothing.
  void Add(std::span<uint8_t> record, const uint8_t* value, bool null) const;
  // Whether Add can take the value straight from the source record (MIN and MAX over a plain
  // column stored as the result field is): AddFromSource then compares the stored bytes.
  bool ReadsSourceDirectly() const { return source_field_ != nullptr; }
  // Add for the source record `source` (the column's source table's RecordBuffer), comparing the
  // stored values in place. REQUIRES: ReadsSourceDirectly().
  void AddFromSource(std::span<uint8_t> record, std::span<const uint8_t> source) const;
  // Merges the contributions kept in `from` (a candidate or another accumulator) into `into`.
  void Merge(std::span<uint8_t> into, std::span<const uint8_t> from) const;
  // Turns the running values of `record` into the aggregate's value (AVG, STDDEV).
  void Finish(std::span<uint8_t> record) const;
  // COUNT over no rows: 0 instead of NULL.
  void ZeroCount(std::span<uint8_t> record) const;
  // RUNSUM: adds the previous group's running total, kept in `previous` (the column's value as
  // the row before held it, or empty for the first group).
  void AddRunning(std::span<uint8_t> record, std::span<const uint8_t> previous) const;

 private:
  enum class TMergeRule : uint8_t { mrAdd, mrMin, mrMax };
  void MergeValue(std::span<uint8_t> record, uint16_t field, TMergeRule rule,
                  const uint8_t* value) const;
  TMergeRule ValueRule() const;

  const TResultField& column_;
  const TDataCursor& result_;
  TValueDesc argument_;
  TValueDesc value_;                        // the column's type in the result table
  const platform::LocaleServices* locale_;  // the result table's, for MIN and MAX of strings
  const TFieldDefinition* source_field_ = nullptr;  // see ReadsSourceDirectly
  const TFieldDefinition* value_field_;             // the column's field in the result table
};

// The aggregators of every aggregate column of `select`, in column order.
std::vector<TAggregator> MakeAggregators(const TSelectParts& select, const TDataCursor& result);

}  // namespace veltra
