/*
 * Exercises the database component against its sessions: opening by bare name or by path, the
 * temporary databases that sessions create for paths and for the in-memory name, the error texts
 * of misuse, connect events, dataset closing order, transactions, and scripts run through Execute.
 * Most tests build a Workspace, whose session 'Work' owns a named database 'Draws' on a scratch
 * directory. DatabaseErrorOf and CodeRaisedBy turn a raised error into its text or its code, so
 * tables of cases can compare them.
 */
#include "components/veltra_database.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "components/component_test_support.h"
#include "components/veltra_params.h"
#include "components/veltra_session.h"
#include "core/engine_error.h"
#include "support/engine_error_code.h"
#include "support/temp_dir.h"
#include "tables/sessions/data_directory.h"

namespace veltra {
namespace {

using testing::CodeRaisedBy;
using testing::ComponentTest;
using testing::DatabaseErrorOf;
using testing::TempDir;

using DatabaseTest = ComponentTest;

// A session "Work" with a named database "Draws" on a scratch directory.
struct Workspace {
  Workspace() {
    session.SetSessionName("Work");
    database.SetSessionName("Work");
    database.SetDatabaseName("Draws");
    database.SetDirectory(dir.path());
  }
  TempDir dir;
  TVELTRASession session;
  // Declared after dir and session so both already exist when the database is constructed on the
  // session. Members are destroyed in reverse order, so the database goes before its session.
  TVELTRADatabase database{session};
};

TEST_F(DatabaseTest, DefaultsMatchTheComponentsTable) {
  TVELTRASession session;
  session.SetSessionName("Own");
  TVELTRADatabase owned(session);
  TVELTRADatabase plain;
  EXPECT_EQ(owned.Session(), &session);
  EXPECT_EQ(owned.SessionName(), "Own");
  // Without a session argument the database binds to DefaultSession, whose name reads 'Default'.
  EXPECT_EQ(plain.Session(), &DefaultSession());
  EXPECT_EQ(plain.SessionName(), "Default");
  EXPECT_EQ(plain.EngineVersion(), "4.22 Build 1");
  EXPECT_FALSE(plain.Connected());
  EXPECT_EQ(plain.DatabaseName(), "");
  EXPECT_EQ(plain.Directory(), "");
  EXPECT_EQ(plain.RemoteDatabase(), "");
  EXPECT_TRUE(plain.KeepConnection());
  EXPECT_FALSE(plain.KeepTablesOpen());
  EXPECT_FALSE(plain.Temporary());
  EXPECT_EQ(plain.UseCount(), 0);
}

TEST_F(DatabaseTest, PathWithAndWithoutTrailingSlashSharesOneTemporaryDatabase) {
  TempDir dir;
  TVELTRADatabase& first = DefaultSession().OpenDatabase(dir.path());
  // The doubled trailing slash normalizes away, so the second open finds the first temporary
  // database and only raises its use count to 2.
  TVELTRADatabase& second = DefaultSession().OpenDatabase(dir.path() + "//");
  EXPECT_EQ(&first, &second);
  EXPECT_TRUE(first.Temporary());
  EXPECT_EQ(first.UseCount(), 2);
  EXPECT_EQ(first.DatabaseName(), dir.path());
  EXPECT_EQ(first.Directory(), dir.path());
  // The data directory path carries one trailing '/', unlike DatabaseName and Directory.
  EXPECT_EQ(first.DataDirectory()->path(), dir.path() + "/");
  // Paths compare with case.
  std::string upper = dir.path();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(DefaultSession().FindDatabase(upper), nullptr);

  // KeepConnections (the default) keeps it open when no dataset uses it.
  DefaultSession().CloseDatabase(first);
  // Two closes match the two opens and bring the count to 0. The database stays connected, and
  // only turning KeepConnection off on this idle database disconnects it.
  DefaultSession().CloseDatabase(first);
  EXPECT_EQ(first.UseCount(), 0);
  EXPECT_TRUE(first.Connected());
  first.SetKeepConnection(false);
  EXPECT_FALSE(first.Connected());

  // Without it the last close frees the temporary database.
  TVELTRASession session;
  session.SetSessionName("Brief");
  session.SetKeepConnections(false);
  // A session without KeepConnections gives its temporary databases KeepConnection off. The single
  // close therefore both disconnects the database and removes it from the session's list.
  TVELTRADatabase& brief = session.OpenDatabase(dir.path() + "/");
  EXPECT_FALSE(brief.KeepConnection());
  session.CloseDatabase(brief);
  EXPECT_EQ(session.FindDatabase(dir.path()), nullptr);
  EXPECT_TRUE(session.Databases().empty());
}

TEST_F(DatabaseTest, MemoryOpensTheInMemoryDatabaseNotADirectoryCalledMemory) {
  TempDir dir;
  // A real directory named 'Memory' exists, yet the bare name 'memory' in any case opens the
  // in-memory database. Only a full path to the directory opens it on disk.
  ASSERT_EQ(::mkdir(dir.File("Memory").c_str(), 0755), 0);
  TVELTRADatabase& memory = DefaultSession().OpenDatabase("memory");
  EXPECT_TRUE(memory.Temporary());
  EXPECT_EQ(memory.Directory(), "");
  EXPECT_TRUE(memory.DataDirectory()->in_memory());
  EXPECT_EQ(&DefaultSession().OpenDatabase("MEMORY"), &memory);

  TVELTRADatabase& on_disk = DefaultSession().OpenDatabase(dir.File("Memory"));
  EXPECT_NE(&on_disk, &memory);
  EXPECT_FALSE(on_disk.DataDirectory()->in_memory());
  EXPECT_EQ(on_disk.DataDirectory()->path(), dir.File("Memory") + "/");
}

TEST_F(DatabaseTest, MisuseRaisesTheComponentErrors) {
  // Only its address is used, as the owner shared by the auto-session cases.
  const int form = 0;
  struct Case {
    const char* name;
    std::function<void(Workspace&)> action;
    std::string expected;
  };
  const std::string closed = "Cannot perform this operation on a closed database";
  const std::string open = "Cannot perform this operation on an open database";
  const std::string active = "Cannot perform this operation on an active session";
  const std::string no_transaction = "Database 'Draws' has no active transaction";
  const Case cases[] = {
      {"start on a closed database", [](Workspace& w) { w.database.StartTransaction(); }, closed},
      {"commit on a closed database", [](Workspace& w) { w.database.Commit(); }, closed},
      {"rollback on a closed database", [](Workspace& w) { w.database.Rollback(); }, closed},
      {"commit without a transaction",
       [](Workspace& w) {
         w.database.Open();
         w.database.Commit();
       },
       no_transaction},
      {"rollback without a transaction",
       [](Workspace& w) {
         w.database.Open();
         w.database.Rollback();
       },
       no_transaction},
      {"second start",
       [](Workspace& w) {
         w.database.Open();
         w.database.StartTransaction();
         w.database.StartTransaction();
       },
       "Database 'Draws' already has an active transaction"},
      {"renaming an open database",
       [](Workspace& w) {
         w.database.Open();
         w.database.SetDatabaseName("Other");
       },
       open},
      {"moving an open database",
       [](Workspace& w) {
         w.database.Open();
         w.database.SetDirectory("/srv");
       },
       open},
      {"rebinding an open database",
       [](Workspace& w) {
         w.database.Open();
         w.database.SetSessionName("Default");
       },
       open},
      {"keeping tables of an open database",
       [](Workspace& w) {
         w.database.Open();
         w.database.SetKeepTablesOpen(true);
       },
       open},
      {"named database given a path",
       [](Workspace& w) { w.database.SetDatabaseName("/srv/data/"); },
       "Database name '/srv/data' is not valid"},
      {"duplicate database name",
       [](Workspace& w) {
         // Database names within one session clash without case, so 'draws' collides with 'Draws'.
         // The error quotes the name as it was given.
         TVELTRADatabase second(w.session);
         second.SetDatabaseName("draws");
       },
       "Database name 'draws' already exists"},
      {"missing database name",
       [](Workspace& w) {
         TVELTRADatabase nameless(w.session);
         nameless.Open();
       },
       "Database name is missing"},
      {"unknown session",
       [](Workspace& w) {
         w.database.SetSessionName("Ghost");
         w.database.Open();
       },
       "Session name 'Ghost' is not valid"},
      {"bare name of no database", [](Workspace& w) { w.session.OpenDatabase("Elsewhere"); },
       "Database name 'Elsewhere' is not valid"},
      {"renaming an active session",
       [](Workspace& w) {
         // An active session refuses renaming, retyping and automatic naming alike.
         w.session.SetActive(true);
         w.session.SetSessionName("Other");
       },
       active},
      {"retyping an active session",
       [](Workspace& w) {
         w.session.SetActive(true);
         w.session.SetSessionType(TSessionType::stRemote);
       },
       active},
      {"automatic name for an active session",
       [](Workspace& w) {
         w.session.SetActive(true);
         w.session.SetAutoSessionName(true);
       },
       active},
      {"duplicate session name",
       [](Workspace&) {
         TVELTRASession other;
         // Session names also clash without case: 'work' against the Workspace's 'Work'.
         other.SetSessionName("work");
       },
       "Session name 'work' already exists"},
      {"password on an inactive session", [](Workspace& w) { w.session.AddTablePassword("x"); },
       "Cannot perform this operation on an inactive session"},
      {"auto-session renamed by hand",
       [&form](Workspace&) {
         // Sessions built with an owner pointer. Once one takes automatic naming, it refuses a
         // name set by hand.
         TVELTRASession automatic(&form, "Auto");
         automatic.SetAutoSessionName(true);
         automatic.SetSessionName("Manual");
       },
       "Cannot perform this operation on the active auto-session"},
      {"second session on an auto-session's owner",
       [&form](Workspace&) {
         TVELTRASession automatic(&form, "Auto");
         automatic.SetAutoSessionName(true);
         // With an auto-session on &form, constructing any further session for the same owner
         // raises.
         TVELTRASession second(&form, "Second");
       },
       "This auto-session already exists"},
      {"auto-session beside another session",
       [&form](Workspace&) {
         TVELTRASession first(&form, "First");
         TVELTRASession automatic(&form, "Auto");
         // The reverse order fails too: a session already on the owner forbids turning another
         // into the auto-session.
         automatic.SetAutoSessionName(true);
       },
       "The active auto-session can be the only active session"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh Workspace per case keeps one case's open database or active session from leaking
    // into the next.
    Workspace workspace;
    EXPECT_EQ(DatabaseErrorOf([&] { c.action(workspace); }), c.expected);
  }
}

TEST_F(DatabaseTest, FailedOpensLeaveNothingOpen) {
  Workspace workspace;
  workspace.database.SetSessionName("Ghost");
  EXPECT_THROW(workspace.database.Open(), EDatabaseError);
  EXPECT_FALSE(workspace.database.Connected());
  EXPECT_EQ(workspace.database.DatabaseName(), "");  // cleared by the failed binding

  workspace.database.SetSessionName("Work");
  // The failed binding to 'Ghost' cleared the name, so it is set again before the second attempt.
  workspace.database.SetDatabaseName("Draws");
  // A directory that does not exist makes Open fail. Afterwards the session is active while the
  // database stays closed.
  workspace.database.SetDirectory(workspace.dir.File("missing"));
  EXPECT_THROW(workspace.database.Open(), EDatabaseError);
  EXPECT_FALSE(workspace.database.Connected());
  EXPECT_TRUE(workspace.session.Active());
}

TEST_F(DatabaseTest, OpeningBindsTheDatabaseToTheSessionItNames) {
  Workspace workspace;
  // Built without a session, so it starts on DefaultSession. Open rebinds it to the session named
  // 'work', matched without case.
  TVELTRADatabase roaming;
  roaming.SetDatabaseName("Roaming");
  roaming.SetDirectory(workspace.dir.path());
  roaming.SetSessionName("work");
  roaming.Open();
  EXPECT_EQ(roaming.Session(), &workspace.session);
  EXPECT_EQ(workspace.session.FindDatabase("ROAMING"), &roaming);
  EXPECT_EQ(DefaultSession().FindDatabase("Roaming"), nullptr);
  EXPECT_EQ(&workspace.session.OpenDatabase("roaming"), &roaming);
  // Only the OpenDatabase call counted a use; the direct Open added none.
  EXPECT_EQ(roaming.UseCount(), 1);
}

TEST_F(DatabaseTest, ANamedDatabaseTakesTheNameOfAnUnusedTemporaryOne) {
  Workspace workspace;
  TVELTRADatabase& temporary = workspace.session.OpenDatabase("Memory");
  workspace.session.CloseDatabase(temporary);
  ASSERT_TRUE(temporary.Connected());  // kept by KeepConnections
  // The temporary in-memory database is connected but unused. A named database taking its name
  // replaces it in the session's list instead of raising a duplicate error, and opening then gets
  // the in-memory directory.
  workspace.database.SetDatabaseName("MEMORY");
  EXPECT_EQ(workspace.session.Databases(), (std::vector<TVELTRADatabase*>{&workspace.database}));
  workspace.database.Open();
  EXPECT_TRUE(workspace.database.DataDirectory()->in_memory());
}

TEST_F(DatabaseTest, SessionDeactivationFreesTemporaryAndClosesNamedDatabases) {
  Workspace workspace;
  int disconnects = 0;
  workspace.database.AfterDisconnect = [&](TVELTRADatabase&) { ++disconnects; };
  workspace.database.Open();
  workspace.session.OpenDatabase("Memory");
  ASSERT_EQ(workspace.session.Databases().size(), 2u);
  // Deactivating closes 'Draws', firing its AfterDisconnect once, and drops the temporary
  // database, so only the named one stays listed.
  workspace.session.SetActive(false);
  EXPECT_FALSE(workspace.database.Connected());
  EXPECT_EQ(disconnects, 1);
  EXPECT_EQ(workspace.session.Databases(), (std::vector<TVELTRADatabase*>{&workspace.database}));
}

TEST_F(DatabaseTest, ConnectEventsSurroundOpeningAndClosing) {
  Workspace workspace;
  std::vector<std::string> events;
  workspace.database.BeforeConnect = [&](TVELTRADatabase& d) {
    // Before events see the old state and After events the new one: closed before connecting, open
    // after connecting, closed after disconnecting.
    events.push_back(d.Connected() ? "before connect (open)" : "before connect");
  };
  workspace.database.AfterConnect = [&](TVELTRADatabase& d) {
    events.push_back(d.Connected() ? "after connect" : "after connect (closed)");
  };
  workspace.database.BeforeDisconnect = [&](TVELTRADatabase&) {
    events.push_back("before disconnect");
  };
  workspace.database.AfterDisconnect = [&](TVELTRADatabase& d) {
    events.push_back(d.Connected() ? "after disconnect (open)" : "after disconnect");
  };
  workspace.database.Open();
  // Opening an already connected database fires no events, so the list has one connect pair only.
  workspace.database.Open();
  workspace.database.Close();
  EXPECT_EQ(events, (std::vector<std::string>{"before connect", "after connect",
                                              "before disconnect", "after disconnect"}));
}

TEST_F(DatabaseTest, ClosingClosesTheAttachedDatasetsLastFirst) {
  struct Dataset : TDatabaseDataset {
    Dataset(TVELTRADatabase& database, std::vector<int>& closed, int number)
        : database(database), closed(closed), number(number) {
      // Attaches in construction order, so first is attached before second.
      database.AttachDataset(*this);
    }
    void CloseForDatabase() override {
      closed.push_back(number);
      // The dataset detaches itself during its own close. That is how DatasetCount reaches 0 after
      // Close.
      database.DetachDataset(*this);
    }
    TVELTRADatabase& database;
    std::vector<int>& closed;
    int number;
  };
  Workspace workspace;
  workspace.database.Open();
  std::vector<int> closed;
  Dataset first(workspace.database, closed, 1);
  Dataset second(workspace.database, closed, 2);
  workspace.database.Close();
  EXPECT_EQ(closed, (std::vector<int>{2, 1}));
  EXPECT_EQ(workspace.database.DatasetCount(), 0u);
}

TEST_F(DatabaseTest, RollbackDiscardsTheRowAndCommitKeepsItAcrossAReopen) {
  const std::vector<std::string> games = {"Games"};
  const auto through_cursor = [](TVELTRADatabase& database) {
    testing::InsertSampleRow(database, "Games");
  };
  const auto through_execute = [](TVELTRADatabase& database) {
    TVELTRAParams params;
    params.Add("game").SetAsInteger(7);
    // Execute reports one affected row for the single INSERT.
    EXPECT_EQ(database.Execute("INSERT INTO Games (Name, Game) VALUES ('Lotto', :game)", &params),
              1);
  };
  struct Case {
    const char* name;
    std::span<const std::string> tables;
    std::function<void(TVELTRADatabase&)> insert;
  };
  // Three runs: a transaction over all tables (an empty span), over the listed 'Games' table only,
  // and with the row written by an executed INSERT whose :game value comes from params.
  const Case cases[] = {{"all tables", {}, through_cursor},
                        {"listed tables", games, through_cursor},
                        {"INSERT through Execute", {}, through_execute}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace workspace;
    TVELTRADatabase& database = workspace.database;
    database.Open();
    testing::CreateSampleTable(database, "Games");

    database.StartTransaction(c.tables);
    EXPECT_TRUE(database.InTransaction());
    c.insert(database);
    EXPECT_EQ(testing::SampleRowCount(database, "Games"), 1u);
    database.Rollback();
    EXPECT_FALSE(database.InTransaction());
    // After Rollback the inserted row is gone, whichever way it was written.
    EXPECT_EQ(testing::SampleRowCount(database, "Games"), 0u);

    database.StartTransaction(c.tables);
    c.insert(database);
    database.Commit(false);
    EXPECT_FALSE(database.InTransaction());
    database.Close();
    // Reopening shows the committed row reached storage and was not only held by the open
    // connection.
    database.Open();
    EXPECT_EQ(testing::SampleRowCount(database, "Games"), 1u);
  }
}

// Two names that agree in their first 255 characters and differ after are two databases: here
// both lead, through "./" steps, to two sibling directories.
TEST_F(DatabaseTest, LongPathsSharingTheirBeginningAreTwoDatabases) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.File("one").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.File("two").c_str(), 0755), 0);
  std::string prefix = dir.path() + "/";
  while (prefix.size() < 300) prefix += "./";
  TVELTRADatabase& one = DefaultSession().OpenDatabase(prefix + "one");
  TVELTRADatabase& two = DefaultSession().OpenDatabase(prefix + "two");
  EXPECT_NE(&one, &two);
  EXPECT_EQ(one.DataDirectory()->path(), dir.File("one") + "/");
  EXPECT_EQ(two.DataDirectory()->path(), dir.File("two") + "/");
}

