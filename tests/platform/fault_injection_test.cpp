// Injected I/O failures surface from File as the errno results a failing disk gives, with the
// on-disk effect such a failure has.
#include "platform/fault_injection.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/file.h"
#include "support/temp_dir.h"

namespace veltra::platform {
namespace {

using testing::TempDir;

// Both patterns are kSize bytes long; kSize leaves out the terminating NUL.
constexpr char kOld[] = "AAAAAAAA";
constexpr char kNew[] = "BBBBBBBB";
constexpr size_t kSize = 8;

// Each test starts with f.dat holding kOld, and any fault armed during the test is disarmed
// afterwards.
class FaultInjection : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without fault injection built in, arming would do nothing, so every test is skipped.
    if (!kFaultInjectionBuilt) GTEST_SKIP() << "fault injection is not built in";
    FileResult<File> file = File::CreateNew(dir_.File("f.dat"));
    ASSERT_TRUE(file.ok());
    file_ = std::move(*file);
    ASSERT_TRUE(file_.WriteAt(0, kOld, kSize).ok());
  }
  // Keeps a plan that never fired from leaking into the next test.
  void TearDown() override { DisarmAllFaults(); }

  // Runs one operation of the kind; a read reports its byte count through `bytes_read`.
  FileStatus Perform(FaultOperation operation, size_t* bytes_read = nullptr) {
    // Every operation covers offset 0 for all kSize bytes; SetEndOfFile cuts the file to 2 bytes.
    switch (operation) {
      case FaultOperation::foRead: {
        char buffer[kSize];
        FileResult<size_t> got = file_.ReadAt(0, buffer, kSize);
        if (got.ok() && bytes_read != nullptr) *bytes_read = *got;
        return got.status();
      }
      case FaultOperation::foWrite:
        return file_.WriteAt(0, kNew, kSize);
      case FaultOperation::foFlush:
        return file_.Flush();
      case FaultOperation::foSetEndOfFile:
        return file_.SetEndOfFile(2);
    }
    // Reached only for values outside the four listed operations.
    return OsFailure(EINVAL);
  }

  // Reads up to 64 bytes and shrinks the string to the count actually read.
  std::string Content() {
    std::string bytes(64, '\0');
    // Disarming read faults first keeps this check from firing a read fault armed by the test.
    DisarmFault(FaultOperation::foRead);
    bytes.resize(*file_.ReadAt(0, bytes.data(), bytes.size()));
    return bytes;
  }

  TempDir dir_;
  File file_;
};

struct FaultCase {
  const char* name;
  FaultOperation operation;
  FaultKind kind;
  int error;            // what the failing operation reports
  std::string content;  // the file afterwards
};

TEST_F(FaultInjection, TheArmedOperationFailsWithTheDisksErrorAndItsEffect) {
  // A short write puts the first half of kNew (4 bytes) on disk before it fails with ENOSPC, so
  // the file holds "BBBBAAAA"; SetEndOfFile reports the short kind as EIO.
  const FaultCase cases[] = {
      {"write EIO", FaultOperation::foWrite, FaultKind::fkIoError, EIO, kOld},
      {"write ENOSPC", FaultOperation::foWrite, FaultKind::fkNoSpace, ENOSPC, kOld},
      {"short write", FaultOperation::foWrite, FaultKind::fkShortWrite, ENOSPC, "BBBBAAAA"},
      {"read EIO", FaultOperation::foRead, FaultKind::fkIoError, EIO, kOld},
      {"flush EIO", FaultOperation::foFlush, FaultKind::fkIoError, EIO, kOld},
      {"flush ENOSPC", FaultOperation::foFlush, FaultKind::fkNoSpace, ENOSPC, kOld},
      {"set end EIO", FaultOperation::foSetEndOfFile, FaultKind::fkIoError, EIO, kOld},
      {"set end, short kind", FaultOperation::foSetEndOfFile, FaultKind::fkShortWrite, EIO, kOld},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    // kOld is restored on every pass, because the successful Perform of the previous case may have
    // written kNew or cut the file to 2 bytes.
    ASSERT_TRUE(file_.WriteAt(0, kOld, kSize).ok());
    // FaultsFired counts across cases, so only its increase by one is checked.
    uint64_t fired = FaultsFired(c.operation);
    // With nth 1 the very next operation of this kind fails; with the last flag false, the fault
    // fires only once.
    ASSERT_TRUE(ArmFault(FaultPlan{c.operation, 1, c.kind, false}));
    EXPECT_EQ(Perform(c.operation).os_error(), c.error);
    EXPECT_EQ(FaultsFired(c.operation), fired + 1);
    EXPECT_EQ(Content(), c.content);
    EXPECT_TRUE(Perform(c.operation).ok()) << "the fault fires once";
  }
}

