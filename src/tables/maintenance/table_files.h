// Creating, deleting, renaming and emptying a table, and saving it to and loading it from a
// stream.
#pragma once

#include <istream>
#include <ostream>
#include <string_view>

#include "tables/maintenance/maintenance_support.h"
#include "tables/maintenance/table_definition.h"

namespace veltra {

class TDataCursor;
class TDataEngine;

// Checks `definition` for table `table_name` by the structure rules, the first failing rule
// raising its code (9492, 9487, 9498, 10015, 15878, 10038, 10000, 10006, 10022, 10027, 10023,
// 12292, 10026), and completes it: names trimmed and cut, fields numbered, stored sizes and
// offsets assigned, index key sizes computed.
void ValidateTableDefinition(const TDataEngine& engine, std::string_view table_name,
                             TTableDefinition& definition);

// Creates the table of `cursor` (closed, exclusive option, writable) with `definition`, after a
// running transaction is committed: 13060 when it exists, unless `overwrite`. The cursor stays
// closed.
void CreateTable(TDataCursor& cursor, TTableDefinition definition, bool overwrite = false);
// Deletes the table's files (cursor closed).
void DeleteTable(TDataCursor& cursor);
// Gives the table's files the name `new_name` (cursor closed).
void RenameTable(TDataCursor& cursor, std::string_view new_name);
// Drops every record of the open table (exclusive, writable): the files are cut back to their
// headers with their change counters raised, the full-text parameters are stored again, and the
// cursor stands before the first record. Returns the record count before.
uint32_t EmptyTable(TDataCursor& cursor);

// Brings an older table up to the current format, reporting through `callbacks`; whether the
// table was already current.
bool UpgradeTable(TDataCursor& cursor, const TMaintenanceCallbacks& callbacks);

// Writes the whole table (its three files) to `out`, and reads one so written from `in` into the
// table of `cursor`, replacing it.
void SaveTableToStream(TDataCursor& cursor, std::ostream& out);
void LoadTableFromStream(TDataCursor& cursor, std::istream& in);

}  // namespace veltra
