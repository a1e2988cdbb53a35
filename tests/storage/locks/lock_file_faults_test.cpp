// The order in which the lock file is written, held by stopping the writer after each of its
// writes and flushes in turn (the platform's fault injection fails the N-th one, whole or half
// written): every reader must then find the old registry or the new one, never a damaged file,
// and the next opener must carry on with ids that every object agrees on. Both writers are
// swept: a registration of a new name, and the seeding of a new lock file.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/os_error.h"
#include "platform/fault_injection.h"
#include "storage/files/engine_file.h"
#include "storage/locks/directory_locks.h"
#include "storage/locks/lock_file.h"
#include "storage/locks/lock_test_support.h"
#include "support/temp_dir.h"

namespace veltra {
namespace {

using lock_test::CodeRaisedBy;
using lock_test::SleepCounter;
using lock_test::TouchFile;
using lock_test::WriteBytes;
using platform::FaultKind;
using platform::FaultOperation;
using Names = std::vector<std::string>;
using testing::TempDir;

// One way to stop the writer: the N-th operation of a kind fails, as `kind` says.
struct StopPoint {
  FaultOperation operation;
  FaultKind kind;
  const char* what;
};

constexpr StopPoint kStopPoints[] = {
    {FaultOperation::foWrite, FaultKind::fkIoError, "write fails"},
    {FaultOperation::foWrite, FaultKind::fkShortWrite, "write stores half"},
    {FaultOperation::foFlush, FaultKind::fkIoError, "flush fails"},
};

class LockFileFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!platform::kFaultInjectionBuilt) GTEST_SKIP() << "fault injection is not built in";
    TakePendingOsError();
    lock_test::ConfigureEngine(engine_, false);
  }
  void TearDown() override { platform::DisarmAllFaults(); }

  // A lock object whose open is tried once: a writer that fails stops there.
  std::unique_ptr<TDataDirectoryLocks> Make() {
    TDirectoryLockOptions options = lock_test::FastOptions(sleeps_);
    options.open_attempts = 1;
    return std::make_unique<TDataDirectoryLocks>(engine_, dir_.path(), false, "DB", options);
  }
  std::unique_ptr<TDataDirectoryLocks> Open() {
    auto locks = Make();
    locks->OpenLockFile();
    return locks;
  }
  std::string LockPath() const { return dir_.File("veltra.lck"); }

  // The registry as a plain reader finds it: the names of a seeded file, or nothing (with
  // `seeded` false) for one not seeded yet. A damaged file fails the test.
  Names ReadAsAReader(bool& seeded) {
    TEngineFile file(engine_, LockPath(), false);
    file.Open();
    TRegistryHead head;
    Names names;
    seeded = false;
    const TEngineCode code = CodeRaisedBy([&] {
      seeded = ReadRegistryHead(file, head);
      if (seeded) names = ReadRegistryEntries(file, head, {});
    });
    EXPECT_EQ(code, 0) << "the lock file reads as damaged";
    return names;
  }

  // Runs `write` with the N-th operation of the stop point's kind failing. Returns false, with
  // nothing armed any more, when the write finished before reaching an N-th operation.
  template <typename Write>
  bool StopAt(const StopPoint& stop, uint64_t nth, Write&& write, TEngineCode& code) {
    const uint64_t fired_before = platform::FaultsFired(stop.operation);
    {
      platform::ScopedFault fault(
          platform::FaultPlan{.operation = stop.operation, .nth = nth, .kind = stop.kind});
      EXPECT_TRUE(fault.armed());
      code = CodeRaisedBy(write);
    }
    return platform::FaultsFired(stop.operation) != fired_before;
  }

  TempDir dir_;
  TDataEngine engine_;
  SleepCounter sleeps_;
};

