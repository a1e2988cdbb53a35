/*
 * Finds a query's source tables by correlation name, checks and opens them, and raises messages at
 * a table's written position.
 */
#include "sql/select/source_tables.h"

#include <string>

#include "platform/ascii_text.h"
#include "tables/cursor/data_cursor.h"

namespace veltra {

TSourceTable* FindSourceTable(const TSourceTableList& tables, std::string_view name) {
  for (const auto& table : tables) {
    if (platform::EqualsIgnoringAsciiCase(table->CorrelationName, name)) return table.get();
  }
  return nullptr;
}

void RaiseAtTable(const TExpressionVerifier& verifier, const TSourceTable& table,
                  std::string_view message) {
  // A bare token serves only to carry the table name's line and column to the verifier.
  TExpToken place;
  place.Line = table.Line;
  place.Column = table.Column;
  verifier.RaiseAtNode(place, message);
}

void OpenSourceTables(const TSourceTableList& tables, TDataDirectory& database,
                      const TExpressionVerifier& verifier, const TSourceTable* writable) {
  for (size_t i = 0; i < tables.size(); ++i) {
    // Every pair is compared before any cursor opens, so a duplicate raises with nothing opened;
    // with FROM a x, b X the second table raises.
    for (size_t earlier = 0; earlier < i; ++earlier) {
      if (platform::EqualsIgnoringAsciiCase(tables[earlier]->CorrelationName,
                                            tables[i]->CorrelationName)) {
        RaiseAtTable(verifier, *tables[i],
                     "Duplicate table or table correlation name " + tables[i]->CorrelationName);
      }
    }
  }
  for (const auto& table : tables) table->OpenCursor(database, table.get() != writable);
}

void ReopenForUpdate(TSourceTable& table) {
  TDataCursor& cursor = *table.Cursor;
  cursor.CloseCursor();
  cursor.options().read_only = false;
  // The options are set between the close and the reopen, so the new open uses them.
  cursor.options().live_result = true;
  cursor.OpenCursor();
}

}  // namespace veltra
