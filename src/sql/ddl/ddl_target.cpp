/*
 * Resolves the table of a DDL or maintenance statement to a database and makes cursors on it. The
 * constructor keeps the query's database unless the Ddl database name is non-empty and differs
 * from it ignoring ASCII case. In that case it opens the named directory through the session, and
 * the destructor releases it.
 */
#include "sql/ddl/ddl_target.h"

#include "core/data_engine.h"
#include "platform/ascii_text.h"
#include "sql/statements/data_query.h"
#include "tables/cursor/data_cursor.h"
#include "tables/sessions/data_directory.h"
#include "tables/sessions/data_session.h"
#include "tables/sessions/directory_path.h"
#include "tables/sessions/directory_table.h"

namespace veltra {

TDdlTarget::TDdlTarget(const TDataQuery& query)
    : database_(&query.Database()), table_name_(query.TableName) {
  const std::string& name = query.Ddl.DatabaseName;
  // In this case other_database_ stays null, so the destructor releases nothing.
  if (name.empty() || platform::EqualsIgnoringAsciiCase(name, database_->name())) return;
  // Another database: the in-memory one by its name, else the directory the name gives.
  const bool memory = IsMemoryDirectoryName(name);
  // A memory directory name opens kMemoryDirectoryName with an empty path. Any other name serves
  // as both the name and the path.
  database_ = &database_->session().OpenDirectory(memory ? kMemoryDirectoryName : name,
                                                  memory ? std::string_view{} : name, false);
  other_database_ = database_;
}

TDdlTarget::~TDdlTarget() {
  if (other_database_ != nullptr) other_database_->session().ReleaseDirectory(*other_database_);
}

bool TDdlTarget::Exists() const { return database_->TableExists(table_name_, false, false); }

void TDdlTarget::ReleaseIdleTable() const {
  // The held table is looked up by the table name plus the engine's data file extension.
  const std::string name = table_name_ + database_->engine().Settings().TableDataExtension;
  TDirectoryTable* held = database_->HeldTable(name);
  if (held != nullptr && !held->IsOpen() && !held->InTransaction()) {
    database_->CloseTable(*held, false, true);
  }
}

std::unique_ptr<TDataCursor> TDdlTarget::Cursor(bool exclusive) const {
  auto cursor = std::make_unique<TDataCursor>(*database_);
  cursor->SetTableName(table_name_);
  cursor->options().exclusive = exclusive;
  return cursor;
}

std::unique_ptr<TDataCursor> TDdlTarget::OpenCursor(bool exclusive) const {
  std::unique_ptr<TDataCursor> cursor = Cursor(exclusive);
  // Read only is the opposite of exclusive: a shared cursor can only read.
  cursor->options().read_only = !exclusive;
  cursor->OpenCursor();
  return cursor;
}

}  // namespace veltra
