/*
 * Tests AssignOutputNames on result columns built from alias, column name and aggregate kind,
 * reading back each column's OutputName. The cases cover names derived from aggregates, counters
 * added to repeated and system names, and cutting long names to sixty characters.
 */
#include "sql/select/output_names.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "expressions/exp_token.h"

namespace veltra {
namespace {

using A = TAggregateKind;

// An empty alias means the column gets no Alias token.
struct NamedColumn {
  std::string alias;  // empty: none
  std::string column;
  TAggregateKind aggregate = TAggregateKind::akNone;
};

// An alias is supplied as a column-kind token whose ColumnName is the alias text. The names are
// read back in the order the columns were given.
std::vector<std::string> OutputNames(const std::vector<NamedColumn>& written) {
  std::vector<std::unique_ptr<TResultField>> columns;
  for (const NamedColumn& spec : written) {
    auto column = std::make_unique<TResultField>();
    if (!spec.alias.empty()) {
      column->Alias = MakeToken(TNodeKind::nkColumn, TOperator::opNone, spec.alias);
      column->Alias->ColumnName = spec.alias;
    }
    column->ColumnName = spec.column;
    column->Aggregate = spec.aggregate;
    columns.push_back(std::move(column));
  }
  AssignOutputNames(columns);
  std::vector<std::string> names;
  for (const auto& column : columns) names.push_back(column->OutputName);
  return names;
}

// An aggregate with an empty column name is named after "Expr". A plain column with an empty name
// becomes "Expression".
TEST(OutputNames, AggregatesNameTheirKindAndColumn) {
  EXPECT_EQ(
      OutputNames({{"", "id", A::akMax},
                   {"", "*", A::akCount},
                   {"", "", A::akSum},
                   {"", "b", A::akRunSum},
                   {"", "", A::akAvg},
                   {"", "c", A::akStdDev},
                   {"", "c", A::akMin},
                   {"", "a", A::akNone},
                   {"", "", A::akNone}}),
      (std::vector<std::string>{"Max Of id", "Count Of *", "Sum Of Expr", "Running Sum Of b",
                                "Average Of Expr", "StdDev Of c", "Min Of c", "a", "Expression"}));
}

// Repeats are matched without regard to case. An alias "a_1" that collides with the assigned "A_1"
// takes its own counter and becomes "a_1_1".
TEST(OutputNames, RepeatedAndSystemNamesTakeACounter) {
  EXPECT_EQ(OutputNames({{"", "a", A::akNone},
                         {"", "A", A::akNone},
                         {"", "a", A::akNone},
                         {"a_1", "", A::akNone}}),
            (std::vector<std::string>{"a", "A_1", "a_2", "a_1_1"}));
  // RecordID and recordhash take a counter even when they are the first use.
  EXPECT_EQ(OutputNames({{"RecordID", "", A::akNone}, {"recordhash", "", A::akNone}}),
            (std::vector<std::string>{"RecordID_1", "recordhash_1"}));
  // An alias on an aggregate replaces the name that would be derived from its kind.
  EXPECT_EQ(OutputNames({{"mx", "", A::akMax}, {"mid", "", A::akMax}}),
            (std::vector<std::string>{"mx", "mid"}));
}

TEST(OutputNames, LongNamesKeepTheirEndWithinSixtyCharacters) {
  // Cutting 61 characters to 60 drops the leading 'x', so the first name equals kept60.
  const std::string alias61 = "x" + std::string(59, 'a') + "z";  // 61 characters
  const std::string kept60 = alias61.substr(1);
  std::vector<std::string> names = OutputNames({{alias61, "", A::akNone}, {kept60, "", A::akNone}});
  EXPECT_EQ(names[0], kept60);
  // The second takes "_1" and keeps the last 58 characters of its base.
  EXPECT_EQ(names[1], kept60.substr(2) + "_1");
  // 58 base characters plus "_1" makes exactly 60.
  EXPECT_EQ(names[1].size(), 60u);
  // A short repeated name is not cut.
  EXPECT_EQ(OutputNames({{"abc", "", A::akNone}, {"ABC", "", A::akNone}})[1], "ABC_1");
}

}  // namespace
}  // namespace veltra
