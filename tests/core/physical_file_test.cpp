// Physical files: one OS file behind every handle, positions per handle, the end of file set by a
// write of 0 bytes, the opening rules, creation that never truncates a live file, locks, and
// injected disk failures returned as engine codes with the OS error pending.
#include "core/physical_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "core/os_error.h"
#include "platform/directory.h"
#include "platform/fault_injection.h"
#include "platform/file.h"
#include "support/fault_sweep.h"
#include "support/temp_dir.h"

namespace veltra {
namespace {

using testing::TempDir;

// SetUp takes any OS error left pending on this thread, so checks such as PendingOsError() == 0
// see only this test's numbers.
class PhysicalFileTest : public ::testing::Test {
 protected:
  void SetUp() override { TakePendingOsError(); }

  // Writes content at offset 0 of a new file in the temporary directory and returns its path.
  // Failures are EXPECTs, so the test goes on and fails at its own checks.
  std::string MakeOnDisk(const std::string& name, const std::string& content) {
    const std::string path = dir_.File(name);
    auto file = platform::File::CreateNew(path);
    EXPECT_TRUE(file.ok());
    EXPECT_TRUE(file->WriteAt(0, content.data(), content.size()).ok());
    return path;
  }

  TempDir dir_;
};

TEST_F(PhysicalFileTest, OsFileOpensWithTheFirstHandleAndClosesWithTheLast) {
  // Constructing a TPhysicalFile opens nothing on disk; Size without any open handle is
  // kErrInvalidFileHandle.
  TPhysicalFile file(MakeOnDisk("t.dat", "0123456789"));
  EXPECT_FALSE(file.is_os_file_open());
  EXPECT_EQ(file.Size().code(), kErrInvalidFileHandle);
  const auto first = static_cast<TFileHandle>(file.Open(TFileFlags{}).value());
  const platform::FileId id = file.os_file_id();
  const auto second = static_cast<TFileHandle>(file.Open(TFileFlags{}).value());
  // The second Open reuses the same OS file, so both handles share one file and differ only in
  // their positions.
  EXPECT_EQ(file.os_file_id(), id);
  EXPECT_EQ(file.Size().value(), 10);

  ASSERT_TRUE(file.Seek(first, TSeekOrigin::soBeginning, 6).ok());
  char bytes[4] = {};
  ASSERT_EQ(file.Read(second, bytes, 4).value(), 4);
  EXPECT_EQ(std::string(bytes, 4), "0123");  // the second handle has its own position
  ASSERT_EQ(file.Read(first, bytes, 4).value(), 4);
  EXPECT_EQ(std::string(bytes, 4), "6789");

  ASSERT_TRUE(file.Close(first).ok());
  EXPECT_TRUE(file.is_os_file_open());
  ASSERT_TRUE(file.Close(second).ok());
  EXPECT_FALSE(file.is_os_file_open());
  // Once closed, a handle is refused, even though the same number was valid before.
  EXPECT_EQ(file.Close(second).code(), kErrInvalidFileHandle);
}

TEST_F(PhysicalFileTest, WriteOfZeroBytesSetsTheEndAtThePosition) {
  TPhysicalFile file(MakeOnDisk("t.dat", "0123456789"));
  const auto handle = static_cast<TFileHandle>(file.Open(TFileFlags{}).value());
  // Seeking -4 from the end of 10 bytes gives position 6. A 0-byte Write there cuts the file to 6
  // bytes.
  ASSERT_TRUE(file.Seek(handle, TSeekOrigin::soEnd, -4).ok());
  ASSERT_EQ(file.Write(handle, nullptr, 0).value(), 0);
  EXPECT_EQ(file.Size().value(), 6);
  // WriteAt extends the file to 10 bytes and also moves the handle's position to the end of what
  // it wrote, 8 + 2 = 10.
  ASSERT_TRUE(file.WriteAt(handle, 8, "ab", 2).ok());
  EXPECT_EQ(file.Size().value(), 10);
  EXPECT_EQ(file.Seek(handle, TSeekOrigin::soCurrent, 0).value(), 10);
}

TEST_F(PhysicalFileTest, OpeningFailuresAreEngineCodes) {
  struct Case {
    const char* label;
    std::string path;
    TFileFlags flags;
    TEngineCode expected;
  };
  ASSERT_TRUE(platform::CreateDirectory(dir_.File("folder")).ok());
  const std::string busy = MakeOnDisk("busy.dat", "x");
  // Holds busy.dat exclusively through the platform layer for as long as this test runs, for the
  // two "held exclusively" cases.
  auto exclusive_elsewhere = platform::File::Open(busy, {.read_only = false, .exclusive = true});
  ASSERT_TRUE(exclusive_elsewhere.ok());
  // A missing file and a missing directory both give kErrTableNotFound. A directory or a file held
  // exclusively elsewhere gives kErrAccessDenied, even when only read-only access is asked for.
  const Case cases[] = {
      {"missing", dir_.File("missing.dat"), {}, kErrTableNotFound},
      {"missing directory", dir_.File("none/t.dat"), {}, kErrTableNotFound},
      {"a directory", dir_.File("folder"), {}, kErrAccessDenied},
      {"held exclusively", busy, {}, kErrAccessDenied},
      {"held exclusively, read-only asked", busy, {.read_only = true}, kErrAccessDenied},
  };
  for (const Case& c : cases) {
    TPhysicalFile file(c.path);
    EXPECT_EQ(file.Open(c.flags).code(), c.expected) << c.label;
    // A failed Open must leave no handle counted.
    EXPECT_EQ(file.open_count(), 0u);
  }
}

TEST_F(PhysicalFileTest, ReadOnlyAttributeGivesAReadOnlyForcedOpen) {
  const std::string path = MakeOnDisk("t.dat", "rows");
  ASSERT_TRUE(platform::SetReadOnly(path, true).ok());
  TPhysicalFile file(path);
  // Open was not asked for read-only, yet the read-only attribute forces it; forced_read_only
  // tells this apart from a requested one, and the exclusive flag is still kept.
  const auto handle = static_cast<TFileHandle>(file.Open(TFileFlags{.exclusive = true}).value());
  EXPECT_TRUE(file.read_only());
  EXPECT_TRUE(file.forced_read_only());
  EXPECT_TRUE(file.exclusive());
  // Writes, including the 0-byte write that sets the end, are refused through this handle, but
  // range locks are still allowed.
  EXPECT_EQ(file.WriteAt(handle, 0, "x", 1).code(), kErrInvalidFileHandle);
  EXPECT_EQ(file.WriteAt(handle, 0, nullptr, 0).code(), kErrInvalidFileHandle);
  EXPECT_TRUE(file.LockRange(0, 1));  // locks still work
  EXPECT_TRUE(file.UnlockRange(0, 1));
}

TEST_F(PhysicalFileTest, CreateReplacesOnlyAFileNobodyHasOpen) {
  const std::string path = MakeOnDisk("t.dat", "old rows");
  {
    auto outside = platform::File::Open(path, {.read_only = true, .exclusive = false});
    ASSERT_TRUE(outside.ok());
    TPhysicalFile file(path);
    // Another open of the file makes Create refuse instead of truncating; the outside handle still
    // sees all 8 bytes.
    EXPECT_EQ(file.Create(TFileFlags{}).code(), kErrAccessDenied);
    EXPECT_EQ(*outside->Size(), 8u);
  }
  TPhysicalFile file(path);
  // With the outside handle gone, Create truncates the file to 0 and opens it exclusively.
  ASSERT_TRUE(file.Create(TFileFlags{}).ok());
  EXPECT_EQ(file.Size().value(), 0);
  EXPECT_TRUE(file.exclusive());

  TPhysicalFile again(path);
  // With must_be_new, Create on an existing path is refused; here the path is also still held by
  // file.
  EXPECT_EQ(again.Create(TFileFlags{.must_be_new = true}).code(), kErrAccessDenied);
}

TEST_F(PhysicalFileTest, RenameAndDeleteWorkOnClosedFilesOnly) {
  const std::string path = MakeOnDisk("t.dat", "x");
  TPhysicalFile file(path);
  const auto handle = static_cast<TFileHandle>(file.Open(TFileFlags{}).value());
  // Rename and Delete are refused while any handle is open.
  EXPECT_EQ(file.Rename(dir_.File("u.dat")).code(), kErrAccessDenied);
  EXPECT_EQ(file.Delete().code(), kErrAccessDenied);
  ASSERT_TRUE(file.Close(handle).ok());

  MakeOnDisk("taken.dat", "y");
  // Renaming onto an existing name is refused instead of replacing it; a successful rename updates
  // name().
  EXPECT_EQ(file.Rename(dir_.File("taken.dat")).code(), kErrAccessDenied);  // never replaces
  ASSERT_TRUE(file.Rename(dir_.File("u.dat")).ok());
  EXPECT_EQ(file.name(), dir_.File("u.dat"));
  EXPECT_TRUE(platform::FileExists(dir_.File("u.dat")));
  ASSERT_TRUE(file.Delete().ok());
  EXPECT_FALSE(platform::FileExists(dir_.File("u.dat")));
}

TEST_F(PhysicalFileTest, LocksRefuseTheSameHandleTwice) {
  TPhysicalFile file(MakeOnDisk("t.dat", "x"));
  // Locking needs an open OS file, so before the first Open it is refused.
  EXPECT_FALSE(file.LockRange(10, 1));  // no OS file yet
  const auto handle = static_cast<TFileHandle>(file.Open(TFileFlags{}).value());
  // A far offset, 2^62, shows that lock ranges are not tied to the file's size.
  const uint64_t far = (uint64_t{1} << 62);
  EXPECT_TRUE(file.LockRange(far, 65535));
  // Overlaps the range this handle already holds, so it is refused; an unlock with a different
  // length does not match.
  EXPECT_FALSE(file.LockRange(far + 100, 1));
  EXPECT_FALSE(file.UnlockRange(far, 1));
  EXPECT_TRUE(file.UnlockRange(far, 65535));
  EXPECT_EQ(PendingOsError(), 0);  // refusals are answers, not errors
  ASSERT_TRUE(file.Close(handle).ok());
}

TEST_F(PhysicalFileTest, InjectedDiskFailuresReturnCodesWithTheOsErrorPending) {
  // The test is skipped when the build has no fault injection.
  if (!platform::kFaultInjectionBuilt) GTEST_SKIP() << "fault injection is not built in";
  struct Case {
    const char* label;
    platform::FaultOperation operation;
    platform::FaultKind kind;
    int os_error;
  };
  // A short write is reported with ENOSPC as its number; each case arms a single failure for one
  // kind of I/O.
  const Case cases[] = {
      {"write EIO", platform::FaultOperation::foWrite, platform::FaultKind::fkIoError, EIO},
      {"write ENOSPC", platform::FaultOperation::foWrite, platform::FaultKind::fkNoSpace, ENOSPC},
      {"short write", platform::FaultOperation::foWrite, platform::FaultKind::fkShortWrite, ENOSPC},
      {"read EIO", platform::FaultOperation::foRead, platform::FaultKind::fkIoError, EIO},
      {"flush EIO", platform::FaultOperation::foFlush, platform::FaultKind::fkIoError, EIO},
  };
  TPhysicalFile file(MakeOnDisk("t.dat", "0123456789"));
  const auto handle = static_cast<TFileHandle>(file.Open(TFileFlags{}).value());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // "abcdefg" plus its terminator fills exactly the 8 bytes passed as the count.
    char bytes[8] = "abcdefg";
    FileStatus result;
    {
      // nth = 1 makes the first matching I/O inside this block fail.
      platform::ScopedFault fault({.operation = c.operation, .nth = 1, .kind = c.kind});
      ASSERT_TRUE(fault.armed());
      // The default branch covers the flush case.
      switch (c.operation) {
        case platform::FaultOperation::foWrite:
          result = file.WriteAt(handle, 2, bytes, sizeof bytes).status();
          break;
        case platform::FaultOperation::foRead:
          result = file.ReadAt(handle, 0, bytes, sizeof bytes).status();
          break;
        default:
          result = file.Flush(handle);
          break;
      }
    }
    // Every injected kind comes back as kErrUnknownOsError with the system number in os_error().
    EXPECT_EQ(result.code(), kErrUnknownOsError);
    EXPECT_EQ(result.os_error(), c.os_error);
  }
}

// A rewrite through one handle, as a caller that stops at its first failure does it: the new
// content in three writes at the handle's position, the end set after it (the new content is
// shorter than the old) and a flush, then the new content read back in three reads. A disk
// failure at any of these I/Os is a failed result with its OS error pending (a short read is a
// short count), the handle's position stays where the failed step began (a short read moves it
// by what arrived), every byte of the file is the old or the new one with the steps done all
// new, and nothing stays locked. The steps retried from the failed one leave the new content.
TEST_F(PhysicalFileTest, ADiskFailureAtAnyIoOfARewriteLeavesOldOrNewBytesAndCanBeRetried) {
  if (!platform::kFaultInjectionBuilt) GTEST_SKIP() << "fault injection is not built in";
  using platform::FaultKind;
  using platform::FaultOperation;
  // The old content is 40 bytes and the new 30, so setting the end has to shrink the file.
  const std::string old_content = "0123456789012345678901234567890123456789";
  const std::string new_content = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcd";
  // Three writes and three reads of 10 bytes cover the 30 new bytes.
  constexpr size_t kPiece = 10;
  enum class Action { aWrite, aSetEnd, aFlush, aRead };
  struct Step {
    Action action;
    uint64_t position;  // the handle's position when the step begins
  };
  const std::vector<Step> steps = {
      {Action::aWrite, 0},  {Action::aWrite, 10}, {Action::aWrite, 20}, {Action::aSetEnd, 30},
      {Action::aFlush, 30}, {Action::aRead, 0},   {Action::aRead, 10},  {Action::aRead, 20},
  };
  // Gives each run its own file, r1.dat, r2.dat and so on, so no run sees another run's bytes.
  int file_number = 0;

  // Calls the lambda once per run, and returns how many I/Os of each operation the sweep found to
  // fail. The counts checked at the end, 3 writes, 1 set-end, 1 flush and 3 reads, match the I/Os
  // the steps make.
  const testing::FaultSweepCounts counts = testing::SweepFaults(
      {FaultOperation::foWrite, FaultOperation::foSetEndOfFile, FaultOperation::foFlush,
       FaultOperation::foRead},
      {FaultKind::fkIoError, FaultKind::fkNoSpace, FaultKind::fkShortWrite},
      [&](testing::FaultSweepRun& run) {
        TPhysicalFile file(MakeOnDisk("r" + std::to_string(++file_number) + ".dat", old_content));
        const auto handle = static_cast<TFileHandle>(file.Open(TFileFlags{}).value());
        std::string read_back(new_content.size(), '\0');
        // Runs the steps from `first`; returns the index of the step that failed (or read short),
        // steps.size() when all were done.
        auto run_steps = [&](size_t first, FileResult<size_t>& result) {
          for (size_t index = first; index < steps.size(); ++index) {
            const Step& step = steps[index];
            // Reads seek because they go to fixed offsets. The first step run also seeks, so a
            // retry begins at the failed step's position. The other writes rely on the position
            // the previous write left.
            if (step.action == Action::aRead || index == first) {
              EXPECT_TRUE(
                  file.Seek(handle, TSeekOrigin::soBeginning, static_cast<int64_t>(step.position))
                      .ok());
            }
            switch (step.action) {
              case Action::aWrite:
                result = file.Write(handle, new_content.data() + step.position, kPiece);
                break;
              case Action::aSetEnd:
                // A 0-byte write at position 30 sets the end, cutting the old 40 bytes to 30.
                result = file.Write(handle, nullptr, 0);
                break;
              case Action::aFlush:
                // Turns the flush status into a FileResult<size_t>, 0 bytes on success, so one
                // check after the switch covers every step.
                if (const FileStatus flushed = file.Flush(handle); flushed.ok()) {
                  result = size_t{0};
                } else {
                  result = flushed.failure();
                }
                break;
              case Action::aRead:
                result = file.Read(handle, read_back.data() + step.position, kPiece);
                // A short read stops the steps even though its result is ok.
                if (result.ok() && result.value() != kPiece) return index;
                break;
            }
            if (!result.ok()) return index;
          }
          return steps.size();
        };

        FileResult<size_t> result = size_t{0};
        // Armed only around the steps, so the run's failure cannot fire during setup or during the
        // checks that follow.
        run.Arm();
        const size_t stopped = run_steps(0, result);
        run.Disarm();
        // This run's failure point never fired, so every step must have finished and read back the
        // new content.
        if (!run.fired()) {
          EXPECT_EQ(stopped, steps.size()) << "failed with no fault: code " << result.code();
          EXPECT_EQ(read_back, new_content);
          return;
        }
        ASSERT_LT(stopped, steps.size()) << "the failure went unreported";
        const Step& failed = steps[stopped];
        // The stopping step was a read whose result is ok, meaning it stopped only because the
        // count came up short.
        const bool short_read = failed.action == Action::aRead && result.ok();
        if (short_read) {
          // A short read returns half a piece, 5 bytes, which are new bytes, and moves the
          // position by those 5.
          EXPECT_EQ(run.point().kind, FaultKind::fkShortWrite);
          EXPECT_EQ(result.value(), kPiece / 2);
          EXPECT_EQ(read_back.substr(failed.position, kPiece / 2),
                    new_content.substr(failed.position, kPiece / 2));
          EXPECT_EQ(file.Seek(handle, TSeekOrigin::soCurrent, 0).value(),
                    static_cast<uint64_t>(failed.position + kPiece / 2));
        } else {
          // Any other stop is kErrUnknownOsError with the injected number, and the position stays
          // where the step began.
          EXPECT_EQ(result.code(), kErrUnknownOsError);
          EXPECT_EQ(result.os_error(), testing::OsErrorOf(run.point()));
          EXPECT_EQ(file.Seek(handle, TSeekOrigin::soCurrent, 0).value(),
                    static_cast<uint64_t>(failed.position))
              << "a failed step moved the position";
        }

        // Every byte old or new: new up to where the steps done reach, then old, and the new
        // end once it was set.
        const size_t written = std::min<size_t>(stopped, 3) * kPiece;
        // stopped > 3 means the set-end step succeeded, giving a size of 30; stopping at 3 or
        // earlier leaves all 40 old bytes.
        const size_t size = stopped > 3 ? new_content.size() : old_content.size();
        EXPECT_EQ(file.Size().value(), static_cast<uint64_t>(size));
        std::string disk(size, '\0');
        ASSERT_EQ(file.ReadAt(handle, 0, disk.data(), size).value(), size);
        for (size_t index = 0; index < size; ++index) {
          // Beyond byte 29 new_content has nothing, so those bytes count only as old.
          const bool is_new = index < new_content.size() && disk[index] == new_content[index];
          // Bytes of completed writes must be new; bytes outside the failed write's piece must be
          // old; inside that piece either is allowed.
          if (index < written) {
            EXPECT_TRUE(is_new) << "byte " << index << " of a write that succeeded";
          } else if (failed.action != Action::aWrite || index >= written + kPiece) {
            EXPECT_EQ(disk[index], old_content[index]) << "byte " << index << " never written";
          } else {
            EXPECT_TRUE(is_new || disk[index] == old_content[index]) << "byte " << index;
          }
        }
        // The failed step must not have closed the handle.
        EXPECT_EQ(file.open_count(), 1u);
        // A range far past the data locks and unlocks, so the failed step left no range held.
        EXPECT_TRUE(file.LockRange(1000, 10)) << "a range stayed locked";
        EXPECT_TRUE(file.UnlockRange(1000, 10));
        testing::EnterGuardOnAnotherThread(file);

        // The caller tries again from the step that failed.
        EXPECT_EQ(run_steps(stopped, result), steps.size()) << "retry: code " << result.code();
        EXPECT_EQ(read_back, new_content);
        EXPECT_EQ(file.Size().value(), static_cast<uint64_t>(new_content.size()));
        ASSERT_TRUE(file.Close(handle).ok());
      });
  EXPECT_EQ(counts[FaultOperation::foWrite], 3u);
  EXPECT_EQ(counts[FaultOperation::foSetEndOfFile], 1u);
  EXPECT_EQ(counts[FaultOperation::foFlush], 1u);
  EXPECT_EQ(counts[FaultOperation::foRead], 3u);
}

}  // namespace
}  // namespace veltra
