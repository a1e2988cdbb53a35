// The database component: names, opening and closing, transactions and the datasets' seam.
#include "components/veltra_database.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "components/database_names.h"
#include "components/veltra_params.h"
#include "core/database_error.h"
#include "platform/ascii_text.h"
#include "sql/statements/script_runner.h"
#include "tables/sessions/data_directory.h"
#include "tables/sessions/directory_path.h"

namespace veltra {

TVELTRADatabase::TVELTRADatabase(TVELTRASession& session)
    : session_(&session), session_name_(session.SessionName()) {
  // Joins the list only after the session name has been copied.
  session.Enter(*this);
}

TVELTRADatabase::TVELTRADatabase(TComponentOwner owner)
    : owner_(owner), session_(&DefaultSession()) {
  const TVELTRASession* automatic = AutoSessionOf(owner);
  session_name_ = automatic != nullptr ? automatic->SessionName() : session_->SessionName();
  session_->Enter(*this);
}

TVELTRADatabase::TVELTRADatabase(TVELTRASession& session, std::string_view name, TemporaryTag)
    : session_(&session),
      temporary_(true),
      database_name_(NormalizeDatabaseName(name)),
      session_name_(session.SessionName()),
      keep_connection_(session.KeepConnections()) {
  // A remote session keeps the name as the server database. Locally, a path also becomes the
  // directory, and "Memory" sets neither.
  if (session.SessionType() == TSessionType::stRemote) {
    remote_database_ = database_name_;
  } else if (IsDatabasePath(database_name_)) {
    directory_path_ = database_name_;
  }
  session.Enter(*this);
}

TVELTRADatabase::~TVELTRADatabase() {
  // Set before closing, while the session list is still joined.
  destroying_ = true;
  try {
    SetConnected(false);
  } catch (...) {
    // A failing close cannot be reported from a destructor; the directory is released.
  }
  if (session_ != nullptr) session_->Leave(*this);
}

void TVELTRADatabase::MoveTo(TVELTRASession* session) {
  // Leaves the old list before entering the new one, so the component is never in two lists. Null
  // means in none.
  if (session == session_) return;
  if (session_ != nullptr) session_->Leave(*this);
  session_ = session;
  if (session_ != nullptr) session_->Enter(*this);
}

// ---- Names and settings -----------------------------------------------------------------------

void TVELTRADatabase::CheckClosed() const {
  if (Connected()) RaiseDatabaseError(component_errors::kDatabaseOpen);
}

void TVELTRADatabase::CheckOpen() const {
  if (!Connected()) RaiseDatabaseError(component_errors::kDatabaseClosed);
}

void TVELTRADatabase::SetDatabaseName(std::string_view name) {
  std::string normalized = NormalizeDatabaseName(name);
  // The equality check comes first, so assigning the same name to an open database does not raise.
  if (normalized == database_name_) return;
  CheckClosed();
  if (!temporary_ && IsDatabasePath(normalized)) {
    RaiseDatabaseError(component_errors::kInvalidDatabaseName, normalized);
  }
  // An empty name skips the duplicate check.
  if (session_ != nullptr && !normalized.empty()) {
    TVELTRADatabase* other = session_->FindDatabase(normalized);
    if (other != nullptr && other != this) {
      // A temporary component still counted as in use is refused like a named one. An unused
      // temporary is freed, so the name passes to this component.
      if (!other->temporary_ || other->use_count_ > 0) {
        RaiseDatabaseError(component_errors::kDuplicateDatabaseName, normalized);
      }
      session_->FreeTemporary(*other);
    }
  }
  database_name_ = std::move(normalized);
}

void TVELTRADatabase::SetDirectory(std::string_view directory) {
  std::string normalized = NormalizeDatabaseName(directory);
  if (normalized == directory_path_) return;
  CheckClosed();
  directory_path_ = std::move(normalized);
}

void TVELTRADatabase::SetSessionName(std::string_view name) {
  // As with the other setters here, an unchanged value returns before the closed check.
  if (name == session_name_) return;
  CheckClosed();
  session_name_ = name;
}

void TVELTRADatabase::SetKeepTablesOpen(bool keep) {
  if (keep == keep_tables_open_) return;
  CheckClosed();
  keep_tables_open_ = keep;
}

void TVELTRADatabase::SetRemoteDatabase(std::string_view name) {
  if (name == remote_database_) return;
  CheckClosed();
  remote_database_ = name;
}

void TVELTRADatabase::SetKeepConnection(bool keep) {
  keep_connection_ = keep;
  // Closes at once only when nothing counts a use. Called on a closed database, it does nothing.
  if (!keep && use_count_ == 0) SetConnected(false);
}

// ---- Opening and closing ----------------------------------------------------------------------

void TVELTRADatabase::SetConnected(bool connected) {
  if (connected == Connected()) return;
  if (connected) {
    Connect();
  } else {
    Disconnect();
  }
}

void TVELTRADatabase::BindSession() {
  TVELTRASession* session = nullptr;
  try {
    // A missing session clears DatabaseName before the error propagates.
    session = &FindSession(session_name_);
  } catch (...) {
    database_name_.clear();
    throw;
  }
  MoveTo(session);
  session->SetActive(true);
}

void TVELTRADatabase::Connect() {
  // Runs before the name check, so the handler may still set DatabaseName.
  if (BeforeConnect) BeforeConnect(*this);
  if (!temporary_ && database_name_.empty()) {
    RaiseDatabaseError(component_errors::kDatabaseNameMissing);
  }
  BindSession();
  // BindSession has set session_ to the session found, so this is that session's engine session.
  TDataSession& engine_session = *session_->EngineSession();
  if (IsMemoryDatabaseName(database_name_)) {
    // The memory directory opens under kMemoryDirectoryName with no directory path.
    directory_ = &engine_session.OpenDirectory(kMemoryDirectoryName, {}, keep_tables_open_);
  } else {
    // Path separators are trimmed off the name, so a temporary name with separators still names
    // the directory.
    const std::string_view name =
        platform::Trim(database_name_, [](char c) { return c == kPathSeparator; });
    // directory_ is assigned only when OpenDirectory returns. A failure leaves the database
    // closed, though the session stays bound and active.
    directory_ = &engine_session.OpenDirectory(name, directory_path_, keep_tables_open_);
  }
  if (AfterConnect) AfterConnect(*this);
}

void TVELTRADatabase::Disconnect() {
  if (BeforeDisconnect) BeforeDisconnect(*this);
  // Closes datasets from the back. Detaching afterwards guarantees the loop shrinks even when
  // CloseForDatabase leaves the dataset attached.
  while (!datasets_.empty()) {
    TDatabaseDataset* dataset = datasets_.back();
    dataset->CloseForDatabase();
    DetachDataset(*dataset);  // in case closing left it attached
  }
  // Nulled before release, so Connected() is already false during the release and AfterDisconnect.
  TDataDirectory* directory = std::exchange(directory_, nullptr);
  use_count_ = 0;
  directory->session().ReleaseDirectory(*directory);
  if (AfterDisconnect) AfterDisconnect(*this);
}

void TVELTRADatabase::AttachDataset(TDatabaseDataset& dataset) {
  // A dataset already attached is not added twice.
  if (std::find(datasets_.begin(), datasets_.end(), &dataset) == datasets_.end()) {
    datasets_.push_back(&dataset);
  }
}

// Removes every entry of the dataset. An absent dataset is a no-op.
void TVELTRADatabase::DetachDataset(TDatabaseDataset& dataset) { std::erase(datasets_, &dataset); }

// ---- Transactions -----------------------------------------------------------------------------

void TVELTRADatabase::CheckTransaction() const {
  // Checks the database is open first, so directory_ is not null below.
  CheckOpen();
  if (!directory_->InTransaction()) {
    RaiseDatabaseError(component_errors::kNoActiveTransaction, database_name_);
  }
}

void TVELTRADatabase::StartTransaction(std::span<const std::string> tables) {
  CheckOpen();
  if (directory_->InTransaction()) {
    RaiseDatabaseError(component_errors::kTransactionActive, database_name_);
  }
  directory_->StartTransaction(tables);
}

void TVELTRADatabase::Commit(bool force_flush) {
  CheckTransaction();
  directory_->Commit(force_flush);
}

void TVELTRADatabase::Rollback() {
  CheckTransaction();
  directory_->Rollback();
}

bool TVELTRADatabase::InTransaction() const {
  // Answers false on a closed database instead of raising.
  return directory_ != nullptr && directory_->InTransaction();
}

// ---- SQL --------------------------------------------------------------------------------------

int32_t TVELTRADatabase::Execute(std::string_view sql, const TVELTRAParams* params) {
  // Opens the database when it is closed, so Execute needs no prior Open.
  Open();
  TScriptRunner runner(*directory_);
  TScriptEvents events;
  // Each statement's parameters are the names it holds, in its order, taking the given values by
  // name, as a query's parameters are made afresh from each statement cut.
  TVELTRAParams statement_params;
  // Without params, no parameter events are set.
  if (params != nullptr) {
    // The lambdas hold `statement_params` by reference. It is a local that outlives them because
    // Run completes before Execute returns.
    events.ParametersCollected = [&statement_params,
                                  params](const std::vector<std::string>& names) {
      statement_params.Clear();
      for (const std::string& name : names) statement_params.Add(name);
      statement_params.CopyValuesByName(*params);
    };
    events.ParameterValues = [&statement_params] { return statement_params.PackValues(); };
  }
  runner.SetText(std::string(sql), true, events);
  // The result is the affected-row total that Run reports for the whole script.
  return runner.Run({}, events).AffectedRows;
}

}  // namespace veltra
