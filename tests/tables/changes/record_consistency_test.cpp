// Record changes against the table's consistency: inserts, modifies and deletes inside a
// transaction that is then committed or rolled back and followed by more changes; the cursor's
// place after a modify that moves the record in index order and after a delete; an exclusive
// cursor's changes after the table is opened again; the insert options that keep the caller's
// record number and record ID; and event handlers that throw. After each case every index walks
// exactly the live records of natural order.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/engine_error.h"
#include "core/error_codes.h"
#include "storage/data/record_layout.h"
#include "support/engine_error_code.h"
#include "tables/changes/changes_test_support.h"
#include "tables/keys/cursor_keys.h"
#include "tables/sessions/data_directory.h"
#include "tables/sessions/data_session.h"

namespace veltra {
namespace {

using namespace testing;

// A directory with the draws table (changes_test_support.h) and a session on it; with
// `full_text` the Words field is full-text indexed.
struct DrawsDirectory {
  explicit DrawsDirectory(bool full_text = false) {
    CreateTable(session, "draws", DrawTable(), full_text);
  }
  TempDir dir;
  TableSession session{dir.path()};
};

// The names of `records`, sorted.
std::vector<std::string> SortedNames(DrawCursor& cursor,
                                     const std::vector<std::vector<uint8_t>>& records) {
  std::vector<std::string> names;
  for (const std::vector<uint8_t>& record : records) names.push_back(cursor.DrawOf(record).name);
  std::sort(names.begin(), names.end());
  return names;
}

// Renames record `from` to `to` (game `game`) through ModifyRecord.
void Rename(DrawCursor& cursor, const std::string& from, const std::string& to, int16_t game) {
  const std::vector<uint8_t> record = cursor.Find(from);
  std::vector<uint8_t> changed = cursor.Record(D(to, game));
  SetRecordHash(changed, RecordHashOf(record));
  cursor->ModifyRecord(changed);
}

void Delete(DrawCursor& cursor, const std::string& name) {
  std::vector<uint8_t> record = cursor.Find(name);
  cursor->DeleteRecord(record);
}

// The names a new session sees when it opens the table again.
std::vector<std::string> NamesAfterReopen(const std::string& path) {
  TableSession other(path);
  DrawCursor reader(other);
  return SortedNames(reader, reader.ExpectIndexesMatchNaturalOrder());
}

// ---- Transactions -----------------------------------------------------------------------------

class ChangesInTransaction : public ::testing::TestWithParam<bool> {};

// Pike, Carp and Bream; in the transaction Roach comes, Carp becomes Chub, Bream goes and Dace
// takes its slot; after it Tench comes, Pike becomes Perch and one record goes.
TEST_P(ChangesInTransaction, CountersSlotsAndIndexesStayConsistent) {
  const bool commit = GetParam();
  DrawsDirectory draws;
  TableSession& session = draws.session;
  std::optional<DrawCursor> cursor(std::in_place, session);
  cursor->Insert(D("Pike", 7));
  cursor->Insert(D("Carp", 3));
  cursor->Insert(D("Bream", 5));

  const std::vector<std::string> tables = {"draws"};
  session.directory->StartTransaction(tables);
  EXPECT_EQ(cursor->Insert(D("Roach", 9)), 4u);
  Rename(*cursor, "Carp", "Chub", 3);
  Delete(*cursor, "Bream");
  EXPECT_EQ(cursor->Insert(D("Dace", 1)), 3u);
  EXPECT_EQ(SortedNames(*cursor, cursor->ExpectIndexesMatchNaturalOrder()),
            (std::vector<std::string>{"Chub", "Dace", "Pike", "Roach"}));
  if (commit) {
    session.directory->Commit(false);
  } else {
    session.directory->Rollback();
  }
  std::vector<std::string> expected =
      commit ? std::vector<std::string>{"Chub", "Dace", "Pike", "Roach"}
             : std::vector<std::string>{"Bream", "Carp", "Pike"};
  EXPECT_EQ(SortedNames(*cursor, cursor->ExpectIndexesMatchNaturalOrder()), expected);

  // The next new slot: 5 after the commit, 4 again after the rollback.
  EXPECT_EQ(cursor->Insert(D("Tench", 2)), commit ? 5u : 4u);
  Rename(*cursor, "Pike", "Perch", 8);
  Delete(*cursor, expected.front());
  std::replace(expected.begin(), expected.end(), std::string("Pike"), std::string("Perch"));
  expected.erase(expected.begin());
  expected.push_back("Tench");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(SortedNames(*cursor, cursor->ExpectIndexesMatchNaturalOrder()), expected);
  // The last RecordID is the data header's, which a rollback puts back with the rest.
  const std::vector<uint8_t> tench = cursor->Find("Tench");
  EXPECT_EQ(RecordIdOf(tench), commit ? 6 : 4);

  cursor.reset();
  EXPECT_EQ(NamesAfterReopen(draws.dir.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(Ends, ChangesInTransaction, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Commit" : "Rollback"; });

// ---- The cursor's place after a change --------------------------------------------------------

struct PlaceCase {
  std::string name;
  std::string changed;  // the record modified or deleted
  std::string to;       // its new name; empty: it is deleted
  std::string stands;   // the record the cursor stands on
  std::string next;     // what GetNextRecord gives; empty: 8706
};

class PlaceAfterChange : public ::testing::TestWithParam<PlaceCase> {};

// Bream, Carp and Pike in the ByName order. A deleted record's follower takes its place, at the
// end its predecessor.
TEST_P(PlaceAfterChange, TheCursorStandsWhereTheIndexOrderPutsIt) {
  const PlaceCase& check = GetParam();
  DrawsDirectory draws;
  TableSession& session = draws.session;
  DrawCursor cursor(session);
  for (const char* name : {"Pike", "Carp", "Bream"}) cursor.Insert(D(name, 4));
  std::vector<uint8_t> record = cursor.Find(check.changed);
  SwitchIndex(*cursor, kByName);
  if (check.to.empty()) {
    cursor->DeleteRecord(record);
  } else {
    std::vector<uint8_t> changed = cursor.Record(D(check.to, 4));
    SetRecordHash(changed, RecordHashOf(record));
    cursor->ModifyRecord(changed);
  }
  std::vector<uint8_t> current(cursor->RecordSize());
  ASSERT_EQ(cursor->GetCurrentRecord(current), 0);
  EXPECT_EQ(cursor.DrawOf(current).name, check.stands);
  std::vector<uint8_t> next(cursor->RecordSize());
  const int code = cursor->GetNextRecord(next);
  if (check.next.empty()) {
    EXPECT_EQ(code, kErrEndOfTable);
  } else {
    ASSERT_EQ(code, 0);
    EXPECT_EQ(cursor.DrawOf(next).name, check.next);
  }
  cursor.ExpectIndexesMatchNaturalOrder();
}

INSTANTIATE_TEST_SUITE_P(
    Changes, PlaceAfterChange,
    ::testing::Values(PlaceCase{"ModifyToTheEnd", "Bream", "Zander", "Zander", ""},
                      PlaceCase{"ModifyToTheStart", "Pike", "Asp", "Asp", "Bream"},
                      PlaceCase{"ModifyInPlace", "Carp", "Chub", "Chub", "Pike"},
                      PlaceCase{"DeleteFirst", "Bream", "", "Carp", "Pike"},
                      PlaceCase{"DeleteMiddle", "Carp", "", "Pike", ""},
                      PlaceCase{"DeleteLast", "Pike", "", "Carp", ""}),
    [](const auto& info) { return info.param.name; });

TEST(PlaceAfterChange, DeletingTheOnlyRecordLeavesTheCursorNowhere) {
  DrawsDirectory draws;
  TableSession& session = draws.session;
  DrawCursor cursor(session);
  cursor.Insert(D("Pike", 4));
  std::vector<uint8_t> record = cursor.Find("Pike");
  SwitchIndex(*cursor, kByName);
  cursor->DeleteRecord(record);
  EXPECT_EQ(cursor->GetCurrentRecord(record), kErrNoCurrentRecord);
  EXPECT_TRUE(cursor->bof() && cursor->eof());
  cursor.ExpectIndexesMatchNaturalOrder();
}

// A rolled-back transaction takes away the record the cursor stands on: the cursor moves to a
// neighbour, and a second cursor of the session that walked the transaction's records follows.
TEST(ChangesInTransaction, ARollbackMovesCursorsOffTheRecordsItTakesAway) {
  DrawsDirectory draws;
  TableSession& session = draws.session;
  DrawCursor cursor(session);
  DrawCursor watcher(session);
  cursor.Insert(D("Pike", 7));
  cursor.Insert(D("Carp", 3));
  const std::vector<std::string> tables = {"draws"};
  session.directory->StartTransaction(tables);
  SwitchIndex(*cursor, kByName);
  cursor.Insert(D("Zander", 9));
  watcher->SelectIndex(kByName);
  EXPECT_EQ(watcher.Walk().size(), 3u);
  watcher->LastRecord();
  session.directory->Rollback();
  std::vector<uint8_t> record(cursor->RecordSize());
  for (DrawCursor* each : {&cursor, &watcher}) {
    const int code = (*each)->GetCurrentRecord(record);
    EXPECT_TRUE(code == 0 || code == kErrEndOfTable) << code;
    EXPECT_EQ((*each)->GetNextRecord(record), kErrEndOfTable);
    ASSERT_EQ((*each)->GetPriorRecord(record), 0);
    EXPECT_EQ(each->DrawOf(record).name, "Pike");
  }
  EXPECT_EQ(SortedNames(cursor, cursor.ExpectIndexesMatchNaturalOrder()),
            (std::vector<std::string>{"Carp", "Pike"}));
  EXPECT_EQ(cursor.Insert(D("Zander", 9)), 3u);
  EXPECT_EQ(SortedNames(watcher, watcher.ExpectIndexesMatchNaturalOrder()),
            (std::vector<std::string>{"Carp", "Pike", "Zander"}));
}

// ---- Exclusive cursors ------------------------------------------------------------------------

TEST(ExclusiveChanges, InsertsModifiesAndDeletesReachTheFilesWhenTheTableCloses) {
  DrawsDirectory draws;
  TableSession& session = draws.session;
  {
    TCursorOptions options;
    options.exclusive = true;
    DrawCursor cursor(session, "draws", options);
    for (const char* name : {"Pike", "Carp", "Bream", "Roach"}) cursor.Insert(D(name, 4));
    Rename(cursor, "Carp", "Chub", 9);
    Delete(cursor, "Bream");
    EXPECT_EQ(cursor.Insert(D("Tench", 2)), 3u);
    Delete(cursor, "Roach");
    EXPECT_EQ(SortedNames(cursor, cursor.ExpectIndexesMatchNaturalOrder()),
              (std::vector<std::string>{"Chub", "Pike", "Tench"}));
  }
  EXPECT_EQ(NamesAfterReopen(draws.dir.path()),
            (std::vector<std::string>{"Chub", "Pike", "Tench"}));
  TableSession other(draws.dir.path());
  DrawCursor cursor(other);
  EXPECT_EQ(cursor.Insert(D("Dace", 1)), 4u) << "the freed slot is the chain's head";
}

// ---- Insert options ---------------------------------------------------------------------------

TEST(InsertOptions, KeepRecordNumberStillTakesTheFreeSlot) {
  DrawsDirectory draws;
  TableSession& session = draws.session;
  DrawCursor cursor(session);
  cursor.Insert(D("Pike", 7));
  std::vector<uint8_t> record = cursor.Record(D("Carp", 3));
  SetRecordFreeLink(record, 99);
  cursor->InsertRecord(record, {.keep_record_number = true});
  EXPECT_EQ(RecordFreeLink(record), 2);
  EXPECT_EQ(RecordFreeLink(cursor.Find("Carp")), 2);
  cursor.ExpectIndexesMatchNaturalOrder();
}

struct KeptIdCase {
  std::string name;
  int32_t id;  // the caller's RecordID
  TEngineCode code;
  int32_t next;  // the RecordID an insert by an ordinary cursor gets afterwards
};

class KeepRecordIds : public ::testing::TestWithParam<KeptIdCase> {};

// Records 1 and 2 exist; a cursor keeping RecordIDs inserts one with the caller's ID.
TEST_P(KeepRecordIds, TheCallersIdIsStoredAndRaisesTheLastId) {
  const KeptIdCase& check = GetParam();
  DrawsDirectory draws;
  TableSession& session = draws.session;
  DrawCursor cursor(session);
  cursor.Insert(D("Pike", 7));
  cursor.Insert(D("Carp", 3));
  TCursorOptions keeping;
  keeping.keep_record_ids = true;
  DrawCursor keeper(session, "draws", keeping);
  std::vector<uint8_t> record = keeper.Record(D("Bream", 5));
  SetRecordId(record, check.id);
  EXPECT_EQ(CodeRaisedBy([&] { keeper->InsertRecord(record); }), check.code);
  if (check.code == 0) {
    EXPECT_EQ(RecordIdOf(cursor.Find("Bream")), check.id);
  }
  cursor.Insert(D("Roach", 9));
  EXPECT_EQ(RecordIdOf(cursor.Find("Roach")), check.next);
  cursor.ExpectIndexesMatchNaturalOrder();
}

INSTANTIATE_TEST_SUITE_P(Ids, KeepRecordIds,
                         ::testing::Values(KeptIdCase{"Above", 50, 0, 51},
                                           KeptIdCase{"Taken", 2, kErrDuplicateKey, 3}),
                         [](const auto& info) { return info.param.name; });

// A cursor keeping RecordIDs changes a record's ID through ModifyRecord: every index follows.
TEST(KeepRecordIds, AModifyMayChangeTheRecordId) {
  DrawsDirectory draws(true);
  TableSession& session = draws.session;
  DrawCursor inserter(session);
  for (const char* name : {"Pike", "Carp", "Bream"}) inserter.Insert(D(name, 4, "red fin"));
  TCursorOptions keeping;
  keeping.keep_record_ids = true;
  DrawCursor cursor(session, "draws", keeping);
  std::vector<uint8_t> record = cursor.Find("Pike");
  std::vector<uint8_t> changed = cursor.Record(D("Pike", 4, "red fin"));
  SetRecordHash(changed, RecordHashOf(record));
  SetRecordId(changed, 77);
  cursor->ModifyRecord(changed);
  EXPECT_EQ(RecordIdOf(cursor.Find("Pike")), 77);
  cursor.ExpectIndexesMatchNaturalOrder();
  // The ID of another record is refused as a duplicate of the primary key.
  record = cursor.Find("Carp");
  changed = cursor.Record(D("Carp", 4));
  SetRecordHash(changed, RecordHashOf(record));
  SetRecordId(changed, 77);
  EXPECT_EQ(CodeRaisedBy([&] { cursor->ModifyRecord(changed); }), kErrDuplicateKey);
  cursor.ExpectIndexesMatchNaturalOrder();
}

// A natural-order walk that deletes records without repositioning, the way a statement deleting
// rows walks: the cursor keeps its record number, so the next step gives the following slot's
// record and none is passed over.
TEST(PlaceAfterChange, ANaturalOrderWalkDeletingWithoutRepositioningMissesNoRecord) {
  struct Case {
    std::string name;
    std::vector<std::string> deleted;  // the records the walk deletes as it comes to them
  };
  const Case cases[] = {{"every record", {"Pike", "Carp", "Bream", "Dace", "Tench"}},
                        {"two in a row", {"Carp", "Bream"}},
                        {"the last", {"Tench"}}};
  const std::vector<std::string> names = {"Pike", "Carp", "Bream", "Dace", "Tench"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrawsDirectory draws;
    TableSession& session = draws.session;
    DrawCursor cursor(session);
    for (const std::string& name : names) cursor.Insert(D(name, 4));
    cursor->SelectIndex(kNaturalOrder);
    std::vector<uint8_t> record(cursor->RecordSize());
    std::vector<std::string> seen;
    cursor->FirstRecord();
    while (cursor->GetNextRecord(record) == 0) {
      const std::string name = cursor.DrawOf(record).name;
      seen.push_back(name);
      if (std::count(c.deleted.begin(), c.deleted.end(), name) != 0) {
        cursor->DeleteRecord(record, false);
      }
    }
    EXPECT_EQ(seen, names);
    std::vector<std::string> left;
    for (const std::string& name : names) {
      if (std::count(c.deleted.begin(), c.deleted.end(), name) == 0) left.push_back(name);
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(SortedNames(cursor, cursor.ExpectIndexesMatchNaturalOrder()), left);
  }
}

// ---- Handlers that throw ----------------------------------------------------------------------

struct ThrowCase {
  std::string name;
  TTriggerPoint point;
  bool engine_error;  // the handler raises an engine error, else a std::runtime_error
  std::vector<std::string> left;
};

class ThrowingHandler : public ::testing::TestWithParam<ThrowCase> {};

// Pike and Carp; Bream is inserted, Carp renamed Chub and Pike deleted, with a handler that throws
// at one event point. What happened before the point stays, nothing after it happens; the
// locks are free and the session is out of the trigger.
TEST_P(ThrowingHandler, TheErrorReachesTheCallerAndLeavesTheTableConsistent) {
  const ThrowCase& check = GetParam();
  DrawsDirectory draws;
  TableSession& session = draws.session;
  DrawCursor cursor(session);
  cursor.Insert(D("Pike", 7));
  cursor.Insert(D("Carp", 3));
  session.engine.MutableHooks().Trigger = [&](TTriggerPoint point, TTriggerCursor&) {
    if (point != check.point) return;
    if (check.engine_error) RaiseEngineError(kErrValueRequired, {.table = "draws"});
    throw std::runtime_error("handler failed");
  };
  const auto changes = [&] {
    cursor.Insert(D("Bream", 5));
    Rename(cursor, "Carp", "Chub", 3);
    Delete(cursor, "Pike");
  };
  if (check.engine_error) {
    EXPECT_EQ(CodeRaisedBy(changes), kErrValueRequired);
  } else {
    EXPECT_THROW(changes(), std::runtime_error);
  }
  EXPECT_FALSE(session.session.InsideTrigger());
  session.engine.MutableHooks().Trigger = nullptr;
  EXPECT_EQ(SortedNames(cursor, cursor.ExpectIndexesMatchNaturalOrder()), check.left);
  // Neither the write lock nor a record lock is left behind: another session changes them all.
  TableSession other(draws.dir.path());
  DrawCursor writer(other);
  writer.Insert(D("Dace", 1));
  for (const std::string& name : check.left) Delete(writer, name);
  EXPECT_EQ(SortedNames(writer, writer.ExpectIndexesMatchNaturalOrder()),
            (std::vector<std::string>{"Dace"}));
}

INSTANTIATE_TEST_SUITE_P(
    Points, ThrowingHandler,
    ::testing::Values(
        ThrowCase{"BeforeInsert", TTriggerPoint::tpBeforeInsert, false, {"Carp", "Pike"}},
        ThrowCase{"AfterInsert", TTriggerPoint::tpAfterInsert, false, {"Bream", "Carp", "Pike"}},
        ThrowCase{"BeforeUpdate", TTriggerPoint::tpBeforeUpdate, true, {"Bream", "Carp", "Pike"}},
        ThrowCase{"AfterUpdate", TTriggerPoint::tpAfterUpdate, false, {"Bream", "Chub", "Pike"}},
        ThrowCase{"BeforeDelete", TTriggerPoint::tpBeforeDelete, true, {"Bream", "Chub", "Pike"}},
        ThrowCase{"AfterDelete", TTriggerPoint::tpAfterDelete, false, {"Bream", "Chub"}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace veltra
