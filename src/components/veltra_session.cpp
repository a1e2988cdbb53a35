// The session component: activation, the engine session's settings, the password callback,
// automatic session names and the database lookups.
#include "components/veltra_session.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

#include "components/database_names.h"
#include "components/veltra_database.h"
#include "core/database_error.h"
#include "core/engine_error.h"
#include "core/first_error.h"
#include "platform/ascii_text.h"
#include "tables/table/data_table.h"

namespace veltra {

namespace {

// Every component, including the default, takes the next number, starting from 1.
// EngineSessionName appends it, so session "Work" in component 3 gives "Work_3".
std::atomic<uint32_t> next_component_number{1};

struct PasswordDialogSlot {
  std::mutex lock;
  // The dialog is kept behind the mutex because SetPasswordDialog and AskForPassword both reach it
  // only under this lock.
  TPasswordDialog dialog;  // guarded by lock
};

PasswordDialogSlot& PasswordDialog() {
  static PasswordDialogSlot slot;
  return slot;
}

// The engine sessions' maker of table objects; it holds no state.
TDataTableFactory& TableFactory() {
  static TDataTableFactory factory;
  return factory;
}

// The session components of `engine` for a search, under the list's lock.
template <typename Visit>
TVELTRASession* FindComponent(TVELTRAEngine& engine, Visit&& matches) {
  // The lock is held only during the search; the pointer returned is used after it is released.
  TVELTRAEngine::TSessionComponents& components = engine.SessionComponents();
  std::lock_guard<std::mutex> guard(components.lock);
  for (TVELTRASession* session : components.sessions) {
    if (matches(*session)) return session;
  }
  return nullptr;
}

// The session components of `engine` as they stand, copied under the list's lock, for a walk that
// may change the list.
std::vector<TVELTRASession*> SessionComponentsOf(TVELTRAEngine& engine) {
  TVELTRAEngine::TSessionComponents& components = engine.SessionComponents();
  std::lock_guard<std::mutex> guard(components.lock);
  // A copy is returned so that callers can activate, deactivate or destroy sessions, which lock
  // and change this list, without holding the lock.
  return components.sessions;
}

}  // namespace

void SetPasswordDialog(TPasswordDialog dialog) {
  PasswordDialogSlot& slot = PasswordDialog();
  std::lock_guard<std::mutex> guard(slot.lock);
  slot.dialog = std::move(dialog);
}

// ---- Accessors --------------------------------------------------------------------------------

TVELTRASession& DefaultSession() {
  static TVELTRASession session{TVELTRASession::DefaultTag()};
  return session;
}

TVELTRASession& FindSession(std::string_view name) {
  if (name.empty()) return DefaultSession();
  // Constructing the default session first puts it in the list, so its name can be found even on
  // the very first call.
  DefaultSession();  // the list starts with it
  TVELTRASession* found = FindComponent(GlobalEngine(), [name](const TVELTRASession& session) {
    return platform::EqualsIgnoringAsciiCase(session.SessionName(), name);
  });
  if (found == nullptr) RaiseDatabaseError(component_errors::kInvalidSessionName, name);
  return *found;
}

TVELTRASession* AutoSessionOf(TComponentOwner owner) {
  // A null owner matches nothing, so ownerless sessions are never anyone's auto session.
  if (owner == nullptr) return nullptr;
  return FindComponent(GlobalEngine(), [owner](const TVELTRASession& session) {
    return session.Owner() == owner && session.AutoSessionName();
  });
}

void DeactivateSessionComponents(TVELTRAEngine& engine) {
  const std::vector<TVELTRASession*> sessions = SessionComponentsOf(engine);
  FirstError failure;
  // The walk runs from last registered to first, so the default session, which is at the front, is
  // deactivated last. FirstError lets every session be tried and rethrows the first failure.
  for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) {
    failure.Run([session = *it] { session->SetActive(false); });
  }
  failure.Rethrow();
}

// ---- Component --------------------------------------------------------------------------------

