// The kinds of SQL statement the engine recognises, by their codes, and the name messages and
// plans show for each.
#pragma once

#include <cstdint>
#include <string_view>

namespace veltra {

enum class TStatementKind : uint8_t {
  skUnknown = 0,
  skSelect = 1,
  skInsert = 2,
  skUpdate = 3,
  skDelete = 4,
  skCreateTable = 5,
  skAlterTable = 6,
  skEmptyTable = 7,
  skOptimizeTable = 8,
  skExportTable = 9,
  skImportTable = 10,
  skVerifyTable = 11,
  skRepairTable = 12,
  skUpgradeTable = 13,
  skDropTable = 14,
  skRenameTable = 15,
  skCreateIndex = 16,
  skDropIndex = 17,
  skStartTransaction = 18,
  skRollback = 19,
  skCommit = 20,
  skBackup = 21,  // no statement leads here; the name exists for the code
  skRestore = 22,
};

// "SELECT", "CREATE TABLE", ...; "UNKNOWN" for any other code.
std::string_view StatementKindText(TStatementKind kind);

}  // namespace veltra
