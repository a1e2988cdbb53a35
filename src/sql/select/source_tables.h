// The source tables of a query as a name scope: finding a table by its correlation name, opening
// every table's cursor at preparation (with the check that no two tables share a correlation
// name), and raising a message at a table's place in the statement.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "expressions/type_verification.h"
#include "sql/select/select_model.h"

namespace veltra {

class TDataDirectory;

using TSourceTableList = std::vector<std::unique_ptr<TSourceTable>>;

// The table whose correlation name is `name` (compared without regard to case), or null.
TSourceTable* FindSourceTable(const TSourceTableList& tables, std::string_view name);

// Raises `message` with the verifier's settings at the position of the table's name.
[[noreturn]] void RaiseAtTable(const TExpressionVerifier& verifier, const TSourceTable& table,
                               std::string_view message);

// Checks that the correlation names differ ("Duplicate table or table correlation name " + name
// at the later table), then opens every table's cursor in FROM order, read-only unless
// `writable` is the table. Tables opened before a failure stay open for the query to free.
void OpenSourceTables(const TSourceTableList& tables, TDataDirectory& database,
                      const TExpressionVerifier& verifier, const TSourceTable* writable = nullptr);

// Opens the table's cursor again for update, as the source of a live result (whose changes the
// application makes through it). The table layer's errors propagate (a read-only table opens
// read-only again).
void ReopenForUpdate(TSourceTable& table);

}  // namespace veltra
