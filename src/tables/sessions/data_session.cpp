/*
 * Keeps a session's settings, private directory path, passwords and directory objects, and hands
 * out references into vectors of owned pointers. Passwords move between the in-force and removed
 * lists rather than being destroyed, so the states that tables refer to stay alive until the
 * destructor, which frees directories before passwords. Directory objects are found by their
 * in-memory flag and normalised path, and are freed when their use count falls to zero.
 */
#include "tables/sessions/data_session.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "core/engine_error.h"
#include "platform/ascii_text.h"
#include "platform/directory.h"
#include "tables/sessions/data_directory.h"
#include "tables/sessions/directory_path.h"

namespace veltra {
namespace {

constexpr uint16_t kWholeProgress = 100;

// The system's temporary directory with one separator at the end.
std::string TemporaryDirectoryPath() {
  std::string temporary = platform::TemporaryDirectory();
  // An empty result becomes just the separator; "/tmp" becomes "/tmp/", while "/tmp/" is left as
  // it is.
  if (temporary.empty() || temporary.back() != kPathSeparator) temporary.push_back(kPathSeparator);
  return temporary;
}

}  // namespace

TDataSession::TDataSession(TDataEngine& engine)
    : engine_(engine), private_directory_(TemporaryDirectoryPath()) {}

TDataSession::~TDataSession() {
  // Newest first, so a directory opened on top of another's tables goes before it.
  while (!directories_.empty()) directories_.pop_back();
  // Freed only after every directory, since tables' shared password copies point at these objects'
  // cipher states.
  passwords_.clear();
  removed_passwords_.clear();
}

uint16_t TDataSession::ProgressStep() const {
  // Integer division: 20 steps give 5, 3 give 33, and more than 100 give 0; 0 steps would divide
  // by zero and so give the whole 100.
  return progress_steps_ == 0 ? kWholeProgress
                              : static_cast<uint16_t>(kWholeProgress / progress_steps_);
}

// ---- Private directory --------------------------------------------------------------------

std::string TDataSession::PrivateDirectory() const {
  // With nothing stored, the temporary directory is looked up afresh on each call.
  if (private_directory_.empty()) return TemporaryDirectoryPath();
  return private_directory_;
}

void TDataSession::SetPrivateDirectory(std::string_view path) {
  const std::string_view trimmed = platform::Trim(path, platform::IsControlOrSpace);
  if (trimmed.empty()) {
    private_directory_.clear();
    return;
  }
  std::string stored(trimmed);
  // Collapses a run of trailing separators to one: "/data///" becomes "/data/", and "//" becomes
  // "/".
  while (stored.size() > 1 && stored.back() == kPathSeparator &&
         stored[stored.size() - 2] == kPathSeparator) {
    stored.pop_back();
  }
  if (stored.back() != kPathSeparator) stored.push_back(kPathSeparator);
  // Measured after the separator is added, so a 255-character path without one becomes 256 and
  // raises; private_directory_ is untouched because it is assigned only below.
  if (stored.size() > kMaxDirectoryPathLength) {
    RaiseEngineError(kErrTableNotFound, {.os_error = ENAMETOOLONG, .table = trimmed});
  }
  private_directory_ = std::move(stored);
}

// ---- Passwords ----------------------------------------------------------------------------

void TDataSession::AddPassword(std::string_view text) {
  if (text.empty() || FindPassword(text) != nullptr) return;
  if (text.size() > kMaxPasswordLength) RaiseEngineError(kErrInvalidPassword);
  // Reusing the removed object keeps any table copies' state pointers valid and makes no new
  // cipher state.
  const auto removed =
      std::find_if(removed_passwords_.begin(), removed_passwords_.end(),
                   [text](const std::unique_ptr<TDataPassword>& p) { return p->text() == text; });
  if (removed != removed_passwords_.end()) {
    passwords_.push_back(std::move(*removed));
    removed_passwords_.erase(removed);
    return;
  }
  passwords_.push_back(std::make_unique<TDataPassword>(engine_, text));
}

void TDataSession::RemovePassword(std::string_view text) {
  const auto found =
      std::find_if(passwords_.begin(), passwords_.end(),
                   [text](const std::unique_ptr<TDataPassword>& p) { return p->text() == text; });
  if (found == passwords_.end()) return;
  // Kept, not destroyed, because table copies may still point at its state.
  removed_passwords_.push_back(std::move(*found));
  passwords_.erase(found);
}

void TDataSession::RemoveAllPasswords() {
  for (std::unique_ptr<TDataPassword>& password : passwords_) {
    removed_passwords_.push_back(std::move(password));
  }
  passwords_.clear();
}

TDataPassword* TDataSession::FindPassword(std::string_view text) const {
  for (const std::unique_ptr<TDataPassword>& password : passwords_) {
    if (password->text() == text) return password.get();
  }
  return nullptr;
}

TDataPassword* TDataSession::FindPasswordByCheck(const crypto::TPasswordCheckValue& check) const {
  for (const std::unique_ptr<TDataPassword>& password : passwords_) {
    // Each candidate decrypts the check value in turn; the first match in insertion order wins.
    if (password->MatchesCheckValue(check)) return password.get();
  }
  return nullptr;
}

bool TDataSession::AskForPassword() { return password_callback_ ? password_callback_() : false; }

std::vector<const TDataPassword*> TDataSession::Passwords() const {
  std::vector<const TDataPassword*> result;
  for (const std::unique_ptr<TDataPassword>& password : passwords_) {
    result.push_back(password.get());
  }
  return result;
}

// ---- Directories --------------------------------------------------------------------------

TDataDirectory& TDataSession::OpenDirectory(std::string_view name, std::string_view path,
                                            bool keep_tables_open) {
  const bool in_memory = IsMemoryDirectoryName(name);
  std::string normalised = NormaliseDirectoryPath(path, in_memory, kMaxDirectoryPathLength);
  // The name and the keep-tables-open flag play no part in finding an existing object.
  for (const std::unique_ptr<TDataDirectory>& directory : directories_) {
    if (directory->in_memory() == in_memory && directory->path() == normalised) {
      ++directory->use_count_;
      return *directory;
    }
  }
  auto directory = std::make_unique<TDataDirectory>(*this, name, std::move(normalised), in_memory,
                                                    keep_tables_open, lock_options_);
  directory->use_count_ = 1;
  directories_.push_back(std::move(directory));
  return *directories_.back();
}

void TDataSession::ReleaseDirectory(TDataDirectory& directory) {
  const auto found = std::find_if(
      directories_.begin(), directories_.end(),
      [&directory](const std::unique_ptr<TDataDirectory>& d) { return d.get() == &directory; });
  // A directory of another session, or one already at zero uses, is ignored.
  if (found == directories_.end() || directory.use_count_ <= 0) return;
  // Erasing destroys the directory object itself.
  if (--directory.use_count_ == 0) directories_.erase(found);
}

}  // namespace veltra
