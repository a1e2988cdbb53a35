// The index paths of filters against the plain record-by-record evaluation: for every condition
// of the table, the records a filter shows are exactly those the condition is true for, its
// optimisation level is the expected one, a condition of level 2 reads no record, and deleted
// records never appear (NOT and <> among them).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tables/filters/filters_test_support.h"

namespace veltra::testing {
namespace {

class KeyIntervalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateItemTable(session_, "items");
    cursor_.emplace(session_);
    const std::vector<std::optional<std::string>> names = {
        "alice",      "Alice", "bob", "Bob", "BOB", "bobby", "carl",
        std::nullopt, "dave",  "Zed", "_x",  "a_b", "bo"};
    const std::vector<std::optional<int32_t>> amounts = {std::nullopt, -5,  0,   50,  99,
                                                         100,          101, 150, 151, 500};
    const std::vector<std::optional<std::string>> words = {
        "the cat sat", "cat and dog", "catalog of things", std::nullopt, "the", "dogs"};
    std::vector<uint32_t> numbers;
    for (int i = 0; i < 52; ++i) {
      Item item;
      item.name = names[static_cast<size_t>(i) % names.size()];
      item.amount = amounts[static_cast<size_t>(i * 7) % amounts.size()];
      if (i % 7 != 4) item.code = static_cast<int16_t>(i % 5 + 1);
      if (i % 3 == 0) item.note = i % 2 == 0 ? "x" : "y";
      item.words = words[static_cast<size_t>(i) % words.size()];
      numbers.push_back(cursor_->Insert(item));
    }
    for (size_t at = 3; at < numbers.size(); at += 6) cursor_->Delete(numbers[at]);
  }

  TempDir dir_;
  TableSession session_{dir_.path()};
  std::optional<ItemCursor> cursor_;
};

struct ConditionCase {
  const char* text;
  uint8_t level;
  TFilterFlags flags{};
};

const ConditionCase kConditions[] = {
    // Numbers, against a descending index: every operator, NULL constants, turned around.
    {"Amount > 100", 2},
    {"Amount >= 100", 2},
    {"Amount < 100", 2},
    {"Amount <= 100", 2},
    {"Amount = 100", 2},
    {"Amount <> 100", 2},
    {"100 < Amount", 2},
    {"Amount = NULL", 2},
    {"Amount <> NULL", 2},
    {"Amount < NULL", 2},
    {"Amount > NULL", 2},
    {"Amount >= NULL", 2},
    {"Amount <= NULL", 2},
    {"Amount IS NULL", 2},
    {"Amount IS NOT NULL", 2},
    {"Amount BETWEEN 50 AND 150", 2},
    {"Amount NOT BETWEEN 50 AND 150", 2},
    {"Amount BETWEEN 150 AND 50", 2},
    {"Amount NOT BETWEEN 150 AND 50", 2},
    {"Amount = 100.5", 0},
    {"Amount >= 99.5", 0},
    // A number beside a Boolean compares truth values (every number but 0 equals TRUE): no
    // key interval follows that.
    {"Code = TRUE", 0},
    {"Code <> FALSE", 0},
    // An ascending index, IN lists.
    {"Code IN (1, 3, NULL)", 2},
    {"Code NOT IN (1, 3)", 2},
    {"Code NOT IN (1, NULL)", 2},
    {"Code BETWEEN 2 AND 4", 2},
    {"Code NOT BETWEEN 2 AND 4", 2},
    // Texts: NULL texts read as empty in orderings.
    {"Name = 'bob'", 2},
    {"Name <> 'bob'", 2},
    {"Name > 'b'", 2},
    {"Name < 'b'", 2},
    {"Name <= 'bob'", 2},
    {"Name >= 'bob'", 2},
    {"Name = NULL", 2},
    {"Name <> NULL", 2},
    {"Name < NULL", 2},
    {"Name > NULL", 2},
    {"Name >= NULL", 2},
    {"Name <= NULL", 2},
    {"Name < ''", 2},
    {"Name >= ''", 2},
    {"Name BETWEEN 'b' AND 'bz'", 2},
    {"Name NOT BETWEEN 'b' AND 'bz'", 2},
    {"Name IN ('bob', 'dave', NULL)", 2},
    {"Name = 'a name far too long'", 0},
    // Prefixes and case.
    {"Name = 'bo*'", 2},
    {"Name <> 'bo*'", 1},
    {"Name = 'bo*'", 2, {.no_partial_compare = true}},
    {"Name = 'bob'", 2, {.case_insensitive = true}},
    {"Name <> 'bob'", 2, {.case_insensitive = true}},
    {"Name = 'BO*'", 2, {.case_insensitive = true}},
    {"UPPER(Name) = 'BOB'", 2},
    {"UPPER(Name) = 'bob'", 0},
    {"LOWER(Name) = 'bob'", 2},
    {"LOWER(Name) <> 'bob'", 2},
    {"UPPER(Name) > 'B'", 2},
    {"LOWER(Name) > 'b'", 0},
    {"UPPER(Name) IN ('BOB', 'ZED')", 2},
    {"Name LIKE 'bo%'", 2},
    {"Name LIKE '_o%'", 0},
    {"Name NOT LIKE '_o%'", 0},
    // NOT, AND, OR.
    {"NOT (Amount > 100)", 1},
    {"NOT (Amount = NULL)", 1},
    {"NOT (Name <> 'bob')", 1},
    {"NOT (Note = 'x')", 0},
    {"Amount > 100 AND Code = 2", 2},
    {"Amount > 100 OR Code = 2", 2},
    {"Name = 'bob' OR Name = 'dave'", 2},
    {"Amount > 100 AND Note = 'x'", 1},
    {"Note = 'x' AND Amount > 100 AND Code <> 3", 1},
    {"Amount > 100 OR Note = 'x'", 0},
    {"Name = 'bob' OR Name LIKE '_a%'", 0},
    {"(Amount > 100 OR Code = 2) AND NOT (Name = 'bob')", 1},
    {"NOT (Amount > 100 AND Code = 2) OR Amount = NULL", 1},
    // Two intervals of one index walked as their intersection: bounds met, equal (inclusive and
    // exclusive), apart, open, NULL, descending and text keys; a prefix bound and two intervals
    // of <> keep their own walks.
    {"Amount >= 50 AND Amount <= 150", 2},
    {"Amount > 50 AND Amount < 151", 2},
    {"Amount >= 100 AND Amount > 100", 2},
    {"Amount <= 100 AND Amount < 100 AND Amount >= 0", 2},
    {"Amount = 100 AND Amount >= 100", 2},
    {"Amount > 150 AND Amount < 50", 2},
    {"Amount >= NULL AND Amount <= 100", 2},
    {"Amount > NULL AND Amount < 101", 2},
    {"Code >= 2 AND Code <= 4", 2},
    {"Code > 2 AND 4 >= Code", 2},
    {"Name > 'b' AND Name < 'c'", 2},
    {"Name <= 'bob' AND Name >= 'bob'", 2},
    {"Name = 'bo*' AND Name > 'bob'", 2},
    {"Amount <> 100 AND Amount >= 50", 2},
    // Nodes without columns, and unindexed fields.
    {"1 = 1", 2},
    {"1 = 0", 2},
    {"1 = 1 AND 2 = 2", 2},
    {"Note = 'x'", 0},
    {"Note <> 'x'", 0},
};

