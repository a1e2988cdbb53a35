/*
 * Tests the session component against the global engine that the ComponentTest fixture provides.
 * Activating a session starts the engine if needed, activates the default session and makes an
 * engine session that takes the component's settings; later setting changes go straight to that
 * live engine session. Stopping the engine deactivates every session in reverse order of creation.
 * Session names resolve case-insensitively, with an empty name meaning the default session.
 * Automatic names add a numbered suffix and pass the name on to databases with the same owner.
 * Handlers set on the default session or the engine are reset at the end of each test because both
 * outlive it.
 */
#include "components/veltra_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/component_test_support.h"
#include "components/veltra_database.h"
#include "core/engine_error.h"
#include "support/engine_error_code.h"
#include "support/temp_dir.h"

namespace veltra {
namespace {

using testing::ComponentTest;
using testing::DatabaseErrorOf;
using testing::TempDir;

using SessionTest = ComponentTest;

// Creating another session does not push the default one off the front of the engine's list, and
// the default session stays inactive until something activates it.
TEST_F(SessionTest, DefaultSessionIsFirstInTheListAndNamedDefault) {
  TVELTRASession other(nullptr, "Other");
  TVELTRAEngine::TSessionComponents& list = GlobalEngine().SessionComponents();
  ASSERT_FALSE(list.sessions.empty());
  EXPECT_EQ(list.sessions.front(), &DefaultSession());
  EXPECT_EQ(DefaultSession().SessionName(), "Default");
  EXPECT_FALSE(DefaultSession().Active());
}

// The lookup ignores case and maps the empty name to the default session, but it does not trim
// blanks, so "Draws " with its trailing space fails.
TEST_F(SessionTest, NamesResolveToSessions) {
  TVELTRASession draws;
  draws.SetSessionName("Draws");
  struct Case {
    const char* name;
    TVELTRASession* expected;  // null: "Session name '%s' is not valid"
  };
  const Case cases[] = {
      {"", &DefaultSession()},
      {"Default", &DefaultSession()},
      {"default", &DefaultSession()},
      {"DEFAULT", &DefaultSession()},
      {"draws", &draws},
      {"Draws ", nullptr},
      {"Nowhere", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.expected != nullptr) {
      EXPECT_EQ(&FindSession(c.name), c.expected);
    } else {
      EXPECT_EQ(DatabaseErrorOf([&] { FindSession(c.name); }),
                "Session name '" + std::string(c.name) + "' is not valid");
    }
  }
}

// Every field of a new session with no owner, as the components table gives it.
TEST_F(SessionTest, DefaultsMatchTheComponentsTable) {
  TVELTRASession session;
  EXPECT_EQ(session.EngineVersion(), "4.22 Build 1");
  // The engine version is read-only: the setter leaves the reported value unchanged.
  session.SetEngineVersion("1.0");
  EXPECT_EQ(session.EngineVersion(), "4.22 Build 1");
  EXPECT_FALSE(session.Active());
  EXPECT_FALSE(session.AutoSessionName());
  // Stays -1 while automatic naming is off; numbers taken by automatic names start at 1.
  EXPECT_EQ(session.AutoSessionNumber(), -1);
  EXPECT_FALSE(session.ForceBufferFlush());
  EXPECT_TRUE(session.KeepConnections());
  EXPECT_EQ(session.LockRetryCount(), 15);
  EXPECT_EQ(session.LockWaitTime(), 100);
  EXPECT_EQ(session.LockProtocol(), TLockProtocol::lpPessimistic);
  EXPECT_EQ(session.PrivateDir(), "");
  EXPECT_EQ(session.ProgressSteps(), 20);
  EXPECT_EQ(session.SessionName(), "");
  EXPECT_FALSE(session.StrictChangeDetection());
  EXPECT_EQ(session.SessionType(), TSessionType::stLocal);
  EXPECT_EQ(session.Remote.RemoteEncryptionPassword, "quintaberry");
  EXPECT_EQ(session.Remote.RemoteAddress, "127.0.0.1");
  EXPECT_EQ(session.Remote.RemotePort, 12005);
  EXPECT_EQ(session.Remote.RemoteTimeout, 300);
  EXPECT_EQ(session.Remote.RemotePingInterval, 60);
}

// Values set before activation are copied into the engine session when it is made. Later ones
// reach the already live engine session directly.
TEST_F(SessionTest, SettingsReachTheEngineSessionAndProgressStepsAbove100AreIgnored) {
  TempDir dir;
  TVELTRASession session;
  session.SetSessionName("Settings");
  session.SetLockRetryCount(3);
  session.SetPrivateDir(dir.path());
  session.SetActive(true);
  TDataSession& engine_session = *session.EngineSession();
  EXPECT_EQ(engine_session.LockRetryCount(), 3);
  // The engine session stores the private directory with a trailing slash added.
  EXPECT_EQ(engine_session.PrivateDirectory(), dir.path() + "/");

  session.SetProgressSteps(50);
  // A value above 100 is dropped without error, so both the component and the engine session keep
  // 50.
  session.SetProgressSteps(101);
  EXPECT_EQ(session.ProgressSteps(), 50);
  EXPECT_EQ(engine_session.ProgressSteps(), 50);
  session.SetLockWaitTime(7);
  session.SetLockProtocol(TLockProtocol::lpOptimistic);
  session.SetForceBufferFlush(true);
  session.SetStrictChangeDetection(true);
  EXPECT_EQ(engine_session.LockWaitTime(), 7);
  EXPECT_EQ(engine_session.LockProtocol(), TLockProtocol::lpOptimistic);
  EXPECT_TRUE(engine_session.ForceBufferFlush());
  EXPECT_TRUE(engine_session.StrictChangeDetection());
  // The engine session's name begins with the session name followed by an underscore.
  EXPECT_EQ(session.EngineSessionName().rfind("Settings_", 0), 0u);
}

// The engine starts first; the session's OnStartup fires next; the default session is active
// before this session's engine session is made.
TEST_F(SessionTest, ActivationStartsTheEngineThenTheDefaultSessionThenTheSession) {
  // Each startup handler records whether the other session was already active when it fired. The
  // expected sequence shows this session's handler running before the default session is active,
  // and the default's handler running before this session counts as active.
  std::vector<std::string> events;
  TVELTRAEngine& engine = GlobalEngine();
  // The engine is stopped first so that the activation below has to start it again and fire its
  // startup hook.
  engine.SetActive(false);
  engine.SetOnStartup([&](TVELTRAEngine&) { events.push_back("engine"); });
  TVELTRASession session;
  session.SetSessionName("Mine");
  session.OnStartup = [&](TVELTRASession&) {
    events.push_back(DefaultSession().Active() ? "mine after default" : "mine");
  };
  DefaultSession().OnStartup = [&](TVELTRASession&) {
    events.push_back(session.Active() ? "default after mine" : "default");
  };
  session.OnShutdown = [&](TVELTRASession&) { events.push_back("mine down"); };

  session.SetActive(true);
  EXPECT_EQ(events, (std::vector<std::string>{"engine", "mine", "default"}));
  EXPECT_TRUE(DefaultSession().Active());
  EXPECT_TRUE(session.Active());
  // Deactivating one session leaves the default session active.
  session.SetActive(false);
  EXPECT_EQ(events.back(), "mine down");
  EXPECT_TRUE(DefaultSession().Active());
  // The default session and the engine are global, so their handlers are cleared to keep them from
  // reaching into this test's freed locals.
  DefaultSession().OnStartup = nullptr;
  engine.SetOnStartup(nullptr);
}

// Every session, the default one included, is shut down by the engine stop. They go newest first,
// and the default session, which is first in the list, goes last.
TEST_F(SessionTest, StoppingTheEngineDeactivatesEverySessionNewestFirst) {
  std::vector<std::string> shutdowns;
  TVELTRASession older;
  older.SetSessionName("Older");
  TVELTRASession newer;
  newer.SetSessionName("Newer");
  for (TVELTRASession* session : {&older, &newer, &DefaultSession()}) {
    // One handler serves all three sessions and uses the sender to tell them apart.
    session->OnShutdown = [&](TVELTRASession& sender) {
      shutdowns.push_back(sender.SessionName());
    };
  }
  older.SetActive(true);
  newer.SetActive(true);
  GlobalEngine().SetActive(false);
  EXPECT_EQ(shutdowns, (std::vector<std::string>{"Newer", "Older", "Default"}));
  EXPECT_FALSE(DefaultSession().Active());
  DefaultSession().OnShutdown = nullptr;
}

TEST_F(SessionTest, FailedActivationLeavesTheSessionInactive) {
  TVELTRASession nameless;
  // A session with no name is refused before anything is made, and it stays inactive.
  EXPECT_EQ(DatabaseErrorOf([&] { nameless.SetActive(true); }), "Session name is missing");
  EXPECT_FALSE(nameless.Active());

  TVELTRASession remote;
  remote.SetSessionName("Remote");
  remote.SetSessionType(TSessionType::stRemote);
  // A remote session with nothing to connect to raises the connect-failed code and does not become
  // active.
  EXPECT_EQ(testing::CodeRaisedBy([&] { remote.SetActive(true); }), kErrConnectFailed);
  EXPECT_FALSE(remote.Active());
}

TEST_F(SessionTest, AutoSessionNamesTakeTheLowestFreeNumberAndNameTheOwnersDatabases) {
  // Only the addresses of these two ints matter: they act as two distinct owners.
  const int form_a = 0;
  const int form_b = 0;
  // This database exists before the session is named, yet it still takes the automatic name
  // because it has the same owner.
  TVELTRADatabase before(&form_a);
  TVELTRASession a(&form_a, "SessionA");
  a.SetAutoSessionName(true);
  EXPECT_EQ(a.SessionName(), "SessionA_1");
  EXPECT_EQ(before.SessionName(), "SessionA_1");
  TVELTRADatabase after(&form_a);
  EXPECT_EQ(after.SessionName(), "SessionA_1");

  auto b = std::make_unique<TVELTRASession>(&form_b, "SessionB");
  b->SetAutoSessionName(true);
  // Number 1 is held by session a, so this session takes 2.
  EXPECT_EQ(b->SessionName(), "SessionB_2");
  // Renaming the component rebuilds the automatic name with the same number, and the owner's
  // databases follow the new name.
  a.SetName("Renamed");
  EXPECT_EQ(a.SessionName(), "Renamed_1");
  EXPECT_EQ(before.SessionName(), "Renamed_1");
  EXPECT_EQ(&FindSession("renamed_1"), &a);

  // Clearing, or freeing, returns the number.
  a.SetAutoSessionName(false);
  b.reset();
  // Both numbers have been released, so the lowest free one, 1, is reused.
  TVELTRASession c(&form_b, "SessionC");
  c.SetAutoSessionName(true);
  EXPECT_EQ(c.SessionName(), "SessionC_1");
}

TEST_F(SessionTest, PasswordEventLetsTheEngineOpenAnEncryptedTable) {
  TempDir dir;
  {
    // The creator is scoped so that it is finished before the component session opens the table.
    testing::TableSession creator(dir.path());
    creator.Create("Locked", false, "lotto6");
  }
  TVELTRASession session;
  session.SetSessionName("Secret");
  TVELTRADatabase database(session);
  database.SetDatabaseName("Vault");
  database.SetDirectory(dir.path());
  database.Open();

  // With no table password known and no handler, reading the encrypted table raises the
  // password-required code.
  EXPECT_EQ(testing::CodeRaisedBy([&] { testing::SampleRowCount(database, "Locked"); }),
            kErrPasswordRequired);
  int asked = 0;
  // The handler adds the password and sets continue_ to true, so the engine retries the open; it
  // is asked exactly once.
  session.OnPassword = [&](TVELTRASession& sender, bool& continue_) {
    ++asked;
    sender.AddTablePassword("lotto6");
    continue_ = true;
  };
  EXPECT_EQ(testing::SampleRowCount(database, "Locked"), 0u);
  EXPECT_EQ(asked, 1);

  // Without the event, the registered dialog is asked.
  session.RemoveAllTablePasswords();
  session.OnPassword = nullptr;
  SetPasswordDialog([&](TVELTRASession& sender) {
    ++asked;
    sender.AddTablePassword("lotto6");
    return true;
  });
  EXPECT_EQ(testing::SampleRowCount(database, "Locked"), 0u);
  EXPECT_EQ(asked, 2);
  // The dialog is global, so it is unregistered to keep it from capturing this test's locals after
  // they are gone.
  SetPasswordDialog(nullptr);
}

}  // namespace
}  // namespace veltra
