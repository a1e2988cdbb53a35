// The session component: the application's handle on one engine session (TDataSession), the
// unit of locking behaviour, private directory and table passwords. Datasets and database
// components name their session by text (FindSession); the session opens their databases by name
// (OpenDatabase), making a temporary database component for a directory path or "Memory".
//
// Lifecycle. A session is inactive until it is activated, explicitly or by opening one of its
// databases. Activation starts the engine, fires OnStartup, activates the default session first
// (unless this is it) and makes the engine session with the component's settings; a failure
// while making it deactivates again. Deactivation frees the session's temporary database
// components, closes its named ones (newest first), frees the engine session and fires
// OnShutdown.
//
// The default session ("Default", DefaultSession) is made on first use, before any other session
// component, so it is always the first of the engine component's session list.
//
// Owners. A component may be given an owner: a plain pointer to whatever holds it (a form, say);
// only its identity matters. With AutoSessionName, the session names itself "<Name>_<n+1>" from
// the lowest free automatic number n, and every database component on the same owner takes that
// session name. An owner holds at most one auto-session.
//
// Threads: a session component and its databases are used by the thread that owns them. The
// engine component's session list is guarded by its lock; lookups by name hold it for the search.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "components/veltra_engine.h"
#include "core/engine_settings.h"
#include "core/engine_version.h"
#include "tables/sessions/data_session.h"

namespace veltra {

class TVELTRADatabase;

// The holder of components; compared by identity only. Null: no owner.
using TComponentOwner = const void*;

enum class TSessionType : uint8_t { stLocal, stRemote };

// The largest ProgressSteps a session takes; larger values are ignored.
inline constexpr uint16_t kMaxProgressSteps = 100;
// The name of the default session.
inline constexpr std::string_view kDefaultSessionName = "Default";

using TSessionNotifyEvent = std::function<void(TVELTRASession& sender)>;
// Asked when a table needs a password; `continue_` starts false, true makes the engine try again
// (after the handler added a password with AddTablePassword, say).
using TPasswordEvent = std::function<void(TVELTRASession& sender, bool& continue_)>;
// The application's password dialog: true when it added a password to the session.
using TPasswordDialog = std::function<bool(TVELTRASession& session)>;

// Registers the dialog that sessions without OnPassword ask (client engine type only); an empty
// function removes it. Any thread.
void SetPasswordDialog(TPasswordDialog dialog);

// The remote settings of a session. Remote sessions need a database server, which this engine
// does not include: the values are kept for the application and otherwise unused.
struct TRemoteSessionSettings {
  bool RemoteEncryption = false;
  std::string RemoteEncryptionPassword{kDefaultEnginePassword};
  uint8_t RemoteCompression = 0;
  std::string RemoteHost;
  std::string RemoteAddress{"127.0.0.1"};
  uint16_t RemotePort = 12005;
  std::string RemoteService;
  bool RemoteTrace = false;
  std::string RemoteUser;
  std::string RemotePassword;
  int32_t RemoteTimeout = 300;
  bool RemotePing = false;
  int32_t RemotePingInterval = 60;
};

// The remote sessions' events, kept like the settings above.
struct TRemoteSessionEvents {
  TSessionNotifyEvent OnRemoteLogin;
  TSessionNotifyEvent OnRemoteTimeout;
  TSessionNotifyEvent OnRemoteSendProgress;
  TSessionNotifyEvent OnRemoteReceiveProgress;
  TSessionNotifyEvent OnRemoteTrace;
  TSessionNotifyEvent OnRemoteReconnect;
  TSessionNotifyEvent OnRemoteProcedureProgress;
};

class TVELTRASession {
 public:
  // A session component named `name`, held by `owner`, entered into the engine component's
  // session list (after the default session, which is made first). Raises "This auto-session
  // already exists" when `owner` already holds a session with AutoSessionName.
  explicit TVELTRASession(TComponentOwner owner = nullptr, std::string_view name = {});
  // Deactivates (a failure is not reported), frees the temporary database components, returns
  // the automatic number and leaves the session list. Named database components of this session
  // move to the default session's list (when this is the default session they keep no session).
  ~TVELTRASession();
  TVELTRASession(const TVELTRASession&) = delete;
  TVELTRASession& operator=(const TVELTRASession&) = delete;

  // ---- Component --------------------------------------------------------------------------------
  TComponentOwner Owner() const { return owner_; }
  // The component's name. Renaming an auto-session renames the session (as SessionName does).
  const std::string& Name() const { return name_; }
  void SetName(std::string_view name);

  // ---- Properties -------------------------------------------------------------------------------
  // Always "4.22 Build 1"; writing is ignored.
  std::string_view EngineVersion() const { return kEngineVersion; }
  void SetEngineVersion(std::string_view) {}

  bool Active() const { return engine_session_ != nullptr; }
  void SetActive(bool active);

  // Setting true requires an inactive session ("Cannot perform this operation on an active
  // session") whose owner holds no other session component ("The active auto-session can be the
  // only active session"); the session then takes the lowest free automatic number. Setting
  // false returns the number.
  bool AutoSessionName() const { return auto_session_name_; }
  void SetAutoSessionName(bool automatic);
  // The automatic number this session holds, -1 when none.
  int32_t AutoSessionNumber() const { return auto_session_number_; }

