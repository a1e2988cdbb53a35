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
// running transaction is committed: the definition is checked first (ValidateTableDefinition);
// 13060 when the table exists, unless `overwrite`; 11013 when it is in use (see DeleteTable).
// With a full-text index its parameters are stored (the engine defaults when none are given).
// Any failure leaves no new file behind. The cursor stays closed.
void CreateTable(TDataCursor& cursor, TTableDefinition definition, bool overwrite = false);
// Deletes the table's files (cursor closed), after a running transaction is committed: 11013
// when a cursor of this session or another process has the table open, or a transaction holds
// it; kErrTableNotFound when it does not exist. Only the files are touched: a damaged table, or
// an encrypted one without its password, can be deleted.
void DeleteTable(TDataCursor& cursor);
// Gives the table's files the name `new_name` in the same directory (cursor closed), under the
// conditions of DeleteTable; 13060 when a table of the new name exists.
void RenameTable(TDataCursor& cursor, std::string_view new_name);
// Drops every record of the table (exclusive option, writable; a closed cursor is opened and
// stays open): the files are cut back to their headers with their change counters raised, the
// full-text parameters are stored again, and the cursor, its filters evaluated again, stands at
// the first record. Returns the record count before.
uint32_t EmptyTable(TDataCursor& cursor);

// Brings an older table up to the current format (cursor closed, exclusive option, writable),
// reporting through `callbacks`; whether the table was already current. Only the current format
// is known: a current table is logged as "Table <name> is already the current version" and
// answers true; an older one raises 12035 as its open does, and nothing changes.
bool UpgradeTable(TDataCursor& cursor, const TMaintenanceCallbacks& callbacks);

// Writes the whole table (its three files) to `out`, and reads one so written from `in` into the
// table of `cursor`, replacing it.
void SaveTableToStream(TDataCursor& cursor, std::ostream& out);
void LoadTableFromStream(TDataCursor& cursor, std::istream& in);

}  // namespace veltra
