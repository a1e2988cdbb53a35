/*
 * Tests how temporary file names are chosen: a stem of the trimmed directory prefix and the
 * thread's digits, then the lowest counter whose name is neither on disk nor reported taken by the
 * caller's callback, then the extension. Disk names are reserved by creating the file exclusively,
 * so successive calls and racing processes each get a distinct name. Memory names only consult the
 * callback, lie under Temp/ and touch no disk. FirstFreeTempName is the shared step and works on
 * names without the directory. A missing directory raises an engine error that names it.
 */
#include "core/temp_file_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/engine_error.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace veltra {
namespace {

// Reports no name as taken, so only the files already on disk decide which counter is free.
const TNameTakenFn kNothingTaken = [](const std::string&) { return false; };

TEST(TempFileName, OneThreadGetsZeroThenOne) {
  testing::TempDir dir;
  const std::string stem = dir.path() + "/" + TempThreadDigits();
  // The first call creates stem0.dat on disk, which is why the second call, with the same
  // callback, moves on to 1.
  EXPECT_EQ(MakeTempFileName(dir.path(), ".dat", false, kNothingTaken), stem + "0.dat");
  EXPECT_EQ(MakeTempFileName(dir.path(), ".dat", false, kNothingTaken), stem + "1.dat");
  EXPECT_TRUE(platform::FileExists(stem + "0.dat"));
  EXPECT_TRUE(platform::FileExists(stem + "1.dat"));
}

TEST(TempFileName, ThreadDigitsHaveAFixedWidth) {
  const std::string digits = TempThreadDigits();
  // At least kTempThreadDigits characters, and only decimal digits.
  EXPECT_GE(digits.size(), static_cast<size_t>(kTempThreadDigits));
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos);
}

TEST(TempFileName, DirectoryIsTrimmedAndEndsInOneDelimiter) {
  const struct {
    std::string_view given;
    std::string_view prefix;
  } cases[] = {{"data", "data/"}, {"data/", "data/"}, {"  data \t", "data/"}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(TempDirectoryPrefix(c.given), c.prefix) << c.given;
}

TEST(TempFileName, SkipsNamesTakenOnDiskOrInTheRegistry) {
  testing::TempDir dir;
  const std::string stem = dir.path() + "/" + TempThreadDigits();
  ASSERT_TRUE(platform::File::CreateNew(stem + "0.dat").ok());  // a live result table on disk
  ASSERT_TRUE(platform::File::CreateNew(stem + "2.dat").ok());
  const std::string registered = stem + "1.dat";
  const auto taken = [&registered](const std::string& name) { return name == registered; };
  // Counters 0 and 2 exist on disk and 1 is reported taken by the callback, so 3 is the first free
  // number.
  EXPECT_EQ(MakeTempFileName(dir.path(), ".dat", false, taken), stem + "3.dat");
}

TEST(TempFileName, MemoryNamesLieInTempAndNeverTouchTheDisk) {
  const std::string stem = "Temp/" + TempThreadDigits();
  std::set<std::string> registry = {stem + "0.idx"};
  const auto taken = [&registry](const std::string& name) { return registry.count(name) > 0; };
  // With memory names the given directory is ignored: it does not exist, yet no error is raised
  // and the prefix is Temp/.
  const std::string name = MakeTempFileName("/no/such/directory", ".idx", true, taken);
  // Counter 0 is in the registry, so 1 is given.
  EXPECT_EQ(name, stem + "1.idx");
  EXPECT_FALSE(platform::FileExists(name));
  // Nothing is reserved for memory names: asking again gives the same until it is registered.
  EXPECT_EQ(MakeTempFileName("", ".idx", true, taken), name);
}

// The step that both temporary files and temporary tables use: the name it gives and the name
// `taken` is asked about are without the directory; the file reserved is in the directory.
TEST(TempFileName, TheSharedStepGivesNamesWithoutTheDirectory) {
  testing::TempDir dir;
  const std::string directory = dir.path() + "/";
  std::vector<std::string> asked;
  const auto taken = [&asked](const std::string& name) {
    asked.push_back(name);
    // Only t0.dat is reported taken, so the callback should be asked about t0.dat and then t1.dat
    // and nothing more.
    return name == "t0.dat";
  };
  EXPECT_EQ(FirstFreeTempName(directory, "t", ".dat", false, taken), "t1.dat");
  // The callback sees bare names, one per counter in ascending order, and is not asked again after
  // the first free one.
  EXPECT_EQ(asked, (std::vector<std::string>{"t0.dat", "t1.dat"}));
  // The reserved file lies in the given directory, not the current one, and nothing is created for
  // the taken counter.
  EXPECT_TRUE(platform::FileExists(directory + "t1.dat"));
  EXPECT_FALSE(platform::FileExists(directory + "t0.dat"));
  EXPECT_FALSE(platform::FileExists("t1.dat"));
}

TEST(TempFileName, AMissingDirectoryIsAnEngineError) {
  testing::TempDir dir;
  try {
    // The directory does not exist; the error must carry kErrTableNotFound and the directory's
    // path in its table context.
    MakeTempFileName(dir.File("missing"), ".dat", false, kNothingTaken);
    // Reached only if no exception was thrown.
    FAIL() << "no error";
  } catch (const EVELTRAEngineError& error) {
    EXPECT_EQ(error.EngineCode(), kErrTableNotFound);
    EXPECT_NE(error.ContextTable().find(dir.File("missing")), std::string::npos);
  }
}

// Processes that share one stem (as threads of different systems may) race for the same
// numbers; exclusive creation gives every name to one of them only.
TEST(TempFileName, RacingProcessesNeverShareAName) {
  constexpr int kChildren = 4;
  constexpr int kNamesEach = 25;
  testing::TempDir dir;
  const std::string directory = dir.path() + "/";
  std::vector<std::unique_ptr<testing::ChildProcess>> children;
  for (int i = 0; i < kChildren; ++i) {
    children.push_back(
        std::make_unique<testing::ChildProcess>([&directory](testing::ParentLink& link) {
          link.Send("ready");
          // Each child waits for the go so that all start reserving at about the same time; any
          // other reply makes it exit with 2, which the parent sees as a failing Wait.
          if (link.Receive() != "go") return 2;
          for (int n = 0; n < kNamesEach; ++n) {
            link.Send(FirstFreeTempName(directory, "race", ".dat", false, kNothingTaken));
          }
          return 0;
        }));
  }
  // Every child must report ready before any of them is told to go.
  for (auto& child : children) ASSERT_EQ(child->Receive(), "ready");
  for (auto& child : children) child->Send("go");
  std::set<std::string> names;
  for (auto& child : children) {
    for (int n = 0; n < kNamesEach; ++n) {
      const std::string name = child->Receive();
      // insert returns false for a name already given to any child.
      EXPECT_TRUE(names.insert(name).second) << name << " was given twice";
    }
    EXPECT_EQ(child->Wait(), 0);
  }
  // 4 children times 25 names must give 100 distinct names, exactly race0.dat to race99.dat, each
  // existing on disk, so no counter was skipped or shared.
  EXPECT_EQ(names.size(), static_cast<size_t>(kChildren * kNamesEach));
  for (int n = 0; n < kChildren * kNamesEach; ++n) {
    const std::string name = "race" + std::to_string(n) + ".dat";
    EXPECT_TRUE(names.count(name)) << n;
    EXPECT_TRUE(platform::FileExists(directory + name)) << n;
  }
}

}  // namespace
}  // namespace veltra
