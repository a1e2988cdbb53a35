// Adding and deleting indexes on the draw table: a unique index over duplicate values gives
// records up only on the data-loss callback's answer, and whatever the answers the table ends
// with indexes that match its records; deleting an index frees its pages and moves the later
// ones down.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/error_codes.h"
#include "storage/index/index_file.h"
#include "support/engine_error_code.h"
#include "tables/changes/changes_test_support.h"
#include "tables/maintenance/index_maintenance.h"
#include "tables/maintenance/verify_repair.h"
#include "tables/table/data_table.h"

namespace veltra {
namespace {

using namespace testing;

// The slot that the first index added to this table is expected to take, after its two
// secondaries.
constexpr uint8_t kNewSlot = 3;

// Games 1, 2, 1, 3, 2, 1 under the names a to f: a unique index on Game finds the records c, e
// and f (in natural order) repeating a key.
const std::vector<Draw> kDraws = {D("a", 1), D("b", 2), D("c", 1), D("d", 3), D("e", 2), D("f", 1)};

// Lists the names in the order ExpectIndexesMatchNaturalOrder returns the records, so every call
// also runs that check.
std::vector<std::string> Names(DrawCursor& cursor) {
  std::vector<std::string> names;
  for (const auto& record : cursor.ExpectIndexesMatchNaturalOrder()) {
    names.push_back(cursor.DrawOf(record).name);
  }
  return names;
}

// Verifies the table of `cursor` after closing it and opens it again.
bool VerifyClean(DrawCursor& cursor) {
  // The table is verified with its cursor closed; the cursor is opened again before returning so
  // the caller can go on using it.
  cursor->CloseCursor();
  std::vector<std::string> log;
  TMaintenanceCallbacks callbacks;
  callbacks.Log = [&](std::string_view line) { log.push_back(std::string(line)); };
  const bool clean = VerifyTable(*cursor, callbacks);
  cursor->OpenCursor();
  // Any log line other than the started/completed lines counts as a reported problem and fails the
  // test.
  for (const std::string& line : log) {
    if (line.find("started at") == std::string::npos &&
        line.find("completed at") == std::string::npos) {
      ADD_FAILURE() << line;
    }
  }
  return clean;
}

class UniqueIndexTest : public ::testing::Test {
 protected:
  // Creates the draw table, opens one exclusive cursor for the whole test and inserts the six
  // draws through it.
  void SetUp() override {
    testing::CreateTable(session_, "draws", DrawTable(), true);
    cursor_.emplace(session_, "draws", TCursorOptions{.exclusive = true});
    for (const Draw& draw : kDraws) cursor_->Insert(draw);
  }
  TIndexFile& Index() { return (*cursor_)->table().files().Index(); }

