// The table a DDL or maintenance statement works on: its database (the statement's, or the one
// a "db\table" name gives, held for as long as the target lives) and cursors on it.
//
// Used by the statement's thread only.
#pragma once

#include <memory>
#include <string>

namespace veltra {

class TDataCursor;
class TDataDirectory;
class TDataQuery;

class TDdlTarget {
 public:
  // The table of `query` (its TableName and its Ddl parts' database name). Opening another
  // database raises its engine error.
  explicit TDdlTarget(const TDataQuery& query);
  ~TDdlTarget();
  TDdlTarget(const TDdlTarget&) = delete;
  TDdlTarget& operator=(const TDdlTarget&) = delete;

  TDataDirectory& Database() const { return *database_; }
  const std::string& TableName() const { return table_name_; }
  bool Exists() const;
  // Closes and frees the database's object of the table when no cursor has it open and it takes
  // part in no transaction: a database that keeps its tables open holds it with its files open,
  // and the maintenance operations replace, rename and delete those files.
  void ReleaseIdleTable() const;
  // A closed cursor on the table with the exclusive option as given.
  std::unique_ptr<TDataCursor> Cursor(bool exclusive) const;
  // A cursor opened on the table: shared and read only, or exclusive and writable.
  std::unique_ptr<TDataCursor> OpenCursor(bool exclusive) const;

 private:
  TDataDirectory* database_;
  TDataDirectory* other_database_ = nullptr;  // released when the target goes
  std::string table_name_;
};

}  // namespace veltra