TVELTRASession::TVELTRASession(TComponentOwner owner, std::string_view name)
    : engine_(GlobalEngine()),
      owner_(owner),
      name_(name),
      component_number_(next_component_number.fetch_add(1)) {
  DefaultSession();  // first in the list
  // A new component is refused when its owner already has an auto-named session. The check runs
  // before registration, so a raised error leaves the list unchanged.
  if (AutoSessionOf(owner) != nullptr) RaiseDatabaseError(component_errors::kAutoSessionExists);
  TVELTRAEngine::TSessionComponents& components = engine_.SessionComponents();
  std::lock_guard<std::mutex> guard(components.lock);
  components.sessions.push_back(this);
}

// GlobalEngine is made before the default session, so it outlives it at the process's end.
TVELTRASession::TVELTRASession(DefaultTag)
    : engine_(GlobalEngine()),
      is_default_(true),
      owner_(nullptr),
      name_(kDefaultSessionName),
      component_number_(next_component_number.fetch_add(1)),
      session_name_(kDefaultSessionName) {
  TVELTRAEngine::TSessionComponents& components = engine_.SessionComponents();
  std::lock_guard<std::mutex> guard(components.lock);
  components.sessions.push_back(this);
}

TVELTRASession::~TVELTRASession() {
  try {
    SetActive(false);
  } catch (...) {
    // A failing shutdown cannot be reported from a destructor; the engine session is gone.
  }
  // Frees this component's auto-naming slot so another session can reuse the number.
  ReturnAutoNumber();
  {
    TVELTRAEngine::TSessionComponents& components = engine_.SessionComponents();
    std::lock_guard<std::mutex> guard(components.lock);
    std::erase(components.sessions, this);
  }
  while (!temporaries_.empty()) FreeTemporary(*temporaries_.back());
  // Databases left in this session are handed to the default session, or to none when the default
  // session itself is being destroyed. The walk uses a copy, so any changes MoveTo makes to
  // databases_ do not disturb it.
  TVELTRASession* heir = IsDefault() ? nullptr : &DefaultSession();
  for (TVELTRADatabase* database : std::vector<TVELTRADatabase*>(databases_)) {
    database->MoveTo(heir);
  }
}

void TVELTRASession::SetName(std::string_view name) {
  if (name == name_) return;
  if (!auto_session_name_) {
    name_ = name;
    return;
  }
  // The new name is stored first so AutoName uses it. If the rename raises, for example because
  // the session is active or the name is a duplicate, the old name is restored. With name "Main"
  // and slot 0, the session name becomes "Main_1".
  const std::string previous = std::exchange(name_, std::string(name));
  try {
    ChangeSessionName(AutoName());
  } catch (...) {
    name_ = previous;
    throw;
  }
  NameOwnedDatabases();
}

// ---- Activation -------------------------------------------------------------------------------

void TVELTRASession::SetActive(bool active) {
  if (active == Active()) return;
  if (active) {
    Activate();
  } else {
    Deactivate();
  }
}

void TVELTRASession::Activate() {
  // A remote session on a server engine is refused before anything is started.
  if (session_type_ == TSessionType::stRemote && engine_.EngineType() == TEngineType::etServer) {
    RaiseDatabaseError(component_errors::kRemoteSessionOnServer);
  }
  engine_.SetActive(true);
  if (OnStartup) OnStartup(*this);
  // The check runs after OnStartup so the handler can still supply a session name.
  if (session_name_.empty()) RaiseDatabaseError(component_errors::kSessionNameMissing);
  // A non-default session needs the default session active first.
  if (!IsDefault()) DefaultSession().SetActive(true);
  try {
    MakeEngineSession();
  } catch (...) {
    // Deactivate undoes whatever part of the engine session was made; any error it raises is
    // dropped so the original one is rethrown.
    try {
      Deactivate();
    } catch (...) {
      // The activation's own error is the one to report.
    }
    throw;
  }
}

