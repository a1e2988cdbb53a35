/*
 * Wraps POSIX directory calls for listing, creating and probing directories and for finding a name
 * without regard to case. ForEachEntry drives readdir for both ListDirectory and ResolveName,
 * skipping the dot entries and telling the end of the directory from a failure by errno.
 * MatchesPattern filters listings, and results are sorted or chosen by byte value so they never
 * follow the order readdir returns.
 */
#include "platform/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>

#include "platform/ascii_text.h"

namespace veltra::platform {
namespace {

constexpr mode_t kNewDirectoryMode = 0777;  // narrowed by the umask
constexpr const char* kDefaultTemporaryDirectory = "/tmp";

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

bool IsDotEntry(std::string_view name) { return name == "." || name == ".."; }

// Calls visit(name) for every entry but "." and ".."; the system's error when reading fails.
template <typename Visit>
FileStatus ForEachEntry(DIR* dir, Visit visit) {
  for (;;) {
    // readdir returns null both at the end and on failure; clearing errno first is what tells them
    // apart.
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) return OsFailure(errno);
      return FileStatus::Ok();
    }
    std::string_view name(entry->d_name);
    if (!IsDotEntry(name)) visit(name);
  }
}

}  // namespace

bool MatchesPattern(std::string_view name, std::string_view pattern) {
  // Greedy with one backtrack point (the last '*'): linear in practice and never exponential,
  // whatever the pattern.
  size_t n = 0;
  size_t p = 0;
  size_t star = std::string_view::npos;
  size_t star_match = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_match = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || AsciiUpper(pattern[p]) == AsciiUpper(name[n]))) {
      ++n;
      ++p;
    } else if (star != std::string_view::npos) {
      // On a mismatch after a '*', the star takes one more byte and matching restarts after it:
      // for "ab.c" against "*.c", '.' fails at 'a' and 'b', then matches once star_match reaches
      // 2.
      p = star + 1;
      n = ++star_match;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Once the name is used up, only trailing stars may remain, so "abc" matches "abc*" but not
  // "abc?".
  return p == pattern.size();
}

FileResult<std::vector<DirectoryEntry>> ListDirectory(const std::string& path,
                                                      std::string_view pattern) {
  DirHandle dir(::opendir(path.c_str()));
  if (!dir) return OsFailure(errno);
  // Stating each entry relative to the open directory's descriptor avoids joining full paths.
  int dir_fd = ::dirfd(dir.get());
  std::vector<DirectoryEntry> entries;
  FileStatus read = ForEachEntry(dir.get(), [&](std::string_view name) {
    if (!MatchesPattern(name, pattern)) return;
    struct stat info {};
    std::string entry_name(name);
    if (::fstatat(dir_fd, entry_name.c_str(), &info, 0) != 0) return;  // vanished or dangling
    entries.push_back(DirectoryEntry{std::move(entry_name), static_cast<uint64_t>(info.st_size),
                                     S_ISDIR(info.st_mode)});
  });
  if (!read.ok()) return read.failure();
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  return entries;
}

FileStatus CreateDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), kNewDirectoryMode) != 0) return OsFailure(errno);
  return FileStatus::Ok();
}

std::string TemporaryDirectory() {
  const char* configured = std::getenv("TMPDIR");
  if (configured == nullptr || *configured == '\0') return kDefaultTemporaryDirectory;
  // Trailing slashes are dropped, but a lone "/" is kept.
  std::string path(configured);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

FileResult<uint64_t> FreeDiskSpace(const std::string& path) {
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0) return OsFailure(errno);
  // f_bavail counts the blocks of f_frsize bytes left to unprivileged users.
  return static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

FileResult<std::string> ResolveName(const std::string& directory, std::string_view name) {
  // Only a single real entry name is looked up: empty, dot and slash-bearing names are refused
  // before the directory is opened.
  if (name.empty() || IsDotEntry(name) || name.find('/') != std::string_view::npos) {
    return OsFailure(EINVAL);
  }
  DirHandle dir(::opendir(directory.c_str()));
  if (!dir) return OsFailure(errno);
  std::string exact(name);
  struct stat info {};
  // AT_SYMLINK_NOFOLLOW lets an exact name win even when it is a dangling link.
  if (::fstatat(::dirfd(dir.get()), exact.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    return exact;
  }
  std::optional<std::string> best;
  FileStatus read = ForEachEntry(dir.get(), [&](std::string_view entry) {
    // Keeping the smallest match by byte value makes the result independent of readdir's order: of
    // "DATA" and "data", "DATA" wins.
    if (EqualsIgnoringAsciiCase(entry, name) && (!best || entry < *best)) best = std::string(entry);
  });
  if (!read.ok()) return read.failure();
  if (!best) return OsFailure(ENOENT);
  return std::move(*best);
}

}  // namespace veltra::platform