TEST_F(FaultInjection, AShortReadLooksLikeTheEndOfTheFile) {
  ASSERT_TRUE(ArmFault(FaultPlan{FaultOperation::foRead, 1, FaultKind::fkShortWrite, false}));
  size_t bytes_read = 0;
  ASSERT_TRUE(Perform(FaultOperation::foRead, &bytes_read).ok());
  // The short kind on a read returns success with half the bytes, 8 / 2 = 4, as if the file ended
  // there.
  EXPECT_EQ(bytes_read, kSize / 2);
}

// With nth 3, writes one and two succeed and the third fails; reads and flushes in between don't
// advance the count.
TEST_F(FaultInjection, TheNthOperationOfItsOwnKindFails) {
  ASSERT_TRUE(ArmFault(FaultPlan{FaultOperation::foWrite, 3, FaultKind::fkIoError, false}));
  EXPECT_TRUE(Perform(FaultOperation::foWrite).ok());
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(Perform(FaultOperation::foRead).ok());  // other kinds do not count
  }
  EXPECT_TRUE(Perform(FaultOperation::foFlush).ok());
  EXPECT_TRUE(Perform(FaultOperation::foWrite).ok());
  EXPECT_EQ(Perform(FaultOperation::foWrite).os_error(), EIO);
  EXPECT_TRUE(Perform(FaultOperation::foWrite).ok());
}

TEST_F(FaultInjection, APersistentFaultFailsEveryLaterOperationUntilDisarmed) {
  {
    // With nth 2 and the last flag true, the first flush succeeds and the second and every later
    // flush fail, until the ScopedFault is destroyed and disarms it.
    ScopedFault fault(FaultPlan{FaultOperation::foFlush, 2, FaultKind::fkNoSpace, true});
    ASSERT_TRUE(fault.armed());
    EXPECT_TRUE(Perform(FaultOperation::foFlush).ok());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Perform(FaultOperation::foFlush).os_error(), ENOSPC);
  }
  EXPECT_TRUE(Perform(FaultOperation::foFlush).ok());
}

// The second ArmFault restarts the count, so the write already done under the first plan doesn't
// count toward nth 2.
TEST_F(FaultInjection, ArmingAgainRestartsTheCountAndNthZeroArmsNothing) {
  ASSERT_TRUE(ArmFault(FaultPlan{FaultOperation::foWrite, 2, FaultKind::fkIoError, false}));
  EXPECT_TRUE(Perform(FaultOperation::foWrite).ok());
  ASSERT_TRUE(ArmFault(FaultPlan{FaultOperation::foWrite, 2, FaultKind::fkNoSpace, false}));
  EXPECT_TRUE(Perform(FaultOperation::foWrite).ok());
  EXPECT_EQ(Perform(FaultOperation::foWrite).os_error(), ENOSPC);
  // With nth 0, ArmFault returns false and nothing fires.
  EXPECT_FALSE(ArmFault(FaultPlan{FaultOperation::foWrite, 0, FaultKind::fkIoError, false}));
  EXPECT_TRUE(Perform(FaultOperation::foWrite).ok());
}

}  // namespace
}  // namespace veltra::platform