void TVELTRASession::MakeEngineSession() {
  TDataEngine& core = engine_.Engine();
  // Settings are copied from the fields into the new engine session; the setters below push to a
  // live session only while active.
  auto made = std::make_unique<TDataSession>(core);
  made->SetTableFactory(&TableFactory());
  made->SetPrivateDirectory(private_dir_);
  made->SetStrictChangeDetection(strict_change_detection_);
  made->SetForceBufferFlush(force_buffer_flush_);
  made->SetLockRetryCount(lock_retry_count_);
  made->SetLockWaitTime(lock_wait_time_);
  made->SetLockProtocol(lock_protocol_);
  made->SetProgressSteps(progress_steps_);
  made->SetPasswordCallback([this] { return AskForPassword(); });
  // Ownership passes to the core engine, and engine_session_ is a non-owning pointer. Deactivate
  // frees it before the component goes, which keeps the callback's captured this valid.
  engine_session_ = static_cast<TDataSession*>(&core.AddEngineSession(std::move(made)));
  // Raising here, after the session was added, sends Activate into Deactivate, which frees it.
  if (session_type_ == TSessionType::stRemote) {
    // Remote sessions connect to a database server, which this engine does not include.
    RaiseEngineError(kErrConnectFailed, {.remote = Remote.RemoteAddress});
  }
}

void TVELTRASession::Deactivate() {
  // Steps run in this order: temporaries, then databases in reverse order, then the engine
  // session, then OnShutdown. Each step runs even after an earlier one fails, and the first error
  // is rethrown.
  FirstError failure;
  while (!temporaries_.empty()) {
    failure.Run([this] { FreeTemporary(*temporaries_.back()); });
  }
  for (auto it = databases_.rbegin(); it != databases_.rend(); ++it) {
    failure.Run([database = *it] { database->SetConnected(false); });
  }
  if (engine_session_ != nullptr) {
    engine_.Engine().FreeEngineSession(*engine_session_);
    engine_session_ = nullptr;
  }
  if (OnShutdown) failure.Run([this] { OnShutdown(*this); });
  failure.Rethrow();
}

std::string TVELTRASession::EngineSessionName() const {
  return session_name_ + "_" + std::to_string(component_number_);
}

bool TVELTRASession::AskForPassword() {
  if (OnPassword) {
    // The flag starts false, so a handler that leaves it unset stops the password request.
    bool continue_ = false;
    OnPassword(*this, continue_);
    return continue_;
  }
  // Without a handler, only a client engine falls back to the global dialog; any other engine type
  // gets false.
  if (engine_.EngineType() != TEngineType::etClient) return false;
  TPasswordDialog dialog;
  {
    PasswordDialogSlot& slot = PasswordDialog();
    std::lock_guard<std::mutex> guard(slot.lock);
    // The dialog is copied under the lock and called after the lock is released, so a long dialog
    // does not hold it. An unset dialog gives false.
    dialog = slot.dialog;
  }
  return dialog && dialog(*this);
}

void TVELTRASession::CheckInactive() const {
  if (Active()) RaiseDatabaseError(component_errors::kSessionActive);
}

void TVELTRASession::CheckActive() const {
  if (!Active()) RaiseDatabaseError(component_errors::kSessionInactive);
}

// ---- Settings ---------------------------------------------------------------------------------

void TVELTRASession::SetForceBufferFlush(bool force) {
  force_buffer_flush_ = force;
  // The value is always stored for the next activation and, while active, is also passed to the
  // live engine session.
  if (Active()) engine_session_->SetForceBufferFlush(force);
}

void TVELTRASession::SetLockRetryCount(uint8_t count) {
  lock_retry_count_ = count;
  if (Active()) engine_session_->SetLockRetryCount(count);
}

void TVELTRASession::SetLockWaitTime(uint16_t milliseconds) {
  lock_wait_time_ = milliseconds;
  if (Active()) engine_session_->SetLockWaitTime(milliseconds);
}

void TVELTRASession::SetLockProtocol(TLockProtocol protocol) {
  lock_protocol_ = protocol;
  if (Active()) engine_session_->SetLockProtocol(protocol);
}

