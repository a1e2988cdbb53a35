// Engine files: opening through the registry, the mode a handle really has, engine errors that
// name the file or the table, short reads, and injected disk failures raised as engine errors.
#include "storage/files/engine_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "core/data_engine.h"
#include "core/engine_error.h"
#include "core/file_registry.h"
#include "core/os_error.h"
#include "platform/directory.h"
#include "platform/fault_injection.h"
#include "platform/file.h"
#include "storage/files/file_copy.h"
#include "support/fault_sweep.h"
#include "support/temp_dir.h"

namespace veltra {
namespace {

using testing::TempDir;

// The error an action raises; code 0 when it raises none.
EVELTRAEngineError ErrorOf(const std::function<void()>& action) {
  // Catches only engine errors, so any other exception escapes and fails the test.
  try {
    action();
  } catch (const EVELTRAEngineError& error) {
    return error;
  }
  return EVELTRAEngineError(TErrorContextFields{});
}

// A table's file: errors name the table.
class TableFile : public TEngineFile {
 public:
  using TEngineFile::TEngineFile;
  // Errors raised by this file use this name in place of the path, as the 'LOTTO' message below
  // shows.
  std::string Name() const override { return "LOTTO"; }
};

class EngineFileTest : public ::testing::Test {
 protected:
  // Takes any OS error still pending from an earlier test, so it cannot turn up in this test's
  // error contexts.
  void SetUp() override { TakePendingOsError(); }

  // A closed file holding `content`.
  std::string MakeFile(const std::string& name, const std::string& content) {
    // Created, written and closed again, so the file is no longer registered when a test opens it.
    TEngineFile file(engine_, dir_.File(name), false);
    file.Create();
    file.Write(content.data(), content.size());
    file.Close();
    return dir_.File(name);
  }

