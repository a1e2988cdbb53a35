// Temporary file names, taken by exclusive creation.
#include "core/temp_file_name.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "core/engine_error.h"
#include "core/os_error.h"
#include "platform/ascii_text.h"
#include "platform/clock.h"
#include "platform/file.h"

namespace veltra {

// A directory that is empty after trimming stays empty. Otherwise exactly one delimiter ends it:
// "/tmp" becomes "/tmp/", and "/tmp/" stays as it is.
std::string TempDirectoryPrefix(std::string_view directory) {
  std::string prefix(platform::Trim(directory, platform::IsSpaceTabOrLineBreak));
  if (!prefix.empty() && prefix.back() != kPathDelimiter) prefix.push_back(kPathDelimiter);
  return prefix;
}

std::string TempThreadDigits() {
  const int64_t id = platform::CurrentThreadId();
  // A negative id is negated in unsigned arithmetic, so even the minimum int64 gives its magnitude
  // without overflow; the sign is dropped.
  std::string digits = std::to_string(id < 0 ? -static_cast<uint64_t>(id) : id);
  // Padding only ever widens: id 412 gives "0000412", and an id longer than seven digits is kept
  // whole.
  if (digits.size() < static_cast<size_t>(kTempThreadDigits)) {
    digits.insert(0, kTempThreadDigits - digits.size(), '0');
  }
  return digits;
}

std::string MakeTempFileName(std::string_view directory, std::string_view extension, bool in_memory,
                             const TNameTakenFn& taken) {
  const std::string prefix =
      in_memory ? TempDirectoryPrefix(kMemoryTempDirectory) : TempDirectoryPrefix(directory);
  // The prefix is passed as the directory and the callback adds it back, so `taken` receives the
  // full path while FirstFreeTempName works with the bare name.
  return prefix + FirstFreeTempName(
                      prefix, TempThreadDigits(), extension, in_memory,
                      [&prefix, &taken](const std::string& name) { return taken(prefix + name); });
}

std::string FirstFreeTempName(std::string_view directory, std::string_view stem,
                              std::string_view extension, bool in_memory,
                              const TNameTakenFn& taken) {
  std::string name;
  std::string path;
  for (uint32_t n = 0; n < kMaxTempNameAttempts; ++n) {
    name.assign(stem);
    name.append(std::to_string(n));
    name.append(extension);
    path.assign(directory);
    path.append(name);
    if (taken(name)) continue;
    if (in_memory) return name;
    platform::FileResult<platform::File> created = platform::File::CreateNew(path);
    if (created.ok()) {
      // The empty file keeps the name ours; the caller creates its table over it.
      if (platform::FileStatus closed = created->Close(); !closed.ok()) {
        RaiseEngineError(closed.failure(), {.table = path});
      }
      return name;
    }
    // EEXIST means another file already holds the name, so the next number is tried; any other
    // failure raises at once.
    if (created.os_error() != EEXIST) RaiseEngineError(created.failure(), {.table = path});
  }
  RaiseEngineError(kErrAccessDenied, {.table = path});
}

}  // namespace veltra