void TVELTRASession::SetPrivateDir(std::string_view directory) {
  // The live session is updated before the field, so if it raises, the field keeps its old
  // directory.
  if (Active()) engine_session_->SetPrivateDirectory(directory);
  private_dir_ = directory;
}

void TVELTRASession::SetProgressSteps(uint16_t steps) {
  // A step count above kMaxProgressSteps is ignored without an error.
  if (steps > kMaxProgressSteps) return;
  progress_steps_ = steps;
  if (Active()) engine_session_->SetProgressSteps(steps);
}

void TVELTRASession::SetStrictChangeDetection(bool strict) {
  strict_change_detection_ = strict;
  if (Active()) engine_session_->SetStrictChangeDetection(strict);
}

void TVELTRASession::SetSessionType(TSessionType type) {
  if (type == session_type_) return;
  // Setting the same type is accepted even while active, because the check only runs on a change.
  CheckInactive();
  session_type_ = type;
}

// ---- Session names ----------------------------------------------------------------------------

void TVELTRASession::SetSessionName(std::string_view name) {
  // A session name cannot be set by hand while automatic naming is on.
  if (auto_session_name_) RaiseDatabaseError(component_errors::kAutoSessionActive);
  ChangeSessionName(name);
}

void TVELTRASession::ChangeSessionName(std::string_view name) {
  // The same name is accepted even while active, because it returns before CheckInactive.
  if (name == session_name_) return;
  CheckInactive();
  // An empty name skips the duplicate check; Activate refuses an empty name later.
  if (!name.empty()) {
    const TVELTRASession* other =
        FindComponent(engine_, [this, name](const TVELTRASession& session) {
          // The duplicate check ignores ASCII case and excludes this session.
          return &session != this && platform::EqualsIgnoringAsciiCase(session.session_name_, name);
        });
    if (other != nullptr) RaiseDatabaseError(component_errors::kDuplicateSessionName, name);
  }
  session_name_ = name;
}

std::string TVELTRASession::AutoName() const {
  // The slot number is zero-based, but the name counts from 1: slot 0 gives "name_1".
  return name_ + "_" + std::to_string(auto_session_number_ + 1);
}

void TVELTRASession::SetAutoSessionName(bool automatic) {
  if (automatic == auto_session_name_) return;
  CheckInactive();
  if (!automatic) {
    auto_session_name_ = false;
    ReturnAutoNumber();
    return;
  }
  if (owner_ != nullptr) {
    // Any other session of the same owner blocks automatic naming, whether or not that session is
    // auto-named.
    const TVELTRASession* other = FindComponent(engine_, [this](const TVELTRASession& session) {
      return &session != this && session.owner_ == owner_;
    });
    if (other != nullptr) RaiseDatabaseError(component_errors::kAutoSessionOnlyActive);
  }
  {
    TVELTRAEngine::TSessionNumbers& numbers = engine_.SessionNumbers();
    std::lock_guard<std::mutex> guard(numbers.lock);
    // The lowest free slot is reused. For used = {true, false, true}, the slot is 1 and the name
    // ends "_2"; when no slot is free, one is appended.
    auto free = std::find(numbers.used.begin(), numbers.used.end(), false);
    auto_session_number_ = static_cast<int32_t>(free - numbers.used.begin());
    if (free == numbers.used.end()) {
      numbers.used.push_back(true);
    } else {
      *free = true;
    }
  }
  try {
    ChangeSessionName(AutoName());
  } catch (...) {
    // If the rename fails, for example on a duplicate name, the slot is given back and the flag
    // stays off.
    ReturnAutoNumber();
    throw;
  }
  auto_session_name_ = true;
  NameOwnedDatabases();
}

void TVELTRASession::ReturnAutoNumber() {
  // A value of -1 means no slot is held, so calling this twice is harmless.
  if (auto_session_number_ < 0) return;
  TVELTRAEngine::TSessionNumbers& numbers = engine_.SessionNumbers();
  std::lock_guard<std::mutex> guard(numbers.lock);
  numbers.used[static_cast<size_t>(auto_session_number_)] = false;
  auto_session_number_ = -1;
}

