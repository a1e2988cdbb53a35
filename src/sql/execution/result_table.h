// TResultTable: the table a canned SELECT result is written to, and the cursor the query hands
// out on it. Without INTO it is a temporary table under a unique name, in the in-memory directory
// when the result holds at most one row (one grouped row, SELECT @@IDENTITY: cheap to create and
// delete on every run), else in the session's private directory; its files go when the cursor
// closes. With INTO it is the named table in the statement's database, which stays.
//
// Owned by the query (TDataQuery::Result), made at the first execution and emptied and filled
// again by every later one; used by the statement's thread only.
#pragma once

#include <memory>
#include <string>

#include "sql/execution/result_layout.h"

namespace veltra {

class TDataCursor;
class TDataDirectory;
class TDataQuery;

class TResultTable {
 public:
  // Creates the table for `query` with `layout` and opens its cursor (natural order). The table
  // layer's errors propagate, and nothing is left behind.
  TResultTable(TDataQuery& query, TResultLayout layout);
  // Closes the cursor (a temporary table's files go with it) and gives back the directory.
  ~TResultTable();
  TResultTable(const TResultTable&) = delete;
  TResultTable& operator=(const TResultTable&) = delete;

  TDataCursor& Cursor() const { return *cursor_; }
  const TResultLayout& Layout() const { return layout_; }
  // Removes every record, for the next execution to fill the table again: a
  // small table loses its records one by one, a larger temporary one is made anew.
  void Empty();

 private:
  void Create();
  void Close() noexcept;

  TDataQuery& query_;
  TResultLayout layout_;
  TDataDirectory* directory_ = nullptr;  // a use taken of a directory other than the statement's
  bool temporary_ = true;
  std::unique_ptr<TDataCursor> cursor_;
};

}  // namespace veltra