// A registration writes the new entry, flushes, writes L and the counter, and flushes again.
// Stopped after any of them, readers see two names or three; the one that had read two goes on
// registering, the stopped writer tries again, and a new opener agrees with both.
TEST_F(LockFileFaultsTest, RegistrationStoppedAnywhereLeavesTheOldOrTheNewRegistry) {
  const Names old_names = {"Lotto", "Keno"};
  const Names new_names = {"Lotto", "Keno", "Mini"};
  for (const StopPoint& stop : kStopPoints) {
    uint64_t nth = 1;
    for (;; ++nth) {
      SCOPED_TRACE(::testing::Message() << stop.what << ", operation " << nth);
      WriteBytes(LockPath(), EncodeLockFile(1, old_names));
      auto stale = Open();  // has read the old registry
      auto writer = Open();
      TEngineCode code = 0;
      if (!StopAt(
              stop, nth, [&] { writer->RegisterTable("Mini"); }, code)) {
        EXPECT_EQ(code, 0);
        break;
      }
      EXPECT_NE(code, 0);

      bool seeded = false;
      const Names seen = ReadAsAReader(seeded);
      EXPECT_TRUE(seeded);
      EXPECT_TRUE(seen == old_names || seen == new_names) << ::testing::PrintToString(seen);
      const int32_t mini_id = seen == new_names ? 3 : 4;

      // The reader that knew the old registry registers another name on top of what is there.
      int32_t zeta_id = 0;
      ASSERT_EQ(CodeRaisedBy([&] { zeta_id = stale->RegisterTable("Zeta").table_id(); }), 0);
      EXPECT_EQ(zeta_id, seen == new_names ? 4 : 3);
      // The stopped writer tries again and gets the id the file gives.
      int32_t writer_mini = 0;
      ASSERT_EQ(CodeRaisedBy([&] { writer_mini = writer->RegisterTable("Mini").table_id(); }), 0);
      EXPECT_EQ(writer_mini, mini_id);
      // The next opener reads one registry of four names with those ids.
      std::unique_ptr<TDataDirectoryLocks> next;
      ASSERT_EQ(CodeRaisedBy([&] { next = Open(); }), 0);
      EXPECT_EQ(next->entry_count(), 4u);
      EXPECT_EQ(next->RegisterTable("MINI").table_id(), mini_id);
      EXPECT_EQ(next->RegisterTable("zeta").table_id(), zeta_id);
      EXPECT_EQ(next->RegisterTable("Keno").table_id(), 2);
      EXPECT_EQ(stale->RegisterTable("Mini").table_id(), mini_id);
    }
    // Every operation of the kind was stopped once: 3 writes (entry, L, counter), 2 flushes.
    EXPECT_EQ(nth - 1, stop.operation == FaultOperation::foFlush ? 2u : 3u) << stop.what;
  }
}

// Seeding writes the entries of the tables present (if any), flushes, writes L and the counter,
// and flushes again. Stopped after any of them, a reader finds the file not seeded or seeded
// with every table, and the next opener seeds it or reads it: either way it holds the tables
// present, and registering goes on from there.
TEST_F(LockFileFaultsTest, SeedingStoppedAnywhereIsFinishedByTheNextOpener) {
  struct Directory {
    const char* what;
    Names tables;
    uint64_t writes;   // what the seeder writes
    uint64_t flushes;  // and flushes
  };
  const Directory directories[] = {
      {"two tables", {"A", "b"}, 3, 2},
      {"no tables", {}, 2, 1},
  };
  for (const Directory& directory : directories) {
    for (const std::string& table : directory.tables) TouchFile(dir_.File(table + ".dat"));
    for (const StopPoint& stop : kStopPoints) {
      uint64_t nth = 1;
      for (;; ++nth) {
        SCOPED_TRACE(::testing::Message()
                     << directory.what << ", " << stop.what << ", operation " << nth);
        (void)std::remove(LockPath().c_str());
        auto seeder = Make();
        TEngineCode code = 0;
        if (!StopAt(
                stop, nth, [&] { seeder->OpenLockFile(); }, code)) {
          EXPECT_EQ(code, 0);
          break;
        }
        EXPECT_NE(code, 0);

        bool seeded = false;
        const Names seen = ReadAsAReader(seeded);
        if (seeded) {
          EXPECT_EQ(seen, directory.tables);
        }

        std::unique_ptr<TDataDirectoryLocks> next;
        ASSERT_EQ(CodeRaisedBy([&] { next = Open(); }), 0);
        ASSERT_EQ(next->entry_count(), directory.tables.size());
        for (size_t i = 0; i < directory.tables.size(); ++i) {
          EXPECT_EQ(next->entry(i).table_name(), directory.tables[i]);
        }
        const auto new_id = static_cast<int32_t>(directory.tables.size() + 1);
        EXPECT_EQ(next->RegisterTable("Mini").table_id(), new_id);
        EXPECT_EQ(Open()->RegisterTable("mini").table_id(), new_id);
        ReadAsAReader(seeded);
        EXPECT_TRUE(seeded);
      }
      const uint64_t expected =
          stop.operation == FaultOperation::foFlush ? directory.flushes : directory.writes;
      EXPECT_EQ(nth - 1, expected) << directory.what << ", " << stop.what;
    }
    for (const std::string& table : directory.tables) {
      (void)std::remove(dir_.File(table + ".dat").c_str());
    }
  }
}

}  // namespace
}  // namespace veltra