TEST_F(DatabaseTest, PathLongerThanTheDirectoryLayerAllowsIsRefused) {
  // '/' plus 300 letters is 301 characters. The refusal raises kErrTableNotFound and leaves no
  // temporary database behind.
  const std::string long_path = "/" + std::string(300, 'a');
  EXPECT_EQ(CodeRaisedBy([&] { DefaultSession().OpenDatabase(long_path); }), kErrTableNotFound);
  EXPECT_EQ(DefaultSession().FindDatabase(long_path), nullptr);
  EXPECT_TRUE(DefaultSession().Databases().empty());
}

// A bare name must not fall back to a temporary database on the current directory.
TEST_F(DatabaseTest, BareNameOfNoDatabaseOpensNoDirectory) {
  Workspace workspace;
  EXPECT_EQ(DatabaseErrorOf([&] { workspace.session.OpenDatabase("Games"); }),
            "Database name 'Games' is not valid");
  // The refused name leaves the list as it was. A bare name matching an existing named database in
  // any case opens that database.
  EXPECT_EQ(workspace.session.Databases(), (std::vector<TVELTRADatabase*>{&workspace.database}));
  EXPECT_EQ(&workspace.session.OpenDatabase("draws"), &workspace.database);
  EXPECT_TRUE(workspace.database.Connected());
}

