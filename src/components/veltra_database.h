// The database component: the application's handle on one open database directory
// (TDataDirectory) within a session, and the place where transactions are started and ended.
//
// A named database component is found by datasets through its DatabaseName, which is never a
// path; its Directory names the directory of the tables (empty: the current directory), and the
// name "Memory" opens the session's in-memory database. A temporary database component is made by
// the session for a directory path or "Memory" that no named component has (OpenDatabase); its
// name is that path.
//
// Opening (Connected true): BeforeConnect; a named component needs a DatabaseName; the component
// is bound to the session its SessionName names (FindSession; moving it to that session's list)
// and the session activated; the engine directory is opened through the engine session;
// AfterConnect. Closing: BeforeDisconnect; the attached datasets are closed, last first; the
// directory is released; AfterDisconnect.
//
// Datasets. The dataset layer attaches each open dataset (TDatabaseDataset) and counts its uses
// through the session (OpenDatabase, CloseDatabase); closing the database closes the attached
// datasets first. Until that layer exists nothing attaches.
//
// Execute runs an SQL script on the database's directory through the script runner; the query
// component, which will also run scripts with the application's events, belongs to a later layer.
//
// Threads: used by the thread that owns its session.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "components/veltra_session.h"
#include "core/engine_version.h"

namespace veltra {

class TDataDirectory;
class TVELTRAParams;

using TDatabaseNotifyEvent = std::function<void(TVELTRADatabase& sender)>;
// The backup and restore events: a step's text and its percentage done, and log lines.
using TDatabaseSteppedProgressEvent =
    std::function<void(TVELTRADatabase& sender, std::string_view step, int32_t percent_done)>;
using TDatabaseLogEvent =
    std::function<void(TVELTRADatabase& sender, std::string_view log_message)>;

// A dataset as the database component sees it: something to close when the database closes.
// CloseForDatabase closes the dataset, which detaches it.
class TDatabaseDataset {
 public:
  virtual void CloseForDatabase() = 0;

 protected:
  ~TDatabaseDataset() = default;
};

class TVELTRADatabase {
 public:
  // A database component of `session`'s list, with its session name.
  explicit TVELTRADatabase(TVELTRASession& session);
  // A database component of the default session's list held by `owner`: it takes the name of the
  // owner's auto-session when it has one, the default session's otherwise.
  explicit TVELTRADatabase(TComponentOwner owner = nullptr);
  // Closes (a failure is not reported) and leaves its session's list.
  ~TVELTRADatabase();
  TVELTRADatabase(const TVELTRADatabase&) = delete;
  TVELTRADatabase& operator=(const TVELTRADatabase&) = delete;

  TComponentOwner Owner() const { return owner_; }
  // The session in whose list the component is; null after that session was freed.
  TVELTRASession* Session() const { return session_; }
  // Made by a session for a path or "Memory" that no named component has.
  bool Temporary() const { return temporary_; }
  // The uses through the session (OpenDatabase, CloseDatabase).
  int32_t UseCount() const { return use_count_; }
  // The engine directory while open, else null.
  TDataDirectory* DataDirectory() const { return directory_; }

  // ---- Properties -------------------------------------------------------------------------------
  // Always "4.22 Build 1"; writing is ignored.
  std::string_view EngineVersion() const { return kEngineVersion; }
  void SetEngineVersion(std::string_view) {}

  bool Connected() const { return directory_ != nullptr; }
  // Opens or closes as above; nothing when already so. A failed open leaves the database closed
  // and propagates the error (a failure to find the session also clears DatabaseName).
  void SetConnected(bool connected);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }

