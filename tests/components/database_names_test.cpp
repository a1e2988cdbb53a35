/*
 * Table-driven checks of the name helpers: which strings count as directory paths, which count as
 * the in-memory database name, how each normalizes, and when two names refer to the same database.
 */
#include "components/database_names.h"

#include <gtest/gtest.h>

#include <string>

namespace veltra {
namespace {

TEST(DatabaseNames, PathsKeepTheirCaseAndLoseTrailingSeparators) {
  struct Case {
    const char* name;
    bool path;
    bool memory;
    const char* normalized;
  };
  // Per these cases a trailing '/' makes a path ('data/'), while a backslash name such as
  // 'C:\\data' stays a plain name. Trailing separators are dropped, but a run of them alone
  // collapses to '/'. ' mEmOrY ' still counts as the memory name yet normalizes with its spaces
  // kept.
  const Case cases[] = {
      {"Draws", false, false, "Draws"},
      {"/srv/data/", true, false, "/srv/data"},
      {"/srv/data//", true, false, "/srv/data"},
      {"data/", true, false, "data"},
      {"/", true, false, "/"},
      {"///", true, false, "/"},
      {"Memory", false, true, "Memory"},
      {" mEmOrY ", false, true, " mEmOrY "},
      {"/Memory/", true, false, "/Memory"},
      {"C:\\data", false, false, "C:\\data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsDatabasePath(c.name), c.path);
    EXPECT_EQ(IsMemoryDatabaseName(c.name), c.memory);
    EXPECT_EQ(NormalizeDatabaseName(c.name), c.normalized);
  }
}

TEST(DatabaseNames, NamesCompareWithoutCaseAndPathsWholeAndWithCase) {
  const std::string long_a = "/srv/" + std::string(260, 'x') + "/a";
  const std::string long_b = "/srv/" + std::string(260, 'x') + "/b";
  struct Case {
    std::string a, b;
    bool same;
  };
  // Bare names match without case. Paths must match exactly and with case, even when over 260
  // characters: long_a and long_b differ only in their last letter and are not the same. 'data/x'
  // is a path, so its case matters.
  const Case cases[] = {
      {"Draws", "DRAWS", true},          {"Memory", "memory", true},
      {"/srv/Data", "/srv/data", false}, {"/srv/data", "/srv/data", true},
      {long_a, long_b, false},           {long_a, long_a, true},
      {"data/x", "DATA/X", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " ~ " + c.b);
    EXPECT_EQ(SameDatabaseName(c.a, c.b), c.same);
  }
}

}  // namespace
}  // namespace veltra
