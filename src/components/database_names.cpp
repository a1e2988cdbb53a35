/*
 * Splits names into paths, meaning any name holding the separator, and plain names. Only paths are
 * trimmed and compared byte for byte; plain names compare without regard to ASCII case.
 */
#include "components/database_names.h"

#include "platform/ascii_text.h"
#include "tables/sessions/directory_path.h"

namespace veltra {

bool IsDatabasePath(std::string_view name) {
  return name.find(kPathSeparator) != std::string_view::npos;
}

bool IsMemoryDatabaseName(std::string_view name) {
  return !IsDatabasePath(name) && IsMemoryDirectoryName(name);
}

std::string NormalizeDatabaseName(std::string_view name) {
  if (!IsDatabasePath(name)) return std::string(name);
  const size_t last = name.find_last_not_of(kPathSeparator);
  // A name made only of separators, such as "///", leaves nothing after trimming, so the root
  // keeps one separator.
  if (last == std::string_view::npos) return std::string(1, kPathSeparator);
  return std::string(name.substr(0, last + 1));
}

bool SameDatabaseName(std::string_view a, std::string_view b) {
  if (IsDatabasePath(a) || IsDatabasePath(b)) return a == b;
  return platform::EqualsIgnoringAsciiCase(a, b);
}

}  // namespace veltra