  // The engine session's settings: each setter stores the value and, while active, passes it to
  // the engine session at once. ProgressSteps above kMaxProgressSteps is ignored. A private
  // directory the engine session refuses (too long) raises its error and keeps the old value.
  bool ForceBufferFlush() const { return force_buffer_flush_; }
  void SetForceBufferFlush(bool force);
  uint8_t LockRetryCount() const { return lock_retry_count_; }
  void SetLockRetryCount(uint8_t count);
  uint16_t LockWaitTime() const { return lock_wait_time_; }
  void SetLockWaitTime(uint16_t milliseconds);
  TLockProtocol LockProtocol() const { return lock_protocol_; }
  void SetLockProtocol(TLockProtocol protocol);
  const std::string& PrivateDir() const { return private_dir_; }
  void SetPrivateDir(std::string_view directory);
  uint16_t ProgressSteps() const { return progress_steps_; }
  void SetProgressSteps(uint16_t steps);
  bool StrictChangeDetection() const { return strict_change_detection_; }
  void SetStrictChangeDetection(bool strict);

  // The KeepConnection given to the temporary database components OpenDatabase makes.
  bool KeepConnections() const { return keep_connections_; }
  void SetKeepConnections(bool keep) { keep_connections_ = keep; }

  // Requires an inactive session ("Cannot perform this operation on an active session"), and no
  // AutoSessionName ("Cannot perform this operation on the active auto-session"); a name another
  // session component has (without regard to case) raises "Session name '%s' already exists".
  const std::string& SessionName() const { return session_name_; }
  void SetSessionName(std::string_view name);

  // Requires an inactive session.
  TSessionType SessionType() const { return session_type_; }
  void SetSessionType(TSessionType type);

  TRemoteSessionSettings Remote;
  TRemoteSessionEvents RemoteEvents;

  TPasswordEvent OnPassword;
  TSessionNotifyEvent OnStartup;
  TSessionNotifyEvent OnShutdown;

  // ---- Databases --------------------------------------------------------------------------------
  // Activates the session, finds the database component named `name` or makes a temporary one
  // (for a directory path, "Memory", or any name of a remote session), opens it and counts one
  // use. A name that is neither a database component's nor a path nor "Memory" raises "Database
  // name '%s' is not valid" rather than opening the current directory. A failed open frees a
  // temporary component it made and propagates the error.
  TVELTRADatabase& OpenDatabase(std::string_view name);
  // Drops one use (not below 0). At 0 uses, unless the database keeps its connection, a named
  // database is closed and a temporary one freed.
  void CloseDatabase(TVELTRADatabase& database);
  // The database component of this session named `name` (normalised; compared as
  // SameDatabaseName does), temporary ones included, in order of creation; null when none.
  TVELTRADatabase* FindDatabase(std::string_view name) const;
  // The database components in this session's list, in order of creation.
  const std::vector<TVELTRADatabase*>& Databases() const { return databases_; }

  // ---- Table passwords --------------------------------------------------------------------------
  // Pass the text to the engine session. Each requires an active session ("Cannot perform this
  // operation on an inactive session").
  void AddTablePassword(std::string_view password);
  void RemoveTablePassword(std::string_view password);
  void RemoveAllTablePasswords();

  // ---- Engine session ---------------------------------------------------------------------------
  // The engine session while active, else null.
  TDataSession* EngineSession() const { return engine_session_; }
  // The engine session's name: SessionName + "_" + a number unique to this component.
  std::string EngineSessionName() const;

 private:
  friend class TVELTRADatabase;

  friend TVELTRASession& DefaultSession();
  struct DefaultTag {
    explicit DefaultTag() = default;
  };
  explicit TVELTRASession(DefaultTag);

  bool IsDefault() const { return is_default_; }
  void Activate();
  void Deactivate();
  void MakeEngineSession();
  bool AskForPassword();
  void CheckInactive() const;
  void CheckActive() const;
  // Stores `name` as the session name after the duplicate check.
  void ChangeSessionName(std::string_view name);
  // The name an auto-session takes from its component name and number.
  std::string AutoName() const;
  // Gives the auto-session name to every database component on the same owner.
  void NameOwnedDatabases() const;
  void ReturnAutoNumber();

  void Enter(TVELTRADatabase& database);
  void Leave(TVELTRADatabase& database);
  // Frees a temporary database component of this session.
  void FreeTemporary(TVELTRADatabase& database);

  TVELTRAEngine& engine_;
  const bool is_default_ = false;
  TComponentOwner owner_;
  std::string name_;
  const uint32_t component_number_;
  bool auto_session_name_ = false;
  int32_t auto_session_number_ = -1;
  bool force_buffer_flush_ = false;
  uint8_t lock_retry_count_ = kDefaultSessionLockRetryCount;
  uint16_t lock_wait_time_ = kDefaultSessionLockWaitTime;
  TLockProtocol lock_protocol_ = TLockProtocol::lpPessimistic;
  std::string private_dir_;
  uint16_t progress_steps_ = kDefaultProgressSteps;
  bool strict_change_detection_ = false;
  bool keep_connections_ = true;
  std::string session_name_;
  TSessionType session_type_ = TSessionType::stLocal;

  TDataSession* engine_session_ = nullptr;   // owned by the engine core's session list
  std::vector<TVELTRADatabase*> databases_;  // named and temporary, in order of creation
  std::vector<std::unique_ptr<TVELTRADatabase>> temporaries_;
};

// The default session, made with the name "Default" on first use. Thread-safe.
TVELTRASession& DefaultSession();

// The session component named `name` (without regard to case); the default session for an empty
// name. Raises "Session name '%s' is not valid" when none has it.
TVELTRASession& FindSession(std::string_view name);

// The session component of `owner` with AutoSessionName, or null (also for a null owner).
TVELTRASession* AutoSessionOf(TComponentOwner owner);

// Deactivates every session component, newest first; the engine component calls it when it
// stops, before the core closes the files. The first failure propagates after all were tried.
void DeactivateSessionComponents(TVELTRAEngine& engine);

}  // namespace veltra