  TempDir dir_;
  // Declared after dir_, so it is destroyed before the directory object.
  TDataEngine engine_;
};

TEST_F(EngineFileTest, OpenOfAMissingFileNamesItInTheError) {
  const std::string path = dir_.File("missing.dat");
  TEngineFile file(engine_, path, false);
  EVELTRAEngineError error = ErrorOf([&] { file.Open(); });
  EXPECT_EQ(error.EngineCode(), kErrTableNotFound);
  EXPECT_STREQ(
      error.what(),
      ("VELTRA Engine Error # 11010 Table or backup file '" + path + "' does not exist").c_str());
  EXPECT_FALSE(file.is_open());

  TableFile table(engine_, path, false);
  EXPECT_STREQ(ErrorOf([&] { table.Open(); }).what(),
               "VELTRA Engine Error # 11010 Table or backup file 'LOTTO' does not exist");
}

TEST_F(EngineFileTest, SecondOpenGetsTheModeTheFileReallyHas) {
  const std::string path = MakeFile("t.dat", "rows");
  // The first handle opens read-only. The second asks for read-write but shares the same
  // registered base file as handle 2, so it ends up read-only and its write raises kErrWriteError.
  TEngineFile first(engine_, path, false);
  first.set_read_only(true);
  first.Open();
  TEngineFile second(engine_, path, false);
  second.Open();  // asks read-write
  EXPECT_EQ(&second.base_file(), &first.base_file());
  EXPECT_EQ(second.handle(), 2);
  EXPECT_TRUE(second.read_only());
  EXPECT_EQ(ErrorOf([&] { second.Write("x", 1); }).EngineCode(), kErrWriteError);
}

TEST_F(EngineFileTest, FileOpenInTheProcessRefusesExclusiveOpenDeleteAndRename) {
  const std::string path = MakeFile("t.dat", "rows");
  TEngineFile holder(engine_, path, false);
  holder.Open();
  TEngineFile other(engine_, path, false);
  other.set_exclusive(true);
  // While holder has the file open, each of these four operations on an exclusive handle fails
  // with kErrAccessDenied, and the context table is the path.
  const std::function<void()> actions[] = {
      [&] { other.Open(); },
      [&] { other.Delete(); },
      [&] { other.Rename(dir_.File("u.dat")); },
      [&] { other.Create(); },
  };
  for (const auto& action : actions) {
    EVELTRAEngineError error = ErrorOf(action);
    EXPECT_EQ(error.EngineCode(), kErrAccessDenied);
    EXPECT_EQ(error.ContextTable(), path);
  }
  EXPECT_FALSE(other.is_open());
  holder.Close();
  // Once holder has closed, the rename succeeds and file_name follows the new path.
  other.Rename(dir_.File("u.dat"));
  EXPECT_EQ(other.file_name(), dir_.File("u.dat"));
  other.Open();  // exclusive now that nobody else has it
  EXPECT_TRUE(other.base_file().exclusive());
}

TEST_F(EngineFileTest, ShortReadRaisesUnlessAccepted) {
  TableFile file(engine_, MakeFile("t.dat", "0123456789"), false);
  file.Open();
  char bytes[8];
  // Reading 8 bytes at 6 from a 10-byte file finds only 4. With short reads accepted that count is
  // returned; otherwise the read raises error 9217.
  EXPECT_EQ(file.ReadAt(6, bytes, sizeof bytes, true), 4u);
  EVELTRAEngineError error = ErrorOf([&] { file.ReadAt(6, bytes, sizeof bytes, false); });
  EXPECT_EQ(error.EngineCode(), kErrReadError);
  EXPECT_STREQ(error.what(),
               "VELTRA Engine Error # 9217 Error reading from the table or backup "
               "file 'LOTTO'");
  // From position 8 only 2 bytes remain, so the same rule applies to Read: it raises, or returns 2
  // when short reads are accepted.
  file.Seek(TSeekOrigin::soBeginning, 8);
  EXPECT_EQ(ErrorOf([&] { file.Read(bytes, 4, false); }).EngineCode(), kErrReadError);
  file.Seek(TSeekOrigin::soBeginning, 8);
  EXPECT_EQ(file.Read(bytes, 4, true), 2u);
}

TEST_F(EngineFileTest, SizeKeepsThePositionAndSeekFromTheEnd) {
  TEngineFile file(engine_, MakeFile("t.dat", "0123456789"), false);
  file.Open();
  // Size must not move the position, which soCurrent 0 then reports as 3.
  EXPECT_EQ(file.Seek(TSeekOrigin::soBeginning, 3), 3u);
  EXPECT_EQ(file.Size(), 10u);
  EXPECT_EQ(file.Seek(TSeekOrigin::soCurrent, 0), 3u);
  EXPECT_EQ(file.Seek(TSeekOrigin::soEnd, -5), 5u);
  // From 5, a step of -6 would land at -1 and is refused as an OS error.
  EXPECT_EQ(ErrorOf([&] { file.Seek(TSeekOrigin::soCurrent, -6); }).EngineCode(),
            kErrUnknownOsError);
  file.Write(nullptr, 0);  // the end moves to the position
  EXPECT_EQ(file.Size(), 5u);
}

TEST_F(EngineFileTest, SetEndCutsAndExtendsWithZeros) {
  TEngineFile file(engine_, MakeFile("t.dat", "0123456789"), false);
  file.Open();
  // Cut to 4, then extended to 6: bytes 4 and 5 come back as zeros, not the old "45".
  file.SetEnd(4);
  EXPECT_EQ(file.Size(), 4u);
  file.SetEnd(6);
  EXPECT_EQ(file.Size(), 6u);
  char bytes[6] = {};
  EXPECT_EQ(file.ReadAt(0, bytes, sizeof bytes, false), 6u);
  EXPECT_EQ(std::string(bytes, 6), std::string("0123\0\0", 6));
}

TEST_F(EngineFileTest, ClosingAndDestructionReleaseTheRegistryEntry) {
  const std::string path = MakeFile("t.dat", "rows");
  {
    TEngineFile file(engine_, path, false);
    file.Open();
    // Exactly one registry entry exists while the file is open, and the destructor releases it.
    EXPECT_EQ(engine_.FileRegistry().RegisteredCount(false), 1u);
  }
  EXPECT_EQ(engine_.FileRegistry().RegisteredCount(false), 0u);
  TEngineFile file(engine_, path, false);
  file.Open();
  file.Close();
  // A second Close must be harmless and leave the count at 0.
  file.Close();  // nothing more to do
  EXPECT_EQ(engine_.FileRegistry().RegisteredCount(false), 0u);
}

TEST_F(EngineFileTest, GuardedSeekAndReadSeeTheirOwnPosition) {
  TEngineFile file(engine_, MakeFile("t.dat", "0123456789"), false);
  file.Open();
  TEngineFile other(engine_, file.file_name(), false);
  other.Open();
  char bytes[3] = {};
  {
    // While the guard is held, the write through the other handle changes only bytes 0 and 1. The
    // file's own position of 7 survives, so the read gets "789".
    ScopedEngineFileGuard guard(file);
    file.Seek(TSeekOrigin::soBeginning, 7);
    other.WriteAt(0, "ab", 2);  // another user of the same object, same thread: re-enters
    file.Read(bytes, 3, false);
  }
  EXPECT_EQ(std::string(bytes, 3), "789");
}

TEST_F(EngineFileTest, InjectedDiskFailuresRaiseEngineErrorsNamingTheFile) {
  if (!platform::kFaultInjectionBuilt) GTEST_SKIP() << "fault injection is not built in";
  using platform::FaultKind;
  using platform::FaultOperation;
  struct Case {
    const char* label;
    FaultOperation operation;
    FaultKind kind;
    TEngineCode code;
    int os_error;
  };
  // Each case names the engine code and OS error a fault must surface as. A short write reports
  // ENOSPC, a short read has no OS error (0), and a flush failure is an unknown OS error.
  const Case cases[] = {
      {"write EIO", FaultOperation::foWrite, FaultKind::fkIoError, kErrWriteError, EIO},
      {"write ENOSPC", FaultOperation::foWrite, FaultKind::fkNoSpace, kErrWriteError, ENOSPC},
      {"short write", FaultOperation::foWrite, FaultKind::fkShortWrite, kErrWriteError, ENOSPC},
      {"read EIO", FaultOperation::foRead, FaultKind::fkIoError, kErrReadError, EIO},
      {"short read", FaultOperation::foRead, FaultKind::fkShortWrite, kErrReadError, 0},
      {"flush EIO", FaultOperation::foFlush, FaultKind::fkIoError, kErrUnknownOsError, EIO},
      {"end of file EIO", FaultOperation::foSetEndOfFile, FaultKind::fkIoError, kErrWriteError,
       EIO},
  };
  const std::string path = MakeFile("draws.dat", "0123456789");
  TEngineFile file(engine_, path, false);
  file.Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    char bytes[8] = "abcdefg";
    // Armed for the first matching operation only, and made anew for each case.
    platform::ScopedFault fault({.operation = c.operation, .nth = 1, .kind = c.kind});
    ASSERT_TRUE(fault.armed());
    EVELTRAEngineError error = ErrorOf([&] {
      switch (c.operation) {
        case FaultOperation::foWrite:
          file.WriteAt(2, bytes, sizeof bytes);
          break;
        case FaultOperation::foRead:
          file.ReadAt(0, bytes, sizeof bytes, false);
          break;
        case FaultOperation::foFlush:
          file.Flush();
          break;
        case FaultOperation::foSetEndOfFile:
          // An empty Write sets the end of file at the position, which reaches the set-end
          // operation.
          file.Write(nullptr, 0);
          break;
      }
    });
    EXPECT_EQ(error.EngineCode(), c.code);
    EXPECT_EQ(error.ContextOsError(), c.os_error);
    // TEngineFile has no Name override, so the message must quote the full path.
    EXPECT_NE(std::string(error.what()).find("'" + path + "'"), std::string::npos) << error.what();
  }
}

// Copies and restores of a file of two and a half chunks, plain (level 0) and compressed, with a
// disk failure at each of their reads, writes and set-ends in turn.
class EngineFileCopySweep : public EngineFileTest, public ::testing::WithParamInterface<uint8_t> {
 protected:
  // Skipped in builds without fault injection. TearDown still disarms, so a fault left armed by a
  // failed assertion cannot reach another test.
  void SetUp() override {
    EngineFileTest::SetUp();
    if (!platform::kFaultInjectionBuilt) GTEST_SKIP() << "fault injection is not built in";
  }
  void TearDown() override { platform::DisarmAllFaults(); }

