/*
 * Keeps one shared TBaseFile object per registry key in two lists, one for physical files and one
 * for memory files, each guarded by its own mutex. Every public operation picks the list with
 * ListOf, takes that list's lock and holds it for the whole lookup, the call into the file object
 * and the map update, so a check and the insert or erase that follows it cannot interleave with
 * another thread. Objects are owned by the maps through unique_ptr. Callers get raw pointers that
 * stay valid until the entry is erased on the last close, on delete or in CloseAll.
 */
#include "core/file_registry.h"

#include <algorithm>
#include <utility>

#include "core/memory_file.h"
#include "core/os_error.h"
#include "core/physical_file.h"
#include "platform/ascii_text.h"
#include "platform/directory.h"
#include "platform/file.h"

namespace veltra {

namespace {

using Lock = std::lock_guard<std::mutex>;

// Only `status` is set, so handle stays 0 and ok() is false.
TOpenedFile FailedOpen(TEngineCode code) {
  return TOpenedFile{.status = FileFailure{.code = code}};
}

TOpenedFile FailedOpen(const FileResult<TFileHandle>& result) {
  return TOpenedFile{.status = result.status()};
}

// Success passes through as Ok; a system failure is translated by MapOsError into an engine
// failure that keeps its error number.
FileStatus Answer(const FileStatus& status) {
  return status ? FileStatus::Ok() : MapOsError(status.failure());
}

// Splits a path at its last separator: the directory part (without the separator) and the
// name. Memory names may use either separator.
std::pair<std::string_view, std::string_view> SplitPath(std::string_view path, bool in_memory) {
  // Physical paths split only at '/', memory names also at '\\': "data\\t.dat" gives ("data",
  // "t.dat") in memory but ("", "data\\t.dat") on disk.
  const size_t cut = path.find_last_of(in_memory ? "/\\" : "/");
  // No separator means an empty directory part, which List reads as the current directory.
  if (cut == std::string_view::npos) return {std::string_view(), path};
  return {path.substr(0, cut), path.substr(cut + 1)};
}

// Cuts at the last dot: "a.b.dat" becomes "a.b", ".dat" becomes "", and a name with no dot is kept
// whole.
std::string WithoutExtension(std::string_view name) {
  const size_t dot = name.find_last_of('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

}  // namespace

TFileRegistry::TFileRegistry() = default;

TFileRegistry::~TFileRegistry() { CloseAll(); }

std::string_view TFileRegistry::TrimName(std::string_view name) {
  return platform::Trim(name, platform::IsControlOrSpace);
}

// "  orders.dat " gives "ORDERS.DAT" as a memory key and "orders.dat" as a physical key.
std::string TFileRegistry::KeyOf(std::string_view name, bool in_memory) {
  std::string key(TrimName(name));
  if (in_memory) std::transform(key.begin(), key.end(), key.begin(), platform::AsciiUpper);
  return key;
}

std::unique_ptr<TBaseFile> TFileRegistry::MakeFile(const std::string& name, bool in_memory) {
  if (in_memory) return std::make_unique<TMemoryFile>(name);
  return std::make_unique<TPhysicalFile>(name);
}

// For physical names the registry is checked before the disk, using the trimmed name.
bool TFileRegistry::Exists(std::string_view name, bool in_memory) {
  TList& list = ListOf(in_memory);
  Lock lock(list.lock);
  if (list.files.contains(KeyOf(name, in_memory))) return true;
  return !in_memory && platform::FileExists(std::string(TrimName(name)));
}

// The lock is held from the lookup to the insert, so two threads opening one unregistered physical
// name cannot register two objects for it.
TOpenedFile TFileRegistry::Open(std::string_view name, bool in_memory, const TFileFlags& flags) {
  TList& list = ListOf(in_memory);
  Lock lock(list.lock);
  const std::string key = KeyOf(name, in_memory);
  const auto found = list.files.find(key);
  if (found != list.files.end()) {
    TBaseFile& file = *found->second;
    // The exclusivity test applies only while handles are open. A registered file with no handles,
    // which only a closed memory file can be, reopens with the new flags.
    if (file.open_count() > 0 && (file.exclusive() || flags.exclusive)) {
      return FailedOpen(kErrAccessDenied);
    }
    FileResult<TFileHandle> handle = file.Open(flags);
    if (!handle) return FailedOpen(handle);
    return TOpenedFile{.file = &file,
                       .handle = static_cast<TFileHandle>(handle.value()),
                       .read_only = file.read_only(),
                       .forced_read_only = file.forced_read_only()};
  }
  // Open never creates a memory file; only Create or CreateNew register one.
  if (in_memory) return FailedOpen(kErrTableNotFound);

  // The object is built and opened before it is registered, so a failed open leaves no entry
  // behind.
  std::unique_ptr<TBaseFile> file = MakeFile(std::string(TrimName(name)), false);
  FileResult<TFileHandle> handle = file->Open(flags);
  if (!handle) return FailedOpen(handle);
  TOpenedFile opened{.file = file.get(),
                     .handle = static_cast<TFileHandle>(handle.value()),
                     .read_only = file->read_only(),
                     .forced_read_only = file->forced_read_only()};
  // `opened` took file.get() before the unique_ptr is moved into the map.
  list.files.emplace(key, std::move(file));
  return opened;
}

// The caller must already hold `list.lock`. The flags always ask for an exclusive read-write
// handle.
TOpenedFile TFileRegistry::CreateLocked(TList& list, std::string_view name, bool in_memory,
                                        bool hidden, bool temporary, bool must_be_new) {
  const std::string key = KeyOf(name, in_memory);
  const TFileFlags flags{.exclusive = true,
                         .read_only = false,
                         .temporary = temporary,
                         .hidden = hidden,
                         .must_be_new = must_be_new};
  const auto found = list.files.find(key);
  if (found != list.files.end()) {
    TBaseFile& file = *found->second;
    // With must_be_new even a closed memory file is refused, so CreateNew never reuses a name that
    // is already registered.
    if (must_be_new || file.open_count() > 0) return FailedOpen(kErrAccessDenied);
    FileResult<TFileHandle> handle = file.Create(flags);
    if (!handle) return FailedOpen(handle);
    // The read-only fields stay false because a created file is always read-write.
    return TOpenedFile{.file = &file, .handle = static_cast<TFileHandle>(handle.value())};
  }

  // Unlike Open, this passes `in_memory` through, so it is the only path that makes a new
  // TMemoryFile.
  std::unique_ptr<TBaseFile> file = MakeFile(std::string(TrimName(name)), in_memory);
  FileResult<TFileHandle> handle = file->Create(flags);
  if (!handle) return FailedOpen(handle);
  TOpenedFile created{.file = file.get(), .handle = static_cast<TFileHandle>(handle.value())};
  list.files.emplace(key, std::move(file));
  return created;
}

TOpenedFile TFileRegistry::Create(std::string_view name, bool in_memory, bool hidden,
                                  bool temporary) {
  TList& list = ListOf(in_memory);
  Lock lock(list.lock);
  return CreateLocked(list, name, in_memory, hidden, temporary, false);
}

TOpenedFile TFileRegistry::CreateNew(std::string_view name, bool in_memory, bool hidden,
                                     bool temporary) {
  TList& list = ListOf(in_memory);
  Lock lock(list.lock);
  return CreateLocked(list, name, in_memory, hidden, temporary, true);
}

FileStatus TFileRegistry::Close(const TBaseFile* file, TFileHandle handle, bool in_memory) {
  TList& list = ListOf(in_memory);
  Lock lock(list.lock);
  // The caller holds the object rather than its name, so the entry is found by comparing addresses
  // in a linear scan.
  const auto found = std::find_if(list.files.begin(), list.files.end(),
                                  [file](const auto& entry) { return entry.second.get() == file; });
  if (found == list.files.end()) return FileFailure{.code = kErrTableNotFound};
  TBaseFile& registered = *found->second;
  if (registered.open_count() == 0) return FileFailure{.code = kErrTableNotFound};
  if (!registered.IsHandleOpen(handle)) return FileFailure{.code = kErrInvalidFileHandle};

  FileStatus closed = registered.Close(handle);
  // Other handles are still open, so the object stays registered whatever the close answered.
  if (registered.open_count() > 0) return closed;
  // A temporary file is deleted and erased even when its delete fails. A close failure is reported
  // ahead of a delete failure.
  if (registered.temporary()) {
    FileStatus deleted = registered.Delete();
    list.files.erase(found);
    return closed ? deleted : closed;
  }
  // A physical object is dropped even when its last close failed; a memory object keeps its entry
  // and content.
  if (!in_memory) list.files.erase(found);
  return closed;
}

FileStatus TFileRegistry::Rename(std::string_view old_name, std::string_view new_name,
                                 bool in_memory) {
  TList& list = ListOf(in_memory);
  Lock lock(list.lock);
  const std::string old_key = KeyOf(old_name, in_memory);
  const std::string new_key = KeyOf(new_name, in_memory);
  const std::string new_path(TrimName(new_name));
  // A name that differs from the old one only in case is the same entry, not another file.
  if (new_key != old_key && list.files.contains(new_key)) {
    return FileFailure{.code = kErrAccessDenied};
  }
  const auto found = list.files.find(old_key);
  if (found != list.files.end()) {
    TBaseFile& file = *found->second;
    if (file.open_count() > 0) return FileFailure{.code = kErrAccessDenied};
    // The object is renamed first; only on success is its entry moved, so a failed rename leaves
    // the old key in place.
    FileStatus renamed = file.Rename(new_path);
    if (!renamed) return renamed;
    // Moving the map node keeps the same unique_ptr, so pointers already handed out for the file
    // stay valid under the new key.
    auto node = list.files.extract(found);
    node.key() = new_key;
    list.files.insert(std::move(node));
    return renamed;
  }
  if (in_memory) return FileFailure{.code = kErrTableNotFound};
  return Answer(platform::RenameFile(std::string(TrimName(old_name)), new_path));
}

FileStatus TFileRegistry::Delete(std::string_view name, bool in_memory) {
  TList& list = ListOf(in_memory);
  Lock lock(list.lock);
  const auto found = list.files.find(KeyOf(name, in_memory));
  if (found != list.files.end()) {
    TBaseFile& file = *found->second;
    if (file.open_count() > 0) return FileFailure{.code = kErrAccessDenied};
    FileStatus deleted = file.Delete();
    // The entry is erased only when the delete succeeded, so a failed delete leaves the file
    // registered.
    if (deleted) list.files.erase(found);
    return deleted;
  }
  if (in_memory) return FileFailure{.code = kErrTableNotFound};
  return Answer(platform::DeleteFile(std::string(TrimName(name))));
}

FileResult<std::vector<std::string>> TFileRegistry::List(bool in_memory, std::string_view pattern,
                                                         bool with_extensions) {
  const auto [directory, name_pattern] = SplitPath(TrimName(pattern), in_memory);
  std::vector<std::string> names;
  auto add = [&](std::string_view name) {
    names.push_back(with_extensions ? std::string(name) : WithoutExtension(name));
  };
  if (in_memory) {
    TList& list = ListOf(true);
    Lock lock(list.lock);
    for (const auto& [key, file] : list.files) {
      // Uses the stored name rather than the upper-cased key, so the listed names keep their
      // original case.
      const std::string name = file->name();
      const auto [file_directory, file_name] = SplitPath(name, true);
      if (platform::EqualsIgnoringAsciiCase(file_directory, directory) &&
          platform::MatchesPattern(file_name, name_pattern)) {
        add(file_name);
      }
    }
  } else {
    // An empty directory part lists the current directory.
    const std::string path = directory.empty() ? std::string(".") : std::string(directory);
    auto entries = platform::ListDirectory(path, name_pattern);
    if (!entries) return MapOsError(entries.failure());
    for (const platform::DirectoryEntry& entry : *entries) {
      if (!entry.is_directory) add(entry.name);
    }
  }
  // Sorted by byte value, so upper-case names come before lower-case ones.
  std::sort(names.begin(), names.end());
  return names;
}

void TFileRegistry::CloseAll() {
  // Each list is locked in turn, never both together.
  for (TList* list : {&physical_, &memory_}) {
    Lock lock(list->lock);
    for (auto& [key, file] : list->files) {
      (void)file->CloseAllHandles();
      if (file->temporary()) (void)file->Delete();
    }
    // Clearing the map frees every object, including memory content, whatever the close and delete
    // calls answered.
    list->files.clear();
  }
}

size_t TFileRegistry::RegisteredCount(bool in_memory) {
  TList& list = ListOf(in_memory);
  Lock lock(list.lock);
  return list.files.size();
}

}  // namespace veltra
