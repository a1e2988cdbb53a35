// The open table: open and close counts, the table's files (names, create, rename, delete), the
// share modes between sessions and processes, the lock file's locks across a killed process,
// record and table locks with their golden codes, the commit's flush order under injected write
// failures, and the refused open of a table whose index file is missing.
#include "tables/table/data_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/engine_error.h"
#include "core/engine_hooks.h"
#include "core/file_registry.h"
#include "platform/fault_injection.h"
#include "platform/file.h"
#include "support/child_process.h"
#include "support/engine_error_code.h"
#include "support/temp_dir.h"
#include "tables/table/table_test_support.h"

namespace veltra {
namespace {

using testing::ChildProcess;
using testing::CodeRaisedBy;
using testing::ParentLink;
using testing::TableSession;
using testing::TempDir;

// The engine's semaphore numbers run from 1 to this (with LargeFileSupport off or on).
constexpr uint32_t kSemaphoreLimitForTest = 1024;

bool FileExists(const TempDir& dir, const std::string& name) {
  TFileRegistry registry;
  return registry.Exists(dir.File(name), false);
}

// ---- Open and close counts ----------------------------------------------------------------------

class DataTableTest : public ::testing::Test {
 protected:
  void SetUp() override { one_.Create("draws"); }

  TempDir dir_;
  TableSession one_{dir_.path()};
};

TEST_F(DataTableTest, OpensAreCountedAndTheLastCloseClosesTheFiles) {
  TDataTable table(*one_.directory, {.name = "draws.dat", .display_name = "draws"});
  table.OpenTable(false, true);
  table.OpenTable(false, true);
  EXPECT_EQ(table.open_count(), 2);
  table.CloseTable(false, false);
  EXPECT_TRUE(table.opened());
  EXPECT_EQ(table.open_count(), 1);
  table.CloseTable(false, false);
  EXPECT_FALSE(table.opened());
  EXPECT_EQ(table.open_count(), 0);
}

TEST_F(DataTableTest, AnUncountedOpenLeavesTheCountAlone) {
  TDataTable table(*one_.directory, {.name = "draws.dat", .display_name = "draws"});
  table.OpenTable(true, true);
  EXPECT_TRUE(table.opened());
  EXPECT_EQ(table.open_count(), 0);
  EXPECT_FALSE(table.IsOpen());
  table.ForceClose(false);
  EXPECT_FALSE(table.opened());
}

TEST_F(DataTableTest, TheDirectoryMakesRealTablesThroughTheFactory) {
  TDataTable& table = one_.Open("draws");
  EXPECT_TRUE(TSafeObject::IsValidObject(&table));
  EXPECT_EQ(&one_.Open("DRAWS"), &table);
  EXPECT_EQ(table.open_count(), 2);
  EXPECT_GT(table.LockTableId(), 0);
  one_.directory->CloseTable(table, false, false);
  one_.directory->CloseTable(table, false, false);
  EXPECT_EQ(one_.directory->TableCount(), 0u);
}

TEST_F(DataTableTest, AMissingTableFailsToOpenAndLeavesNothingHeld) {
  EXPECT_EQ(CodeRaisedBy([&] { one_.Open("nothing"); }), kErrTableNotFound);
  EXPECT_EQ(one_.directory->TableCount(), 0u);
}

TEST_F(DataTableTest, ATemporaryTableIsDeletedWithItsLastClose) {
  TDataTable& table = static_cast<TDataTable&>(
      one_.directory->OpenTable({.name = "draws.dat", .display_name = "draws", .temporary = true}));
  EXPECT_TRUE(table.temporary());
  one_.directory->CloseTable(table, false, false);
  EXPECT_FALSE(FileExists(dir_, "draws.dat"));
  EXPECT_FALSE(FileExists(dir_, "draws.idx"));
}

TEST(DataTablePassword, AnEncryptedTableOpensOnlyWithItsPassword) {
  TempDir dir;
  {
    TableSession creator(dir.path());
    creator.Create("secret", true, "Lotto6");
  }
  TableSession one(dir.path());
  int asked = 0;
  one.session.SetPasswordCallback([&] {
    ++asked;
    return false;
  });
  EXPECT_EQ(CodeRaisedBy([&] { one.Open("secret"); }), kErrPasswordRequired);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(one.directory->TableCount(), 0u);

  one.session.AddPassword("lotto6");  // passwords compare exactly
  EXPECT_EQ(CodeRaisedBy([&] { one.Open("secret"); }), kErrPasswordRequired);
  one.session.SetPasswordCallback([&] {
    one.session.AddPassword("Lotto6");
    return true;
  });
  TDataTable& table = one.Open("secret");
  EXPECT_TRUE(table.files().Data().Encrypted());
  std::vector<uint8_t> area = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const std::vector<uint8_t> plain = area;
  table.EncryptBlock(area);
  EXPECT_NE(area, plain);
  table.DecryptBlock(area);
  EXPECT_EQ(area, plain);
  EXPECT_EQ(table.files().Data().FieldCount(), 3);
  EXPECT_NE(table.files().Blob(), nullptr);
}

TEST(DataTablePassword, ACallbackThatNeverHelpsIsAskedOnlyABoundedNumberOfTimes) {
  TempDir dir;
  {
    TableSession creator(dir.path());
    creator.Create("secret", false, "Lotto6");
  }
  TableSession one(dir.path());
  int asked = 0;
  one.session.SetPasswordCallback([&] {
    ++asked;
    return true;  // claims to have added one, never the right one
  });
  EXPECT_EQ(CodeRaisedBy([&] { one.Open("secret"); }), kErrPasswordRequired);
  EXPECT_EQ(asked, kMaxPasswordRequests);
}

// ---- File names, create, rename, delete ---------------------------------------------------------

TEST(TableFileNames, NamesTakeTheExtensionsOfTheirKind) {
  TDataEngine engine;
  struct Case {
    const char* name;
    TTableFileKind kind;
    TTableFileNames expected;
  };
  const Case cases[] = {
      {"draws", TTableFileKind::fkTable, {"/d/draws.dat", "/d/draws.idx", "/d/draws.blb"}},
      {"draws.DAT", TTableFileKind::fkTable, {"/d/draws.dat", "/d/draws.idx", "/d/draws.blb"}},
      {"draws.txt", TTableFileKind::fkTable, {"/d/draws.dat", "/d/draws.idx", "/d/draws.blb"}},
      {"draws.dat", TTableFileKind::fkBackup, {"/d/draws.dbk", "/d/draws.ibk", "/d/draws.bbk"}},
      {"draws", TTableFileKind::fkTemporary, {"/d/draws.dat", "/d/draws.idx", "/d/draws.blb"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TTableFileNames names = ComposeTableFileNames(engine, "/d/", c.name, c.kind);
    EXPECT_EQ(names.data, c.expected.data);
    EXPECT_EQ(names.index, c.expected.index);
    EXPECT_EQ(names.blob, c.expected.blob);
  }
}

class TableFilesTest : public ::testing::TestWithParam<bool> {
 protected:
  bool with_memo() const { return GetParam(); }
  // The files of `base` that exist, as "dat idx blb" (each present one).
  std::string Present(const std::string& base, const char* d = ".dat", const char* i = ".idx",
                      const char* b = ".blb") const {
    std::string present;
    for (const char* extension : {d, i, b}) {
      if (FileExists(dir_, base + extension)) present += std::string(extension) + " ";
    }
    return present;
  }

  TempDir dir_;
  TableSession one_{dir_.path()};
};

TEST_P(TableFilesTest, CreateRenameAndDeleteMoveEveryFileOfTheTable) {
  one_.Create("draws", with_memo());
  const std::string all = with_memo() ? ".dat .idx .blb " : ".dat .idx ";
  EXPECT_EQ(Present("draws"), all);

  TDataTable table(*one_.directory, {.name = "draws.dat", .display_name = "draws"});
  table.RenameTableFiles(one_.directory->path(), "results", false);
  EXPECT_EQ(Present("draws"), "");
  EXPECT_EQ(Present("results"), all);

  table.OpenTable(false, true);
  EXPECT_EQ(table.files().Data().FieldCount(), with_memo() ? 3 : 2);
  EXPECT_EQ(table.files().Blob() != nullptr, with_memo());
  table.CloseTable(false, false);

  table.RenameTableFiles(one_.directory->path(), "results", true);
  const std::string backups = with_memo() ? ".dbk .ibk .bbk " : ".dbk .ibk ";
  EXPECT_EQ(Present("results", ".dbk", ".ibk", ".bbk"), backups);
  EXPECT_EQ(Present("results"), "");
}

TEST_P(TableFilesTest, DeleteRemovesEveryFile) {
  one_.Create("draws", with_memo());
  TDataTable table(*one_.directory, {.name = "draws.dat", .display_name = "draws"});
  table.DeleteTableFiles();
  EXPECT_EQ(Present("draws"), "");
}

TEST_P(TableFilesTest, AFailedCreateLeavesNoFileBehind) {
  TDataTable table(*one_.directory, {.name = "draws.dat", .display_name = "draws"});
  TTableCreateSpec spec = testing::SampleTable(with_memo());
  TIndexDefinition secondary;
  secondary.name = "";  // an index without a name is refused after the data file was made
  secondary.field_count = 1;
  secondary.fields[0] = 1;
  spec.secondaries.push_back(secondary);
  EXPECT_EQ(CodeRaisedBy([&] { table.CreateTableFiles(spec); }), kErrIndexNameMissing);
  EXPECT_FALSE(table.opened());
  EXPECT_EQ(Present("draws"), "");
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutBlobFields, TableFilesTest, ::testing::Bool());

// ---- Share modes --------------------------------------------------------------------------------

TEST_F(DataTableTest, AnExclusiveOpenKeepsTheOtherSessionOut) {
  TableSession two(dir_.path());
  struct Case {
    const char* name;
    bool first_exclusive;
    bool second_exclusive;
  };
  const Case cases[] = {{"exclusive, then shared", true, false},
                        {"shared, then exclusive", false, true},
                        {"exclusive, then exclusive", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDataTable& first = one_.Open("draws", c.first_exclusive);
    EXPECT_EQ(CodeRaisedBy([&] { two.Open("draws", c.second_exclusive); }), kErrAccessDenied);
    EXPECT_EQ(two.directory->TableCount(), 0u);
    one_.directory->CloseTable(first, false, false);
  }
}

TEST_F(DataTableTest, AnExclusiveOpenInAnotherProcessKeepsThisOneOut) {
  ChildProcess child([&](ParentLink& link) {
    TableSession other(dir_.path());
    other.Open("draws", true);
    link.Send("open");
    link.Receive();  // until the parent has tried
    return 0;
  });
  ASSERT_EQ(child.Receive(), "open");
  EXPECT_EQ(CodeRaisedBy([&] { one_.Open("draws"); }), kErrAccessDenied);
  child.Send("done");
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_NO_THROW(one_.Open("draws"));
}

TEST_F(DataTableTest, AWriteLockOfAKilledProcessIsFreeAtTheFirstTry) {
  ChildProcess child([&](ParentLink& link) {
    TableSession other(dir_.path());
    TDataTable& table = other.Open("draws");
    link.Receive();  // until the parent has the table open
    table.locks().WriteLock();
    link.Send("locked");
    link.Receive();  // killed while waiting here
    return 0;
  });
  TDataTable& table = one_.Open("draws");
  child.Send("go");
  ASSERT_EQ(child.Receive(), "locked");
  EXPECT_EQ(CodeRaisedBy([&] { table.locks().WriteLock(); }), kErrTableWriteLock);
  child.Kill();
  const int sleeps_before = one_.sleeps;
  EXPECT_NO_THROW(table.locks().WriteLock());
  EXPECT_EQ(one_.sleeps, sleeps_before);
  table.locks().WriteUnlock();
}

// ---- Record and table locks ---------------------------------------------------------------------

TEST_F(DataTableTest, LockMisuseGivesItsCode) {
  TableSession two(dir_.path());
  struct Case {
    const char* name;
    std::function<void(TTableLockState& mine, TTableLockState& other)> action;
    TEngineCode code;
  };
  const Case cases[] = {
      {"record 0", [](auto& mine, auto&) { mine.LockRecord(0); }, kErrRecordLock},
      {"record locked twice",
       [](auto& mine, auto&) {
         mine.LockRecord(7);
         mine.LockRecord(7);
       },
       kErrRecordLock},
      {"record held by the other session",
       [](auto& mine, auto& other) {
         other.LockRecord(7);
         mine.LockRecord(7);
       },
       kErrRecordLock},
      {"unlock of a record not held", [](auto& mine, auto&) { mine.UnlockRecord(9); },
       kErrTableUnlock},
      {"unlock of record 0", [](auto& mine, auto&) { mine.UnlockRecord(0); }, kErrTableUnlock},
      {"unlock of a table not locked", [](auto& mine, auto&) { mine.UnlockTable(); },
       kErrTableUnlock},
      {"table lock with a record lock held",
       [](auto& mine, auto&) {
         mine.LockRecord(3);
         mine.LockTable();
       },
       kErrTableLock},
      {"table locked twice",
       [](auto& mine, auto&) {
         mine.LockTable();
         mine.LockTable();
       },
       kErrTableLock},
      {"table lock while the other session holds a record",
       [](auto& mine, auto& other) {
         other.LockRecord(3);
         mine.LockTable();
       },
       kErrTableLock},
      {"record lock while the other session holds the table",
       [](auto& mine, auto& other) {
         other.LockTable();
         mine.LockRecord(3);
       },
       kErrRecordLock},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDataTable& mine = one_.Open("draws");
    TDataTable& other = two.Open("draws");
    EXPECT_EQ(CodeRaisedBy([&] { c.action(mine.locks(), other.locks()); }), c.code);
    one_.directory->CloseTable(mine, false, false);
    two.directory->CloseTable(other, false, false);
  }
}

TEST_F(DataTableTest, RecordsLockedUnderTheTableLockUnlockWithoutError) {
  TDataTable& table = one_.Open("draws");
  TTableLockState& locks = table.locks();
  locks.LockTable();
  EXPECT_FALSE(locks.LockRecord(5));  // the table lock covers it
  EXPECT_NO_THROW(locks.UnlockRecord(5));
  locks.UnlockTable();
  // Once the table lock is gone, the record is an ordinary record again.
  EXPECT_EQ(CodeRaisedBy([&] { locks.UnlockRecord(5); }), kErrTableUnlock);
}

TEST_F(DataTableTest, ATableLockGivenUpInATransactionGoesAtItsEndAndAHeldOneStays) {
  TableSession two(dir_.path());
  TDataTable& mine = one_.Open("draws");
  TDataTable& other = two.Open("draws");
  const std::vector<std::string> tables = {"draws"};
  struct Case {
    const char* name;
    bool unlock_inside;
    bool other_locks_after;
  };
  const Case cases[] = {{"unlocked inside", true, true}, {"kept", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    one_.directory->StartTransaction(tables);
    mine.locks().LockTable();
    if (c.unlock_inside) mine.locks().UnlockTable();
    EXPECT_EQ(CodeRaisedBy([&] { other.locks().LockRecord(2); }), kErrRecordLock);
    one_.directory->Commit(false);
    EXPECT_EQ(CodeRaisedBy([&] { other.locks().LockRecord(2); }),
              c.other_locks_after ? 0 : kErrRecordLock);
    if (c.other_locks_after) {
      other.locks().UnlockRecord(2);
      other.locks().ReadUnlock();  // the record lock's read lock, as a cursor gives it back
    }
    if (mine.locks().table_locked()) mine.locks().UnlockTable();
  }
}

TEST_F(DataTableTest, UnlocksInsideATransactionWaitForItsEnd) {
  TableSession two(dir_.path());
  TDataTable& mine = one_.Open("draws");
  TDataTable& other = two.Open("draws");
  const std::vector<std::string> tables = {"draws"};
  one_.directory->StartTransaction(tables);
  mine.locks().LockRecord(7);
  mine.locks().UnlockRecord(7);
  EXPECT_TRUE(mine.locks().DefersRecord(7));
  EXPECT_EQ(CodeRaisedBy([&] { other.locks().LockRecord(7); }), kErrRecordLock);
  one_.directory->Commit(false);
  EXPECT_FALSE(mine.locks().DefersRecord(7));
  EXPECT_NO_THROW(other.locks().LockRecord(7));
}

TEST_F(DataTableTest, SemaphoresAreHeldAgainstOtherSessionsAndRefuseOutOfRangeNumbers) {
  TableSession two(dir_.path());
  TTableLockState& mine = one_.Open("draws").locks();
  TTableLockState& other = two.Open("draws").locks();
  EXPECT_FALSE(mine.LockSemaphore(0));
  EXPECT_FALSE(mine.LockSemaphore(kSemaphoreLimitForTest + 1));
  EXPECT_FALSE(mine.UnlockSemaphore(3));  // not held
  EXPECT_TRUE(mine.LockSemaphore(3));
  EXPECT_TRUE(mine.LockSemaphore(kSemaphoreLimitForTest));
  EXPECT_FALSE(other.LockSemaphore(3));  // no error, only false, once the retries run out
  EXPECT_TRUE(other.LockSemaphore(4));
  EXPECT_TRUE(mine.UnlockSemaphore(3));
  EXPECT_TRUE(other.LockSemaphore(3));
}

TEST(DataTableHeaders, AChangeOfOnlyTheBlobFileMovesTheDataCounterForOtherSessions) {
  TempDir dir;
  TableSession one(dir.path());
  one.Create("draws", true);
  TableSession two(dir.path());
  TDataTable& writer = one.Open("draws");
  TDataTable& reader = two.Open("draws");
  const int32_t data_counter = reader.files().Data().ChangeCounter();

  writer.locks().WriteLock();
  writer.FlushTable({.blob_header = true});
  writer.locks().WriteUnlock();

  EXPECT_TRUE(reader.locks().ReadLock());
  reader.locks().ReadUnlock();
  EXPECT_NE(reader.files().Data().ChangeCounter(), data_counter);
  EXPECT_EQ(reader.files().Blob()->ChangeCounter(), writer.files().Blob()->ChangeCounter());
  // Nothing moved since: the next read lock finds the table unchanged.
  EXPECT_FALSE(reader.locks().ReadLock());
  reader.locks().ReadUnlock();
}

// ---- The index file -----------------------------------------------------------------------------

// The index definitions live in the index file alone: the data file keeps the index page size and
// nothing else, so an open cannot tell whether a table whose index file is gone had secondary or
// unique indexes. Whatever it defined, the open is refused; it never goes on with a RecordID
// primary in place of indexes it cannot know.
TEST_F(DataTableTest, AMissingIndexFileIsRefusedAndNothingIsMadeOrHeld) {
  TIndexDefinition unique_name;
  unique_name.SetName("ByName");
  unique_name.unique = true;
  unique_name.AddField(1);
  TTableCreateSpec keyed = testing::SampleTable(false);
  keyed.secondaries = {unique_name};
  {
    TDataTable table(*one_.directory, {.name = "keyed.dat", .display_name = "keyed"});
    table.CreateTableFiles(keyed);
    table.CloseTable(false, false);
  }
  TableSession two(dir_.path());
  for (const std::string name : {"draws", "keyed"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(platform::DeleteFile(dir_.File(name + ".idx")).ok(), true);
    try {
      one_.Open(name);
      ADD_FAILURE() << "the open succeeded without the index file";
    } catch (const EVELTRAEngineError& error) {
      EXPECT_EQ(error.EngineCode(), kErrTableNotFound);
      EXPECT_NE(std::string(error.what()).find(name + ".idx"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(FileExists(dir_, name + ".idx"));
    EXPECT_EQ(one_.directory->TableCount(), 0u);
    // The write lock taken to look again was given back: another session's writer gets it.
    EXPECT_EQ(CodeRaisedBy([&] { two.Open(name); }), kErrTableNotFound);
  }
}

TEST_F(DataTableTest, TwoProcessesOpeningWithoutTheIndexFileAreBothRefusedAndHoldNothing) {
  ASSERT_EQ(platform::DeleteFile(dir_.File("draws.idx")).ok(), true);
  auto opener = [&](ParentLink& link) {
    TableSession other(dir_.path(), /*real_waits=*/true);
    link.Receive();  // both start together
    link.Send(std::to_string(CodeRaisedBy([&] { other.Open("draws"); })));
    link.Receive();  // alive until the parent has looked at the lock
    return 0;
  };
  ChildProcess first(opener);
  ChildProcess second(opener);
  first.Send("go");
  second.Send("go");
  EXPECT_EQ(first.Receive(), std::to_string(kErrTableNotFound));
  EXPECT_EQ(second.Receive(), std::to_string(kErrTableNotFound));
  EXPECT_FALSE(FileExists(dir_, "draws.idx"));
  // Neither left the table's write lock behind while still running.
  TDataTableLocks& entry = one_.directory->Locks().RegisterTable("draws");
  EXPECT_NO_THROW(entry.LockWrite(true));
  EXPECT_EQ(one_.sleeps, 0);
  entry.UnlockWrite(true);
  first.Send("done");
  second.Send("done");
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_EQ(second.Wait(), 0);
}

// An opener that finds the index file missing looks again under the write lock, so while another
// process holds that lock to put a whole index file in place, the opener waits and then opens the
// table with it instead of refusing.
TEST_F(DataTableTest, AnOpenerWaitingForTheWriteLockFindsTheIndexFileAnotherProcessPutBack) {
  const std::string index = dir_.File("draws.idx");
  const std::string aside = dir_.File("draws.saved");
  ASSERT_EQ(platform::RenameFile(index, aside).ok(), true);
  ChildProcess restorer([&](ParentLink& link) {
    TableSession other(dir_.path());
    TDataTableLocks& entry = other.directory->Locks().RegisterTable("draws");
    entry.LockWrite(true);
    link.Send("locked");
    link.Receive();  // the opener is waiting for the lock
    if (!platform::RenameFile(aside, index).ok()) return 1;
    entry.UnlockWrite(true);
    link.Send("released");
    return 0;
  });
  ASSERT_EQ(restorer.Receive(), "locked");
  one_.on_sleep = [&] {
    if (one_.sleeps > 1) return;
    restorer.Send("restore");
    EXPECT_EQ(restorer.Receive(), "released");
  };
  TDataTable* table = nullptr;
  EXPECT_NO_THROW(table = &one_.Open("draws"));
  EXPECT_EQ(restorer.Wait(), 0);
  EXPECT_EQ(one_.sleeps, 1);
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(table->files().index_open());
}

// ---- The commit's flush order -------------------------------------------------------------------

// One run: session one changes a record and an index page in a transaction and commits with the
// nth write failing (0: none); session two then takes its read lock. Whatever write failed,
// session two sees the data file's new change counter only when the index file is written too.
// Returns whether the fault fired.
bool CommitWithFailingWrite(uint64_t nth) {
  TempDir dir;
  TableSession one(dir.path());
  one.Create("draws");
  TableSession two(dir.path());
  TDataTable& writer = one.Open("draws");
  TDataTable& reader = two.Open("draws");
  const int32_t index_counter_before = reader.files().Index().ChangeCounter();

  const std::vector<std::string> tables = {"draws"};
  one.directory->StartTransaction(tables);
  std::vector<uint8_t> record(writer.files().Data().RecordSize());
  EXPECT_NE(writer.files().Data().InsertRecord(record), 0u);
  { BufferPin page = writer.files().Index().NewPage(0, TPageType::ptRootLeaf); }

  const uint64_t fired_before = platform::FaultsFired(platform::FaultOperation::foWrite);
  {
    platform::ScopedFault fault({.operation = platform::FaultOperation::foWrite, .nth = nth});
    if (nth == 0) platform::DisarmFault(platform::FaultOperation::foWrite);
    try {
      one.directory->Commit(false);
    } catch (const EVELTRAEngineError&) {
      one.directory->Rollback();
    }
  }
  const bool fired = platform::FaultsFired(platform::FaultOperation::foWrite) != fired_before;

  const bool changed = reader.locks().ReadLock();
  reader.locks().ReadUnlock();
  if (changed) {
    EXPECT_NE(reader.files().Index().ChangeCounter(), index_counter_before);
    EXPECT_EQ(reader.files().Data().PhysicalRecordCount(), 1u);
  }
  if (!fired) {
    EXPECT_TRUE(changed);
  }
  return fired;
}

TEST(DataTableCommit, AReaderSeesTheNewCounterOnlyWithEveryFileWritten) {
  if (!platform::kFaultInjectionBuilt) GTEST_SKIP() << "fault injection is not built in";
  uint64_t nth = 1;
  for (; nth < 64; ++nth) {
    SCOPED_TRACE(nth);
    if (!CommitWithFailingWrite(nth)) break;
  }
  EXPECT_GT(nth, 2u);  // the commit writes records, an index page and the headers
  CommitWithFailingWrite(0);
}

// While a restricted transaction's commit writes the table, another session cannot take the
// read lock: the commit holds the table's write range. The probe runs inside the writer's
// application cipher, which the flush calls for every block it writes.
TEST(DataTableCommit, TheCommitHoldsTheWriteRangeWhileItWrites) {
  struct Probe {
    bool armed = false;
    bool running = false;
    std::function<void()> action;
  } probe;
  auto xor_block = [](std::span<uint8_t> context, std::span<uint8_t, 8> block) {
    for (size_t i = 0; i < block.size(); ++i) block[i] ^= context[i % context.size()];
  };
  TCipherHooks hooks;
  hooks.Init = [](std::span<const uint8_t> key) {
    return std::vector<uint8_t>(key.begin(), key.end());
  };
  hooks.DecryptBlock = xor_block;
  hooks.EncryptBlock = [&probe, xor_block](std::span<uint8_t> context,
                                           std::span<uint8_t, 8> block) {
    xor_block(context, block);
    if (!probe.armed || probe.running) return;
    probe.running = true;
    probe.action();
    probe.running = false;
  };

  TempDir dir;
  TableSession one(dir.path());
  one.engine.MutableHooks().Cipher = hooks;
  one.Create("draws", false, "Lotto6");
  TableSession two(dir.path());
  two.engine.MutableHooks().Cipher = hooks;
  two.session.AddPassword("Lotto6");
  TDataTable& writer = one.Open("draws");
  TDataTable& reader = two.Open("draws");

  const std::vector<std::string> tables = {"draws"};
  one.directory->StartTransaction(tables);
  std::vector<uint8_t> record(writer.files().Data().RecordSize());
  ASSERT_NE(writer.files().Data().InsertRecord(record), 0u);

  std::vector<TEngineCode> codes;
  probe.action = [&] {
    codes.push_back(CodeRaisedBy([&] {
      reader.locks().ReadLock();
      reader.locks().ReadUnlock();
    }));
  };
  probe.armed = true;
  one.directory->Commit(false);
  probe.armed = false;
  ASSERT_FALSE(codes.empty());
  for (TEngineCode code : codes) EXPECT_EQ(code, kErrTableReadLock);
  // Afterwards the reader gets its lock and sees the record.
  EXPECT_TRUE(reader.locks().ReadLock());
  reader.locks().ReadUnlock();
  EXPECT_EQ(reader.files().Data().PhysicalRecordCount(), 1u);
}

// An intermediate commit writes the records so far where another session sees them, and the
// table stays in its transaction: what follows is discarded by a rollback, what came before stays.
TEST(DataTableCommit, AnIntermediateCommitIsSeenAndKeepsTheTransaction) {
  TempDir dir;
  TableSession one(dir.path());
  one.Create("draws");
  TableSession two(dir.path());
  TDataTable& writer = one.Open("draws");
  TDataTable& reader = two.Open("draws");

  const std::vector<std::string> tables = {"draws"};
  one.directory->StartTransaction(tables);
  std::vector<uint8_t> record(writer.files().Data().RecordSize());
  ASSERT_NE(writer.files().Data().InsertRecord(record), 0u);
  one.directory->Commit(true, false);
  EXPECT_TRUE(writer.InTransaction());
  EXPECT_TRUE(one.directory->InTransaction());

  EXPECT_TRUE(reader.locks().ReadLock());
  reader.locks().ReadUnlock();
  EXPECT_EQ(reader.files().Data().PhysicalRecordCount(), 1u);
  // The other session cannot start a transaction over the table meanwhile.
  EXPECT_EQ(CodeRaisedBy([&] { two.directory->StartTransaction(tables); }), kErrTransactionLock);

  ASSERT_NE(writer.files().Data().InsertRecord(record), 0u);
  one.directory->Rollback();
  EXPECT_FALSE(writer.InTransaction());
  EXPECT_EQ(writer.files().Data().PhysicalRecordCount(), 1u);
  reader.locks().ReadLock();
  reader.locks().ReadUnlock();
  EXPECT_EQ(reader.files().Data().PhysicalRecordCount(), 1u);
}

}  // namespace
}  // namespace veltra