  static std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    // Runs of a repeated byte among random ones, so that a compressed copy is smaller but not
    // trivially so.
    for (size_t index = 0; index < size; ++index) {
      // Within each 64 bytes, the first 32 are random and the last 32 repeat index / 64; for
      // example, index 100 holds 1.
      bytes[index] = static_cast<char>(index % 64 < 32 ? random() : index / 64);
    }
    return bytes;
  }

  // The whole content of a file on disk, read beside whoever has it open.
  static std::string ReadWhole(const std::string& path) {
    // Opened read-only and non-exclusive, so it works while a TEngineFile still holds the file.
    auto file = platform::File::Open(path, {.read_only = true, .exclusive = false});
    EXPECT_TRUE(file.ok()) << path;
    if (!file.ok()) return {};
    std::string bytes(*file->Size(), '\0');
    EXPECT_EQ(*file->ReadAt(0, bytes.data(), bytes.size()), bytes.size());
    return bytes;
  }

  // A failed read raises kErrReadError naming the file read; a failed write or set-end
  // kErrWriteError naming the file written; both with the failure's OS error.
  static void ExpectRaisedFor(const EVELTRAEngineError& error, const testing::FaultPoint& point,
                              const std::string& read_name, const std::string& written_name) {
    const bool read = point.operation == platform::FaultOperation::foRead;
    EXPECT_EQ(error.EngineCode(), read ? kErrReadError : kErrWriteError) << error.what();
    EXPECT_EQ(error.ContextTable(), read ? read_name : written_name);
    EXPECT_EQ(error.ContextOsError(), testing::OsErrorOf(point));
  }