void TVELTRASession::NameOwnedDatabases() const {
  if (owner_ == nullptr) return;
  for (TVELTRASession* session : SessionComponentsOf(engine_)) {
    for (TVELTRADatabase* database : session->databases_) {
      // Only disconnected databases of the same owner, in any session, take the new session name;
      // connected ones keep theirs.
      if (database->owner_ == owner_ && !database->Connected()) {
        database->session_name_ = session_name_;
      }
    }
  }
}

// ---- Databases --------------------------------------------------------------------------------

void TVELTRASession::Enter(TVELTRADatabase& database) { databases_.push_back(&database); }

void TVELTRASession::Leave(TVELTRADatabase& database) { std::erase(databases_, &database); }

void TVELTRASession::FreeTemporary(TVELTRADatabase& database) {
  auto owned = std::find_if(temporaries_.begin(), temporaries_.end(),
                            [&database](const auto& held) { return held.get() == &database; });
  // Databases that are not held in temporaries_ are left alone.
  if (owned == temporaries_.end()) return;
  // The database is removed from temporaries_ before it disconnects, and it is destroyed when this
  // function returns. destroying_ stops CloseDatabase from freeing it again.
  std::unique_ptr<TVELTRADatabase> freed = std::move(*owned);
  temporaries_.erase(owned);
  freed->destroying_ = true;
  freed->SetConnected(false);
}

TVELTRADatabase* TVELTRASession::FindDatabase(std::string_view name) const {
  const std::string wanted = NormalizeDatabaseName(name);
  for (TVELTRADatabase* database : databases_) {
    if (SameDatabaseName(database->DatabaseName(), wanted)) return database;
  }
  return nullptr;
}

TVELTRADatabase& TVELTRASession::OpenDatabase(std::string_view name) {
  // Opening a database activates the session, and the engine too, if needed.
  SetActive(true);
  TVELTRADatabase* database = FindDatabase(name);
  if (database != nullptr) {
    database->SetConnected(true);
    // Each open raises the use count; CloseDatabase lowers it, and the connection is dropped only
    // when it reaches zero.
    ++database->use_count_;
    return *database;
  }
  // A bare name that no component has would otherwise open the current directory.
  if (session_type_ == TSessionType::stLocal && !IsDatabasePath(name) &&
      !IsMemoryDatabaseName(name)) {
    RaiseDatabaseError(component_errors::kInvalidDatabaseName, name);
  }
  temporaries_.push_back(
      std::make_unique<TVELTRADatabase>(*this, name, TVELTRADatabase::TemporaryTag()));
  TVELTRADatabase& made = *temporaries_.back();
  // If the connection fails, the temporary is freed and the error rethrown, so no half-made
  // database stays held.
  try {
    made.SetConnected(true);
  } catch (...) {
    FreeTemporary(made);
    throw;
  }
  ++made.use_count_;
  return made;
}

void TVELTRASession::CloseDatabase(TVELTRADatabase& database) {
  // The count never goes below zero, so an extra close is harmless.
  if (database.use_count_ > 0) --database.use_count_;
  // A database stays connected while it is still in use, or while keep_connection_ is set.
  if (database.use_count_ > 0 || database.keep_connection_) return;
  if (database.temporary_) {
    // A temporary is freed on its last close, unless it is already being freed.
    if (!database.destroying_) FreeTemporary(database);
    return;
  }
  database.SetConnected(false);
}

// ---- Table passwords --------------------------------------------------------------------------

void TVELTRASession::AddTablePassword(std::string_view password) {
  // Table passwords live in the engine session, so an inactive session raises "session inactive"
  // instead.
  CheckActive();
  engine_session_->AddPassword(password);
}

void TVELTRASession::RemoveTablePassword(std::string_view password) {
  CheckActive();
  engine_session_->RemovePassword(password);
}

void TVELTRASession::RemoveAllTablePasswords() {
  CheckActive();
  engine_session_->RemoveAllPasswords();
}

}  // namespace veltra
