// The engine component: the singleton rule, the property setters and the events' hooks.
#include "components/veltra_engine.h"

#include <algorithm>
#include <utility>

#include "components/custom_function_dispatch.h"
#include "components/veltra_session.h"
#include "core/database_error.h"

namespace veltra {

namespace {

// The one component and its reference count.
struct EngineInstance {
  // Serialises Create, Free and ReferenceCount across threads.
  std::mutex lock;
  // Empty before the first Create and after the last Free.
  std::unique_ptr<TVELTRAEngine> engine;  // guarded by lock
  // Create calls not yet matched by a Free. Create refuses once it reaches kMaxEngineReferences.
  int references = 0;                     // guarded by lock
};

// A function-local static, built at first use regardless of static initialisation order.
EngineInstance& Instance() {
  static EngineInstance instance;
  return instance;
}

}  // namespace

// ---- Singleton
// ------------------------------------------------------------------------------------

TVELTRAEngine& TVELTRAEngine::Create() {
  EngineInstance& instance = Instance();
  std::lock_guard<std::mutex> guard(instance.lock);
  // Checked before creating, so a refused call changes neither the count nor the instance. For
  // example, with a limit of N, the call after N unmatched Creates raises and the count stays N.
  if (instance.references >= kMaxEngineReferences) {
    RaiseDatabaseError(component_errors::kEngineExists);
  }
  // Only the first reference builds the component. Later callers get the same object.
  if (!instance.engine) instance.engine = std::make_unique<TVELTRAEngine>(PrivateTag());
  ++instance.references;
  return *instance.engine;
}

void TVELTRAEngine::Free(TVELTRAEngine& engine) {
  EngineInstance& instance = Instance();
  std::lock_guard<std::mutex> guard(instance.lock);
  // A foreign engine, or a Free with no references held, is ignored, so the count never goes below
  // zero.
  if (instance.engine.get() != &engine || instance.references == 0) return;
  // The last Free destroys the component while the lock is held. Its destructor deactivates it
  // inside the lock.
  if (--instance.references == 0) instance.engine.reset();
}

int TVELTRAEngine::ReferenceCount() {
  EngineInstance& instance = Instance();
  std::lock_guard<std::mutex> guard(instance.lock);
  // Read under the lock, but other threads may change the count as soon as it is returned.
  return instance.references;
}

TVELTRAEngine& GlobalEngine() {
  // Made at the first call, freed when the process ends.
  static TEngineReference global;
  return *global;
}

TVELTRAEngine::TVELTRAEngine(PrivateTag)
    : core_(std::make_unique<TDataEngine>()),
      functions_(std::make_unique<TVELTRAFunctions>(core_.get())) {
  // The core is given the component's initial settings before any setter runs.
  core_->UpdateSettings(settings_);
  // The trigger and error routines are registered as the core's hooks by the subjects that
  // dispatch them.
}

TVELTRAEngine::~TVELTRAEngine() {
  // The last free deactivates the engine; a failing shutdown handler cannot be reported here.
  try {
    SetActive(false);
  } catch (...) {
  }
}

// ---- Active -----------------------------------------------------------------------------------

void TVELTRAEngine::SetActive(bool active) {
  // Nothing happens when the core is already in the requested state.
  if (active == core_->Active()) return;
  if (active) {
    TStartParameters parameters;
    // The lock file name and the server settings are not pushed by their setters. They reach the
    // core here, at start.
    parameters.LockFileName = settings_.LockFileName;
    parameters.Server = engine_type_ == TEngineType::etServer;
    parameters.ServerSettings = server_settings_;
    // The custom function table is built from functions_ at each start. SetFunctions requires an
    // inactive engine, so the list cannot change under a running core.
    parameters.Functions = CustomFunctionTable(*functions_);
    core_->Start(parameters);
    return;
  }
  // Session components are deactivated before the core stops.
  DeactivateSessionComponents(*this);
  core_->Stop();
}

// ---- Setters ----------------------------------------------------------------------------------

void TVELTRAEngine::CheckInactive() const {
  // Every stored change passes here, so a change on an active engine raises kEngineActive.
  if (core_->Active()) RaiseDatabaseError(component_errors::kEngineActive);
}

template <typename T, typename U>
void TVELTRAEngine::Change(T& stored, const U& value, bool reaches_core) {
  // An equal value returns first, so assigning the current value to an active engine does not
  // raise.
  if (stored == value) return;
  CheckInactive();
  stored = value;
  // A push sends the whole settings_ object, so it also carries any earlier unpushed field of
  // settings_.
  if (reaches_core) PushSettings();
}

void TVELTRAEngine::PushSettings() { core_->UpdateSettings(settings_); }

void TVELTRAEngine::ChangeExtension(std::string& stored, std::string_view extension) {
  // Normalised before comparing, so spellings that normalise alike count as no change.
  Change(stored, NormalizedExtension(extension), true);
}

void TVELTRAEngine::ChangeBufferLimit(int32_t& stored, int32_t value, int32_t minimum) {
  // A value below the minimum is raised to it before comparing. For example, with a minimum of 4,
  // setting 1 stores 4, and setting 1 again then changes nothing.
  Change(stored, std::max(value, minimum), true);
}

void TVELTRAEngine::SetEngineType(TEngineType engine_type) {
  Change(engine_type_, engine_type, false);
  // Runs after every call that does not raise, even when the type was unchanged, so the core's
  // server flag is always set again.
  core_->SetServer(engine_type_ == TEngineType::etServer);
}

void TVELTRAEngine::SetEngineSignature(std::string_view signature) {
  // The signature is kept by the core, not here. It is compared against the core's copy and set
  // directly, without PushSettings.
  const std::string stored = SettingText(signature);
  if (stored == core_->Signature()) return;
  CheckInactive();
  core_->SetSignature(stored);
}

void TVELTRAEngine::SetLargeFileSupport(bool large_file_support) {
  Change(settings_.LargeFileSupport, large_file_support, true);
}

void TVELTRAEngine::SetFilterRecordCounts(bool filter_record_counts) {
  // Kept only in the component; nothing here passes it to the core.
  Change(filter_record_counts_, filter_record_counts, false);
}

void TVELTRAEngine::SetLockFileName(std::string_view lock_file_name) {
  Change(settings_.LockFileName, SettingText(lock_file_name), false);
}

void TVELTRAEngine::SetMaxTableDataBufferSize(int32_t size) {
  ChangeBufferLimit(settings_.MaxTableDataBufferSize, size, kMinTableDataBufferSize);
}
void TVELTRAEngine::SetMaxTableDataBufferCount(int32_t count) {
  ChangeBufferLimit(settings_.MaxTableDataBufferCount, count, kMinTableDataBufferCount);
}
void TVELTRAEngine::SetMaxTableIndexBufferSize(int32_t size) {
  ChangeBufferLimit(settings_.MaxTableIndexBufferSize, size, kMinTableIndexBufferSize);
}
void TVELTRAEngine::SetMaxTableIndexBufferCount(int32_t count) {
  ChangeBufferLimit(settings_.MaxTableIndexBufferCount, count, kMinTableIndexBufferCount);
}
void TVELTRAEngine::SetMaxTableBlobBufferSize(int32_t size) {
  ChangeBufferLimit(settings_.MaxTableBlobBufferSize, size, kMinTableBlobBufferSize);
}
void TVELTRAEngine::SetMaxTableBlobBufferCount(int32_t count) {
  ChangeBufferLimit(settings_.MaxTableBlobBufferCount, count, kMinTableBlobBufferCount);
}

void TVELTRAEngine::SetTableDataExtension(std::string_view extension) {
  ChangeExtension(settings_.TableDataExtension, extension);
}
void TVELTRAEngine::SetTableIndexExtension(std::string_view extension) {
  ChangeExtension(settings_.TableIndexExtension, extension);
}
void TVELTRAEngine::SetTableBlobExtension(std::string_view extension) {
  ChangeExtension(settings_.TableBlobExtension, extension);
}
void TVELTRAEngine::SetTableDataBackupExtension(std::string_view extension) {
  ChangeExtension(settings_.TableDataBackupExtension, extension);
}
void TVELTRAEngine::SetTableIndexBackupExtension(std::string_view extension) {
  ChangeExtension(settings_.TableIndexBackupExtension, extension);
}
void TVELTRAEngine::SetTableBlobBackupExtension(std::string_view extension) {
  ChangeExtension(settings_.TableBlobBackupExtension, extension);
}
void TVELTRAEngine::SetTableDataUpgradeExtension(std::string_view extension) {
  ChangeExtension(settings_.TableDataUpgradeExtension, extension);
}
void TVELTRAEngine::SetTableIndexUpgradeExtension(std::string_view extension) {
  ChangeExtension(settings_.TableIndexUpgradeExtension, extension);
}
void TVELTRAEngine::SetTableBlobUpgradeExtension(std::string_view extension) {
  ChangeExtension(settings_.TableBlobUpgradeExtension, extension);
}
void TVELTRAEngine::SetTableDataTempExtension(std::string_view extension) {
  ChangeExtension(settings_.TableDataTempExtension, extension);
}
void TVELTRAEngine::SetTableIndexTempExtension(std::string_view extension) {
  ChangeExtension(settings_.TableIndexTempExtension, extension);
}
void TVELTRAEngine::SetTableBlobTempExtension(std::string_view extension) {
  ChangeExtension(settings_.TableBlobTempExtension, extension);
}

void TVELTRAEngine::SetCreateTempTablesInDatabase(bool in_database) {
  Change(settings_.CreateTempTablesInDatabase, in_database, true);
}

void TVELTRAEngine::SetTableFilterIndexThreshhold(uint8_t percentage) {
  // A percentage above kMaxTableFilterIndexThreshhold is dropped silently. Nothing is raised, even
  // on an active engine.
  if (percentage > kMaxTableFilterIndexThreshhold) return;
  Change(settings_.TableFilterIndexThreshhold, percentage, true);
}

void TVELTRAEngine::SetTableReadLockWaitTime(uint16_t milliseconds) {
  Change(settings_.TableReadLock.WaitTime, milliseconds, true);
}
void TVELTRAEngine::SetTableReadLockRetryCount(uint16_t count) {
  Change(settings_.TableReadLock.RetryCount, count, true);
}
void TVELTRAEngine::SetTableWriteLockWaitTime(uint16_t milliseconds) {
  Change(settings_.TableWriteLock.WaitTime, milliseconds, true);
}
void TVELTRAEngine::SetTableWriteLockRetryCount(uint16_t count) {
  Change(settings_.TableWriteLock.RetryCount, count, true);
}
void TVELTRAEngine::SetTableTransLockWaitTime(uint16_t milliseconds) {
  Change(settings_.TableTransLock.WaitTime, milliseconds, true);
}
void TVELTRAEngine::SetTableTransLockRetryCount(uint16_t count) {
  Change(settings_.TableTransLock.RetryCount, count, true);
}

void TVELTRAEngine::SetTableMaxReadLockCount(uint16_t count) {
  // Zero is dropped the same way; any other count goes through Change.
  if (count == 0) return;
  Change(settings_.TableMaxReadLockCount, count, true);
}

void TVELTRAEngine::SetServerName(std::string_view name) {
  // Server settings are not pushed. The core gets them only in the start parameters of the next
  // activation.
  Change(server_settings_.ServerName, SettingText(name), false);
}
void TVELTRAEngine::SetServerDescription(std::string_view description) {
  Change(server_settings_.ServerDescription, SettingText(description), false);
}
void TVELTRAEngine::SetServerMainAddress(std::string_view address) {
  Change(server_settings_.ServerMainAddress, SettingText(address), false);
}
void TVELTRAEngine::SetServerMainPort(uint16_t port) {
  Change(server_settings_.ServerMainPort, port, false);
}
void TVELTRAEngine::SetServerMainThreadCacheSize(int32_t size) {
  Change(server_settings_.ServerMainThreadCacheSize, size, false);
}
void TVELTRAEngine::SetServerAdminAddress(std::string_view address) {
  Change(server_settings_.ServerAdminAddress, SettingText(address), false);
}
void TVELTRAEngine::SetServerAdminPort(uint16_t port) {
  Change(server_settings_.ServerAdminPort, port, false);
}
void TVELTRAEngine::SetServerAdminThreadCacheSize(int32_t size) {
  Change(server_settings_.ServerAdminThreadCacheSize, size, false);
}
void TVELTRAEngine::SetServerEncryptedOnly(bool encrypted_only) {
  Change(server_settings_.ServerEncryptedOnly, encrypted_only, false);
}
void TVELTRAEngine::SetServerEncryptionPassword(std::string_view password) {
  Change(server_settings_.ServerEncryptionPassword, SettingText(password), false);
}
void TVELTRAEngine::SetServerConfigFileName(std::string_view file_name) {
  Change(server_settings_.ServerConfigFileName, SettingText(file_name), false);
}
void TVELTRAEngine::SetServerConfigPassword(std::string_view password) {
  Change(server_settings_.ServerConfigPassword, SettingText(password), false);
}

// ---- Events -----------------------------------------------------------------------------------
// Each hook calls a copy of the event taken when it was assigned, so a hook already handed out
// (kept by a cipher context, say) never sees a later assignment half-way.

void TVELTRAEngine::UpdateCipherHooks() {
  // All four cipher hooks are rebuilt from the stored events whenever any one is set. An unset
  // event leaves its hook empty.
  TCipherHooks hooks;
  if (on_crypto_init_) {
    // Init gives the event an empty context vector to fill and returns whatever the event leaves
    // in it.
    hooks.Init = [this, event = on_crypto_init_](std::span<const uint8_t> key) {
      std::vector<uint8_t> context;
      event(*this, key, context);
      return context;
    };
  }
  if (on_encrypt_block_) {
    hooks.EncryptBlock = [this, event = on_encrypt_block_](
                             std::span<uint8_t> context,
                             std::span<uint8_t, crypto::kCipherBlockSize> block) {
      // The event works on the fixed-size block in place. The hook returns nothing.
      event(*this, context, block);
    };
  }
  if (on_decrypt_block_) {
    hooks.DecryptBlock = [this, event = on_decrypt_block_](
                             std::span<uint8_t> context,
                             std::span<uint8_t, crypto::kCipherBlockSize> block) {
      event(*this, context, block);
    };
  }
  if (on_crypto_reset_) {
    hooks.Reset = [this, event = on_crypto_reset_](std::span<uint8_t> context) {
      event(*this, context);
    };
  }
  // Replaces the whole Cipher set in one assignment.
  core_->MutableHooks().Cipher = std::move(hooks);
}

void TVELTRAEngine::SetOnCryptoInit(TCryptoInitEvent event) {
  on_crypto_init_ = std::move(event);
  UpdateCipherHooks();
}
void TVELTRAEngine::SetOnEncryptBlock(TEncryptBlockEvent event) {
  on_encrypt_block_ = std::move(event);
  UpdateCipherHooks();
}
void TVELTRAEngine::SetOnDecryptBlock(TDecryptBlockEvent event) {
  on_decrypt_block_ = std::move(event);
  UpdateCipherHooks();
}
void TVELTRAEngine::SetOnCryptoReset(TCryptoResetEvent event) {
  on_crypto_reset_ = std::move(event);
  UpdateCipherHooks();
}

void TVELTRAEngine::SetOnCompress(TCompressEvent event) {
  on_compress_ = std::move(event);
  TCompressHook hook;
  if (on_compress_) {
    // The event fills a fresh output vector, which the hook returns. An empty event leaves the
    // hook empty, clearing it in the core.
    hook = [this, event = on_compress_](std::span<const uint8_t> input, uint8_t level) {
      std::vector<uint8_t> output;
      event(*this, input, level, output);
      return output;
    };
  }
  core_->MutableHooks().Compression.Compress = std::move(hook);
}

void TVELTRAEngine::SetOnDecompress(TDecompressEvent event) {
  on_decompress_ = std::move(event);
  TDecompressHook hook;
  if (on_decompress_) {
    hook = [this, event = on_decompress_](std::span<const uint8_t> input) {
      std::vector<uint8_t> output;
      // Same pattern as Compress, with no level.
      event(*this, input, output);
      return output;
    };
  }
  core_->MutableHooks().Compression.Decompress = std::move(hook);
}

void TVELTRAEngine::SetOnTextIndexFilter(TTextIndexFilterEvent event) {
  on_text_index_filter_ = std::move(event);
  TTextIndexFilterHook hook;
  if (on_text_index_filter_) {
    hook = [this, event = on_text_index_filter_](std::string_view table, std::string_view field,
                                                 std::string& text) {
      // The event edits `text` in place; the hook returns nothing.
      event(*this, table, field, text);
    };
  }
  core_->MutableHooks().TextIndex.Filter = std::move(hook);
}

void TVELTRAEngine::SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent event) {
  on_text_index_token_filter_ = std::move(event);
  TTextIndexTokenFilterHook hook;
  if (on_text_index_token_filter_) {
    hook = [this, event = on_text_index_token_filter_](std::string_view table,
                                                       std::string_view field,
                                                       std::string_view token, bool include) {
      event(*this, table, field, token, include);
      // Returns `include` as it stands after the event.
      return include;
    };
  }
  core_->MutableHooks().TextIndex.TokenFilter = std::move(hook);
}