  // The parameter is the compression level, 0 or 6, from the instantiation at the end.
  TCopyOptions Options() const { return TCopyOptions{.compression_level = GetParam()}; }

  // Two and a half chunks, so the last chunk read is a short one.
  const std::string content_ = RandomBytes(2 * kCopyChunkSize + kCopyChunkSize / 2, 1);
};

TEST_P(EngineFileCopySweep, AFailedCopyLeavesNoPartialCopyBehindAndTheSourceAsItWas) {
  using platform::FaultKind;
  using platform::FaultOperation;
  const std::string source_path = MakeFile("draws.dat", content_);
  const std::string copy_path = dir_.File("draws.bak");
  TEngineFile source(engine_, source_path, false);
  source.Open();

  const testing::FaultSweepCounts counts = testing::SweepFaults(
      {FaultOperation::foRead, FaultOperation::foWrite, FaultOperation::foSetEndOfFile},
      {FaultKind::fkIoError, FaultKind::fkNoSpace, FaultKind::fkShortWrite},
      [&](testing::FaultSweepRun& run) {
        // Faults are armed only around the copy, so the checks and the restore below run without
        // them.
        run.Arm();
        const EVELTRAEngineError error = ErrorOf([&] { source.CopyToFile(copy_path, Options()); });
        run.Disarm();
        // Only the source may stay registered, whether the copy failed or not.
        EXPECT_EQ(engine_.FileRegistry().RegisteredCount(false), 1u) << "the copy stayed open";
        EXPECT_EQ(ReadWhole(source_path), content_);
        // The fault point lay past every operation of the copy, so the copy must be complete. It
        // is restored into a new file and compared, then deleted so the next run starts without
        // one.
        if (!run.fired()) {
          ASSERT_EQ(error.EngineCode(), 0) << error.what();
          TEngineFile restored(engine_, dir_.File("restored.dat"), false);
          restored.Create();
          restored.ReplaceFromFile(copy_path, TCopyOptions{});
          restored.Close();
          EXPECT_EQ(ReadWhole(restored.file_name()), content_);
          restored.Delete();
          ASSERT_TRUE(platform::DeleteFile(copy_path).ok());
          return;
        }
        // The copy reads the source and writes the copy, so a read fault names the source and a
        // write fault names the copy.
        ExpectRaisedFor(error, run.point(), source_path, copy_path);
        EXPECT_FALSE(platform::FileExists(copy_path)) << "a partial copy was left behind";
        testing::EnterGuardOnAnotherThread(source);
      });
  EXPECT_EQ(counts[FaultOperation::foRead], 3u);  // one per chunk
  EXPECT_GE(counts[FaultOperation::foWrite], 3u);
}

