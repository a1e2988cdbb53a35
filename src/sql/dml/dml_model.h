// What INSERT, UPDATE and DELETE hold besides the SELECT parts they share (the source tables, the
// joins and WHERE): the target columns and their values, the INSERT source query, and the commit
// clause. The target is always the query's first source table. The grammar (dml_grammar.h) fills
// them; binding (dml_binding.h) resolves and types them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/data_types.h"
#include "expressions/exp_token.h"

namespace veltra {

class TDataQuery;

// One target column: of INSERT's column list (every field of the table without one) or a SET
// target of UPDATE.
struct TUpdateField {
  std::unique_ptr<TExpToken> Column;  // the column node, bound to the target at preparation
  std::string SourceText;
  uint16_t FieldNumber = 0;
  TDataType DataType = TDataType::dtUnknown;
  TDataSubType SubType = TDataSubType::dsNone;
  uint16_t Size = 0;
  uint8_t Scale = 0;
  // A node of the field's type that a value of another type is converted into (made at
  // preparation, so that no row allocates).
  std::unique_ptr<TExpToken> Converted;
};

// The value of the target column of the same place.
struct TUpdateValue {
  std::unique_ptr<TExpToken> Expression;
  std::string SourceText;
};

struct TDmlParts {
  std::vector<TUpdateField> Fields;
  std::vector<TUpdateValue> Values;
  // INSERT ... SELECT: the source, one of the query's sub-queries.
  TDataQuery* SourceQuery = nullptr;
  // COMMIT INTERVAL n; computed at execution when not written.
  int32_t CommitInterval = 0;
  bool CommitIntervalGiven = false;
  // COMMIT FLUSH: commits write through to disk.
  bool CommitFlush = false;
};

}  // namespace veltra
