/*
 * Tests how OS error numbers become engine codes and how the number itself reaches the next raised
 * engine error. MapOsError on an int returns the code and leaves the number pending for the
 * calling thread, while EngineCodeOfOsError only maps. Raising an error takes the pending number
 * into the error's context and clears it. A platform::FileFailure carries its own number, so
 * mapping or raising one neither reads nor keeps anything in the pending slot. Other tests check
 * that the pending number belongs to the thread that set it, and that socket errors have a pending
 * slot of their own.
 */
#include "core/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <thread>

#include "core/engine_error.h"
#include "core/memory_file.h"
#include "platform/file_result.h"

namespace veltra {
namespace {

// An errno value and the engine code it is expected to map to.
struct OsErrorCase {
  int os_error;
  TEngineCode code;
};

class OsErrorMap : public testing::TestWithParam<OsErrorCase> {
 protected:
  // MapOsError in these tests leaves a number pending; taking it here keeps it from reaching the
  // next test that runs on this thread.
  void TearDown() override { TakePendingOsError(); }
};

TEST_P(OsErrorMap, MapsTheErrorNumberAndLeavesItPending) {
  // The pure mapping leaves nothing pending; only the call to MapOsError that follows sets the
  // number.
  EXPECT_EQ(EngineCodeOfOsError(GetParam().os_error), GetParam().code);
  EXPECT_EQ(PendingOsError(), 0);
  EXPECT_EQ(MapOsError(GetParam().os_error), GetParam().code);
  EXPECT_EQ(PendingOsError(), GetParam().os_error);
}

TEST_P(OsErrorMap, MapsAFileFailureAndLeavesNothingPending) {
  // For a FileFailure the number stays in the returned failure's os_error instead of going to the
  // thread's pending slot.
  const platform::FileFailure mapped = MapOsError(platform::OsFailure(GetParam().os_error));
  EXPECT_EQ(mapped.code, GetParam().code);
  EXPECT_EQ(mapped.os_error, GetParam().os_error);
  EXPECT_EQ(PendingOsError(), 0);
}

// Several numbers share a code; for example ENOENT, ENOTDIR, ENAMETOOLONG and ELOOP all give
// 11010. EIO, ENOSPC, EAGAIN, 0, -1 and 1450 all give 11047, the code for any number not mapped to
// a specific one.
INSTANTIATE_TEST_SUITE_P(Errno, OsErrorMap,
                         testing::Values(OsErrorCase{ENOENT, 11010}, OsErrorCase{ENOTDIR, 11010},
                                         OsErrorCase{ENAMETOOLONG, 11010},
                                         OsErrorCase{ELOOP, 11010}, OsErrorCase{EMFILE, 11012},
                                         OsErrorCase{ENFILE, 11012}, OsErrorCase{EACCES, 11013},
                                         OsErrorCase{EPERM, 11013}, OsErrorCase{EROFS, 11013},
                                         OsErrorCase{EISDIR, 11013}, OsErrorCase{EEXIST, 11013},
                                         OsErrorCase{EBUSY, 11013}, OsErrorCase{ETXTBSY, 11013},
                                         OsErrorCase{EBADF, 11014}, OsErrorCase{ENOMEM, 11016},
                                         OsErrorCase{ENODEV, 11023}, OsErrorCase{ENXIO, 11023},
                                         OsErrorCase{EXDEV, 11025}, OsErrorCase{EIO, 11047},
                                         OsErrorCase{ENOSPC, 11047}, OsErrorCase{EAGAIN, 11047},
                                         OsErrorCase{0, 11047}, OsErrorCase{-1, 11047},
                                         OsErrorCase{1450, 11047}));

// Calls RaiseEngineError with only the table set and returns the error it throws. The final return
// is reached only if no error was thrown; its empty context would then fail the caller's
// expectations.
EVELTRAEngineError RaiseAndCatch(TEngineCode code, std::string_view table) {
  try {
    RaiseEngineError(code, {.table = table});
  } catch (const EVELTRAEngineError& error) {
    return error;
  }
  return EVELTRAEngineError(TErrorContextFields{});
}

TEST(MapLastOsError, ErrnoReachesTheNextRaisedErrorAndIsConsumed) {
  // MapLastOsError reads errno directly, so it is set just before the call; EIO maps to 11047 and
  // becomes pending.
  errno = EIO;
  TEngineCode code = MapLastOsError();
  ASSERT_EQ(code, 11047);

  // The first raise takes the pending EIO into its context and prints the number in the message,
  // then clears the pending slot.
  auto first = RaiseAndCatch(code, "LOTTO");
  EXPECT_EQ(first.ContextOsError(), EIO);
  EXPECT_STREQ(first.what(),
               "VELTRA Engine Error # 11047 An unknown operating system error 5 occurred with the "
               "table or backup file 'LOTTO'");
  EXPECT_EQ(PendingOsError(), 0);

  // Nothing is pending any more, so the same raise now reports 0 in both the context and the
  // message.
  auto second = RaiseAndCatch(code, "LOTTO");
  EXPECT_EQ(second.ContextOsError(), 0);
  EXPECT_STREQ(second.what(),
               "VELTRA Engine Error # 11047 An unknown operating system error 0 occurred with the "
               "table or backup file 'LOTTO'");
}

TEST(MapLastOsError, MappedCodeNamesTheTable) {
  errno = ENOENT;
  // For 11010 the message names the table instead of the number, yet the context still holds
  // ENOENT.
  auto error = RaiseAndCatch(MapLastOsError(), "MINI.dat");
  EXPECT_EQ(error.ContextOsError(), ENOENT);
  EXPECT_STREQ(error.what(),
               "VELTRA Engine Error # 11010 Table or backup file 'MINI.dat' does not exist");
}

TEST(PendingSocketError, ReachesTheNextRaisedErrorAndIsConsumed) {
  // The socket slot is separate from the OS one. The raise carries 10054 in its context and clears
  // the slot, as the 0 from TakePendingSocketError afterwards shows.
  SetPendingSocketError(10054);
  try {
    RaiseEngineError(11276, {.remote = "srv"});
  } catch (const EVELTRAEngineError& error) {
    EXPECT_EQ(error.ContextSocketError(), 10054);
  }
  EXPECT_EQ(TakePendingSocketError(), 0);
}

// One thread maps an error number and waits; another raises meanwhile. The other's error must
// not carry the number, and the first thread's own raise must.
TEST(PendingOsError, BelongsToTheThreadThatMappedIt) {
  // Leaves EACCES pending on the main thread only.
  MapOsError(EACCES);
  EVELTRAEngineError other_error(TErrorContextFields{});
  // Starts at -1 so a lambda that never ran cannot pass the check for 0.
  int other_pending = -1;
  std::thread other([&] {
    other_pending = PendingOsError();
    other_error = RaiseAndCatch(11013, "OTHER");
  });
  // Joining before reading other_pending and other_error makes the lambda's writes visible here.
  other.join();
  EXPECT_EQ(other_pending, 0);
  EXPECT_EQ(other_error.ContextOsError(), 0);

  // The other thread's raise did not consume the main thread's EACCES, which only this thread's
  // own raise picks up.
  auto mine = RaiseAndCatch(11013, "MINE");
  EXPECT_EQ(mine.ContextOsError(), EACCES);
}

// Like RaiseAndCatch, but raises from a FileFailure, whose code and number are used instead of the
// pending slot.
EVELTRAEngineError RaiseFailureAndCatch(const platform::FileFailure& failure,
                                        std::string_view table) {
  try {
    RaiseEngineError(failure, {.table = table});
  } catch (const EVELTRAEngineError& error) {
    return error;
  }
  return EVELTRAEngineError(TErrorContextFields{});
}

TEST(RaiseFileFailure, RaisesTheCodeWithTheOsErrorInTheContextAndMessage) {
  struct Case {
    platform::FileFailure failure;
    TEngineCode code;
    int32_t os_error;
    const char* message;
  };
  // A failure built with OsFailure takes its code from the number. A failure with an explicit code
  // keeps that code, even one the number would map differently. A failure with no number reports
  // 0.
  const Case cases[] = {
      // Only the platform has seen it: the code comes from the number.
      {platform::OsFailure(EIO), 11047, EIO,
       "VELTRA Engine Error # 11047 An unknown operating system error 5 occurred with the table "
       "or backup file 'LOTTO'"},
      {platform::OsFailure(ENOENT), 11010, ENOENT,
       "VELTRA Engine Error # 11010 Table or backup file 'LOTTO' does not exist"},
      // The code given is kept, whatever the number would map to.
      {{.code = kErrWriteError, .os_error = ENOSPC}, kErrWriteError, ENOSPC, nullptr},
      {{.code = kErrUnknownOsError, .os_error = EINVAL},
       11047,
       EINVAL,
       "VELTRA Engine Error # 11047 An unknown operating system error 22 occurred with the table "
       "or backup file 'LOTTO'"},
      // Decided by the engine: no number.
      {{.code = kErrAccessDenied}, kErrAccessDenied, 0, nullptr},
  };
  for (const Case& c : cases) {
    // The trace names the case's code in any failure message from this iteration.
    SCOPED_TRACE(c.code);
    const EVELTRAEngineError error = RaiseFailureAndCatch(c.failure, "LOTTO");
    EXPECT_EQ(error.EngineCode(), c.code);
    EXPECT_EQ(error.ContextOsError(), c.os_error);
    EXPECT_EQ(error.ContextTable(), "LOTTO");
    // Messages are compared only for cases that give one.
    if (c.message != nullptr) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST(RaiseFileFailure, ItsOsErrorWinsOverAPendingOneWhichIsConsumed) {
  // The failure's EIO wins over the pending EACCES, and the raise clears the pending one all the
  // same.
  MapOsError(EACCES);
  const EVELTRAEngineError error = RaiseFailureAndCatch(platform::OsFailure(EIO), "LOTTO");
  EXPECT_EQ(error.ContextOsError(), EIO);
  EXPECT_EQ(PendingOsError(), 0);
}

// A file operation fails on one thread and the failure is raised on another: the error reports
// the operation's number, and the thread where it failed has nothing pending for its next error.
TEST(RaiseFileFailure, TheOsErrorTravelsWithTheResultToTheRaisingThread) {
  TMemoryFile file("Memory/t.dat");
  const FileResult<TFileHandle> handle = file.Create(TFileFlags{});
  ASSERT_TRUE(handle.ok());
  // Empty until the thread runs, so the main thread can tell whether the seek happened at all.
  std::optional<FileResult<uint64_t>> moved;
  EVELTRAEngineError failing_thread_error(TErrorContextFields{});
  std::thread failing([&] {
    // A refused seek returns its number inside the result instead of leaving it pending on this
    // thread, so this thread's next raise reports 0.
    moved = file.Seek(*handle, TSeekOrigin::soBeginning, -1);  // refused like the system's EINVAL
    failing_thread_error = RaiseAndCatch(kErrAccessDenied, "OTHER");
  });
  failing.join();
  EXPECT_EQ(failing_thread_error.ContextOsError(), 0);

  ASSERT_TRUE(moved.has_value());
  ASSERT_FALSE(moved->ok());
  // Raised on the main thread, the failure still carries EINVAL and maps to 11047.
  const EVELTRAEngineError error = RaiseFailureAndCatch(moved->failure(), "LOTTO");
  EXPECT_EQ(error.ContextOsError(), EINVAL);
  EXPECT_STREQ(error.what(),
               "VELTRA Engine Error # 11047 An unknown operating system error 22 occurred with the "
               "table or backup file 'LOTTO'");
  ASSERT_TRUE(file.Close(*handle).ok());
}

}  // namespace
}  // namespace veltra
