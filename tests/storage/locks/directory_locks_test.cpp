// The directory lock object in one process: creating and seeding the lock file, registering
// names, damaged and read-only lock files, opens that keep failing, and what a crash part-way
// through a registration leaves for the next reader.
#include "storage/locks/directory_locks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "core/file_registry.h"
#include "core/os_error.h"
#include "platform/file.h"
#include "storage/locks/lock_test_support.h"
#include "support/temp_dir.h"

namespace veltra {
namespace {

using lock_test::CodeRaisedBy;
using lock_test::FileBytes;
using lock_test::SleepCounter;
using lock_test::TouchFile;
using lock_test::WriteBytes;
using testing::TempDir;

// Each test gets its own temporary directory and engine, and a SleepCounter that the fast lock
// options use for their pauses.
class DirectoryLocksTest : public ::testing::Test {
 protected:
  // Takes any pending OS error first, so a test does not start with one left over from earlier
  // code.
  void SetUp() override {
    TakePendingOsError();
    lock_test::ConfigureEngine(engine_, false);
  }
  // Only the read-only test sets read_only_file_. The flag is cleared again after it, and the
  // result is ignored, so the file is writable once the test ends.
  void TearDown() override {
    if (!read_only_file_.empty()) (void)platform::SetReadOnly(read_only_file_, false);
  }

  // Builds a lock object for the temporary directory without opening it: on disk (false), and with
  // "DB" as the database that its errors name. Tests that expect the open to fail call
  // OpenLockFile on it themselves.
  std::unique_ptr<TDataDirectoryLocks> Make() {
    return std::make_unique<TDataDirectoryLocks>(engine_, dir_.path(), false, "DB",
                                                 lock_test::FastOptions(sleeps_));
  }
  // OpenLockFile raises on failure, so a test that calls this helper expects the open to succeed.
  std::unique_ptr<TDataDirectoryLocks> Open() {
    auto locks = Make();
    locks->OpenLockFile();
    return locks;
  }
  // The lock file is veltra.lck inside the data directory itself.
  std::string LockPath() const { return dir_.File("veltra.lck"); }

