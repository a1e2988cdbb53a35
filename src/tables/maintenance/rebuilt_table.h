// The new table that optimise and alter build beside a table and then put in its place: made under
// a name from UniqueTableName in a work directory, filled through an exclusive cursor that keeps
// the record IDs it is given and raises no trigger events, and either swapped in (table_swap.h) or
// discarded, its files removed, when the operation fails or stops.
//
// Threads: as the cursor of the table it replaces.
#pragma once

#include <memory>
#include <string>

#include "tables/cursor/data_cursor.h"
#include "tables/maintenance/table_definition.h"

namespace veltra {

class TDataDirectory;

// Where the new table is built: the table's own directory (`table_directory`), or another
// directory object of the same session that the rebuilt table opens and releases.
enum class TWorkDirectory : uint8_t { wdTableDirectory, wdPrivateDirectory };

// The work directory of an alter: the table's own directory for an in-memory database or when the
// engine creates its temporary tables in the database, else the session's private directory.
TWorkDirectory AlterWorkDirectory(const TDataDirectory& table_directory);

// Closes a cursor when the scope ends, quietly: a failure of the operation is the one reported.
class TCloseAtEnd {
 public:
  explicit TCloseAtEnd(TDataCursor& cursor) : cursor_(cursor) {}
  ~TCloseAtEnd();
  TCloseAtEnd(const TCloseAtEnd&) = delete;
  TCloseAtEnd& operator=(const TCloseAtEnd&) = delete;

 private:
  TDataCursor& cursor_;
};

class TRebuiltTable {
 public:
  // Creates the new table with `definition` in the work directory and opens it exclusively
  // (keeping record IDs, no trigger events). Any failure removes what was made and propagates.
  TRebuiltTable(TDataDirectory& table_directory, TWorkDirectory work,
                const TTableDefinition& definition);
  // Discards the table unless it was put in place.
  ~TRebuiltTable();
  TRebuiltTable(const TRebuiltTable&) = delete;
  TRebuiltTable& operator=(const TRebuiltTable&) = delete;

  TDataCursor& cursor() { return *cursor_; }

  // Raises the new table's last auto-increment value to at least `last_autoinc`, gives it the last
  // record ID of the table `old` has open (exclusively), writes it to the disk, closes it, and
  // puts it in the place of that table, whose files go to the backup names unless `no_backup`.
  // `old` is closed afterwards, also when the swap fails (the table is then as it was).
  void ReplaceTable(TDataCursor& old, int32_t last_autoinc, bool no_backup);

 private:
  void Discard() noexcept;

  TDataDirectory& table_directory_;
  TDataDirectory* work_directory_ = nullptr;  // the table's own, or one this object releases
  bool owns_work_directory_ = false;
  std::string file_name_;  // as UniqueTableName gave it (the reserved file)
  std::string name_;       // without extension
  std::unique_ptr<TDataCursor> cursor_;
  bool placed_ = false;
};

}  // namespace veltra
