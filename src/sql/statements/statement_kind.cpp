#include "sql/statements/statement_kind.h"

#include <array>

namespace veltra {

namespace {

// The names by code; code 0 and codes past the last have no kind.
constexpr std::array<std::string_view, 23> kKindTexts = {
    "UNKNOWN",
    "SELECT",
    "INSERT",
    "UPDATE",
    "DELETE",
    "CREATE TABLE",
    "ALTER TABLE",
    "EMPTY TABLE",
    "OPTIMIZE TABLE",
    "EXPORT TABLE",
    "IMPORT TABLE",
    "VERIFY TABLE",
    "REPAIR TABLE",
    "UPGRADE TABLE",
    "DROP TABLE",
    "RENAME TABLE",
    "CREATE INDEX",
    "DROP INDEX",
    "START TRANSACTION",
    "ROLLBACK",
    "COMMIT",
    "BACKUP",
    "RESTORE",
};

}  // namespace

std::string_view StatementKindText(TStatementKind kind) {
  const size_t code = static_cast<size_t>(kind);
  return code < kKindTexts.size() ? kKindTexts[code] : kKindTexts[0];
}

}  // namespace veltra