  TempDir dir_;
  TDataEngine engine_;
  SleepCounter sleeps_;
  std::string read_only_file_;
};

// Only .dat files are seeded, as names without the extension. notes.txt and A.idx add nothing, so
// the two files A.dat and b.dat give two entries.
TEST_F(DirectoryLocksTest, FreshDirectoryGetsTheTablesPresentInListingOrder) {
  TouchFile(dir_.File("b.dat"));
  TouchFile(dir_.File("A.dat"));
  TouchFile(dir_.File("notes.txt"));
  TouchFile(dir_.File("A.idx"));
  auto locks = Open();
  // The counter comes first. L counts its own four bytes and every entry, but not the counter.
  // Each entry is a length byte and then the name.
  const std::vector<uint8_t> expected = {
      1, 0,   0, 0,  // counter of a new file
      8, 0,   0, 0,  // L = 4 + 2 + 2
      1, 'A',        // id 1
      1, 'b',        // id 2
  };
  EXPECT_EQ(FileBytes(LockPath()), expected);
  EXPECT_EQ(locks->state(), TLockFileState::lsShared);
  ASSERT_EQ(locks->entry_count(), 2u);
  // entry() counts from zero: entry(1) is the second entry, "b", with id 2.
  EXPECT_EQ(locks->entry(1).table_name(), "b");
  EXPECT_EQ(locks->entry(1).table_id(), 2);
}

// Lotto.dat seeds id 1. Registering Mini raises the counter from 1 to 2 and appends one entry.
TEST_F(DirectoryLocksTest, NewNameIsAppendedWithTheNextIdAndCounter) {
  TouchFile(dir_.File("Lotto.dat"));
  auto locks = Open();
  TDataTableLocks& mini = locks->RegisterTable("Mini");
  EXPECT_EQ(mini.table_id(), 2);
  // L = 4 + (1 + 5) + (1 + 4) = 15: the head plus the entries for Lotto and Mini.
  const std::vector<uint8_t> expected = {2,   0,   0,   0,   15, 0,   0,   0,   5,  'L',
                                         'o', 't', 't', 'o', 4,  'M', 'i', 'n', 'i'};
  EXPECT_EQ(FileBytes(LockPath()), expected);

  // A second object of the same process reads the same ids.
  auto other = Open();
  // Both names are already in the registry, so these lookups are case-insensitive and write
  // nothing. The bytes stay the same.
  EXPECT_EQ(other->RegisterTable("MINI").table_id(), 2);
  EXPECT_EQ(other->RegisterTable("lotto").table_id(), 1);
  EXPECT_EQ(FileBytes(LockPath()), expected);
}

TEST_F(DirectoryLocksTest, NamesDifferingOnlyInCaseShareOneId) {
  auto locks = Open();
  const std::vector<std::vector<std::string>> spellings = {
      {"draws", "DRAWS", "Draws"}, {"Keno_2", "kENO_2"}, {"x", "X"}};
  for (const auto& group : spellings) {
    const int32_t id = locks->RegisterTable(group[0]).table_id();
    for (const std::string& spelling : group) {
      EXPECT_EQ(locks->RegisterTable(spelling).table_id(), id) << spelling;
      // Every spelling returns the same TDataTableLocks object that FindEntry gives for the first
      // spelling, not a copy with the same id.
      EXPECT_EQ(&locks->RegisterTable(spelling), locks->FindEntry(group[0]));
    }
  }
  // Three groups give three entries, however many spellings each group has.
  EXPECT_EQ(locks->entry_count(), spellings.size());
}

// The file is written with every id from 1 to kMaxTableId already taken, under an arbitrary
// counter of 5.
TEST_F(DirectoryLocksTest, RegistryFullRaisesDatabaseFullAndLeavesTheFile) {
  std::vector<std::string> names;
  for (uint32_t i = 1; i <= kMaxTableId; ++i) names.push_back("t" + std::to_string(i));
  WriteBytes(LockPath(), EncodeLockFile(5, names));
  const std::vector<uint8_t> before = FileBytes(LockPath());
  auto locks = Open();
  EXPECT_EQ(locks->RegisterTable("T4096").table_id(), 4096);  // known names still resolve
  const EVELTRAEngineError error = lock_test::ErrorOf([&] { locks->RegisterTable("t4097"); });
  EXPECT_EQ(error.EngineCode(), kErrDatabaseFull);
  EXPECT_EQ(error.ContextDatabase(), "DB");
  // A registration that fails because the registry is full leaves the bytes untouched.
  EXPECT_EQ(FileBytes(LockPath()), before);
  // The registry write lock was released: another object can still take it.
  EXPECT_EQ(CodeRaisedBy([&] { Open()->RegisterTable("t1"); }), 0);
}

// The directory has no .dat files, so the seeded registry is empty.
TEST_F(DirectoryLocksTest, UnusableNamesAreRefusedBeforeTouchingTheFile) {
  auto locks = Open();
  const std::vector<uint8_t> before = FileBytes(LockPath());
  for (const std::string& name : {std::string(), std::string(256, 'n')}) {
    EXPECT_EQ(CodeRaisedBy([&] { locks->RegisterTable(name); }), kErrInvalidTableFile)
        << name.size();
  }
  // 255 characters, the most that a one-byte length can state, is accepted. It gets id 1 because
  // the registry was empty.
  EXPECT_EQ(locks->RegisterTable(std::string(255, 'n')).table_id(), 1);
  EXPECT_NE(FileBytes(LockPath()), before);
}

TEST_F(DirectoryLocksTest, DamagedLockFileRaisesAndIsNotRewritten) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // The head says L = 4 + 4097 = 4101, little-endian: byte 4 is 0x05 and byte 5 is 0x10. The head
  // is then followed by 4097 entries of length zero, one more than there are ids.
  std::vector<uint8_t> too_many = {1, 0, 0, 0, 0, 0, 0, 0};
  const int32_t too_many_length = 4 + static_cast<int32_t>(kMaxTableId) + 1;
  too_many[4] = static_cast<uint8_t>(too_many_length);
  too_many[5] = static_cast<uint8_t>(too_many_length >> 8);
  too_many.resize(8 + kMaxTableId + 1, 0);  // 4097 empty entries
  // In order, the cases are: fewer than 8 bytes; L of -1; L of 3, below the head's own 4 bytes; L
  // of 0x10000000; L of 9 with only 2 entry bytes present; L of 7, which leaves 3 entry bytes
  // while the entry inside claims 5.
  const Case cases[] = {
      {"shorter than the head", {1, 0, 0}},
      {"negative length", {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"length below its own size", {1, 0, 0, 0, 3, 0, 0, 0}},
      {"length past the largest registry", {1, 0, 0, 0, 0, 0, 0, 0x10}},
      {"file ends inside the registry", {1, 0, 0, 0, 9, 0, 0, 0, 1, 'a'}},
      {"entry runs past the length", {1, 0, 0, 0, 7, 0, 0, 0, 5, 'a', 'b', 'c', 'd', 'e'}},
      {"too many ids", too_many},
  };
  for (const Case& c : cases) {
    WriteBytes(LockPath(), c.bytes);
    auto locks = Make();
    // Make is used, not Open, so the error can be caught from OpenLockFile itself.
    const EVELTRAEngineError error = lock_test::ErrorOf([&] { locks->OpenLockFile(); });
    EXPECT_EQ(error.EngineCode(), kErrInvalidTableFile) << c.what;
    // The error names the lock file as its table and carries a message. The object stays closed
    // and the damaged bytes are not reseeded.
    EXPECT_EQ(error.ContextTable(), LockPath()) << c.what;
    EXPECT_FALSE(error.ContextMessage().empty()) << c.what;
    EXPECT_EQ(locks->state(), TLockFileState::lsClosed) << c.what;
    EXPECT_EQ(FileBytes(LockPath()), c.bytes) << c.what;
  }
}

// The object has read a registry that starts with Lotto. The file is then replaced by one whose
// entries start with Other, so the next registration sees that the registry no longer extends the
// one it knew. The file is left as written.
TEST_F(DirectoryLocksTest, RegistryThatNoLongerExtendsTheKnownOneIsDamage) {
  auto locks = Open();
  locks->RegisterTable("Lotto");
  const std::vector<std::string> rewritten = {"Other", "Mini"};
  WriteBytes(LockPath(), EncodeLockFile(9, rewritten));
  EXPECT_EQ(CodeRaisedBy([&] { locks->RegisterTable("Keno"); }), kErrInvalidTableFile);
  EXPECT_EQ(FileBytes(LockPath()), EncodeLockFile(9, rewritten));
}

// A lock file of zero bytes counts as not seeded, so the opener seeds it from the .dat files:
// Lotto, under counter 1.
TEST_F(DirectoryLocksTest, EmptyFileLeftByADeadCreatorIsSeededByTheNextOpener) {
  TouchFile(dir_.File("Lotto.dat"));
  TouchFile(LockPath());
  auto locks = Open();
  const std::vector<std::string> names = {"Lotto"};
  EXPECT_EQ(FileBytes(LockPath()), EncodeLockFile(1, names));
}

// A seeder writes the entries and flushes before it writes L and the counter: one that died in
// between leaves both at 0 (the entries of the tables it listed, or half of L in a directory
// without tables, after them). Such a file has not been seeded, and the next opener seeds it.
TEST_F(DirectoryLocksTest, FileLeftByADeadSeederIsSeededByTheNextOpener) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // Every case has counter 0 and L 0. Whatever entry bytes follow are not read as a registry.
  const Case cases[] = {
      {"entries written", {0, 0, 0, 0, 0, 0, 0, 0, 5, 'L', 'o', 't', 't', 'o'}},
      {"entries of a longer list",
       {0, 0, 0, 0, 0, 0, 0, 0, 5, 'L', 'o', 't', 't', 'o', 4, 'G', 'o', 'n', 'e'}},
      {"entries half written", {0, 0, 0, 0, 0, 0, 0, 0, 5, 'L', 'o'}},
      {"head only, zero", {0, 0, 0, 0, 0, 0, 0, 0}},
      {"half of L", {0, 0, 0, 0, 4, 0}},
  };
  TouchFile(dir_.File("Lotto.dat"));
  const std::vector<std::string> names = {"Lotto"};
  const std::vector<uint8_t> seeded = EncodeLockFile(1, names);
  for (const Case& c : cases) {
    WriteBytes(LockPath(), c.bytes);
    std::unique_ptr<TDataDirectoryLocks> locks;
    ASSERT_EQ(CodeRaisedBy([&] { locks = Open(); }), 0) << c.what;
    EXPECT_EQ(locks->state(), TLockFileState::lsShared) << c.what;
    ASSERT_EQ(locks->entry_count(), 1u) << c.what;
    EXPECT_EQ(locks->entry(0).table_name(), "Lotto") << c.what;
    const std::vector<uint8_t> bytes = FileBytes(LockPath());
    // Only the seeded prefix is compared. Bytes past L, such as the leftover "Gone" entry, may
    // still be in the file, and L keeps them out of the registry.
    ASSERT_GE(bytes.size(), seeded.size()) << c.what;
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + seeded.size()), seeded) << c.what;
    // Everyone after it reads the seeded registry.
    EXPECT_EQ(Open()->RegisterTable("Mini").table_id(), 2) << c.what;
    EXPECT_EQ(locks->RegisterTable("MINI").table_id(), 2) << c.what;
  }
}

