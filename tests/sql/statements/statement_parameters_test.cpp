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
#include "expressions/exp_token.h"
#include "sql/sql_fixture.h"
#include "sql/statements/query_statement.h"
#include "statement_test_support.h"

namespace veltra {
namespace {

using testing::ErrorRaisedBy;
using testing::SqlFixture;
using D = TDataType;
using S = TDataSubType;

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> IntegerBytes(int32_t value) {
  std::vector<uint8_t> bytes(kIntegerSize);
  StoreInteger(bytes.data(), value);
  return bytes;
}

// '?' nodes as the parser leaves them: constants without a value.
struct ParameterNodes {
  explicit ParameterNodes(size_t count) {
    for (size_t i = 0; i < count; ++i) {
      owned.push_back(MakeToken(TNodeKind::nkConstant, TOperator::opNone, "?"));
      nodes.push_back(owned.back().get());
    }
  }
  std::vector<std::unique_ptr<TExpToken>> owned;
  std::vector<TExpToken*> nodes;
};

TEST(StatementParameters, ValuesAndNullsAreAssignedInOrder) {
  SqlFixture db;
  TQueryStatement statement(db.directory());
  ParameterNodes parameters(3);
  const std::vector<TParameterValue> values = {
      {.DataType = D::dtInteger, .Bytes = IntegerBytes(42)},
      {.DataType = D::dtInteger, .Bytes = std::nullopt},
      {.DataType = D::dtString, .Size = 5, .Bytes = Bytes(std::string("abc\0\0\0", 6))},
      {.DataType = D::dtInteger, .Bytes = IntegerBytes(7)},  // no '?' left: ignored
  };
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
  parameters.nodes[2]->DataType = D::dtInteger;  // as verification typed it
  AssignParameters(parameters.nodes,
                   {{.DataType = D::dtInteger, .Bytes = IntegerBytes(1)},
                    {.DataType = D::dtInteger, .Bytes = IntegerBytes(2)}},
                   statement.RootQuery());
  EXPECT_FALSE(parameters.nodes[1]->IsNull);
  EXPECT_TRUE(parameters.nodes[2]->IsNull);
  EXPECT_EQ(parameters.nodes[2]->DataType, D::dtInteger);

  ParameterNodes none(1);
  AssignParameters(none.nodes, {}, statement.RootQuery());
  EXPECT_TRUE(none.nodes[0]->IsNull);
}

// A Memo value is its text; the node holds it with its terminator, whatever its length.
TEST(StatementParameters, MemoTextIsCopiedWithItsTerminator) {
  SqlFixture db;
  TQueryStatement statement(db.directory());
  const std::string long_text(3000, 'm');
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
  ParameterNodes graphic(1);
  AssignParameters(
      graphic.nodes,
      {{.DataType = D::dtBlob, .SubType = S::dsGraphic, .Bytes = Bytes({"\1\0\2", 3})}},
      statement.RootQuery());
  EXPECT_EQ(graphic.nodes[0]->DataSize(), 3u);
  EXPECT_EQ(graphic.nodes[0]->Data()[2], 2);
}

TEST(StatementParameters, ValuesThatDoNotFitTheirTypeAreRefused) {
  std::vector<uint8_t> bad_bcd(kBcdSize, 0);
  bad_bcd[0] = 2;     // two digits
  bad_bcd[2] = 0xFF;  // a digit pair no number has
  ASSERT_FALSE(IsValidBcd(LoadBcd(bad_bcd.data())));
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
    const std::vector<TParameterValue> values = {{.DataType = D::dtInteger, .Bytes = std::nullopt},
                                                 cases[i]};
    const auto error =
        ErrorRaisedBy([&] { AssignParameters(parameters.nodes, values, statement.RootQuery()); });
    ASSERT_TRUE(error) << "case " << i;
    EXPECT_EQ(error->EngineCode(), kErrSqlExecution);
    EXPECT_EQ(error->ContextMessage(),
              "The value of parameter 2 does not fit its data type and size");
    EXPECT_EQ(error->ContextDatabase(), "Draws");
  }
}

TEST(StatementParameters, FixedAndSizedTypesAtTheirStoredSize) {
  std::vector<uint8_t> bcd(kBcdSize, 0);
  StoreBcd(bcd.data(), *BcdFromText("12.5", 2));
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
    ASSERT_EQ(node.DataSize(), value.Bytes->size());
    EXPECT_TRUE(std::equal(value.Bytes->begin(), value.Bytes->end(), node.Data()));
  }
}

}  // namespace
}  // namespace veltra
