// The files under a buffered file, failing: an injected disk failure of a read or a write-back
// reaches the raised engine error with its code, the table's name and the operating system's
// error number, whether the platform file answers (the buffered file raises) or the engine file
// (it raises itself).
#include "storage/cache/block_storage.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "core/data_engine.h"
#include "core/engine_error.h"
#include "core/os_error.h"
#include "platform/fault_injection.h"
#include "platform/file.h"
#include "storage/cache/buffered_file.h"
#include "storage/cache/cache_test_doubles.h"
#include "support/temp_dir.h"

namespace veltra {
namespace {

using platform::FaultKind;
using platform::FaultOperation;
using testing::FakeOwner;
using testing::PatternImage;
using testing::SmallLayout;

constexpr uint32_t kBlockSize = 16;
constexpr uint64_t kHeader = 64;

enum class TStorageKind { skPlatformFile, skEngineFile };

struct FailureCase {
  const char* label;
  TStorageKind storage;
  FaultOperation operation;
  FaultKind kind;
  TEngineCode code;
  int32_t os_error;
  bool names_the_owner;  // the error names the owner's table, not the file's path
};

class BlockStorageFailure : public ::testing::TestWithParam<FailureCase> {
 protected:
  // Skips the whole suite when the platform layer has no fault injection. It also takes any OS
  // error left pending by earlier code, so the later check that none is pending sees only what
  // this test leaves.
  void SetUp() override {
    if (!platform::kFaultInjectionBuilt) GTEST_SKIP() << "fault injection is not built in";
    TakePendingOsError();
  }
  // Disarms every fault after each case, so a fault that never fired cannot fail I/O in the next
  // case.
  void TearDown() override { platform::DisarmAllFaults(); }

  // Reads block 2 of a four-block file through a two-buffer cache, or changes it and writes it
  // back, with the injected failure armed; returns the error raised.
  EVELTRAEngineError RaisedBy(BlockStorage& storage) {
    FakeOwner owner;
    TBufferedFile cache(kDataFileKind, storage, owner);
    // A two-buffer cache of 16-byte blocks after a 64-byte header.
    cache.Configure(SmallLayout(kBlockSize, 2, kHeader));
    // Four blocks, so block 2 lies inside the file and GetBuffer reads it from storage instead of
    // appending it.
    cache.SetLastBlockNumber(4);
    try {
      if (GetParam().operation == FaultOperation::foRead) {
        // The fault is scoped inside the try, so it is disarmed as the scope unwinds, whether or
        // not the read raises.
        platform::ScopedFault fault({.operation = FaultOperation::foRead, .kind = GetParam().kind});
        EXPECT_TRUE(fault.armed());
        BufferPin pin = cache.GetBuffer(2);
      } else {
        {
          BufferPin pin = cache.GetBuffer(2);
          pin->Data()[0] = std::byte{0x99};
          pin->MarkDirty();
        }
        platform::ScopedFault fault({.operation = GetParam().operation, .kind = GetParam().kind});
        EXPECT_TRUE(fault.armed());
        (void)cache.WriteBack(false);
      }
    } catch (const EVELTRAEngineError& error) {
      return error;
    }
    // Reached only when neither path raised. The empty error that follows makes the caller's
    // checks fail as well.
    ADD_FAILURE() << "no error raised";
    return EVELTRAEngineError(TErrorContextFields{});
  }

  veltra::testing::TempDir dir_;
  const std::vector<std::byte> image_ = PatternImage(kHeader, kBlockSize, 4);
};

TEST_P(BlockStorageFailure, ReachesTheRaisedErrorWithItsOsError) {
  const FailureCase& c = GetParam();
  const std::string path = dir_.File("draws.dat");
  TDataEngine engine;
  std::unique_ptr<TEngineFile> engine_file;
  platform::File platform_file;
  std::unique_ptr<BlockStorage> storage;
  // The engine file raises its own errors, which name its path rather than the owner's table.
  if (c.storage == TStorageKind::skEngineFile) {
    engine_file = std::make_unique<TEngineFile>(engine, path, false);
    engine_file->Create();
    engine_file->WriteAt(0, image_.data(), image_.size());
    storage = std::make_unique<EngineFileBlockStorage>(*engine_file);
  } else {
    FileResult<platform::File> created = platform::File::CreateNew(path);
    ASSERT_TRUE(created.ok());
    // The platform file lives in the test's scope because FileBlockStorage is built over it by
    // reference.
    platform_file = std::move(*created);
    ASSERT_TRUE(platform_file.WriteAt(0, image_.data(), image_.size()).ok());
    storage = std::make_unique<FileBlockStorage>(platform_file);
  }

  const EVELTRAEngineError error = RaisedBy(*storage);
  EXPECT_EQ(error.EngineCode(), c.code);
  EXPECT_EQ(error.ContextOsError(), c.os_error);
  // When the buffered file raises, the table comes from the owner, "draws"; when the engine file
  // raises, it is the file's path.
  EXPECT_EQ(error.ContextTable(), c.names_the_owner ? "draws" : path);
  EXPECT_EQ(PendingOsError(), 0);
  // The full message is checked only for the unknown-OS-error code, whose text embeds the error
  // number and the table name.
  if (c.code == kErrUnknownOsError) {
    EXPECT_STREQ(error.what(),
                 ("VELTRA Engine Error # 11047 An unknown operating system error " +
                  std::to_string(c.os_error) + " occurred with the table or backup file 'draws'")
                     .c_str());
  }
  // Closes the engine file before it is destroyed.
  if (engine_file) engine_file->Close();
}

// A short write reaches the error as ENOSPC, the same as a full disk.
INSTANTIATE_TEST_SUITE_P(
    BlockStorage, BlockStorageFailure,
    ::testing::Values(
        FailureCase{"platform read EIO", TStorageKind::skPlatformFile, FaultOperation::foRead,
                    FaultKind::fkIoError, kErrUnknownOsError, EIO, true},
        FailureCase{"platform write ENOSPC", TStorageKind::skPlatformFile, FaultOperation::foWrite,
                    FaultKind::fkNoSpace, kErrWriteError, ENOSPC, true},
        FailureCase{"platform short write", TStorageKind::skPlatformFile, FaultOperation::foWrite,
                    FaultKind::fkShortWrite, kErrWriteError, ENOSPC, true},
        FailureCase{"engine read EIO", TStorageKind::skEngineFile, FaultOperation::foRead,
                    FaultKind::fkIoError, kErrReadError, EIO, false},
        FailureCase{"engine write ENOSPC", TStorageKind::skEngineFile, FaultOperation::foWrite,
                    FaultKind::fkNoSpace, kErrWriteError, ENOSPC, false}),
    [](const ::testing::TestParamInfo<FailureCase>& info) {
      // Labels contain spaces, which test names cannot have. For example, "platform read EIO"
      // becomes "platform_read_EIO".
      std::string name = info.param.label;
      for (char& c : name) {
        if (c == ' ') c = '_';
      }
      return name;
    });

}  // namespace
}  // namespace veltra
