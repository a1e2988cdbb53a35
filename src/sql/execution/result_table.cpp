/*
 * Creates, empties and closes the table that a canned result is written to. The constructor picks
 * a directory for a temporary table. Create then writes the table files through a short-lived
 * TDataTable and opens an exclusive result cursor on them. A failure there closes whatever was
 * opened and rethrows. Empty reuses the table between executions, either by deleting records or,
 * for a large temporary table, by dropping the cursor and calling Create again.
 */
#include "sql/execution/result_table.h"

#include "sql/statements/data_query.h"
#include "tables/cursor/data_cursor.h"
#include "tables/keys/cursor_keys.h"
#include "tables/sessions/data_directory.h"
#include "tables/sessions/data_session.h"
#include "tables/table/data_table.h"

namespace veltra {
namespace {

// The description of a temporary result table.
constexpr std::string_view kResultDescription = "query";
// A result of at most this many records is emptied record by record; a larger one is made anew.
constexpr uint32_t kMostRecordsDeleted = 64;

std::string WithoutExtension(std::string_view name) {
  // Only the last dot counts: "a.b.dat" gives "a.b", and a name without a dot is kept whole.
  const size_t dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

// The result holds one row at most.
bool SingleRow(const TSelectParts& select) {
  // SELECT @@IDENTITY always qualifies, while one grouped row qualifies only without INTO.
  return select.SelectIdentity || (select.OneGroupedRow && select.IntoTable.empty());
}

}  // namespace

TResultTable::TResultTable(TDataQuery& query, TResultLayout layout)
    : query_(query), layout_(std::move(layout)) {
  TDataSession& session = query.Database().session();
  temporary_ = query.Select.IntoTable.empty();
  if (temporary_) {
    const bool memory = SingleRow(query.Select);
    const std::string path = memory ? std::string() : session.PrivateDirectory();
    // A memory directory gets an empty path. The directory taken here is given back by Close.
    directory_ = &session.OpenDirectory(memory ? kMemoryDirectoryName : path, path, false);
  }
  try {
    Create();
  } catch (...) {
    Close();
    throw;
  }
}

TResultTable::~TResultTable() { Close(); }

void TResultTable::Close() noexcept {
  try {
    cursor_.reset();
  } catch (...) {
    // Closing reports nothing: the temporary files go with their last handle whatever happens.
  }
  if (directory_ != nullptr) directory_->session().ReleaseDirectory(*directory_);
  directory_ = nullptr;
}

void TResultTable::Create() {
  // An INTO table is created in the statement's own database, since no other directory was taken.
  TDataDirectory& directory = directory_ != nullptr ? *directory_ : query_.Database();
  TDataSession& session = directory.session();
  const std::string file_name = temporary_ ? directory.UniqueTableName() : query_.Select.IntoTable;
  const std::string name = WithoutExtension(file_name);
  TTableCreateSpec spec = layout_.Spec;
  if (temporary_) {
    spec.properties.description = std::string(kResultDescription) + " (" + name + ")";
  }
  const std::string& password = query_.Select.Encrypted ? query_.Select.Password : std::string();
  // A password the session did not already know is removed again after the cursor opens or fails,
  // so the session ends up with only the passwords it had before.
  const bool password_known = password.empty() || session.FindPassword(password) != nullptr;
  {
    TDataTable creator(directory,
                       {.name = temporary_ ? file_name : name + ".dat", .display_name = name});
    creator.CreateTableFiles(std::move(spec), password);
    // The creator closes its table at the end of this block, before the cursor opens the new
    // files.
    creator.CloseTable(false, false);
  }
  cursor_ = std::make_unique<TDataCursor>(directory);
  TCursorOptions& options = cursor_->options();
  options.temporary = temporary_;
  options.result_table = true;
  options.exclusive = true;
  options.keep_record_ids = layout_.RecordIdOrder;
  options.no_triggers = true;
  cursor_->SetTableName(name);
  try {
    cursor_->OpenCursor();
  } catch (...) {
    if (!password_known) session.RemovePassword(password);
    throw;
  }
  if (!password_known) session.RemovePassword(password);
}

void TResultTable::Empty() {
  TDataCursor& cursor = *cursor_;
  SwitchIndex(cursor, kNaturalOrder);
  // An INTO table is always emptied record by record, and so is a temporary one of 64 records or
  // fewer.
  if (!temporary_ || cursor.GetTableRecordCount() <= kMostRecordsDeleted) {
    std::vector<uint8_t> record(cursor.RecordSize());
    cursor.FirstRecord();
    while (cursor.GetNextRecord(record) == 0) cursor.DeleteRecord(record, false);
    return;
  }
  // Dropping the cursor takes the temporary files with it. Create then makes a fresh table under a
  // newly requested unique name.
  cursor_.reset();
  Create();
}

}  // namespace veltra
