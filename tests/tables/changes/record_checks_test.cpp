// The checks of a record change: constraint and duplicate-key failures leave the table's files as
// they were and no lock behind; auto-increment values and RecordIDs follow their counters, also
// after the RecordID counter wrapped.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/error_codes.h"
#include "storage/data/record_layout.h"
#include "tables/changes/changes_test_support.h"
#include "tables/cursor/cursor_test_support.h"

namespace veltra {
namespace {

using testing::CreateTable;
using testing::D;
using testing::Draw;
using testing::DrawCursor;
using testing::DrawTable;
using testing::TableSession;
using testing::TempDir;

// ChecksFixture gives each test a temporary directory, a session on it and a cursor on a newly
// created draws table. Members are built in declaration order, so dir_ must stay above session_,
// whose initializer reads dir_.path().
class ChecksFixture {
 public:
  ChecksFixture() {
    CreateTable(session_, "draws", DrawTable());
    // The cursor is emplaced only after CreateTable, so it opens a table that already exists. The
    // std::optional lets it be built in the constructor body instead of the initializer list.
    cursor_.emplace(session_);
  }
  DrawCursor& cursor() { return *cursor_; }
  TableSession& session() { return session_; }
  const std::string& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  TableSession session_{dir_.path()};
  std::optional<DrawCursor> cursor_;
};

// One change that must fail, with the engine code, field and index its error must report. An empty
// field or index means the error must report an empty string there.
struct CheckCase {
  std::string name;
  std::function<void(DrawCursor&)> change;
  TEngineCode code;
  std::string field;
  std::string index;
};

std::vector<CheckCase> CheckCases() {
  // Each closure captures its Draw by value, so every case keeps its own copy after CheckCases
  // returns.
  auto insert = [](Draw draw) { return [draw](DrawCursor& cursor) { cursor.Insert(draw); }; };
  auto modify = [](Draw draw) {
    return [draw](DrawCursor& cursor) {
      const std::vector<uint8_t> record = cursor.Find("Pike");
      // The replacement is built from draw, then gets the found Pike record's hash, as every
      // modify in these tests does before ModifyRecord.
      std::vector<uint8_t> changed = cursor.Record(draw);
      SetRecordHash(changed, RecordHashOf(record));
      cursor->ModifyRecord(changed);
    };
  };
  // Game 3 passes both range checks and Roach is a new name, so the cleared note is this insert's
  // only failing check.
  Draw no_note = D("Roach", 3);
  no_note.note.clear();
  return {
      {"InsertBelowMinimum", insert(D("Roach", 0)), kErrBelowMinimum, "Game", ""},
      {"InsertAboveMaximum", insert(D("Roach", 17)), kErrAboveMaximum, "Game", ""},
      {"InsertRequiredNull", insert(no_note), kErrValueRequired, "Note", ""},
      {"InsertDuplicateName", insert(D("Carp", 3)), kErrDuplicateKey, "", "ByName"},
      {"InsertDuplicateRecordId",
       [](DrawCursor& cursor) {
         // The test body gives Pike ID 1 for this case, so this insert collides on the Primary
         // index.
         std::vector<uint8_t> record = cursor.Record(D("Roach", 3));
         SetRecordId(record, 1);
         cursor->InsertRecord(record);
       },
       kErrDuplicateKey, "", "Primary"},
      {"ModifyAboveMaximum", modify(D("Pike", 20)), kErrAboveMaximum, "Game", ""},
      {"ModifyToDuplicateName", modify(D("Carp", 7)), kErrDuplicateKey, "", "ByName"},
  };
}

class ChangeChecks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ChangeChecks, AFailedCheckLeavesTheFilesAndNoLockBehind) {
  const CheckCase& check = GetParam();
  TCursorOptions options;
  // Only the duplicate-RecordID case needs caller IDs kept; an ordinary cursor ignores a given ID
  // (see IssuedInOrderAndKeptByAnUpdate), so no collision could occur.
  options.keep_record_ids = check.name == "InsertDuplicateRecordId";
  TempDir dir;
  TableSession session(dir.path());
  CreateTable(session, "draws", DrawTable());
  DrawCursor cursor(session, "draws", options);
  Draw pike = D("Pike", 7);
  Draw carp = D("Carp", 3);
  // With kept IDs the two seed records are given IDs 1 and 2 by hand, the same IDs an ordinary
  // cursor issues them, so every case starts from the same table.
  if (options.keep_record_ids) {
    std::vector<uint8_t> record = cursor.Record(pike);
    SetRecordId(record, 1);
    cursor->InsertRecord(record);
    record = cursor.Record(carp);
    SetRecordId(record, 2);
    cursor->InsertRecord(record);
  } else {
    cursor.Insert(pike);
    cursor.Insert(carp);
  }
  // A snapshot of the table's file bytes, which the failed change must leave byte for byte equal.
  const auto before = testing::TableFileBytes(*cursor);

  try {
    check.change(cursor);
    // Reached only if the change returned without throwing.
    FAIL() << "no error";
  } catch (const EVELTRAEngineError& error) {
    EXPECT_EQ(error.EngineCode(), check.code);
    EXPECT_EQ(error.ContextField(), check.field);
    EXPECT_EQ(error.ContextIndex(), check.index);
    EXPECT_EQ(error.ContextTable(), "draws");
  }
  EXPECT_EQ(testing::TableFileBytes(*cursor), before);

