// TResultRows: the result records of a canned SELECT as the row loops build them from the current
// joined row (the source tables' RecordBuffers): plain columns copied from their source fields
// (BLOB values copied as BLOBs), aggregate columns given the row's contribution, calculated
// columns evaluated; and, on finished rows, the expressions over aggregates and HAVING, which
// read the result record.
//
// Used by the statement's thread only, for one execution.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "expressions/evaluator.h"
#include "sql/execution/aggregates.h"

namespace veltra {

class TDataCursor;
class TDataQuery;

// Writes `value` as the whole BLOB value of `field` of `record`, a record being built for an
// insert into `target` or read for an update (a value it held is replaced); the value is a
// temporary one until the change stores it.
void WriteBlobValue(TDataCursor& target, std::span<uint8_t> record, int32_t field,
                    std::span<const std::byte> value);
// Copies the BLOB value of `field` of `record` (a record `source` handed out) into `target_field`
// of `target_record`, a record being built for an insert into `target`. NULL stays NULL.
void CopyBlobValue(TDataCursor& source, std::span<uint8_t> record, int32_t field,
                   TDataCursor& target, std::span<uint8_t> target_record, int32_t target_field);

class TResultRows {
 public:
  // The rows of `query` into the result table `result`. REQUIRES: the query's TJoinedRows.
  TResultRows(TDataQuery& query, TDataCursor& result);

  // The candidate of the current joined row: every field NULL, then the plain columns, the
  // aggregates' contributions and the calculated columns.
  void Build(std::span<uint8_t> candidate);
  // Merges the aggregates of the current joined row straight into `accumulator` (one grouped
  // row: no candidate is built).
  void AddAggregates(std::span<uint8_t> accumulator);
  // Whether every aggregate takes its value straight from its source record (AddFromSource).
  bool AggregatesReadSourcesDirectly() const;
  // AddAggregates for a query over one source table whose current record is `source` (read
  // where the table's cursor holds it). REQUIRES: AggregatesReadSourcesDirectly().
  void AddAggregatesFrom(std::span<uint8_t> accumulator, std::span<const uint8_t> source) const;
  // Merges the aggregate contributions kept in `candidate` into `accumulator`.
  void MergeAggregates(std::span<uint8_t> accumulator, std::span<const uint8_t> candidate);
  // Finishes AVG and STDDEV and evaluates the expressions over aggregates of a finished row.
  void Finish(std::span<uint8_t> record);
  // COUNT columns over no rows become 0.
  void ZeroCounts(std::span<uint8_t> record);
  // The GROUP BY key of the current joined row (the stored bytes of each GROUP BY column: its
  // indicator and its value, zeros for NULL) read straight from the source records; false, and
  // nothing read, when a GROUP BY column is not a plain column.
  bool SourceGroupKey(std::string& key) const;
  // The same key read from a built candidate.
  void CandidateGroupKey(std::span<const uint8_t> candidate, std::string& key) const;
  // Whether the HAVING condition (true when there is none) holds for the result record.
  bool HavingAccepts(std::span<const uint8_t> record);
  const std::vector<TAggregator>& Aggregators() const { return aggregators_; }

 private:
  // The argument value of an aggregate for the current joined row into `value`; true when NULL.
  bool ArgumentValue(const TAggregator& aggregator, std::span<uint8_t> value);
  // Evaluates `node` over the result record `record`.
  void EvaluateOverResult(TExpToken& node, std::span<const uint8_t> record);

  TDataQuery& query_;
  TDataCursor& result_;
  std::vector<TAggregator> aggregators_;
  std::vector<uint8_t> value_;  // one field's bytes
  TEvaluationContext result_context_;
  // Per GROUP BY column: its field in the result table, and its source table and field when it
  // is a plain column (else null).
  struct TGroupColumn {
    const TFieldDefinition* result_field;
    const TSourceTable* source;
    const TFieldDefinition* source_field;
  };
  std::vector<TGroupColumn> group_columns_;
  bool plain_groups_ = true;
};

}  // namespace veltra