TEST_F(KeyIntervalsTest, IndexPathsShowWhatEachRecordEvaluatesTo) {
  ItemCursor& cursor = *cursor_;
  // Deleted records stand between the live ones.
  ASSERT_LT(cursor->GetTableRecordCount(), cursor->table().files().Data().PhysicalRecordCount());
  for (const ConditionCase& condition : kConditions) {
    SCOPED_TRACE(condition.text);
    const std::set<uint32_t> expected = RecordByRecord(cursor, condition.text, condition.flags);
    TFilter& filter = AddFilter(*cursor, condition.text, condition.flags);
    EXPECT_EQ(filter.OptimizationLevel(), condition.level);
    ActivateFilter(*cursor, &filter);
    if (condition.level == 2) {
      EXPECT_EQ(cursor->Filters().LastEvaluationReads(), 0u);
    }
    EXPECT_EQ(cursor.Visible(), expected);
    EXPECT_EQ(cursor->GetRecordCount(), expected.size());
    // Index order shows the same records.
    cursor->SelectIndex(kByCode);
    const std::vector<uint32_t> walked = cursor.Walk();
    EXPECT_EQ(std::set<uint32_t>(walked.begin(), walked.end()), expected);
    EXPECT_EQ(walked.size(), expected.size());
    RemoveFilter(*cursor, &filter);
  }
}

TEST_F(KeyIntervalsTest, CostEstimationKeepsTheResultAndPutsTheCheaperOperandFirst) {
  ItemCursor& cursor = *cursor_;
  const std::string text = "Note = 'x' AND Amount = 500 AND Code > 0";
  const std::set<uint32_t> expected = RecordByRecord(cursor, text);
  TFilter& filter = AddFilter(*cursor, text, {.estimate_costs = true});
  EXPECT_TRUE(filter.Reordered());
  // The equality on the amount accepts fewest records: it comes first, the rest is scanned over
  // its records.
  const TExpToken* first = filter.Expression();
  while (first->Kind == TNodeKind::nkBinary && first->Operator == TOperator::opAnd) {
    first = first->Left.get();
  }
  ASSERT_NE(first->Left, nullptr);
  EXPECT_EQ(first->Left->ColumnName, "Amount");
  const TNodePlan* plan = filter.Plan().Find(*first);
  ASSERT_NE(plan, nullptr);
  EXPECT_GT(plan->count, 0);
  EXPECT_LT(plan->count, 10);
  ActivateFilter(*cursor, &filter);
  EXPECT_EQ(cursor.Visible(), expected);
  EXPECT_LE(cursor->Filters().LastEvaluationReads(), plan->count);
}

TEST_F(KeyIntervalsTest, OptimizationLevelOfATreeInstallsNothing) {
  ItemCursor& cursor = *cursor_;
  ItemColumns columns(*cursor);
  const std::unique_ptr<TExpToken> tree =
      CompileExpression("Amount > 100 AND Note = 'x'", FilterErrors({}, "items"),
                        {.Resolver = &columns, .NullAllowed = true, .BooleanContext = false});
  TFilterPlan plan;
  EXPECT_EQ(GetOptimizationLevel(*cursor, *tree, true, &plan), 1);
  const TNodePlan* left = plan.Find(*tree->Left);
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left->level, 2);
  EXPECT_EQ(left->count, RecordByRecord(cursor, "Amount > 100").size());
  EXPECT_EQ(cursor->Filters().Count(), 0u);
  EXPECT_FALSE(cursor->Filtered());
}

}  // namespace
}  // namespace veltra::testing