  // Another user can write and lock every record the change could have locked.
  TableSession other_session(dir.path());
  DrawCursor other(other_session);
  TTableLockState& locks = other->table().locks();
  locks.WriteLock();
  // Records 1 and 2 are the seeded ones, and 3 is the next one an insert would take.
  for (uint32_t record = 1; record <= 3; ++record) {
    EXPECT_NO_THROW((void)locks.LockRecord(record)) << "record " << record;
    locks.UnlockRecord(record);
  }
  locks.WriteUnlock();
  // Getting 3 shows the failed change neither used up that slot nor left a record in it.
  EXPECT_EQ(other.Insert(D("Roach", 3)), 3u);
}

// Each case's name becomes its test name, so names must be unique and valid identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, ChangeChecks, ::testing::ValuesIn(CheckCases()),
                         [](const auto& info) { return info.param.name; });

// Reads the RecordID counter kept by the table's data file.
int32_t LastRecordId(DrawCursor& cursor) { return cursor->table().files().Data().LastRecordId(); }

// Traced: Pike gets 1; Carp's given 10 raises the counter to 10; Bream's smaller 4 is stored but
// leaves it at 10; Roach gets 11; Chub, inserted with no_autoinc, keeps a null ID and the counter
// stays 11.
TEST(AutoIncrement, NullTakesTheNextValueAndALargerGivenValueRaisesTheCounter) {
  ChecksFixture fixture;
  DrawCursor& cursor = fixture.cursor();
  cursor.Insert(D("Pike", 7));
  Draw given = D("Carp", 3);
  given.id = 10;
  cursor.Insert(given);
  Draw smaller = D("Bream", 3);
  smaller.id = 4;
  cursor.Insert(smaller);
  cursor.Insert(D("Roach", 3));
  cursor.Insert(D("Chub", 3), {.no_autoinc = true});

  std::vector<std::optional<int32_t>> ids;
  cursor->SelectIndex(kPrimarySlot);
  for (const auto& record : cursor.Walk()) ids.push_back(cursor.DrawOf(record).id);
  EXPECT_EQ(ids, (std::vector<std::optional<int32_t>>{1, 10, 4, 11, std::nullopt}));
  EXPECT_EQ(cursor->table().files().Data().LastAutoIncrement(), 11);
}

TEST(RecordIds, IssuedInOrderAndKeptByAnUpdate) {
  ChecksFixture fixture;
  DrawCursor& cursor = fixture.cursor();
  cursor.Insert(D("Pike", 7));
  cursor.Insert(D("Carp", 3));
  std::vector<uint8_t> record = cursor.Find("Pike");
  EXPECT_EQ(RecordIdOf(record), 1);
  std::vector<uint8_t> changed = cursor.Record(D("Perch", 8));
  SetRecordHash(changed, RecordHashOf(record));
  SetRecordId(changed, 77);  // ignored: the record keeps its ID
  cursor->ModifyRecord(changed);
  EXPECT_EQ(RecordIdOf(cursor.Find("Perch")), 1);
  EXPECT_EQ(RecordIdOf(cursor.Find("Carp")), 2);
  // Still 2: the modify neither issued a new ID nor took 77.
  EXPECT_EQ(LastRecordId(cursor), 2);
}

TEST(RecordIds, ACallersLargerIdRaisesTheCounter) {
  ChecksFixture fixture;
  TCursorOptions keep;
  keep.keep_record_ids = true;
  DrawCursor keeping(fixture.session(), "draws", keep);
  std::vector<uint8_t> record = keeping.Record(D("Pike", 7));
  SetRecordId(record, 100);
  keeping->InsertRecord(record);
  // The counter follows the kept ID up to 100, so an ordinary cursor's next insert gets 101.
  EXPECT_EQ(LastRecordId(keeping), 100);
  DrawCursor& cursor = fixture.cursor();
  cursor.Insert(D("Carp", 3));
  EXPECT_EQ(RecordIdOf(cursor.Find("Carp")), 101);
}

TEST(RecordIds, AfterTheCounterWrapsNewIdsSkipThoseInUse) {
  ChecksFixture fixture;
  DrawCursor& cursor = fixture.cursor();
  cursor.Insert(D("Pike", 7));  // ID 1
  cursor.Insert(D("Carp", 7));  // ID 2
  // ChangeTable wraps the header write. With the counter at max minus 1, Bream's ID is the largest
  // int32.
  testing::ChangeTable(cursor->table(), [&] {
    cursor->table().files().Data().SetLastRecordId(std::numeric_limits<int32_t>::max() - 1);
  });
  cursor.Insert(D("Bream", 7));
  EXPECT_EQ(RecordIdOf(cursor.Find("Bream")), std::numeric_limits<int32_t>::max());
  // The counter wraps; 1 and 2 are in use, so Roach, Chub and Dace get 3, 4 and 5, and the counter
  // ends at 5.
  cursor.Insert(D("Roach", 7));
  cursor.Insert(D("Chub", 7));
  cursor.Insert(D("Dace", 7));
  EXPECT_EQ(RecordIdOf(cursor.Find("Roach")), 3);
  EXPECT_EQ(RecordIdOf(cursor.Find("Chub")), 4);
  EXPECT_EQ(RecordIdOf(cursor.Find("Dace")), 5);
  EXPECT_EQ(LastRecordId(cursor), 5);
}

}  // namespace
}  // namespace veltra