// A seeder that died between L and the counter left a whole registry with counter 0: it is read
// as it is, and the next registration writes counter 1.
TEST_F(DirectoryLocksTest, RegistryWithCounterZeroIsReadAsItIs) {
  TouchFile(dir_.File("Other.dat"));  // not listed again: the registry is there already
  const std::vector<std::string> names = {"Lotto", "Keno"};
  // The registry is complete but its counter is 0. It is read as it is and not seeded again, so
  // Other is not added.
  WriteBytes(LockPath(), EncodeLockFile(0, names));
  auto locks = Open();
  ASSERT_EQ(locks->entry_count(), 2u);
  EXPECT_EQ(locks->RegisterTable("keno").table_id(), 2);
  EXPECT_EQ(locks->RegisterTable("Mini").table_id(), 3);
  const std::vector<std::string> after = {"Lotto", "Keno", "Mini"};
  // The registration raises the counter from 0 to 1, and L now covers all three entries.
  EXPECT_EQ(FileBytes(LockPath()), EncodeLockFile(1, after));
}

TEST_F(DirectoryLocksTest, CrashPartWayThroughARegistrationLeavesASoundRegistry) {
  const std::vector<std::string> old_names = {"Lotto"};
  const std::vector<std::string> new_names = {"Lotto", "Mini"};
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t mini_id;  // the id "Mini" gets afterwards
  };
  // Entries written, L and counter not: the bytes after L are ignored.
  std::vector<uint8_t> entries_only = EncodeLockFile(1, old_names);
  entries_only.insert(entries_only.end(), {4, 'D', 'e', 'a', 'd'});
  // Entries and L written, counter not: the entry counts.
  std::vector<uint8_t> length_too = EncodeLockFile(1, new_names);
  const Case cases[] = {{"entries only", entries_only, 2}, {"entries and length", length_too, 2}};
  for (const Case& c : cases) {
    WriteBytes(LockPath(), EncodeLockFile(1, old_names));
    auto reader = Open();  // has seen counter 1 and the old length
    WriteBytes(LockPath(), c.bytes);
    // In the second case the counter has not changed, yet the reader finds Mini at id 2 and does
    // not append it again. The fresh opener's count of 2 confirms this.
    EXPECT_EQ(reader->RegisterTable("Mini").table_id(), c.mini_id) << c.what;
    auto fresh = Open();
    EXPECT_EQ(fresh->RegisterTable("Mini").table_id(), c.mini_id) << c.what;
    EXPECT_EQ(fresh->entry_count(), 2u) << c.what;
  }
}

