// Compiling an expression: both stages raise with the owner's one error form, a whole text must
// end with the expression, and the rules reach the parser and the verifier alike.
#include "expressions/compile_expression.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/engine_error.h"
#include "core/error_codes.h"
#include "platform/ascii_text.h"

namespace veltra {
namespace {

using D = TDataType;

// One integer column "qty" and one string column "name".
class TwoColumns : public TColumnResolver {
 public:
  // Resolves "qty" as an integer column, field 1, and "name" as a string column of size 21, field
  // 2; any other name is refused with false, which the parser reports as an expected column name.
  bool ResolveColumn(TExpToken& column) override {
    if (column.ColumnName == "qty") {
      SetResultType(column, D::dtInteger);
    } else if (column.ColumnName == "name") {
      column.DataType = D::dtString;
      column.SetDataSize(21);
    } else {
      return false;
    }
    column.FieldNumber = column.ColumnName == "qty" ? 1 : 2;
    return true;
  }
};

// A custom function named TWICE taking one argument; the custom argument case shows that a string
// is refused there.
const TCustomFunctionDefinition kTwice{"TWICE", 6, 0, {{6, 0}}};

const TCustomFunctionDefinition* FindTwice(std::string_view name) {
  // Matches TWICE in any ASCII case and gives null for every other name, which is then parsed as a
  // column.
  return platform::EqualsIgnoringAsciiCase(name, kTwice.Name) ? &kTwice : nullptr;
}

// What an engine error carried; when nothing was raised all fields stay zero or empty, so code 0
// means no error.
struct Raised {
  TEngineCode code = 0;
  std::string message;
  std::string table;
  int32_t column = 0;
};

template <typename Action>
Raised RaisedBy(Action&& action) {
  try {
    action();
  } catch (const EVELTRAEngineError& error) {
    return {error.EngineCode(), error.ContextMessage(), error.ContextTable(),
            error.ContextColumn()};
  }
  return {};
}

struct ErrorCase {
  const char* label;
  const char* text;
  const char* message;  // before " in " and the form's phrase
  // The 1-based character position that is reported: the ')' in "qty + )" is the 7th character and
  // the '2' in "qty 2" the 5th.
  int32_t column;
};

// A parse error, a verification error and text left over, each in both forms.
const ErrorCase kErrorCases[] = {
    {"parse", "qty + )", "Expected expression but instead found )", 7},
    {"unknown column", "qty + price", "Expected column name but instead found price", 7},
    {"type", "name * 2",
     "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD "
     "expression "
     "but instead found name",
     1},
    {"left over", "qty 2", "Expected end of expression but instead found 2", 5},
    {"custom argument", "TWICE('x') > 1",
     "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or "
     "BCD expression but instead found 'x'",
     7},
};

class CompileErrors : public ::testing::TestWithParam<ErrorCase> {};

// The same text must raise the same message and column in both error forms; only the code, the
// trailing phrase and the table differ, with the filter form naming "orders" and the SQL form no
// table.
TEST_P(CompileErrors, RaiseTheOwnersForm) {
  TwoColumns columns;
  const TExpressionRules rules{.Resolver = &columns, .Functions = FindTwice};
  struct Form {
    TExpressionErrors errors;
    TEngineCode code;
    const char* phrase;
    const char* table;
  };
  const Form forms[] = {
      {SqlStatementErrors(), kErrSqlParse, " in SQL statement", ""},
      {FilterErrors("shop", "orders"), kErrFilterError, " in filter expression", "orders"},
  };
  for (const Form& form : forms) {
    Raised raised = RaisedBy([&] { CompileExpression(GetParam().text, form.errors, rules); });
    EXPECT_EQ(raised.code, form.code);
    EXPECT_EQ(raised.message, std::string(GetParam().message) + form.phrase);
    EXPECT_EQ(raised.table, form.table);
    EXPECT_EQ(raised.column, GetParam().column);
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, CompileErrors, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) {
                           std::string name = info.param.label;
                           // Spaces in labels become underscores, as gtest names allow only
                           // letters, digits and underscores.
                           for (char& ch : name) ch = ch == ' ' ? '_' : ch;
                           return name;
                         });

TEST(CompileExpression, TheRulesReachBothStages) {
  TwoColumns columns;
  auto tree = CompileExpression("TWICE(qty) > 1", SqlStatementErrors(),
                                {.Resolver = &columns, .Functions = FindTwice});
  // With both the resolver and the lookup, qty resolves as field 1 inside TWICE and the comparison
  // is boolean.
  EXPECT_EQ(tree->DataType, D::dtBoolean);
  EXPECT_EQ(tree->Left->Operator, TOperator::opCustomFunction);
  EXPECT_EQ(tree->Left->Child(0)->FieldNumber, 1);

  // Without the lookup TWICE is a column name, and the parser refuses the call.
  EXPECT_NE(RaisedBy([&] {
              CompileExpression("TWICE(qty) > 1", SqlStatementErrors(), {.Resolver = &columns});
            }).code,
            0);
  // Permissions: '?' is refused unless allowed.
  EXPECT_NE(RaisedBy([&] { CompileExpression("qty > ?", SqlStatementErrors(), {}); }).code, 0);
  // Allowed by kConditionPermissions, '?' becomes a constant node on the right of the comparison.
  EXPECT_EQ(CompileExpression("qty > ?", SqlStatementErrors(),
                              {.Permissions = kConditionPermissions, .Resolver = &columns})
                ->Right->Kind,
            TNodeKind::nkConstant);
}

TEST(CompileExpression, BooleanContextAndNullRulesReachTheVerifier) {
  TwoColumns columns;
  // BooleanContext rewrites a bare integer column into an equality comparison; without it the
  // column node stays as it is.
  auto rewritten = CompileExpression("qty", SqlStatementErrors(),
                                     {.Resolver = &columns, .BooleanContext = true});
  EXPECT_EQ(rewritten->Operator, TOperator::opEqual);
  EXPECT_EQ(CompileExpression("qty", SqlStatementErrors(), {.Resolver = &columns})->Kind,
            TNodeKind::nkColumn);

  // A NULL operand takes the other side's type, integer here, unless NullAllowed is false, in
  // which case compiling raises kErrSqlParse.
  EXPECT_EQ(CompileExpression("qty + NULL", SqlStatementErrors(), {.Resolver = &columns})->DataType,
            D::dtInteger);
  EXPECT_EQ(RaisedBy([&] {
              CompileExpression("qty + NULL", SqlStatementErrors(),
                                {.Resolver = &columns, .NullAllowed = false});
            }).code,
            kErrSqlParse);
}

// From a statement's scanner: the parser's own error settings, and the parser stops after the
// expression.
TEST(CompileExpression, FromTheParserUsesItsSettingsAndStopsAfterTheExpression) {
  TwoColumns columns;
  TExpressionParser parser;
  // The parser form takes its errors from SetErrors instead of an argument.
  parser.SetErrors({.Code = kErrSqlParse, .ContextText = "SELECT SQL statement"});
  parser.Reset("qty + 1, name");
  // NextToken puts the parser on the first token before compiling, and each call stops on the
  // token after its expression, here the comma, so the second call starts at name.
  parser.NextToken();
  auto first = CompileExpression(parser, {.Resolver = &columns});
  EXPECT_EQ(first->DataType, D::dtInteger);
  ASSERT_TRUE(parser.TokenIs(','));
  parser.NextToken();
  EXPECT_EQ(CompileExpression(parser, {.Resolver = &columns})->DataType, D::dtString);

  parser.Reset("name * 2");
  parser.NextToken();
  Raised raised = RaisedBy([&] { CompileExpression(parser, {.Resolver = &columns}); });
  EXPECT_EQ(raised.code, kErrSqlParse);
  // After Reset the same settings apply, so the message ends with the parser's own context text.
  EXPECT_EQ(raised.message,
            "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD "
            "expression but instead found name in SELECT SQL statement");
}

}  // namespace
}  // namespace veltra