  TempDir dir_;
  TableSession session_{dir_.path()};
  // Optional so it is built in SetUp after session_; being declared last, it is destroyed before
  // session_ and dir_.
  std::optional<DrawCursor> cursor_;
};

// How the data-loss callback answers its n-th call (from 0): Continue cleared from that call on,
// StopAsking set at that call; nullopt for never.
struct DuplicateCase {
  const char* name;
  bool with_callback;
  std::optional<int> clear_continue_at;
  std::optional<int> stop_asking_at;
  // How many times DataLost is expected to be called.
  int expected_calls;
  TEngineCode expected_code;
  // Whether UGame exists afterwards; when it does not, the table ends with its former indexes.
  bool index_added;
  std::vector<std::string> expected_names;
};

// Duplicates are c, e and f. With Continue always set there are 3 calls and all three go.
// StopAsking at call 0 gives 1 call, and the rest go without asking. Continue cleared at call 0
// keeps every record and adds no index. Cleared at call 1, c is already deleted and stays deleted,
// while e and f are kept. With no callback there are 0 calls and kErrDuplicateKey.
const DuplicateCase kDuplicateCases[] = {
    {"ContinueSetDeletesEachLaterDuplicate",
     true,
     std::nullopt,
     std::nullopt,
     3,
     0,
     true,
     {"a", "b", "d"}},
    {"StopAskingDeletesTheRestWithoutCalls", true, std::nullopt, 0, 1, 0, true, {"a", "b", "d"}},
    {"ContinueClearedFirstKeepsEveryRecord",
     true,
     0,
     std::nullopt,
     1,
     0,
     false,
     {"a", "b", "c", "d", "e", "f"}},
    {"ContinueClearedAfterADeletionKeepsTheRest",
     true,
     1,
     std::nullopt,
     2,
     0,
     false,
     {"a", "b", "d", "e", "f"}},
    {"NoCallbackFailsAndKeepsEveryRecord",
     false,
     std::nullopt,
     std::nullopt,
     0,
     kErrDuplicateKey,
     false,
     {"a", "b", "c", "d", "e", "f"}},
};

class UniqueIndexOverDuplicates : public UniqueIndexTest,
                                  public ::testing::WithParamInterface<DuplicateCase> {};

TEST_P(UniqueIndexOverDuplicates, AnswersDecideAndIndexesMatchTheRecords) {
  const DuplicateCase& c = GetParam();
  int calls = 0;
  std::vector<std::string> infos;
  TMaintenanceCallbacks callbacks;
  if (c.with_callback) {
    callbacks.DataLost = [&](TDataLoss& loss) {
      EXPECT_EQ(loss.Cause, TDataLossCause::dlKeyViolation);
      EXPECT_TRUE(loss.Continue);
      infos.push_back(loss.ContextInfo);
      // Continue arrives set, as the line above checks; it is cleared on every call from
      // clear_continue_at on.
      if (c.clear_continue_at && calls >= *c.clear_continue_at) loss.Continue = false;
      if (c.stop_asking_at && calls == *c.stop_asking_at) loss.StopAsking = true;
      ++calls;
    };
  }
  (*cursor_)->SelectIndex(kByName);
  try {
    AddIndex(**cursor_, IndexOn("UGame", {kGameField}, true), false, callbacks);
    EXPECT_EQ(c.expected_code, 0);
  } catch (const EVELTRAEngineError& error) {
    EXPECT_EQ(error.EngineCode(), c.expected_code);
    // The raised error names the index that was being added.
    EXPECT_EQ(error.ContextIndex(), "UGame");
  }
  EXPECT_EQ(calls, c.expected_calls);
  // Every loss report mentions the index in its context text.
  for (const std::string& info : infos) EXPECT_NE(info.find("UGame"), std::string::npos) << info;
  EXPECT_EQ((*cursor_)->CurrentIndex(), kByName);
  EXPECT_TRUE((*cursor_)->bof());
  EXPECT_EQ(Index().Find("UGame") != kNoIndex, c.index_added);
  EXPECT_EQ(Names(*cursor_), c.expected_names);

  // The freed slots are taken again without disturbing any index.
  (*cursor_)->SelectIndex(kPrimarySlot);
  cursor_->Insert(D("g", 4));
  cursor_->Insert(D("h", 5));
  std::vector<std::string> expected = c.expected_names;
  expected.insert(expected.end(), {"g", "h"});
  std::vector<std::string> names = Names(*cursor_);
  // Sorted because expected_names is alphabetical with g and h after it, while Names returns
  // natural order, in which g and h may reuse freed slots.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, expected);
  EXPECT_TRUE(VerifyClean(*cursor_));
}

// Each instance is named after its case, so a failure names the answer pattern.
INSTANTIATE_TEST_SUITE_P(Cases, UniqueIndexOverDuplicates, ::testing::ValuesIn(kDuplicateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Names a to f are all distinct, so the unique index is added without any callback.
TEST_F(UniqueIndexTest, NewIndexOrdersTheRecordsAndChecksLaterInserts) {
  AddIndex(**cursor_, IndexOn("UName", {kNameField}, true), false, {});
  EXPECT_EQ(Index().Find("UName"), kNewSlot);
  (*cursor_)->SelectIndex(kNewSlot);
  std::vector<std::string> names;
  for (const auto& record : cursor_->Walk()) names.push_back(cursor_->DrawOf(record).name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
  // The new unique index refuses a second "c" on a later insert.
  EXPECT_EQ(CodeRaisedBy([&] { cursor_->Insert(D("c", 7)); }), kErrDuplicateKey);
  EXPECT_TRUE(VerifyClean(*cursor_));
}

TEST_F(UniqueIndexTest, PrimaryIndexReplacesTheDefaultAndDeletingItRestoresIt) {
  // An empty name with the primary flag replaces the default primary with a key on Name and Game.
  AddIndex(**cursor_, IndexOn("", {kNameField, kGameField}, true), true, {});
  EXPECT_FALSE(IsDefaultPrimary(Index().Definition(kPrimarySlot)));
  (*cursor_)->SelectIndex(kPrimarySlot);
  std::vector<std::string> names;
  for (const auto& record : cursor_->Walk()) names.push_back(cursor_->DrawOf(record).name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
  EXPECT_TRUE(VerifyClean(*cursor_));
  // A primary that is not the default already exists, so a second one is refused.
  EXPECT_EQ(CodeRaisedBy([&] { AddIndex(**cursor_, IndexOn("", {kGameField}, true), true, {}); }),
            kErrPrimaryIndexExists);

  // The name " " deletes the primary; here, as with "byname " and "bygame" below, the tests expect
  // names to match regardless of case and trailing blanks.
  DeleteIndex(**cursor_, " ");
  EXPECT_TRUE(IsDefaultPrimary(Index().Definition(kPrimarySlot)));
  EXPECT_EQ(Names(*cursor_).size(), kDraws.size());
  EXPECT_TRUE(VerifyClean(*cursor_));
}

TEST_F(UniqueIndexTest, DeletingASecondaryIndexMovesTheLaterOnesDownAndFreesItsPages) {
  (*cursor_)->SelectIndex(kByGame);
  // The page count before the delete, against which regrowth is measured.
  const uint32_t pages = Index().NextPageNumber();
  DeleteIndex(**cursor_, "byname ");
  EXPECT_EQ(Index().SecondaryCount(), 1);
  // ByGame moves down into the slot ByName had.
  EXPECT_EQ(Index().Find("ByGame"), kByName);
  // The selected ByGame has moved, so the cursor falls back to the primary slot.
  EXPECT_EQ((*cursor_)->CurrentIndex(), kPrimarySlot);
  EXPECT_NE(Index().FreePageHead(), 0u);
  // The freed pages hold the index made again: the file does not grow.
  AddIndex(**cursor_, IndexOn("ByName", {kNameField}, true), false, {});
  EXPECT_EQ(Index().NextPageNumber(), pages);
  EXPECT_TRUE(VerifyClean(*cursor_));
}

// A missing name is refused; deleting the primary while it is still the default changes nothing,
// neither pages nor secondaries.
TEST_F(UniqueIndexTest, DeleteIndexErrorsAndTheDefaultPrimary) {
  EXPECT_EQ(CodeRaisedBy([&] { DeleteIndex(**cursor_, "Missing"); }), kErrInvalidIndexName);
  const uint32_t pages = Index().NextPageNumber();
  DeleteIndex(**cursor_, "");
  EXPECT_TRUE(IsDefaultPrimary(Index().Definition(kPrimarySlot)));
  EXPECT_EQ(Index().NextPageNumber(), pages);
  EXPECT_EQ(Index().SecondaryCount(), 2);
  EXPECT_TRUE(VerifyClean(*cursor_));
}

struct RefusedAdd {
  const char* name;
  TIndexDefinition definition;
  TEngineCode code;
};

TEST_F(UniqueIndexTest, RefusedDefinitionsChangeNothing) {
  // Each definition must be refused with its own code and leave the two secondaries as they were.
  const RefusedAdd cases[] = {
      {"key too long for the page",
       IndexOn("Wide", {1, 4, 5, 1, 4, 5, 1, 4, 5, 1, 4, 5, 1, 4, 5, 1, 4, 5}, false),
       kErrInvalidKeySize},
      {"existing name", IndexOn("bygame", {kGameField}, false), kErrIndexExists},
      {"bad first character", IndexOn("9Game", {kGameField}, false), kErrInvalidIndexName},
      {"no such field", IndexOn("Nine", {9}, false), kErrInvalidIndexField},
  };
  for (const RefusedAdd& c : cases) {
    EXPECT_EQ(CodeRaisedBy([&] { AddIndex(**cursor_, c.definition, false, {}); }), c.code)
        << c.name;
    EXPECT_EQ(Index().SecondaryCount(), 2) << c.name;
  }
  EXPECT_EQ(Names(*cursor_).size(), kDraws.size());
}

// The cursor is built with default options, so it is not exclusive; both operations are refused
// before touching the table.
TEST(IndexMaintenance, NeedsAnExclusiveWritableCursor) {
  TempDir dir;
  TableSession session(dir.path());
  testing::CreateTable(session, "draws", DrawTable());
  DrawCursor shared(session);
  EXPECT_EQ(
      CodeRaisedBy([&] { AddIndex(*shared, IndexOn("UGame", {kGameField}, true), false, {}); }),
      kErrExclusiveRequired);
  EXPECT_EQ(CodeRaisedBy([&] { DeleteIndex(*shared, "ByName"); }), kErrExclusiveRequired);
}

}  // namespace
}  // namespace veltra
