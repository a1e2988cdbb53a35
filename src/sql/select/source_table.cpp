/*
 * Opens a source table's cursor, in the statement's database or in another one the table names,
 * and reads its fields into bound column nodes; a database taken by the open is released when the
 * table is destroyed.
 */
#include <span>

#include "platform/ascii_text.h"
#include "sql/select/select_model.h"
#include "tables/cursor/data_cursor.h"
#include "tables/sessions/data_directory.h"
#include "tables/sessions/data_session.h"
#include "tables/sessions/directory_path.h"

namespace veltra {

TSourceTable::TSourceTable() = default;

TSourceTable::~TSourceTable() {
  // The cursor is closed before the database it was opened in is released.
  Cursor.reset();
  if (other_database_ != nullptr) other_database_->session().ReleaseDirectory(*other_database_);
}

void TSourceTable::OpenCursor(TDataDirectory& statement_database, bool read_only) {
  TDataDirectory* database = &statement_database;
  // A name equal to the statement database's, in any case, uses that database and takes no use of
  // another directory.
  if (!DatabaseName.empty() &&
      !platform::EqualsIgnoringAsciiCase(DatabaseName, statement_database.name())) {
    // Another database: the in-memory one by its name, else the directory the name gives.
    const bool memory = IsMemoryDirectoryName(DatabaseName);
    database = &statement_database.session().OpenDirectory(
        memory ? kMemoryDirectoryName : DatabaseName, memory ? std::string_view{} : DatabaseName,
        false);
    other_database_ = database;
  }
  Cursor = std::make_unique<TDataCursor>(*database);
  Cursor->SetTableName(TableName);
  Cursor->options().exclusive = Exclusive;
  Cursor->options().read_only = read_only;
  Cursor->OpenCursor();
  // Sized to the cursor's record length and zero-filled.
  RecordBuffer.assign(Cursor->RecordSize(), 0);
}

uint16_t TSourceTable::FieldNumberOf(std::string_view name) const {
  for (uint16_t number = 1; number <= Cursor->FieldCount(); ++number) {
    if (platform::EqualsIgnoringAsciiCase(Cursor->FieldDefinition(number)->name, name)) {
      return number;
    }
  }
  return 0;
}

void TSourceTable::FetchColumn(TExpToken& column, TEvaluationContext&) {
  // GetField writes the value into the node's own buffer, and its result becomes the node's null
  // flag.
  column.IsNull = Cursor->GetField(column.FieldNumber, RecordBuffer,
                                   std::span<uint8_t>(column.Data(), column.BufferSize()));
}

}  // namespace veltra