TEST_P(EngineFileCopySweep, AFailedRestoreLeavesOldOrNewBytesAndItsRetryRestoresTheCopy) {
  using platform::FaultKind;
  using platform::FaultOperation;
  const std::string copy_path = dir_.File("draws.bak");
  {
    TEngineFile source(engine_, MakeFile("draws.dat", content_), false);
    source.Open();
    source.CopyToFile(copy_path, Options());
  }
  // The file restored over is longer than the copy's content: the restore cuts it at the end.
  const std::string old_content = RandomBytes(3 * kCopyChunkSize, 2);
  // A fresh live file for each run, so damage from an earlier run's failed restore cannot carry
  // over.
  int file_number = 0;

  const testing::FaultSweepCounts counts = testing::SweepFaults(
      {FaultOperation::foRead, FaultOperation::foWrite, FaultOperation::foSetEndOfFile},
      {FaultKind::fkIoError, FaultKind::fkNoSpace, FaultKind::fkShortWrite},
      [&](testing::FaultSweepRun& run) {
        const std::string live_path =
            MakeFile("live" + std::to_string(++file_number) + ".dat", old_content);
        TEngineFile live(engine_, live_path, false);
        live.Open();
        run.Arm();
        const EVELTRAEngineError error =
            ErrorOf([&] { live.ReplaceFromFile(copy_path, Options()); });
        run.Disarm();
        EXPECT_EQ(engine_.FileRegistry().RegisteredCount(false), 1u) << "the copy stayed open";
        if (!run.fired()) {
          EXPECT_EQ(error.EngineCode(), 0) << error.what();
          EXPECT_EQ(ReadWhole(live_path), content_);
          return;
        }
        // The restore reads the copy and writes the live file, the reverse of the test above.
        ExpectRaisedFor(error, run.point(), copy_path, live_path);
        const std::string now = ReadWhole(live_path);
        // The final cut comes after all the content writes, so a failed restore must leave the old
        // length.
        EXPECT_EQ(now.size(), old_content.size()) << "cut although the restore failed";
        size_t neither = 0;
        for (size_t index = 0; index < now.size(); ++index) {
          // Each byte must still hold either the old or the new content. Past content_.size() only
          // the old byte counts: with 3 old chunks and 2.5 new ones, the last half chunk must stay
          // old.
          if (now[index] != old_content[index] &&
              (index >= content_.size() || now[index] != content_[index])) {
            ++neither;
          }
        }
        EXPECT_EQ(neither, 0u) << "bytes that are neither the old nor the new ones";
        testing::EnterGuardOnAnotherThread(live);

        // With no fault armed, the retry must complete the restore, including the cut to the
        // copy's length.
        live.ReplaceFromFile(copy_path, Options());
        EXPECT_EQ(ReadWhole(live_path), content_);
      });
  EXPECT_GE(counts[FaultOperation::foRead], 4u);   // the marker, then the chunks
  EXPECT_EQ(counts[FaultOperation::foWrite], 3u);  // one per chunk of content
  // Exactly one set-end per restore: the cut to the copy's length.
  EXPECT_EQ(counts[FaultOperation::foSetEndOfFile], 1u);
}

// Runs each sweep plain (level 0) and compressed (level 6), named Plain and Level6.
INSTANTIATE_TEST_SUITE_P(EngineFile, EngineFileCopySweep, ::testing::Values(0, 6),
                         [](const ::testing::TestParamInfo<uint8_t>& info) {
                           return info.param == 0 ? std::string("Plain")
                                                  : "Level" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace veltra
