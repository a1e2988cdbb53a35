// How the maintenance operations reach a table's files: the registry request of a cursor's table,
// the release of the table object a directory holds for it, the check that no other process has
// its files open, and the full-text parameters stored in its index file.
//
// Threads: as the cursor the operation works on.
#pragma once

#include "core/engine_error.h"
#include "tables/fulltext/full_text_parameters.h"
#include "tables/sessions/directory_table.h"

namespace veltra {

class TDataCursor;
class TDataDirectory;
class TDataTable;
class TIndexFile;

// The open request of `cursor`'s table: its name with the data file extension, its display name
// and the cursor's exclusive option.
TTableOpenRequest TableRequest(const TDataCursor& cursor);

// 11013 naming table `request` when the directory's locking is disabled: such a directory
// creates, replaces, deletes and renames no table.
void RequireTableChanges(const TDataDirectory& directory, const TTableOpenRequest& request);

// Makes the files of table `request` free for this process to work on: 11013 when the directory
// holds a table object of that name that a cursor has open or a transaction holds; a table
// object the directory only keeps open has its files closed by force and is freed.
void ReleaseHeldTable(TDataDirectory& directory, const TTableOpenRequest& request);

// 11013 when another process (or another handle of this one) has any existing file of `table`
// open: each is opened exclusively and closed again. REQUIRES: `table` is a closed table object
// of `directory`.
void RequireNoOtherUser(TDataDirectory& directory, TDataTable& table);

// The full-text parameters stored in the index file (the engine defaults when it stores none);
// 8965 for damaged parameter pages.
TFullTextParameters LoadTextParameters(TIndexFile& index, const EngineErrorContext& context);
// Writes `parameters` into the data pages of the full-text index.
void StoreTextParameters(TIndexFile& index, TFullTextParameters parameters,
                         const EngineErrorContext& context);

}  // namespace veltra