// The counter goes from the largest int32 to 1. The next registration does not give 0 or a
// negative counter.
TEST_F(DirectoryLocksTest, CounterAtItsLargestIsFollowedByOne) {
  const std::vector<std::string> names = {"Lotto"};
  WriteBytes(LockPath(), EncodeLockFile(std::numeric_limits<int32_t>::max(), names));
  auto locks = Open();
  locks->RegisterTable("Mini");
  // Only the low byte of the stored counter is checked in the file. The object's own head holds
  // the whole value.
  EXPECT_EQ(locks->head_seen().counter, 1);
  EXPECT_EQ(FileBytes(LockPath())[0], 1);
}

// An exclusive handle on the lock file keeps the open failing. With these options, each retry
// pauses for 100 ms.
TEST_F(DirectoryLocksTest, BusyLockFileIsRetriedThenRaises) {
  struct Case {
    const char* what;
    uint32_t release_after_sleeps;  // 0: never
    TEngineCode code;
    uint32_t sleeps;
  };
  // Held for good, the open gives up after 10 pauses with kErrAccessDenied. Released during the
  // third pause, the open succeeds with exactly three pauses.
  const Case cases[] = {
      {"held for good", 0, kErrAccessDenied, 10},
      {"released after three pauses", 3, 0, 3},
  };
  for (const Case& c : cases) {
    TouchFile(LockPath());
    auto holder = platform::File::Open(LockPath(), {.exclusive = true});
    ASSERT_TRUE(holder.ok());
    uint32_t sleeps = 0;
    TDirectoryLockOptions options = lock_test::FastOptions(sleeps_);
    // This sleeper counts the pauses in place of the fixture's counter, and it closes the
    // exclusive handle at the pause the case names.
    options.sleeper = [&](uint32_t ms) {
      EXPECT_EQ(ms, 100u);
      if (++sleeps == c.release_after_sleeps) (void)holder->Close();
    };
    TDataDirectoryLocks locks(engine_, dir_.path(), false, "DB", options);
    EXPECT_EQ(CodeRaisedBy([&] { locks.OpenLockFile(); }), c.code) << c.what;
    EXPECT_EQ(sleeps, c.sleeps) << c.what;
    EXPECT_EQ(locks.state(), c.code == 0 ? TLockFileState::lsShared : TLockFileState::lsClosed);
  }
}

