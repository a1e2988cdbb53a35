// Database names as the session and database components resolve them. A dataset names its
// database by text: a database component's name, "Memory" for the session's in-memory database,
// or a directory path, which opens a temporary database component on that directory.
//
// Linux rules: a name is a path when it contains "/"; "/" is never replaced by anything; a path
// is kept without its trailing separators (the root stays "/"), so a directory written with and
// without a trailing "/" is one database. Paths compare exactly, byte for byte, and whole ("Data"
// and "data" are two directories, and two long paths that share a beginning are two databases);
// other names compare without regard to ASCII case. "Memory" is a name, not a path: "/Memory" is
// a directory called Memory.
//
// Every function may be called from any thread.
#pragma once

#include <string>
#include <string_view>

namespace veltra {

// True when `name` contains a path separator.
bool IsDatabasePath(std::string_view name);

// True when `name` is no path and, trimmed of blanks, is "Memory" without regard to case.
bool IsMemoryDatabaseName(std::string_view name);

// `name` as the components store it: a path without its trailing separators (only "/" itself
// keeps one); any other name unchanged. Directories are stored the same way.
std::string NormalizeDatabaseName(std::string_view name);

// Whether two normalised names name one database: exactly equal when either is a path, equal
// without regard to ASCII case otherwise.
bool SameDatabaseName(std::string_view a, std::string_view b);

}  // namespace veltra
