// The '?' values: assigned in order, NULL for a value without bytes and for every '?' past the
// last value, checked against their type and size before they reach a node, and a Memo's text
// copied with its terminator.
#include "sql/statements/statement_parameters.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/bcd.h"
#include "core/data_types.h"
#include "core/error_codes.h"
#include "core/value_conversion.h"
#include "expressions/exp_token.h"
#include "sql/sql_fixture.h"
#include "sql/statements/parameter_nodes.h"
#include "sql/statements/query_statement.h"
#include "statement_test_support.h"

namespace veltra {
namespace {

using testing::ErrorRaisedBy;
using testing::ParameterNodes;
using testing::SqlFixture;
using D = TDataType;
using S = TDataSubType;

// The bytes are the text's characters only; no terminator is added, so a test that needs one
// spells it out.
std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> IntegerBytes(int32_t value) {
  std::vector<uint8_t> bytes(kIntegerSize);
  StoreInteger(bytes.data(), value);
  return bytes;
}

TEST(StatementParameters, ValuesAndNullsAreAssignedInOrder) {
  SqlFixture db;
  TQueryStatement statement(db.directory());
  ParameterNodes parameters(3);
  // Four values go to three nodes, and the fourth is dropped. The string has Size 5 and 6 bytes,
  // which is Size + 1 with the terminator included; the node keeps all 6.
  const std::vector<TParameterValue> values = {
      {.DataType = D::dtInteger, .Bytes = IntegerBytes(42)},
      {.DataType = D::dtInteger, .Bytes = std::nullopt},
      {.DataType = D::dtString, .Size = 5, .Bytes = Bytes(std::string("abc\0\0\0", 6))},
      {.DataType = D::dtInteger, .Bytes = IntegerBytes(7)},  // no '?' left: ignored
  };
  // Values are matched to nodes by position. A value with no bytes makes its node NULL but keeps
  // the type it gives.
  AssignParameters(parameters.nodes, values, statement.RootQuery());
  const TExpToken& first = *parameters.nodes[0];
  EXPECT_FALSE(first.IsNull);
  EXPECT_EQ(first.DataType, D::dtInteger);
  EXPECT_EQ(first.DataSize(), kIntegerSize);
  EXPECT_EQ(LoadInteger(first.Data()), 42);
  EXPECT_TRUE(parameters.nodes[1]->IsNull);
  EXPECT_EQ(parameters.nodes[1]->DataType, D::dtInteger);
  const TExpToken& third = *parameters.nodes[2];
  EXPECT_FALSE(third.IsNull);
  EXPECT_EQ(third.DataType, D::dtString);
  EXPECT_EQ(third.DataSize(), 6u);
  EXPECT_STREQ(reinterpret_cast<const char*>(third.Data()), "abc");
}

// A '?' without a value used to stay a zero-filled constant that was not NULL, so a statement
// could store 0 where nothing was given.
TEST(StatementParameters, QuestionMarksBeyondTheValuesAreNull) {
  SqlFixture db;
  TQueryStatement statement(db.directory());
  ParameterNodes parameters(3);
  // The node is typed ahead of time, and a NULL assigned for a missing value must keep that type.
  parameters.nodes[2]->DataType = D::dtInteger;  // as verification typed it
  AssignParameters(parameters.nodes,
                   {{.DataType = D::dtInteger, .Bytes = IntegerBytes(1)},
                    {.DataType = D::dtInteger, .Bytes = IntegerBytes(2)}},
                   statement.RootQuery());
  EXPECT_FALSE(parameters.nodes[1]->IsNull);
  EXPECT_TRUE(parameters.nodes[2]->IsNull);
  EXPECT_EQ(parameters.nodes[2]->DataType, D::dtInteger);

  ParameterNodes none(1);
  // An empty value list leaves every node NULL.
  AssignParameters(none.nodes, {}, statement.RootQuery());
  EXPECT_TRUE(none.nodes[0]->IsNull);
}

// A Memo value is its text; the node holds it with its terminator, whatever its length.
TEST(StatementParameters, MemoTextIsCopiedWithItsTerminator) {
  SqlFixture db;
  TQueryStatement statement(db.directory());
  const std::string long_text(3000, 'm');
  // The empty text and the 3000-character text cover the extremes: in each case DataSize is the
  // text's length plus 1.
  for (const std::string& text : {std::string("hello"), std::string(), long_text}) {
    ParameterNodes parameters(1);
    AssignParameters(parameters.nodes,
                     {{.DataType = D::dtBlob, .SubType = S::dsMemo, .Bytes = Bytes(text)}},
                     statement.RootQuery());
    const TExpToken& node = *parameters.nodes[0];
    EXPECT_FALSE(node.IsNull);
    EXPECT_EQ(node.SubType, S::dsMemo);
    ASSERT_EQ(node.DataSize(), text.size() + 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(node.Data())), text);
  }
  // A Graphic value is taken as given: no terminator is added, and its embedded zero byte is kept,
  // so DataSize stays 3.
  ParameterNodes graphic(1);
  AssignParameters(
      graphic.nodes,
      {{.DataType = D::dtBlob, .SubType = S::dsGraphic, .Bytes = Bytes({"\1\0\2", 3})}},
      statement.RootQuery());
  EXPECT_EQ(graphic.nodes[0]->DataSize(), 3u);
  EXPECT_EQ(graphic.nodes[0]->Data()[2], 2);
}

TEST(StatementParameters, ValuesThatDoNotFitTheirTypeAreRefused) {
  // The first byte gives the digit count and the third byte an invalid digit pair.
  std::vector<uint8_t> bad_bcd(kBcdSize, 0);
  bad_bcd[0] = 2;     // two digits
  bad_bcd[2] = 0xFF;  // a digit pair no number has
  // This check makes sure the refusal below comes from the invalid BCD itself and not from a
  // malformed buffer.
  ASSERT_FALSE(IsValidBcd(LoadBcd(bad_bcd.data())));
  // Each case breaks one rule that the accepted cases below keep. Integers need exactly
  // kIntegerSize bytes; a string needs Size + 1 bytes ending in zero, with Size above 0 and up to
  // kMaxStringSize; Bytes need exactly Size; a Boolean holds 0 or 1; a Memo may not contain a zero
  // byte; unknown or undefined types are refused even with no bytes.
  const TParameterValue cases[] = {
      {.DataType = D::dtInteger, .Bytes = Bytes("abc")},
      {.DataType = D::dtInteger, .Bytes = Bytes("abcdefgh")},
      {.DataType = D::dtInteger, .Size = 8, .Bytes = IntegerBytes(1)},
      {.DataType = D::dtLargeInt, .Bytes = IntegerBytes(1)},
      {.DataType = D::dtString, .Size = 5, .Bytes = Bytes("abcdef")},
      {.DataType = D::dtString, .Size = 5, .Bytes = Bytes({"ab\0", 3})},
      {.DataType = D::dtString, .Size = 0, .Bytes = Bytes({"\0", 1})},
      {.DataType = D::dtString, .Size = 600, .Bytes = std::vector<uint8_t>(601)},
      {.DataType = D::dtBytes, .Size = 4, .Bytes = Bytes("abc")},
      {.DataType = D::dtBoolean, .Bytes = Bytes({"\2\0", 2})},
      {.DataType = D::dtBcd, .Scale = 2, .Bytes = bad_bcd},
      {.DataType = D::dtBlob, .SubType = S::dsMemo, .Bytes = Bytes({"a\0b", 3})},
      {.DataType = D::dtUnknown, .Bytes = IntegerBytes(1)},
      {.DataType = static_cast<D>(13), .Bytes = IntegerBytes(1)},
      {.DataType = static_cast<D>(13), .Bytes = std::nullopt},
  };
  SqlFixture db;
  TQueryStatement statement(db.directory());
  for (size_t i = 0; i < std::size(cases); ++i) {
    ParameterNodes parameters(2);
    // A valid NULL goes first, so the refused value is the second one; the message numbers
    // parameters from 1.
    const std::vector<TParameterValue> values = {{.DataType = D::dtInteger, .Bytes = std::nullopt},
                                                 cases[i]};
    const auto error =
        ErrorRaisedBy([&] { AssignParameters(parameters.nodes, values, statement.RootQuery()); });
    ASSERT_TRUE(error) << "case " << i;
    EXPECT_EQ(error->EngineCode(), kErrSqlExecution);
    EXPECT_EQ(error->ContextMessage(),
              "The value of parameter 2 does not fit its data type and size");
    // "Draws" is the name the error gives for the fixture's database.
    EXPECT_EQ(error->ContextDatabase(), "Draws");
  }
}

TEST(StatementParameters, FixedAndSizedTypesAtTheirStoredSize) {
  std::vector<uint8_t> bcd(kBcdSize, 0);
  StoreBcd(bcd.data(), *BcdFromText("12.5", 2));
  // Accepted sizes: two wide characters take 4 bytes plus the terminator, 5 in all. A string at
  // kMaxStringSize takes one byte more than that size, and Bytes carry exactly their Size.
  const TParameterValue cases[] = {
      {.DataType = D::dtInteger, .Size = kIntegerSize, .Bytes = IntegerBytes(5)},
      {.DataType = D::dtBoolean, .Bytes = Bytes({"\1\0", 2})},
      {.DataType = D::dtBcd, .Scale = 2, .Bytes = bcd},
      {.DataType = D::dtBytes, .Size = 3, .Bytes = Bytes({"\0\1\2", 3})},
      {.DataType = D::dtString, .SubType = S::dsWide, .Size = 2, .Bytes = Bytes({"abcd\0", 5})},
      {.DataType = D::dtString, .Size = kMaxStringSize, .Bytes = std::vector<uint8_t>(513)},
  };
  SqlFixture db;
  TQueryStatement statement(db.directory());
  for (const TParameterValue& value : cases) {
    ParameterNodes parameters(1);
    AssignParameters(parameters.nodes, {value}, statement.RootQuery());
    const TExpToken& node = *parameters.nodes[0];
    EXPECT_EQ(node.DataType, value.DataType);
    EXPECT_EQ(node.Scale, value.Scale);
    // The node stores the value's bytes unchanged, at the size they were given.
    ASSERT_EQ(node.DataSize(), value.Bytes->size());
    EXPECT_TRUE(std::equal(value.Bytes->begin(), value.Bytes->end(), node.Data()));
  }
}

// The operations around a '?' are chosen for the type verification gave it (the column's beside
// it): a value of another type used to replace that type, so `id = ?` given a text compared the
// text's bytes as an integer. The value is converted to the node's type; a text keeps its whole
// length, so a longer text never matches a record by its cut-off start.
TEST(StatementParameters, ValuesTakeTheTypeTheStatementGaveTheirParameter) {
  SqlFixture db;
  TQueryStatement statement(db.directory());
  // The '?' takes its type from the column it is compared with: LOTTO.id, LOTTO.[date] and
  // GAMES.name.
  statement.Prepare(
      "SELECT id FROM LOTTO, GAMES WHERE LOTTO.id = ? AND LOTTO.[date] = ? AND GAMES.name = ?");
  const std::vector<TExpToken*> nodes = statement.Parser().Parameters();
  ASSERT_EQ(nodes.size(), 3u);
  ASSERT_EQ(nodes[0]->DataType, D::dtInteger);
  ASSERT_EQ(nodes[1]->DataType, D::dtDate);
  ASSERT_EQ(nodes[2]->DataType, D::dtString);
  std::vector<uint8_t> seven(kFloatSize);
  StoreFloat(seven.data(), 7.0);
  const std::string long_name(40, 'n');
  // Each value is converted to its node's type: the float 7.0 becomes the integer 7, the date text
  // becomes a date, and the 40-character Memo becomes a string of the full length.
  AssignParameters(nodes,
                   {{.DataType = D::dtFloat, .Bytes = seven},
                    {.DataType = D::dtString, .Size = 10, .Bytes = Bytes({"2026-12-01\0", 11})},
                    {.DataType = D::dtBlob, .SubType = S::dsMemo, .Bytes = Bytes(long_name)}},
                   statement.RootQuery());
  EXPECT_EQ(nodes[0]->DataType, D::dtInteger);
  EXPECT_EQ(LoadInteger(nodes[0]->Data()), 7);
  std::vector<uint8_t> day(kDateSize);
  ASSERT_TRUE(TextToValue("2026-12-01", {.type = D::dtDate}, day.data()));
  EXPECT_EQ(nodes[1]->DataType, D::dtDate);
  EXPECT_EQ(LoadDate(nodes[1]->Data()), LoadDate(day.data()));
  EXPECT_EQ(nodes[2]->DataType, D::dtString);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(nodes[2]->Data())), long_name);

  // Text that is not a number cannot become the integer that the first '?' needs. The error names
  // parameter 1, and the node is left NULL.
  const auto error = ErrorRaisedBy([&] {
    AssignParameters(nodes, {{.DataType = D::dtString, .Size = 3, .Bytes = Bytes({"abc\0", 4})}},
                     statement.RootQuery());
  });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->EngineCode(), kErrSqlExecution);
  EXPECT_EQ(error->ContextMessage(),
            "The value of parameter 1 does not convert to the type the statement gives it");
  EXPECT_TRUE(nodes[0]->IsNull);
}

}  // namespace
}  // namespace veltra
