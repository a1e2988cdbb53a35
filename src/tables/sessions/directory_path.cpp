/*
 * Turns directory paths into one canonical text. It trims them, makes disk paths absolute with
 * getcwd, splits them into steps without empty or "." parts, and joins the steps with one
 * separator after each. Every function works only on its arguments and the process's current
 * directory.
 */
#include "tables/sessions/directory_path.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/engine_error.h"
#include "core/os_error.h"
#include "platform/ascii_text.h"

namespace veltra {
namespace {

// The steps of `path` between separators, without empty and "." steps.
std::vector<std::string_view> StepsOf(std::string_view path) {
  std::vector<std::string_view> steps;
  size_t start = 0;
  // The <= visits the text after the last separator; "a//./b" yields "a" and "b", and a trailing
  // separator yields an empty step that is skipped.
  while (start <= path.size()) {
    size_t end = path.find(kPathSeparator, start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view step = path.substr(start, end - start);
    if (!step.empty() && step != ".") steps.push_back(step);
    start = end + 1;
  }
  return steps;
}

}  // namespace

bool IsMemoryDirectoryName(std::string_view name) {
  return platform::EqualsIgnoringAsciiCase(platform::Trim(name, platform::IsControlOrSpace),
                                           "Memory");
}

std::string CurrentDirectoryPath() {
  std::vector<char> buffer(256);
  // The buffer doubles on ERANGE, starting from 256 bytes; any other error, or reaching 1 MiB,
  // raises.
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() >= (size_t{1} << 20)) {
      // Saved before anything else can change errno.
      const int os_error = errno;
      RaiseEngineError(EngineCodeOfOsError(os_error), {.os_error = os_error, .table = "."});
    }
    buffer.resize(buffer.size() * 2);
  }
  std::string path(buffer.data());
  if (path.empty() || path.back() != kPathSeparator) path.push_back(kPathSeparator);
  return path;
}

std::string NormaliseDirectoryPath(std::string_view path, bool in_memory, size_t max_length) {
  const std::string_view given = platform::Trim(path, platform::IsControlOrSpace);
  if (given.empty() && in_memory) return {};

  std::string full;
  if (!in_memory && (given.empty() || given.front() != kPathSeparator)) {
    full = CurrentDirectoryPath();
  }
  full.append(given);

  std::string result;
  // StepsOf drops the empty leading step, so the root separator is put back here: "/a/./b//"
  // becomes "/a/b/".
  if (!full.empty() && full.front() == kPathSeparator) result.push_back(kPathSeparator);
  for (std::string_view step : StepsOf(full)) {
    result.append(step);
    result.push_back(kPathSeparator);
  }
  // A memory path made only of separators and "." steps names the root of the memory names.
  if (result.empty()) result.push_back(kPathSeparator);

  if (result.size() > max_length) {
    RaiseEngineError(kErrTableNotFound, {.os_error = ENAMETOOLONG, .table = given});
  }
  return result;
}

}  // namespace veltra