// A directory whose lock file refuses changes (read-only) runs no transactions: starting one
// raises, so that nothing seems started and a later Commit cannot fail on a phantom.
TEST_F(DatabaseTest, ReadOnlyLockFileRefusesTheTransaction) {
  Workspace workspace;
  // The lock file only exists after a first open, so it is closed before being made read-only; the
  // reopen then finds locking disabled.
  workspace.database.Open();  // makes the lock file
  workspace.database.Close();
  ASSERT_EQ(::chmod(workspace.dir.File("veltra.lck").c_str(), 0444), 0);
  workspace.database.Open();
  ASSERT_TRUE(workspace.database.DataDirectory()->LockingDisabled());
  // StartTransaction raises access denied and records no transaction, which Commit's
  // no-transaction error then confirms.
  EXPECT_EQ(CodeRaisedBy([&] { workspace.database.StartTransaction(); }), kErrAccessDenied);
  EXPECT_FALSE(workspace.database.InTransaction());
  EXPECT_EQ(DatabaseErrorOf([&] { workspace.database.Commit(); }),
            "Database 'Draws' has no active transaction");
}

TEST_F(DatabaseTest, ExecuteRunsAScriptWithParametersAndTransactions) {
  Workspace workspace;
  TVELTRADatabase& database = workspace.database;
  database.Open();
  testing::CreateSampleTable(database, "Games");
  testing::InsertSampleRow(database, "Games");
  testing::InsertSampleRow(database, "Games");
  database.Close();

  EXPECT_EQ(database.Execute("START TRANSACTION"), 0);  // opens the database first
  EXPECT_TRUE(database.Connected());
  EXPECT_TRUE(database.InTransaction());
  EXPECT_EQ(database.Execute("COMMIT"), 0);
  EXPECT_FALSE(database.InTransaction());

  // Execute adds up the rows of every statement. The first SELECT gives both rows, and the sum of
  // 2 means the filtered one matched none.
  EXPECT_EQ(database.Execute("SELECT * FROM Games; SELECT * FROM Games WHERE Game = 1"), 2);
  TVELTRAParams params;
  params.Add("n").SetAsInteger(1);
  // With n = 1 the condition ':n = 1' holds on every row, giving 2; with n = 2 it holds on none,
  // giving 0.
  EXPECT_EQ(database.Execute("SELECT * FROM Games WHERE :n = 1", &params), 2);
  params[0].SetAsInteger(2);
  EXPECT_EQ(database.Execute("SELECT * FROM Games WHERE :n = 1", &params), 0);
  // The values go by name, to each statement's own parameters in its own order.
  params.Add("m").SetAsInteger(3);
  // Now n = 2 and m = 3, so both conditions hold. A single statement gives 2, and two statements
  // give 2 + 2 = 4.
  EXPECT_EQ(database.Execute("SELECT * FROM Games WHERE :m = 3 AND :n = 2", &params), 2);
  EXPECT_EQ(database.Execute("SELECT * FROM Games WHERE :m = 3; SELECT * FROM Games WHERE :n = 2",
                             &params),
            4);

  // A failing script rolls back the transaction it started, and raises.
  EXPECT_EQ(CodeRaisedBy([&] { database.Execute("START TRANSACTION; SELECT * FROM Nowhere"); }),
            kErrTableNotFound);
  // The transaction begun by the failing script is no longer open after the raise.
  EXPECT_FALSE(database.InTransaction());
}

}  // namespace
}  // namespace veltra
