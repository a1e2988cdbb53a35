/*
 * Exercises the directory helpers on real temporary directories. It covers listings with sizes,
 * kinds and an optional wildcard filter, and wildcard matching that ignores ASCII case. It also
 * covers finding the existing spelling of a name, creating directories, telling files from
 * directories, choosing the temporary directory through TMPDIR, and reporting free space. Fixtures
 * are built with MakeFile, and listings are compared by name through NamesOf.
 */
#include "platform/directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "support/temp_dir.h"

namespace veltra::platform {
namespace {

using testing::TempDir;

// ASSERT inside this void helper returns only from the helper, so the calling test goes on after a
// failure has been recorded.
void MakeFile(const TempDir& dir, const std::string& name, size_t size = 0) {
  FileResult<File> file = File::CreateNew(dir.File(name));
  ASSERT_TRUE(file.ok()) << name << ": errno " << file.os_error();
  // A size of 0 writes no bytes and leaves an empty file.
  std::string bytes(size, 'x');
  ASSERT_TRUE(file->WriteAt(0, bytes.data(), bytes.size()).ok());
}

std::vector<std::string> NamesOf(const std::vector<DirectoryEntry>& entries) {
  std::vector<std::string> names;
  for (const DirectoryEntry& entry : entries) names.push_back(entry.name);
  return names;
}

TEST(Directory, ListingIsSortedByNameAndGivesSizesAndKinds) {
  TempDir dir;
  MakeFile(dir, "b.dat", 7);
  MakeFile(dir, "A.DAT", 3);
  MakeFile(dir, "c.idx");
  ASSERT_TRUE(CreateDirectory(dir.File("sub.dat")).ok());
  // The dangling link must not show up in the listing.
  ASSERT_EQ(::symlink("nowhere", dir.File("dangling.dat").c_str()), 0);

  FileResult<std::vector<DirectoryEntry>> all = ListDirectory(dir.path());
  ASSERT_TRUE(all.ok());
  // Sorting is by byte value: 'A' (65) comes before 'b' (98), so capitals sort ahead of small
  // letters.
  EXPECT_EQ(NamesOf(*all), (std::vector<std::string>{"A.DAT", "b.dat", "c.idx", "sub.dat"}));
  EXPECT_EQ((*all)[0].size, 3u);
  EXPECT_EQ((*all)[1].size, 7u);
  EXPECT_FALSE((*all)[1].is_directory);
  EXPECT_TRUE((*all)[3].is_directory);

  // The filter matches A.DAT regardless of case, keeps the directory sub.dat and drops c.idx.
  FileResult<std::vector<DirectoryEntry>> tables = ListDirectory(dir.path(), "*.dat");
  ASSERT_TRUE(tables.ok());
  EXPECT_EQ(NamesOf(*tables), (std::vector<std::string>{"A.DAT", "b.dat", "sub.dat"}));
  EXPECT_EQ(ListDirectory(dir.File("missing")).os_error(), ENOENT);
}

TEST(Directory, PatternsMatchWildcardsWithoutRegardToAsciiCase) {
  struct Case {
    const char* name;
    const char* pattern;
    bool matches;
  };
  // "*.*" needs a dot, brackets are literal characters, non-ASCII bytes must match exactly, and a
  // long name against many stars must still come out false.
  const Case cases[] = {
      {"Draws.DAT", "*.dat", true},
      {"draws.dat", "DRAWS.DAT", true},
      {"draws.dat", "d?aws.*", true},
      {"draws", "*.*", false},
      {"draws.dat", "*", true},
      {"", "*", true},
      {"draws.dat", "*.idx", false},
      {"a.dat.bak", "*.dat", false},
      {"[x].dat", "[x].dat", true},
      {"\xC4\x84.dat", "\xC4\x85.dat", false},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*c", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesPattern(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
  }
}

TEST(Directory, ResolveNamePrefersTheExactNameThenTheFirstCaseInsensitiveMatch) {
  TempDir dir;
  MakeFile(dir, "draws.dat");
  MakeFile(dir, "Draws.dat");
  MakeFile(dir, "Games.dat");
  MakeFile(dir, "LOTTO.dat");
  MakeFile(dir, "lotto.DAT");
  struct Case {
    const char* asked;
    std::optional<std::string> found;  // nullopt: ENOENT
  };
  const Case cases[] = {
      {"draws.dat", "draws.dat"},  // exact beats another spelling
      {"Draws.dat", "Draws.dat"},
      {"DRAWS.DAT", "Draws.dat"},  // two candidates: byte order picks 'D' before 'd'
      {"games.DAT", "Games.dat"},  // the only spelling
      {"Lotto.dat", "LOTTO.dat"},
      {"keno.dat", std::nullopt},
  };
  for (const Case& c : cases) {
    // A failure is turned into "<errno N>" so that a mismatch shows the error code.
    FileResult<std::string> found = ResolveName(dir.path(), c.asked);
    if (c.found) {
      EXPECT_EQ(found.ok() ? *found : "<errno " + std::to_string(found.os_error()) + ">", *c.found)
          << c.asked;
    } else {
      EXPECT_EQ(found.os_error(), ENOENT) << c.asked;
    }
  }
  // Empty names, the dot names and names containing a separator are refused with EINVAL.
  for (const char* bad : {"", ".", "..", "sub/draws.dat"}) {
    EXPECT_EQ(ResolveName(dir.path(), bad).os_error(), EINVAL) << bad;
  }
  // A missing directory gives ENOENT, the same as a missing name.
  EXPECT_EQ(ResolveName(dir.File("missing"), "draws.dat").os_error(), ENOENT);
}

TEST(Directory, CreateDirectoryRefusesATakenNameAndExistenceTellsFilesFromDirectories) {
  TempDir dir;
  MakeFile(dir, "t.dat");
  ASSERT_TRUE(CreateDirectory(dir.File("db")).ok());
  EXPECT_EQ(CreateDirectory(dir.File("db")).os_error(), EEXIST);
  // The parent "no" doesn't exist and isn't created on the way.
  EXPECT_EQ(CreateDirectory(dir.File("no/such")).os_error(), ENOENT);
  EXPECT_TRUE(DirectoryExists(dir.File("db")));
  // FileExists is false for a directory, and DirectoryExists is false for a file.
  EXPECT_FALSE(FileExists(dir.File("db")));
  EXPECT_TRUE(FileExists(dir.File("t.dat")));
  EXPECT_FALSE(DirectoryExists(dir.File("t.dat")));
  EXPECT_FALSE(FileExists(dir.File("none.dat")));
}

TEST(Directory, TemporaryDirectoryFollowsTmpdirAndDefaultsToTmp) {
  // TMPDIR is process-wide, so its value is saved here and restored after the cases.
  const char* saved = std::getenv("TMPDIR");
  std::optional<std::string> original = saved ? std::optional<std::string>(saved) : std::nullopt;
  struct Case {
    const char* value;  // nullptr: unset
    const char* expected;
  };
  // An empty value counts as unset, a trailing slash is dropped, and the root "/" is kept whole.
  const Case cases[] = {{nullptr, "/tmp"}, {"", "/tmp"}, {"/var/tmp/", "/var/tmp"}, {"/", "/"}};
  for (const Case& c : cases) {
    if (c.value) {
      ::setenv("TMPDIR", c.value, 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    EXPECT_EQ(TemporaryDirectory(), c.expected) << (c.value ? c.value : "unset");
  }
  if (original) {
    ::setenv("TMPDIR", original->c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

TEST(Directory, FreeDiskSpaceIsReportedForAnExistingPathOnly) {
  TempDir dir;
  FileResult<uint64_t> free_bytes = FreeDiskSpace(dir.path());
  ASSERT_TRUE(free_bytes.ok());
  EXPECT_GT(*free_bytes, 0u);
  // The free space of a missing path fails with ENOENT instead of reporting its parent's space.
  EXPECT_EQ(FreeDiskSpace(dir.File("missing")).os_error(), ENOENT);
}

}  // namespace
}  // namespace veltra::platform
