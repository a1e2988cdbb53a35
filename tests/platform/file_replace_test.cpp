// Opening a file by name while another file is renamed over that name, as a table's files are
// replaced by optimise and alter (the old file stays held until the new one has its name, and is
// let go only then): an open that lands between the two must not end up holding the old,
// unlinked file.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <string>

#include "platform/fault_injection.h"
#include "platform/file.h"
#include "support/temp_dir.h"

namespace veltra::platform {
namespace {

struct Replacement {
  std::string from;
  std::string to;
};

// Makes the file `path` holding `text`, closed again.
void MakeFile(const std::string& path, const std::string& text) {
  FileResult<File> file = File::CreateNew(path);
  ASSERT_TRUE(file.ok()) << "errno " << file.os_error();
  ASSERT_TRUE(file->WriteAt(0, text.data(), text.size()).ok());
}

TEST(FileReplace, AnOpenHoldsTheFileTheNameNamesAfterItsLock) {
  if (!kFaultInjectionBuilt) GTEST_SKIP() << "fault injection is not built in";
  testing::TempDir dir;
  Replacement replacement{dir.File("next.dat"), dir.File("table.dat")};
  MakeFile(replacement.to, "old");
  MakeFile(replacement.from, "new");
  // The new file takes the name after the open found the old one, before its share lock.
  ASSERT_TRUE(ArmBetweenOpenAndLock(
      [](void* context) {
        const auto* move = static_cast<const Replacement*>(context);
        ASSERT_EQ(::rename(move->from.c_str(), move->to.c_str()), 0);
      },
      &replacement));
  FileResult<File> file = File::Open(replacement.to, {true, false});
  ASSERT_TRUE(file.ok()) << "errno " << file.os_error();
  struct stat named {};
  ASSERT_EQ(::stat(replacement.to.c_str(), &named), 0);
  EXPECT_EQ(file->id().inode, static_cast<uint64_t>(named.st_ino));
  char bytes[3] = {};
  FileResult<size_t> read = file->ReadAt(0, bytes, sizeof bytes);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(std::string(bytes, *read), "new");
}

}  // namespace
}  // namespace veltra::platform
