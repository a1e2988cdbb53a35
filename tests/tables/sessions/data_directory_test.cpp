// Directory objects: the table registry, TableExists / ListTables / UniqueTableName, and
// transactions driven through recording table objects that take real transaction bytes on the
// directory's lock file: lock order, commit with flush, rollback, and failed starts that leave
// nothing held (also against another process).
#include "tables/sessions/data_directory.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/data_engine.h"
#include "core/engine_error.h"
#include "core/file_registry.h"
#include "core/temp_file_name.h"
#include "platform/clock.h"
#include "platform/directory.h"
#include "storage/locks/lock_file.h"
#include "support/child_process.h"
#include "support/engine_error_code.h"
#include "support/temp_dir.h"
#include "tables/sessions/data_session.h"
#include "tables/sessions/recording_table.h"

namespace veltra {
namespace {

using testing::ChildProcess;
using testing::ParentLink;
using testing::RecordingFactory;
using testing::RecordingTable;
using testing::TempDir;

using veltra::testing::CodeRaisedBy;

// Writes a lock file whose registry gives ZETA id 1, ALPHA id 2 and MIDDLE id 3: neither the
// name order nor the order of any list below is the id order.
void WriteLockFile(const TempDir& dir) {
  // Lock file ids follow list order, so ZETA is 1, ALPHA 2, MIDDLE 3.
  const std::vector<std::string> names = {"ZETA", "ALPHA", "MIDDLE"};
  const std::vector<uint8_t> bytes = EncodeLockFile(1, names);
  // The lock file is named veltra.lck; later tests change its mode by that name.
  std::ofstream out(dir.File("veltra.lck"), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A session on a fresh engine with short lock retries and no real sleeps.
struct SessionOnDirectory {
  // The settings are changed before the directory is opened, so its lock waits use two retries of
  // one unit each.
  explicit SessionOnDirectory(const std::string& path) {
    TEngineSettings settings = engine.Settings();
    settings.TableTransLock = {.WaitTime = 1, .RetryCount = 2};
    settings.TableWriteLock = {.WaitTime = 1, .RetryCount = 2};
    engine.UpdateSettings(settings);
    session.SetTableFactory(&factory);
    // The sleeper counts each wait instead of sleeping; the lambda captures this, so the object
    // must not be copied or moved.
    session.SetDirectoryLockOptions({.sleeper = [this](uint32_t) { ++sleeps; }});
    directory = &session.OpenDirectory("Draws", path, false);
  }

  // The file name gets ".dat" and the display name stays bare; the cast holds because the factory
  // makes RecordingTables.
  RecordingTable& Open(const std::string& name) {
    return static_cast<RecordingTable&>(
        directory->OpenTable({.name = name + ".dat", .display_name = name}));
  }
  // True when this directory holds no lock byte of any kind.
  bool HoldsNothing() const {
    const TDataDirectoryLocks& locks = directory->Locks();
    if (locks.holds_all_trans() || locks.holds_all_write()) return false;
    for (size_t i = 0; i < locks.entry_count(); ++i) {
      if (locks.entry(i).holds_any()) return false;
    }
    return true;
  }

  // Declaration order matters: engine and factory exist before session is built from the engine
  // and before the constructor hands it the factory.
  TDataEngine engine;
  RecordingFactory factory;
  TDataSession session{engine};
  TDataDirectory* directory = nullptr;
  // Counts the lock retries the sleeper was asked to wait for.
  int sleeps = 0;
};

class DataDirectoryTest : public ::testing::Test {
 protected:
  // one_ has already opened its directory when this writes the lock file, so the file exists by
  // the time a test body runs, not when the directory was opened.
  void SetUp() override { WriteLockFile(dir_); }

  // Keeps the factory log lines that start with prefix, with the prefix removed: "start Zeta.dat"
  // under "start " gives "Zeta.dat".
  std::vector<std::string> LogOf(const std::string& prefix) const {
    std::vector<std::string> picked;
    for (const std::string& line : one_.factory.log) {
      if (line.rfind(prefix, 0) == 0) picked.push_back(line.substr(prefix.size()));
    }
    return picked;
  }

  // Declared before one_, so its path exists when one_ is built.
  TempDir dir_;
  SessionOnDirectory one_{dir_.path()};
};

// ---- Registry and names -------------------------------------------------------------------

TEST_F(DataDirectoryTest, OneObjectServesEverySpellingOfATableName) {
  RecordingTable& lotto = one_.Open("Lotto");
  // Letter case, spaces around the name and the extension's case all resolve to the one held
  // object.
  EXPECT_EQ(&one_.Open("LOTTO"), &lotto);
  EXPECT_EQ(&one_.directory->OpenTable({.name = " lotto.DAT ", .display_name = "lotto"}), &lotto);
  EXPECT_EQ(one_.directory->TableCount(), 1u);
  EXPECT_EQ(one_.directory->HeldTable("lotto.DAT"), &lotto);
  // The factory made a table only once for all three spellings.
  EXPECT_EQ(LogOf("make ").size(), 1u);
}

TEST_F(DataDirectoryTest, LastCloseFreesTheTableObject) {
  // Two opens of one table need two closes before the object is freed.
  RecordingTable& lotto = one_.Open("Lotto");
  one_.Open("Lotto");
  one_.directory->CloseTable(lotto, false, false);
  EXPECT_EQ(one_.directory->TableCount(), 1u);
  one_.directory->CloseTable(lotto, false, false);
  EXPECT_EQ(one_.directory->TableCount(), 0u);
}

TEST_F(DataDirectoryTest, ClosingATableTheDirectoryDoesNotHoldFails) {
  RecordingFactory other_factory;
  // This table is built outside the directory's registry, so closing it through the directory
  // fails.
  RecordingTable stranger(other_factory, *one_.directory, "STRANGER.dat");
  EXPECT_EQ(CodeRaisedBy([&] { one_.directory->CloseTable(stranger, false, false); }),
            kErrTableNotFound);
}

// A table that is already open cannot also be opened exclusively.
TEST_F(DataDirectoryTest, ExclusiveOpenOfATableInUseIsRefused) {
  one_.Open("Lotto");
  EXPECT_EQ(CodeRaisedBy([&] {
              one_.directory->OpenTable(
                  {.name = "Lotto.dat", .display_name = "Lotto", .exclusive = true});
            }),
            kErrAccessDenied);
}

TEST_F(DataDirectoryTest, TableExistsLooksAtHeldTablesThenFiles) {
  std::ofstream(dir_.File("Keno.DAT")).put('x');
  one_.Open("Lotto");
  // With only_registered, only held tables count; otherwise the data files on disk count too, in
  // any letter case, with or without the extension.
  const struct {
    std::string name;
    bool only_registered;
    bool exists;
  } cases[] = {
      {"Lotto", true, true},      {"LOTTO.dat", true, true}, {"Keno", true, false},
      {"Keno", false, true},      {"keno.dat", false, true}, {"Missing", false, false},
      {"Lotto.dat", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(one_.directory->TableExists(c.name, c.only_registered, false), c.exists) << c.name;
  }
}

TEST_F(DataDirectoryTest, ListTablesNamesTheDataFilesWithoutExtension) {
  for (const char* file : {"Lotto.dat", "Keno.dat", "notes.txt"}) {
    std::ofstream(dir_.File(file)).put('x');
  }
  // Only .dat files are listed, without their extension and in name order rather than the order
  // they were made.
  EXPECT_EQ(one_.directory->ListTables(), (std::vector<std::string>{"Keno", "Lotto"}));
}

TEST_F(DataDirectoryTest, UniqueTableNameSkipsNamesInUse) {
  // The name is the thread digits plus a counter: 0 is taken on disk in upper-case letters, 1 by a
  // held table, so 2 is given.
  const std::string digits = TempThreadDigits();
  std::ofstream(dir_.File(digits + "0.DAT")).put('x');  // on disk, in another letter case
  one_.Open(digits + "1");                              // a held table
  EXPECT_EQ(one_.directory->UniqueTableName(), digits + "2.dat");
}

// The name is the directory's as soon as it is given: the file exists, so asking again (in this
// thread, another thread or another process) gives the next number.
TEST_F(DataDirectoryTest, UniqueTableNameReservesTheNameOnDisk) {
  const std::string first = one_.directory->UniqueTableName();
  EXPECT_TRUE(platform::FileExists(dir_.File(first)));
  const std::string second = one_.directory->UniqueTableName();
  EXPECT_NE(second, first);
  EXPECT_TRUE(platform::FileExists(dir_.File(second)));
}

TEST_F(DataDirectoryTest, UniqueTableNameCarriesTheWholeThreadId) {
  const std::string name = one_.directory->UniqueTableName();
  const std::string digits = TempThreadDigits();
  ASSERT_EQ(name, digits + "0.dat");
  // The digits are at least kTempThreadDigits long and read back as the absolute value of the
  // current thread id.
  EXPECT_GE(digits.size(), static_cast<size_t>(kTempThreadDigits));
  EXPECT_EQ(std::stoll(digits), std::llabs(platform::CurrentThreadId()));
}

// One reservation serves the engine's temporary files and the directory's temporary tables.
TEST_F(DataDirectoryTest, UniqueTableNameAndTempFileNameNeverGiveOneName) {
  const std::string table = one_.directory->UniqueTableName();
  // An engine temporary file in the same directory must not take the name given to the table,
  // before or after it.
  const std::string file =
      one_.engine.TempFileName(dir_.path(), one_.engine.TableDataTempExtension(), false);
  EXPECT_NE(file, dir_.File(table));
  EXPECT_NE(dir_.File(one_.directory->UniqueTableName()), file);
}

TEST_F(DataDirectoryTest, UniqueTableNameInMemoryLooksAtMemoryFiles) {
  // An empty path opens a directory whose names are checked against the engine's file registry
  // rather than the disk.
  TDataDirectory& memory = one_.session.OpenDirectory("Memory", "", false);
  const std::string first = memory.UniqueTableName();
  TOpenedFile made = one_.engine.FileRegistry().Create(first, true, false, false);
  ASSERT_TRUE(made.ok());
  ASSERT_TRUE(one_.engine.FileRegistry().Close(made.file, made.handle, true));
  const std::string second = memory.UniqueTableName();
  EXPECT_NE(second, first);
  // The names differ only in their last five characters: with counters below 10, "<digits>0.dat"
  // and "<digits>1.dat" share everything before the counter.
  EXPECT_EQ(second.substr(0, first.size() - 5), first.substr(0, first.size() - 5));
}

// ---- Transactions -------------------------------------------------------------------------

TEST_F(DataDirectoryTest, RestrictedTransactionStartsInAscendingTableId) {
  // Alpha is held before the transaction, so its object and spelling are reused.
  one_.Open("Alpha");  // held before; the others are opened for the transaction
  const struct {
    std::vector<std::string> list;
    std::vector<std::string> started;  // by id: Zeta 1, Alpha 2, Middle 3
  } cases[] = {
      {{"MIDDLE", "Alpha", "zeta"}, {"zeta.dat", "Alpha.dat", "MIDDLE.dat"}},
      {{"alpha.dat", "ZETA", "Middle", "alpha"}, {"ZETA.dat", "Alpha.dat", "Middle.dat"}},
  };
  // Names are started in id order and committed in reverse; a table opened for the transaction
  // takes the list's spelling, while the held Alpha keeps "Alpha.dat", and a table listed twice
  // starts once.
  for (const auto& c : cases) {
    one_.factory.log.clear();
    one_.directory->StartTransaction(c.list);
    EXPECT_TRUE(one_.directory->Restricted());
    EXPECT_EQ(LogOf("start "), c.started);
    one_.directory->Commit(false);
    EXPECT_EQ(LogOf("commit "), (std::vector<std::string>(c.started.rbegin(), c.started.rend())));
    EXPECT_TRUE(one_.HoldsNothing());
    // Tables opened only for the transaction are freed; the one a cursor has stays.
    EXPECT_EQ(one_.directory->TableCount(), 1u);
  }
}

TEST_F(DataDirectoryTest, FailedRestrictedStartLeavesNothingHeld) {
  // The second session holds Middle's transaction byte, so one_'s start must fail on Middle.
  SessionOnDirectory two(dir_.path());
  const std::vector<std::string> middle = {"MIDDLE"};
  two.directory->StartTransaction(middle);

  one_.Open("Alpha");
  const std::vector<std::string> all = {"Middle", "Zeta", "Alpha"};
  EXPECT_EQ(CodeRaisedBy([&] { one_.directory->StartTransaction(all); }), kErrTransactionLock);
  // Middle is logged as started even though its lock then fails; the rollback covers only the
  // tables before it, latest first.
  EXPECT_EQ(LogOf("start "), (std::vector<std::string>{"Zeta.dat", "Alpha.dat", "Middle.dat"}));
  EXPECT_EQ(LogOf("rollback "), (std::vector<std::string>{"Alpha.dat", "Zeta.dat"}));
  // Two waits match the RetryCount of 2 set in SessionOnDirectory.
  EXPECT_EQ(one_.sleeps, 2);
  EXPECT_FALSE(one_.directory->InTransaction());
  EXPECT_TRUE(one_.HoldsNothing());
  EXPECT_EQ(one_.directory->TableCount(), 1u);  // Zeta and Middle were freed again

  // The other session can take every byte the failed start touched.
  two.directory->Commit(false);
  two.directory->StartTransaction(all);
  two.directory->Rollback();
  EXPECT_TRUE(two.HoldsNothing());

  // And the first one starts now.
  one_.directory->StartTransaction(all);
  EXPECT_TRUE(one_.directory->InTransaction());
}

TEST_F(DataDirectoryTest, FailedOpenOfAListedTableLeavesNothingHeld) {
  // Middle's open fails, after Zeta was opened for the transaction.
  one_.factory.Table("Middle.dat").fail_open = true;
  const std::vector<std::string> list = {"Zeta", "Middle"};
  EXPECT_EQ(CodeRaisedBy([&] { one_.directory->StartTransaction(list); }), kErrTableNotFound);
  EXPECT_FALSE(one_.directory->InTransaction());
  // Zeta, opened only for the transaction, is freed again.
  EXPECT_EQ(one_.directory->TableCount(), 0u);
  EXPECT_TRUE(one_.HoldsNothing());
}

TEST_F(DataDirectoryTest, CommitWritesAndFlushesRollbackDiscards) {
  const struct {
    bool restricted;
    bool commit;
    bool force_flush;
  } cases[] = {{true, true, true},   {true, true, false},  {false, true, true},
               {false, true, false}, {true, false, false}, {false, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "restricted " << c.restricted << " commit " << c.commit
                                      << " flush " << c.force_flush);
    RecordingTable& alpha = one_.Open("Alpha");
    // The factory keeps a table's record across loop passes, so the written list is cleared for
    // each case.
    one_.factory.Table("Alpha.dat").written.clear();
    const std::vector<std::string> list = {"Alpha"};
    // An empty span starts an unrestricted transaction over the whole database.
    one_.directory->StartTransaction(c.restricted ? std::span<const std::string>(list)
                                                  : std::span<const std::string>());
    alpha.Change("row");
    EXPECT_EQ(one_.factory.Table("Alpha.dat").pending.size(), 1u);
    if (c.commit) {
      one_.directory->Commit(c.force_flush);
    } else {
      one_.directory->Rollback();
    }
    const testing::RecordedTable& record = one_.factory.Table("Alpha.dat");
    EXPECT_TRUE(record.pending.empty());
    EXPECT_EQ(record.written.size(), c.commit ? 1u : 0u);
    // A flush happens only on a commit that asked for one.
    EXPECT_EQ(record.flushed, c.commit && c.force_flush);
    if (c.commit) {
      // Only an unrestricted commit writes while holding the whole-database write byte.
      EXPECT_EQ(record.committed_under_all_write, !c.restricted);
    }
    EXPECT_FALSE(one_.directory->InTransaction());
    EXPECT_TRUE(one_.HoldsNothing());
    // Closing lets the next case open Alpha afresh.
    one_.directory->CloseTable(alpha, false, false);
  }
}

// An intermediate commit writes what was changed so far and keeps the transaction with its locks:
// a later rollback discards only what came after it.
TEST_F(DataDirectoryTest, IntermediateCommitWritesAndKeepsTheTransaction) {
  for (const bool restricted : {true, false}) {
    SCOPED_TRACE(::testing::Message() << "restricted " << restricted);
    RecordingTable& alpha = one_.Open("Alpha");
    one_.factory.Table("Alpha.dat").written.clear();
    one_.factory.log.clear();
    const std::vector<std::string> list = {"Alpha"};
    one_.directory->StartTransaction(restricted ? std::span<const std::string>(list)
                                                : std::span<const std::string>());
    alpha.Change("first");
    // The second argument false keeps the transaction after the write; the first asks for the
    // flush checked below.
    one_.directory->Commit(true, false);
    const testing::RecordedTable& record = one_.factory.Table("Alpha.dat");
    EXPECT_EQ(record.written, std::vector<std::string>{"first"});
    EXPECT_TRUE(record.flushed);
    EXPECT_EQ(record.committed_under_all_write, !restricted);
    EXPECT_TRUE(one_.directory->InTransaction());
    EXPECT_TRUE(alpha.InTransaction());
    // The whole-database transaction byte stays held only when unrestricted; the write byte is
    // released after the intermediate write.
    EXPECT_EQ(one_.directory->Locks().holds_all_trans(), !restricted);
    EXPECT_FALSE(one_.directory->Locks().holds_all_write());
    EXPECT_FALSE(one_.HoldsNothing());

    // Another session still cannot start a transaction over the table.
    SessionOnDirectory two(dir_.path());
    EXPECT_EQ(CodeRaisedBy([&] { two.directory->StartTransaction(list); }), kErrTransactionLock);

    alpha.Change("second");
    one_.directory->Rollback();
    EXPECT_EQ(record.written, std::vector<std::string>{"first"});
    // Only one intermediate commit was logged, and the rollback logged none.
    EXPECT_EQ(LogOf("intermediate commit "), std::vector<std::string>{"Alpha.dat"});
    EXPECT_FALSE(one_.directory->InTransaction());
    EXPECT_TRUE(one_.HoldsNothing());
    one_.directory->CloseTable(alpha, false, false);
  }
}

TEST_F(DataDirectoryTest, FailedIntermediateCommitKeepsTheTransactionForRollback) {
  RecordingTable& alpha = one_.Open("Alpha");
  one_.directory->StartTransaction();
  alpha.Change("a");
  one_.factory.Table("Alpha.dat").fail_commit = true;
  // A failing write during an intermediate commit raises kErrWriteError but leaves the transaction
  // running.
  EXPECT_EQ(CodeRaisedBy([&] { one_.directory->Commit(false, false); }), kErrWriteError);
  EXPECT_TRUE(one_.directory->InTransaction());
  EXPECT_TRUE(alpha.InTransaction());
  EXPECT_FALSE(one_.directory->Locks().holds_all_write());
  one_.directory->Rollback();
  EXPECT_TRUE(one_.factory.Table("Alpha.dat").written.empty());
  EXPECT_TRUE(one_.HoldsNothing());
}

TEST_F(DataDirectoryTest, UnrestrictedTransactionHoldsTheDatabaseAndTakesLaterTables) {
  RecordingTable& alpha = one_.Open("Alpha");
  one_.directory->StartTransaction();
  EXPECT_TRUE(one_.directory->Locks().holds_all_trans());
  // A table opened while an unrestricted transaction runs joins it at once.
  RecordingTable& zeta = one_.Open("Zeta");  // joins the running transaction
  EXPECT_TRUE(zeta.InTransaction());
  alpha.Change("a");
  zeta.Change("z");

  // Another session can neither start a transaction nor lock one table's byte meanwhile.
  SessionOnDirectory two(dir_.path());
  const std::vector<std::string> zeta_only = {"Zeta"};
  // The whole-database transaction byte blocks both the unrestricted start and the start over Zeta
  // alone.
  EXPECT_EQ(CodeRaisedBy([&] { two.directory->StartTransaction(); }), kErrTransactionLock);
  EXPECT_EQ(CodeRaisedBy([&] { two.directory->StartTransaction(zeta_only); }), kErrTransactionLock);
  // Both refused starts left the second session holding nothing.
  EXPECT_TRUE(two.HoldsNothing());

  one_.directory->Rollback();
  EXPECT_TRUE(one_.factory.Table("Zeta.dat").written.empty());
  EXPECT_TRUE(one_.factory.Table("Alpha.dat").written.empty());
  EXPECT_TRUE(one_.HoldsNothing());
  two.directory->StartTransaction();
  EXPECT_TRUE(two.directory->InTransaction());
}

TEST_F(DataDirectoryTest, FailedCommitKeepsTheTransactionForRollback) {
  RecordingTable& alpha = one_.Open("Alpha");
  RecordingTable& zeta = one_.Open("Zeta");
  one_.directory->StartTransaction();
  alpha.Change("a");
  zeta.Change("z");
  one_.factory.Table("Zeta.dat").fail_commit = true;  // committed first: last in name order

  // Zeta fails first, so Alpha is never written and the transaction stays open with its
  // transaction byte.
  EXPECT_EQ(CodeRaisedBy([&] { one_.directory->Commit(true); }), kErrWriteError);
  EXPECT_TRUE(one_.directory->InTransaction());
  EXPECT_TRUE(one_.directory->Locks().holds_all_trans());
  EXPECT_FALSE(one_.directory->Locks().holds_all_write());

  one_.directory->Rollback();
  EXPECT_TRUE(one_.factory.Table("Alpha.dat").written.empty());
  EXPECT_FALSE(one_.directory->InTransaction());
  EXPECT_TRUE(one_.HoldsNothing());
}

TEST_F(DataDirectoryTest, ReleasingTheDirectoryRollsBackAndFreesItsLocks) {
  RecordingTable& alpha = one_.Open("Alpha");
  one_.directory->StartTransaction();
  alpha.Change("a");
  // Releasing the directory rolls back Alpha's change and closes its files.
  one_.session.ReleaseDirectory(*one_.directory);
  EXPECT_TRUE(one_.factory.Table("Alpha.dat").written.empty());
  EXPECT_FALSE(one_.factory.Table("Alpha.dat").files_open);

  // A new session can then start an unrestricted transaction, so no byte was left held.
  SessionOnDirectory two(dir_.path());
  two.directory->StartTransaction();
  EXPECT_TRUE(two.directory->InTransaction());
}

TEST_F(DataDirectoryTest, ReadOnlyLockFileRefusesTransactions) {
  ASSERT_EQ(chmod(dir_.File("veltra.lck").c_str(), 0444), 0);
  // The reader opens after the mode change, so it finds the lock file unwritable and disables
  // locking.
  SessionOnDirectory reader(dir_.path());
  EXPECT_TRUE(reader.directory->LockingDisabled());
  EXPECT_EQ(CodeRaisedBy([&] { reader.directory->StartTransaction(); }), kErrAccessDenied);
  const std::vector<std::string> list = {"Alpha"};
  EXPECT_EQ(CodeRaisedBy([&] { reader.directory->StartTransaction(list); }), kErrAccessDenied);
  EXPECT_FALSE(reader.directory->InTransaction());
  // With no transaction running, Commit and Rollback raise nothing.
  EXPECT_NO_THROW(reader.directory->Commit(true));
  EXPECT_NO_THROW(reader.directory->Rollback());
}

// Processes, and threads in each, that ask for names in one directory at the same moment never
// get the same one, and each name exists on disk when it is given.
TEST(DataDirectoryProcesses, RacingProcessesAndThreadsNeverShareAUniqueTableName) {
  constexpr int kChildren = 3;
  constexpr int kThreadsEach = 2;
  // Three children, two threads each, twenty names each: 120 names that must all differ.
  constexpr int kNamesEach = 20;
  TempDir dir;
  WriteLockFile(dir);
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (int i = 0; i < kChildren; ++i) {
    // Each child has its own engine and one session per thread, all on the same directory path.
    children.push_back(std::make_unique<ChildProcess>([&dir](ParentLink& parent) {
      TDataEngine engine;
      std::vector<std::unique_ptr<TDataSession>> sessions;
      std::vector<TDataDirectory*> directories;
      for (int t = 0; t < kThreadsEach; ++t) {
        sessions.push_back(std::make_unique<TDataSession>(engine));
        directories.push_back(&sessions.back()->OpenDirectory("Draws", dir.path(), false));
      }
      // Every child reports ready and waits for go, so all of them ask for names at the same
      // moment; any other message ends the child with code 2.
      parent.Send("ready");
      if (parent.Receive() != "go") return 2;
      std::vector<std::vector<std::string>> names(kThreadsEach);
      // Shared by the threads and set if any given name has no file on disk when it is returned.
      std::atomic<bool> missing = false;
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreadsEach; ++t) {
        // Each thread writes only its own list, so the lists need no lock.
        threads.emplace_back([&, t] {
          for (int n = 0; n < kNamesEach; ++n) {
            names[t].push_back(directories[t]->UniqueTableName());
            if (!platform::FileExists(dir.File(names[t].back()))) missing = true;
          }
        });
      }
      for (std::thread& thread : threads) thread.join();
      // Names are sent only after every thread has finished.
      for (const std::vector<std::string>& list : names) {
        for (const std::string& name : list) parent.Send(name);
      }
      // Exit code 3 reports a missing file; 0 means every name existed.
      return missing ? 3 : 0;
    }));
  }
  // All children must be ready before any one is told to go.
  for (auto& child : children) ASSERT_EQ(child->Receive(), "ready");
  for (auto& child : children) child->Send("go");
  std::set<std::string> names;
  for (auto& child : children) {
    for (int n = 0; n < kThreadsEach * kNamesEach; ++n) {
      const std::string name = child->Receive();
      // insert returns false for a name already in the set, so a duplicate fails here.
      EXPECT_TRUE(names.insert(name).second) << name << " was given twice";
    }
    EXPECT_EQ(child->Wait(), 0) << "a name did not exist when it was given";
  }
  EXPECT_EQ(names.size(), static_cast<size_t>(kChildren * kThreadsEach * kNamesEach));
}

TEST(DataDirectoryProcesses, FailedStartAgainstAnotherProcessLeavesNothingHeld) {
  TempDir dir;
  WriteLockFile(dir);
  // The child holds Middle's transaction byte until the parent has failed its own start.
  ChildProcess child([&](ParentLink& parent) {
    SessionOnDirectory session(dir.path());
    const std::vector<std::string> middle = {"Middle"};
    session.directory->StartTransaction(middle);
    parent.Send("holding");
    if (parent.Receive() != "check") return 2;
    // Every byte the parent's failed start touched is free again.
    session.directory->Commit(false);
    const std::vector<std::string> all = {"Alpha", "Zeta", "Middle"};
    // This start over all three tables succeeds within the short retries only if the parent left
    // no byte held.
    session.directory->StartTransaction(all);
    session.directory->Commit(false);
    parent.Send("free");
    return 0;
  });
  ASSERT_EQ(child.Receive(), "holding");

  SessionOnDirectory session(dir.path());
  // In id order Zeta and Alpha are locked before Middle fails, so the parent must release both.
  const std::vector<std::string> all = {"Middle", "Alpha", "Zeta"};
  EXPECT_EQ(CodeRaisedBy([&] { session.directory->StartTransaction(all); }), kErrTransactionLock);
  EXPECT_TRUE(session.HoldsNothing());
  child.Send("check");
  EXPECT_EQ(child.Receive(), "free");
  EXPECT_EQ(child.Wait(), 0);
}

// A directory whose lock file this process could not make looks for it again when a transaction
// starts: once another process has made it, the start succeeds instead of staying refused.
TEST(DataDirectoryProcesses, TransactionStartFindsALockFileMadeSince) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the child as nobody";
  constexpr uid_t kNobody = 65534;
  TempDir dir;
  // Mode 0755 leaves the directory unwritable for the child once it runs as another user.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string path = dir.path();
  ChildProcess child([path](ParentLink& parent) {
    // Groups and group id are dropped before the user id, since after setuid the child could no
    // longer change them; any failure ends the child with code 3.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      return 3;
    }
    SessionOnDirectory session(path);
    // The error code of the refused start is sent to the parent as text.
    parent.Send(std::to_string(CodeRaisedBy([&] { session.directory->StartTransaction({}); })));
    if (parent.Receive() != "made") return 2;
    session.directory->StartTransaction({});
    session.directory->Commit(false);
    parent.Send("started");
    return 0;
  });
  // Without a lock file the directory may not change.
  EXPECT_EQ(child.Receive(), std::to_string(kErrAccessDenied));
  // Opening a directory here as root creates the lock file, which the chmod below needs to find.
  SessionOnDirectory maker(path);
  // Mode 0666 lets the unprivileged child write the lock file it could not make.
  ASSERT_EQ(::chmod(dir.File("veltra.lck").c_str(), 0666), 0);
  child.Send("made");
  EXPECT_EQ(child.Receive(), "started");
  EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
}  // namespace veltra
