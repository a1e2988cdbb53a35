// The change events: the trigger events of an insert, an update and a delete in order with their
// records; the error event's Fail, Abort and Retry; and a failure after the first write, which
// leaves nothing for a later flush to write and is never retried.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/error_codes.h"
#include "platform/fault_injection.h"
#include "storage/data/record_layout.h"
#include "support/engine_error_code.h"
#include "tables/changes/change_events.h"
#include "tables/changes/changes_test_support.h"
#include "tables/sessions/data_session.h"

namespace veltra {
namespace {

using namespace testing;

// Tests the change events raised around inserts, updates and deletes. Each test installs handlers
// on the session's engine hooks through EventsFixture, drives changes through a DrawCursor, and
// records what the handlers saw. The error event's answer is checked against the code the change
// finally raises and the record count it leaves. The last test arms a write fault so a flush fails
// partway, then reads the table through a second session to see what reached the files. Handlers
// capture locals by reference, so each test's locals must outlive the changes it makes.
class EventsFixture {
 public:
  EventsFixture() { testing::CreateTable(session_, "draws", testing::DrawTable()); }
  TableSession& session() { return session_; }
  TEngineHooks& hooks() { return session_.engine.MutableHooks(); }
  const std::string& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  // Built from dir_'s path, so dir_ must stay declared before session_.
  TableSession session_{dir_.path()};
};

// One handler call; link is the record's free link, which DrawCursor::Insert also returns as the
// record's slot.
struct SeenEvent {
  TTriggerPoint point;
  std::string name;
  uint32_t link;
};

TEST(TriggerEvents, EachChangeRaisesItsBeforeAndAfterEventWithItsRecord) {
  EventsFixture fixture;
  std::vector<SeenEvent> seen;
  DrawCursor cursor(fixture.session());
  fixture.hooks().Trigger = [&](TTriggerPoint point, TTriggerCursor& trigger) {
    EXPECT_EQ(trigger.TriggerTableName(), "draws");
    std::span<uint8_t> record = trigger.TriggerRecord();
    seen.push_back(
        {point, cursor.DrawOf(record).name, static_cast<uint32_t>(RecordFreeLink(record))});
    if (point == TTriggerPoint::tpBeforeInsert) {
      // A before handler's change goes into the stored record.
      std::vector<uint8_t> changed = cursor.Record(D("Perch", 9));
      // Copying from kFirstSlotOffset replaces only the field slots and leaves the record's
      // leading bytes as the engine set them.
      std::copy(changed.begin() + kFirstSlotOffset, changed.end(),
                record.begin() + kFirstSlotOffset);
    }
  };
  cursor.Insert(D("Pike", 7));
  std::vector<uint8_t> record = cursor.Find("Perch");
  std::vector<uint8_t> changed = cursor.Record(D("Chub", 9));
  // The changed record carries the stored record's hash so ModifyRecord accepts it as a change of
  // that record.
  SetRecordHash(changed, RecordHashOf(record));
  cursor->ModifyRecord(changed);
  record = cursor.Find("Chub");
  cursor->DeleteRecord(record);

  const std::vector<TTriggerPoint> points = {
      TTriggerPoint::tpBeforeInsert, TTriggerPoint::tpAfterInsert,  TTriggerPoint::tpBeforeUpdate,
      TTriggerPoint::tpAfterUpdate,  TTriggerPoint::tpBeforeDelete, TTriggerPoint::tpAfterDelete};
  ASSERT_EQ(seen.size(), points.size());
  // The after-insert event sees the handler's Perch, the update events both see the new Chub, and
  // the after-delete record is emptied, so its name reads as NULL.
  const std::vector<std::string> names = {"Pike", "Perch", "Chub", "Chub", "Chub", ""};
  for (size_t at = 0; at < points.size(); ++at) {
    EXPECT_EQ(seen[at].point, points[at]) << at;
    EXPECT_EQ(seen[at].name, names[at]) << at;
  }
  EXPECT_EQ(seen[1].link, 1u) << "the stored record carries its slot";
  EXPECT_EQ(seen[5].link, 1u) << "the emptied record carries the deleted slot";

  seen.clear();
  // The hooks stay installed on the session; only this cursor's no_triggers option suppresses
  // them.
  TCursorOptions quiet;
  quiet.no_triggers = true;
  DrawCursor silent(fixture.session(), "draws", quiet);
  silent.Insert(D("Roach", 3));
  EXPECT_TRUE(seen.empty());
}

// While a trigger or error event handler runs the session is inside a trigger, and no longer once
// it returned or threw.
TEST(TriggerEvents, TheSessionIsInsideATriggerWhileAHandlerRuns) {
  struct Case {
    std::string name;
    bool error_event;  // the handler is the error event's (the insert is a duplicate)
    bool throws;
  };
  const Case cases[] = {{"trigger returns", false, false},
                        {"trigger throws", false, true},
                        {"error event returns", true, false},
                        {"error event throws", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventsFixture fixture;
    const TDataSession& session = fixture.session().session;
    DrawCursor cursor(fixture.session());
    cursor.Insert(D("Pike", 7));
    std::vector<bool> inside;
    // Every run of the handler records whether the session is inside a trigger at that moment,
    // then optionally throws.
    auto handle = [&] {
      inside.push_back(session.InsideTrigger());
      if (c.throws) throw std::runtime_error("handler failed");
    };
    if (c.error_event) {
      fixture.hooks().ErrorEvent = [&](TErrorEventKind, TTriggerCursor&, std::span<uint8_t>,
                                       std::exception_ptr) {
        handle();
        return TDataAction::daFail;
      };
    } else {
      fixture.hooks().Trigger = [&](TTriggerPoint, TTriggerCursor&) { handle(); };
    }
    // Only the error-event cases reinsert Pike, a duplicate under the unique ByName index, which
    // makes the error event fire.
    const auto insert = [&] { cursor.Insert(D(c.error_event ? "Pike" : "Carp", 3)); };
    // The error-event handler answers daFail, so that insert throws even when the handler returns
    // normally.
    if (c.throws || c.error_event) {
      EXPECT_ANY_THROW(insert());
    } else {
      insert();
    }
    EXPECT_FALSE(inside.empty());
    EXPECT_EQ(inside, std::vector<bool>(inside.size(), true));
    EXPECT_FALSE(session.InsideTrigger());
  }
}

struct ErrorCase {
  std::string name;
  TDataAction action;
  TEngineCode code;  // what the change raises in the end; 0: it succeeds
  bool aborts;
};

class ErrorEvents : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorEvents, TheAnswerDecidesWhatTheFailedInsertDoes) {
  const ErrorCase& check = GetParam();
  EventsFixture fixture;
  DrawCursor cursor(fixture.session());
  cursor.Insert(D("Pike", 7));
  int events = 0;
  fixture.hooks().ErrorEvent = [&](TErrorEventKind kind, TTriggerCursor&, std::span<uint8_t> record,
                                   std::exception_ptr error) {
    ++events;
    EXPECT_EQ(kind, TErrorEventKind::ekInsert);
    // Rethrowing the exception_ptr inside CodeRaisedBy recovers its engine code.
    EXPECT_EQ(CodeRaisedBy([&] { std::rethrow_exception(error); }), kErrDuplicateKey);
    // A retry with another name succeeds.
    std::vector<uint8_t> renamed = cursor.Record(D("Roach", 7));
    // Overwrites the whole failed record; this reaches the table only when the answer is daRetry,
    // as the expected record count shows.
    std::copy(renamed.begin(), renamed.end(), record.begin());
    return check.action;
  };
  bool aborted = false;
  // EAbort is caught inside the lambda, so an aborted insert reports code 0 and is told apart by
  // the aborted flag.
  const TEngineCode code = CodeRaisedBy([&] {
    try {
      cursor.Insert(D("Pike", 3));
    } catch (const EAbort&) {
      aborted = true;
    }
  });
  EXPECT_EQ(code, check.code);
  EXPECT_EQ(aborted, check.aborts);
  EXPECT_EQ(events, 1);
  // A second record exists only when the change succeeded without abort, which here is the Retry
  // case.
  EXPECT_EQ(cursor->GetTableRecordCount(), check.code == 0 && !check.aborts ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Answers, ErrorEvents,
                         ::testing::Values(ErrorCase{"Fail", TDataAction::daFail, kErrDuplicateKey,
                                                     false},
                                           ErrorCase{"Abort", TDataAction::daAbort, 0, true},
                                           ErrorCase{"Retry", TDataAction::daRetry, 0, false}),
                         [](const auto& info) { return info.param.name; });

TEST(ErrorEvents, UpdateAndDeleteFailuresNameTheirKind) {
  EventsFixture fixture;
  DrawCursor cursor(fixture.session());
  cursor.Insert(D("Pike", 7));
  cursor.Insert(D("Carp", 3));
  std::vector<TErrorEventKind> kinds;
  fixture.hooks().ErrorEvent = [&](TErrorEventKind kind, TTriggerCursor&, std::span<uint8_t>,
                                   std::exception_ptr) {
    kinds.push_back(kind);
    return TDataAction::daFail;
  };
  // The update renames Pike to Carp, a duplicate name, so it fails with kErrDuplicateKey.
  std::vector<uint8_t> record = cursor.Find("Pike");
  std::vector<uint8_t> changed = cursor.Record(D("Carp", 7));
  SetRecordHash(changed, RecordHashOf(record));
  EXPECT_EQ(CodeRaisedBy([&] { cursor->ModifyRecord(changed); }), kErrDuplicateKey);
  // With its hash replaced the record no longer matches the stored one, so the delete is refused
  // as changed before any delete proceeds.
  SetRecordHash(record, {});
  EXPECT_EQ(CodeRaisedBy([&] { cursor->DeleteRecord(record); }), kErrRecordChanged);
  EXPECT_EQ(kinds,
            (std::vector<TErrorEventKind>{TErrorEventKind::ekUpdate, TErrorEventKind::ekDelete}));
}

// A write failing inside the insert's flush: the change has begun writing, so the error event's
// Retry is refused, and the half-made record is dropped rather than written by the next change.
TEST(ErrorEvents, AFailureAfterTheFirstWriteIsNotRetriedAndLeavesNothingBehind) {
  if (!platform::kFaultInjectionBuilt) GTEST_SKIP() << "fault injection is not built in";
  EventsFixture fixture;
  DrawCursor cursor(fixture.session());
  cursor.Insert(D("Pike", 7));
  int events = 0;
  fixture.hooks().ErrorEvent = [&](TErrorEventKind, TTriggerCursor&, std::span<uint8_t>,
                                   std::exception_ptr) {
    ++events;
    return TDataAction::daRetry;
  };
  // Arms a fault on writes so the insert's flush fails after it has begun writing.
  ASSERT_TRUE(platform::ArmFault({.operation = platform::FaultOperation::foWrite, .nth = 1}));
  const TEngineCode code = CodeRaisedBy([&] { cursor.Insert(D("Roach", 3)); });
  // Disarmed before the next insert so that insert and its flush succeed.
  platform::DisarmFault(platform::FaultOperation::foWrite);
  EXPECT_NE(code, 0);
  // The handler ran exactly once, so the Retry it answered did not run the insert again.
  EXPECT_EQ(events, 1);

  // This insert causes the next flush, which must not also write the half-made Roach.
  cursor.Insert(D("Carp", 3));
  // A separate session reads what reached the files rather than this session's state.
  TableSession other_session(fixture.path());
  DrawCursor other(other_session);
  std::vector<std::string> names;
  for (const auto& record : other.Walk()) names.push_back(other.DrawOf(record).name);
  EXPECT_EQ(names, (std::vector<std::string>{"Pike", "Carp"}));
  EXPECT_EQ(other->GetTableRecordCount(), 2u);
  // Taking and releasing the write lock checks that it can still be taken after the failed insert.
  other->table().locks().WriteLock();
  other->table().locks().WriteUnlock();
}

}  // namespace
}  // namespace veltra