TEST_F(DirectoryLocksTest, ReadOnlyLockFileAllowsReadsAndRefusesEveryChange) {
  TouchFile(dir_.File("Lotto.dat"));
  // The first Open seeds Lotto as id 1, and that object is then discarded.
  Open();  // seeds the registry
  const std::vector<uint8_t> before = FileBytes(LockPath());
  ASSERT_TRUE(platform::SetReadOnly(LockPath(), true).ok());
  // Recorded so that TearDown clears the read-only flag again.
  read_only_file_ = LockPath();

  auto locks = Open();
  EXPECT_EQ(locks->state(), TLockFileState::lsReadOnly);
  EXPECT_FALSE(locks->ChangesAllowed());
  TDataTableLocks& lotto = locks->RegisterTable("LOTTO");
  EXPECT_EQ(lotto.table_id(), 1);
  EXPECT_TRUE(lotto.LockRead());
  lotto.UnlockRead();
  // A name that is not in the registry cannot be added to a read-only file. It gets id 0, and a
  // read lock on it still succeeds.
  TDataTableLocks& unknown = locks->RegisterTable("Unknown");
  EXPECT_EQ(unknown.table_id(), 0);
  EXPECT_TRUE(unknown.LockRead());
  unknown.UnlockRead();

  // Every write lock, transaction lock and explicit check raises kErrAccessDenied, with the lock
  // file as the context table.
  const std::vector<std::function<void()>> changes = {
      [&] { lotto.LockWrite(true); },   [&] { lotto.LockWrite(false); },
      [&] { lotto.LockTrans(); },       [&] { locks->LockAllTrans(); },
      [&] { locks->LockAllWrite(); },   [&] { locks->CheckChangesAllowed(); },
      [&] { unknown.LockWrite(true); },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    const EVELTRAEngineError error = lock_test::ErrorOf(changes[i]);
    EXPECT_EQ(error.EngineCode(), kErrAccessDenied) << i;
    EXPECT_EQ(error.ContextTable(), LockPath()) << i;
  }
  // The failed lock calls leave Lotto holding no lock, and the file keeps its bytes.
  EXPECT_FALSE(lotto.holds_any());
  EXPECT_EQ(FileBytes(LockPath()), before);
}

TEST_F(DirectoryLocksTest, InMemoryDirectoryKeepsItsRegistryInAMemoryFile) {
  // The process id makes the in-memory directory name unique to this process.
  const std::string memory_dir = "Memory" + std::to_string(getpid());
  TFileRegistry& registry = engine_.FileRegistry();
  TOpenedFile table = registry.Create(memory_dir + "/Lotto.dat", true, false, false);
  ASSERT_TRUE(table.ok());
  ASSERT_TRUE(registry.Close(table.file, table.handle, true).ok());

  // The directory is in memory (true). Its lock file is created in the engine's file registry, not
  // in the temporary directory on disk.
  TDataDirectoryLocks first(engine_, memory_dir, true, "Memory", lock_test::FastOptions(sleeps_));
  first.OpenLockFile();
  EXPECT_EQ(first.lock_file_name(), memory_dir + "/veltra.lck");
  EXPECT_TRUE(registry.Exists(first.lock_file_name(), true));
  EXPECT_FALSE(registry.Exists(dir_.File("veltra.lck"), false));
  // Lotto.dat in the memory directory was seeded as id 1, so Mini gets id 2.
  EXPECT_EQ(first.RegisterTable("Mini").table_id(), 2);

  // The same directory written with a trailing slash reaches the same memory lock file and the
  // same ids.
  TDataDirectoryLocks second(engine_, memory_dir + "/", true, "Memory",
                             lock_test::FastOptions(sleeps_));
  second.OpenLockFile();
  EXPECT_EQ(second.RegisterTable("lotto").table_id(), 1);
  EXPECT_EQ(second.RegisterTable("MINI").table_id(), 2);
}

}  // namespace
}  // namespace veltra
