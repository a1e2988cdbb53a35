// ALTER TABLE's preparation against the table's current structure: where added, redefined and
// dropped columns go and which old field each new one replaces, the indexes following their
// columns, the options, and the changes that leave the structure as it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ddl_test_support.h"
#include "sql/statements/query_statement.h"

namespace veltra {
namespace {

using testing::FieldNames;
using testing::KeyFields;
using testing::SqlFixture;

// One ALTER TABLE case against LOTTO. names is the prepared field order. replaces gives, for each
// new field, the 1-based number of the old field whose data it takes, or 0 for a field that starts
// empty. by_l1 holds 1-based positions in the new order, so ADD x AT 2 moves l1 from 3 to 4.
// nothing_to_do expects the preparation to find no change.
struct AlterCase {
  std::string changes;  // after "ALTER TABLE LOTTO "
  std::vector<std::string> names;
  std::vector<int32_t> replaces;
  std::vector<int16_t> by_l1;  // ByL1's key fields; empty when the index is gone
  bool nothing_to_do = false;
};

// Lets gtest name a failing case by its ALTER text instead of printing the whole struct.
void PrintTo(const AlterCase& c, std::ostream* out) { *out << c.changes; }

// LOTTO: id, date, l1 to l6; primary ById on id, ByL1 on l1.
const std::vector<std::string> kLottoNames = {"id", "date", "l1", "l2", "l3", "l4", "l5", "l6"};
// The identity mapping: each of the eight fields takes its own old field, as when the structure
// stays as it is.
const std::vector<int32_t> kLottoNumbers = {1, 2, 3, 4, 5, 6, 7, 8};

// An AT past the end appends, as AT 9 and AT 99 show for eight columns. A dropped column that is
// added again under the same name gets 0, because its data is gone. The nothing-to-do cases match
// the current structure: ID matches id ignoring case, and l1 keeps its current type and position.
// A new type, description or user version is a change, while NOBACKUP alone is not.
const AlterCase kAlterCases[] = {
    {"ADD x INTEGER AT 2",
     {"id", "x", "date", "l1", "l2", "l3", "l4", "l5", "l6"},
     {1, 0, 2, 3, 4, 5, 6, 7, 8},
     {4}},
    {"ADD x INTEGER AT 9",
     {"id", "date", "l1", "l2", "l3", "l4", "l5", "l6", "x"},
     {1, 2, 3, 4, 5, 6, 7, 8, 0},
     {3}},
    {"ADD COLUMN x INTEGER AT 99",
     {"id", "date", "l1", "l2", "l3", "l4", "l5", "l6", "x"},
     {1, 2, 3, 4, 5, 6, 7, 8, 0},
     {3}},
    {"REDEFINE l1 first INTEGER AT 1",
     {"first", "id", "date", "l2", "l3", "l4", "l5", "l6"},
     {3, 1, 2, 4, 5, 6, 7, 8},
     {1}},
    {"REDEFINE COLUMN l6 AT 1, DROP date",
     {"l6", "id", "l1", "l2", "l3", "l4", "l5"},
     {8, 1, 3, 4, 5, 6, 7},
     {3}},
    {"DROP l1", {"id", "date", "l2", "l3", "l4", "l5", "l6"}, {1, 2, 4, 5, 6, 7, 8}, {}},
    {"DROP COLUMN l6, ADD l6 SMALLINT", kLottoNames, {1, 2, 3, 4, 5, 6, 7, 0}, {3}},
    // Nothing changes.
    {"ADD IF NOT EXISTS ID INTEGER", kLottoNames, kLottoNumbers, {3}, true},
    {"DROP IF EXISTS nosuch", kLottoNames, kLottoNumbers, {3}, true},
    {"REDEFINE IF EXISTS nosuch INTEGER", kLottoNames, kLottoNumbers, {3}, true},
    {"REDEFINE l1 SMALLINT", kLottoNames, kLottoNumbers, {3}, true},
    {"REDEFINE l1 AT 3", kLottoNames, kLottoNumbers, {3}, true},
    {"REDEFINE l1 INTEGER", kLottoNames, kLottoNumbers, {3}},
    {"REDEFINE l1 DESCRIPTION 'first number'", kLottoNames, kLottoNumbers, {3}},
    {"REDEFINE l1 NOBACKUP", kLottoNames, kLottoNumbers, {3}, true},
    {"REDEFINE l1 USER MINOR VERSION 1", kLottoNames, kLottoNumbers, {3}},
};

class AlterPreparation : public ::testing::TestWithParam<AlterCase> {};

// Only Prepare runs and nothing is executed, so the checks read the prepared request in
// RootQuery().Ddl.
TEST_P(AlterPreparation, PlacesColumnsAndKeepsTrackOfTheirOldFields) {
  const AlterCase& c = GetParam();
  SqlFixture db;
  TQueryStatement statement(db.directory());
  statement.Prepare("ALTER TABLE LOTTO " + c.changes);
  const TDdlParts& ddl = statement.RootQuery().Ddl;
  EXPECT_EQ(ddl.NothingToDo, c.nothing_to_do);
  EXPECT_EQ(FieldNames(ddl.Alter.definition), c.names);
  EXPECT_EQ(ddl.Alter.replaces, c.replaces);
  const std::vector<TIndexDefinition>& secondaries = ddl.Alter.definition.secondaries;
  // ByL1 is LOTTO's only secondary, and dropping l1 takes it along. The ASSERT stops the test
  // before [0] is read from an empty list.
  if (c.by_l1.empty()) {
    EXPECT_TRUE(secondaries.empty());
  } else {
    ASSERT_EQ(secondaries.size(), 1u);
    EXPECT_EQ(KeyFields(secondaries[0]), c.by_l1);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, AlterPreparation, ::testing::ValuesIn(kAlterCases));

// fields[3] and fields[4] are l2 and l3 in LOTTO's order. No type is written for l2, so it stays
// SMALLINT. No NOT NULL is written for l3, so required stays false.
TEST(AlterPreparation, RedefinedColumnKeepsWhatIsNotWritten) {
  SqlFixture db;
  TQueryStatement statement(db.directory());
  statement.Prepare(
      "ALTER TABLE LOTTO REDEFINE l2 NOT NULL DEFAULT 7, REDEFINE l3 VARCHAR(5) CHARCASE UPPER "
      "NOBACKUP");
  const TAlterTableRequest& request = statement.RootQuery().Ddl.Alter;
  const TFieldDefinition& l2 = request.definition.fields[3];
  EXPECT_EQ(l2.data_type, CodeOf(TDataType::dtSmallInt));
  EXPECT_TRUE(l2.required);
  EXPECT_EQ(l2.default_value, "7");
  const TFieldDefinition& l3 = request.definition.fields[4];
  EXPECT_EQ(l3.data_type, CodeOf(TDataType::dtString));
  EXPECT_EQ(l3.size, 5);
  EXPECT_EQ(l3.character_case, static_cast<uint8_t>(TCharacterCase::ccUpper));
  EXPECT_FALSE(l3.required);
  EXPECT_TRUE(request.no_backup);
}

// The primary's key fields are 1-based numbers in the new order: (l2, id) gives {4, 1}, and x
// added AT 1 becomes field 1.
TEST(AlterPreparation, PrimaryKeyChanges) {
  struct PrimaryCase {
    std::string changes;
    std::vector<int16_t> primary;  // empty: the default primary index
  };
  const PrimaryCase cases[] = {
      {"DROP PRIMARY KEY", {}},
      {"DROP CONSTRAINT ById PRIMARY KEY, ADD PRIMARY KEY (l2, id)", {4, 1}},
      {"REDEFINE PRIMARY KEY (date DESC)", {2}},
      {"ADD x INTEGER AT 1, REDEFINE UNIQUE PRIMARY KEY (x)", {1}},
  };
  for (const PrimaryCase& c : cases) {
    SqlFixture db;
    TQueryStatement statement(db.directory());
    statement.Prepare("ALTER TABLE LOTTO " + c.changes);
    const std::optional<TIndexDefinition>& primary =
        statement.RootQuery().Ddl.Alter.definition.primary;
    EXPECT_FALSE(statement.RootQuery().Ddl.NothingToDo) << c.changes;
    if (c.primary.empty()) {
      // A dropped primary can show up as no index, as an index without fields, or as the default
      // primary.
      EXPECT_TRUE(!primary || primary->field_count == 0 || IsDefaultPrimary(*primary)) << c.changes;
    } else {
      ASSERT_TRUE(primary) << c.changes;
      EXPECT_EQ(KeyFields(*primary), c.primary) << c.changes;
    }
  }
}

// The IF EXISTS form prepares to nothing to do. The plain form, on a separate statement, makes
// Prepare throw.
TEST(AlterPreparation, MissingTableIsNothingToDoOnlyWithIfExists) {
  SqlFixture db;
  TQueryStatement statement(db.directory());
  statement.Prepare("ALTER TABLE IF EXISTS nosuch ADD x INTEGER");
  EXPECT_TRUE(statement.RootQuery().Ddl.NothingToDo);
  TQueryStatement without(db.directory());
  EXPECT_THROW(without.Prepare("ALTER TABLE nosuch ADD x INTEGER"), EVELTRAEngineError);
}

}  // namespace
}  // namespace veltra
