// The condition a Locate without a fitting index evaluates against each record: the AND of one
// equality per located field, built directly as an expression tree (never as a text to parse, so
// no value can change the condition's meaning, whatever quotes or keywords it holds).
//
// Each equality compares the field's column with a constant holding the search record's value:
// the NULL constant when that value is NULL (NULL equals NULL here, as in every filter of the
// engine); for a string field with the case-insensitive flag a comparison that ignores case; for
// the last field with a partial length a comparison of the first that many characters.
//
// Threads: one condition belongs to one Locate call.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "expressions/column_source.h"
#include "expressions/evaluator.h"
#include "expressions/exp_token.h"
#include "tables/cursor/data_cursor.h"

namespace veltra {

// What Locate is asked to find: the values of `fields` (field numbers, RecordID and RecordHash
// included) as the record buffer `search` holds them.
struct TLocateRequest {
  std::span<const int32_t> fields;
  std::span<const uint8_t> search;
  // The last field, when it is a string, matches by its first this many characters (0: whole).
  uint32_t partial_length = 0;
  // String fields compare without regard to case.
  bool case_insensitive = false;
};

// The most fields one Locate compares.
inline constexpr size_t kMaxLocateFields = 128;

// The partial length that applies to the request's last field: the request's for a string field,
// 0 for any other type.
uint32_t EffectivePartialLength(const TDataCursor& cursor, const TLocateRequest& request);

// The verified condition of a request over the records of `cursor`, and the column source its
// column nodes read through (the record handed to Matches).
class TLocateCondition final : private TColumnSource {
 public:
  // kErrIndexLimits (9487) for no field or more than 128, kErrInvalidField for a number that
  // names no field or a BLOB field, or a search record of the wrong size.
  TLocateCondition(const TDataCursor& cursor, const TLocateRequest& request);
  TLocateCondition(const TLocateCondition&) = delete;
  TLocateCondition& operator=(const TLocateCondition&) = delete;

  // Whether `record` (a whole record of the cursor's table) carries the searched values.
  bool Matches(std::span<const uint8_t> record);

 private:
  // TColumnSource: column node n reads located field n from the context's record.
  void FetchColumn(TExpToken& column, TEvaluationContext& context) override;

  std::unique_ptr<TExpToken> Equality(size_t at, std::span<const uint8_t> search,
                                      uint32_t partial_length, bool case_insensitive);

  const TDataCursor& cursor_;
  std::vector<int32_t> fields_;
  std::unique_ptr<TExpToken> tree_;
  TEvaluationContext context_;
};

}  // namespace veltra
