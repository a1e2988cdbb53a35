// Where the values of column nodes come from. The layers above implement TColumnSource: the
// table layer's cursor for a filter over its own records, the SQL layer's source table (the
// bound column's table) and its query for a statement. The expression layer reaches the values
// only through it, and through the column fetcher that the same layer supplies.
#pragma once

namespace veltra {

class TExpToken;
struct TEvaluationContext;

// A source of column values: the cursor or query a tree is evaluated for (the evaluation
// context's Owner), or the source table a column is bound to (the node's SourceTable). Used by
// one thread at a time, like the tree.
class TColumnSource {
 public:
  virtual ~TColumnSource() = default;

  // Copies the value of `column` (one of this source's columns, named by its FieldNumber) from
  // the source's current record into the node's buffer: IsNull set and the buffer zero-filled
  // for NULL. The record may be the context's Record (a cursor evaluating the record it hands
  // in) or one the source holds itself (a query's source table). May raise an engine error.
  virtual void FetchColumn(TExpToken& column, TEvaluationContext& context) = 0;

 protected:
  TColumnSource() = default;
  TColumnSource(const TColumnSource&) = default;
  TColumnSource& operator=(const TColumnSource&) = default;
};

}  // namespace veltra