  // Normalised (NormalizeDatabaseName). A change requires a closed database ("Cannot perform
  // this operation on an open database"); a named component refuses a path ("Database name '%s'
  // is not valid"); a name another component of the session has raises "Database name '%s'
  // already exists", unless that one is temporary and unused, which is freed instead.
  const std::string& DatabaseName() const { return database_name_; }
  void SetDatabaseName(std::string_view name);
  // Stored without trailing separators. These four require a closed database.
  const std::string& Directory() const { return directory_path_; }
  void SetDirectory(std::string_view directory);
  const std::string& SessionName() const { return session_name_; }
  void SetSessionName(std::string_view name);
  bool KeepTablesOpen() const { return keep_tables_open_; }
  void SetKeepTablesOpen(bool keep);
  // The database's name on a database server (remote sessions only; kept, otherwise unused).
  const std::string& RemoteDatabase() const { return remote_database_; }
  void SetRemoteDatabase(std::string_view name);
  // Keep the directory open when no dataset uses it. Setting false closes an open database at
  // once when no dataset uses it.
  bool KeepConnection() const { return keep_connection_; }
  void SetKeepConnection(bool keep);

  TDatabaseNotifyEvent BeforeConnect;
  TDatabaseNotifyEvent AfterConnect;
  TDatabaseNotifyEvent BeforeDisconnect;
  TDatabaseNotifyEvent AfterDisconnect;
  // Backup and restore go through a database server; kept, otherwise unused.
  TDatabaseSteppedProgressEvent OnBackupProgress;
  TDatabaseLogEvent OnBackupLog;
  TDatabaseSteppedProgressEvent OnRestoreProgress;
  TDatabaseLogEvent OnRestoreLog;

  // ---- Transactions -----------------------------------------------------------------------------
  // Starts the directory's transaction over `tables` (all tables when empty). Requires an open
  // database ("Cannot perform this operation on a closed database") without a transaction
  // ("Database '%s' already has an active transaction"). The directory's errors propagate with
  // no transaction running: a directory whose lock file refuses changes raises its error rather
  // than seeming to start one.
  void StartTransaction(std::span<const std::string> tables = {});
  // Commit (flushing to disk when `force_flush`) and Rollback require an open database with a
  // transaction ("Database '%s' has no active transaction").
  void Commit(bool force_flush = true);
  void Rollback();
  // True while the directory has a transaction running.
  bool InTransaction() const;

  // ---- SQL --------------------------------------------------------------------------------------
  // Opens the database and runs `sql` (one statement or a script) with the values of `params`
  // for its parameters, in order; returns the rows the statements affected (a SELECT's rows
  // included). A statement's error ends the script and propagates, after rolling back a
  // transaction the script started itself.
  int32_t Execute(std::string_view sql, const TVELTRAParams* params = nullptr);

  // ---- Datasets ---------------------------------------------------------------------------------
  // The datasets open on this database, closed last first when it closes.
  void AttachDataset(TDatabaseDataset& dataset);
  void DetachDataset(TDatabaseDataset& dataset);
  size_t DatasetCount() const { return datasets_.size(); }

 private:
  friend class TVELTRASession;

  struct TemporaryTag {
    explicit TemporaryTag() = default;
  };

 public:
  // A temporary component of `session` for `name` (made only by the session).
  TVELTRADatabase(TVELTRASession& session, std::string_view name, TemporaryTag);

 private:
  void Connect();
  void Disconnect();
  void CheckClosed() const;
  void CheckOpen() const;
  void CheckTransaction() const;
  // Binds to the session SessionName names, moving between the sessions' lists.
  void BindSession();
  void MoveTo(TVELTRASession* session);

  TComponentOwner owner_ = nullptr;
  TVELTRASession* session_ = nullptr;
  bool temporary_ = false;
  bool destroying_ = false;
  int32_t use_count_ = 0;
  TDataDirectory* directory_ = nullptr;  // owned by the session's engine session

  std::string database_name_;
  std::string directory_path_;
  std::string remote_database_;
  std::string session_name_;
  bool keep_connection_ = true;
  bool keep_tables_open_ = false;

  std::vector<TDatabaseDataset*> datasets_;
};

}  // namespace veltra