void TVELTRAEngine::SetOnStartup(TNotifyEvent event) {
  on_startup_ = std::move(event);
  std::function<void()> hook;
  // A cleared event leaves an empty hook, so the core gets no startup call.
  if (on_startup_) hook = [this, event = on_startup_] { event(*this); };
  core_->MutableHooks().Startup = std::move(hook);
}

void TVELTRAEngine::SetOnShutdown(TNotifyEvent event) {
  on_shutdown_ = std::move(event);
  std::function<void()> hook;
  if (on_shutdown_) hook = [this, event = on_shutdown_] { event(*this); };
  core_->MutableHooks().Shutdown = std::move(hook);
}

// ---- Custom functions -----------------------------------------------------------------------

void TVELTRAEngine::SetFunctions(const TVELTRAFunctions& functions) {
  // Raises on an active engine even when the list equals the current one. The list is copied into
  // the object functions_ already owns.
  CheckInactive();
  *functions_ = functions;
}

void TVELTRAEngine::SetOnCustomFunction(TCustomFunctionEvent event) {
  on_custom_function_ = std::move(event);
  TCustomFunctionHook hook;
  if (on_custom_function_) {
    hook = [this, event = on_custom_function_](TCustomFunctionCall& call) {
      // Routed through CallCustomFunctionEvent with this component and the event copied at
      // assignment.
      CallCustomFunctionEvent(*this, event, call);
    };
  }
  core_->MutableHooks().CustomFunction = std::move(hook);
}

}  // namespace veltra
