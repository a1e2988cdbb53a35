// Damaged copies of a database directory's lock file (its table registry): a seeded sweep of
// mutants. Each copy is placed in a fresh directory beside the tables it names and goes through:
//
//   1. the lock object's open, which reads (or, for an empty file, seeds) the registry;
//   2. every table name registered, then for each entry its read, write and transaction locks
//      taken and released, the directory-wide transaction and write locks taken and released, and
//      a new name registered (the one write the registry knows);
//   3. a second lock object opened on the same file: it must accept what the first one left and
//      give every name the id the first gave it; a name it adds reaches the first object with the
//      same id; a table's write lock held through one object keeps the other's read lock out.
//
// Each step ends cleanly or in an engine error; anything else is a violation, and no two names
// may share an id.
//
// Counts and seed: see mutation_support.h (ALLSQL_MUTATIONS, ALLSQL_MUTATION_SEED,
// ALLSQL_MUTATION_FORK=1 for long local runs).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/file_registry.h"
#include "core/os_error.h"
#include "storage/damage/mutation_support.h"
#include "storage/locks/directory_locks.h"
#include "storage/locks/lock_test_support.h"
#include "support/temp_dir.h"

namespace veltra::damage {
namespace {

constexpr uint32_t kLockMutants = 300;

const std::vector<std::string> kNames = {"draws", "Keno", "Mini_Lotto", "EuroJackpot", "x"};

class LockHarness {
 public:
  LockHarness() { lock_test::ConfigureEngine(engine_, false); }

  std::vector<std::byte> Build() const {
    const std::vector<uint8_t> bytes = EncodeLockFile(7, kNames);
    std::vector<std::byte> image(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) image[i] = static_cast<std::byte>(bytes[i]);
    return image;
  }

  std::vector<FieldMark> Marks(const std::vector<std::byte>& image) const {
    std::vector<FieldMark> marks = {{"change counter", kLockFileCounterOffset, 4},
                                    {"registry length", kLockFileLengthOffset, 4}};
    size_t at = kLockFileEntriesOffset;
    for (size_t entry = 1; at < image.size(); ++entry) {
      marks.push_back({"entry " + std::to_string(entry) + " length", at, 1, MarkKind::mkText});
      at += 1 + static_cast<size_t>(image[at]);
    }
    return marks;
  }

  std::vector<std::string> Run(const std::vector<std::byte>& image, MutantRun& run) {
    TakePendingOsError();
    testing::TempDir dir;
    std::vector<uint8_t> bytes(image.size());
    for (size_t i = 0; i < image.size(); ++i) bytes[i] = static_cast<uint8_t>(image[i]);
    lock_test::WriteBytes(dir.File(engine_.LockFileName()), bytes);
    for (const std::string& name : kNames) lock_test::TouchFile(dir.File(name + ".dat"));

    std::map<std::string, int32_t> ids;
    TDataDirectoryLocks locks(engine_, dir.path(), false, "DB", lock_test::FastOptions(sleeps_));
    {
      if (!run.Do("open", [&] { locks.OpenLockFile(); })) return run.Violations();
      std::vector<std::string> names = kNames;
      names.push_back("Added");
      for (const std::string& name : names) {
        run.Do("register " + name, [&] { ids[name] = locks.RegisterTable(name).table_id(); });
      }
      for (const std::string& name : names) {
        TDataTableLocks* entry = locks.FindEntry(name);
        if (entry == nullptr) continue;
        run.Do("read lock of " + name, [&] {
          (void)entry->LockRead();
          entry->UnlockRead();
        });
        run.Do("write lock of " + name, [&] {
          (void)entry->LockWrite(true);
          entry->UnlockWrite(true);
        });
        run.Do("transaction lock of " + name, [&] {
          (void)entry->LockTrans();
          entry->UnlockTrans();
        });
      }
      run.Do("directory transaction lock", [&] {
        locks.LockAllTrans();
        locks.UnlockAllTrans();
      });
      run.Do("directory write lock", [&] {
        locks.LockAllWrite();
        locks.UnlockAllWrite();
      });
    }
    std::map<int32_t, std::string> by_id;
    for (const auto& [name, id] : ids) {
      const auto [taken, fresh] = by_id.emplace(id, name);
      if (!fresh && id != 0) {
        run.Violation("names " + taken->second + " and " + name + " share table id " +
                      std::to_string(id));
      }
    }

    TDataDirectoryLocks second(engine_, dir.path(), false, "DB", lock_test::FastOptions(sleeps_));
    if (!run.Do("second open", [&] { second.OpenLockFile(); })) {
      if (!ids.empty()) {
        run.Violation("a second open refuses the lock file the first one registered in, with " +
                      std::to_string(run.LastCode()));
      }
      return run.Violations();
    }
    for (const auto& [name, id] : ids) {
      int32_t again = 0;
      if (run.Do("second register " + name,
                 [&] { again = second.RegisterTable(name).table_id(); }) &&
          again != id) {
        run.Violation("the second object gives " + name + " table id " + std::to_string(again) +
                      ", the first gave " + std::to_string(id));
      }
    }

    // A name the second object adds reaches the first with the same id, and each table's write
    // lock held through one object keeps the other's read lock out.
    int32_t late = 0;
    int32_t late_seen = 0;
    if (run.Do("second register Late", [&] { late = second.RegisterTable("Late").table_id(); }) &&
        run.Do("register Late", [&] { late_seen = locks.RegisterTable("Late").table_id(); }) &&
        late != late_seen) {
      run.Violation("the second object gives Late table id " + std::to_string(late) +
                    ", the first " + std::to_string(late_seen));
    }
    for (const auto& [name, id] : ids) {
      TDataTableLocks* mine = locks.FindEntry(name);
      TDataTableLocks* theirs = second.FindEntry(name);
      if (id == 0 || mine == nullptr || theirs == nullptr) continue;
      if (!run.Do("write lock of " + name, [&] { (void)mine->LockWrite(true); })) continue;
      if (run.Do("other read lock of " + name, [&] { (void)theirs->LockRead(); })) {
        run.Violation("a read lock on " + name + " was granted while another object held its " +
                      "write lock");
        run.Do("other read unlock", [&] { theirs->UnlockRead(); });
      }
      run.Do("write unlock of " + name, [&] { mine->UnlockWrite(true); });
    }
    return run.Violations();
  }

 private:
  TDataEngine engine_;
  lock_test::SleepCounter sleeps_;
};

TEST(LockMutation, LockFileMutantsEndCleanlyOrInAnEngineError) {
  LockHarness harness;
  const std::vector<std::byte> original = harness.Build();
  const std::vector<FieldMark> marks = harness.Marks(original);
  const std::vector<size_t> boundaries = {kLockFileEntriesOffset, kLockFileLengthOffset,
                                          original.size() - 1};
  SweepFile(".lck", original, marks, boundaries, kLockMutants, 4,
            [&harness](const std::vector<std::byte>& mutant, MutantRun& run) {
              harness.Run(mutant, run);
            });
}

}  // namespace
}  // namespace veltra::damage
