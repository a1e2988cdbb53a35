// The built-in functions end to end: expression texts parsed, verified and evaluated, each
// result read back as text. Every function form the parser knows gets an operation; the families'
// own tests cover the edge cases.
#include "expressions/builtin_functions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/engine_error.h"
#include "core/value_conversion.h"
#include "expressions/compile_expression.h"
#include "expressions/evaluator.h"
#include "function_fixture.h"

namespace veltra {
namespace {

// Parses and verifies the text as a SQL statement's expression, with the select column permissions
// plus pfExtended; any failure is raised as EVELTRAEngineError.
std::unique_ptr<TExpToken> Verified(const std::string& text) {
  return CompileExpression(text, SqlStatementErrors(),
                           {.Permissions = kSelectColumnPermissions | pfExtended});
}

// The value of the expression as text; "NULL" for NULL.
std::string ValueOf(const std::string& text) {
  auto tree = Verified(text);
  TEvaluationContext context;
  Evaluate(*tree, context);
  // A NULL result is recognised by the IsNull flag and returned as "NULL" before the data is read.
  if (tree->IsNull) return "NULL";
  // The result's type, subtype, size and scale describe the bytes in Data() for conversion; a
  // value with no text form shows as "<no text>", which matches no expected text.
  TValueDesc desc{tree->DataType, tree->SubType, tree->DataSize(), tree->Scale};
  return ValueToText(desc, tree->Data()).value_or("<no text>");
}

// An expression text and the text its value should read as.
struct Case {
  const char* text;
  const char* expected;
};

TEST(BuiltinFunctions, ParsedAndVerifiedExpressionsEvaluate) {
  // Traced: 'a' replaced by 'xyz' in 'banana' gives b, xyz, n, xyz, n, xyz; ROUND takes 2.5 to 3
  // and 2.675 to 2.68, while TRUNC cuts 2.679 to 2.67; 0 - 2147483647 - 1 is the int32 minimum,
  // whose absolute value does not fit, so ABS gives NULL; 31536000000 ms is 365 days, one whole
  // year with no days left over; 2012 is a leap year, so its last day is day 366; 2001 is not, so
  // 2001-02-29 casts to NULL.
  const Case cases[] = {
      {"SUBSTRING('hello' FROM 2 FOR 3)", "ell"},
      {"SUBSTRING('hello' FROM 9)", "NULL"},
      {"LEFT('ab' FOR 0)", "NULL"},
      {"RIGHT('abc', 2)", "bc"},
      {"REPLACE('a' WITH 'xyz' IN 'banana')", "bxyznxyznxyz"},
      {"REPLACE('' WITH 'x' IN 'abc')", "NULL"},  // the literal '' is NULL
      {"OCCURS('' IN 'abc')", "NULL"},
      {"POSITION('lo' IN 'hello')", "4"},
      {"TRIM(BOTH 'x' FROM 'xxaxx')", "a"},
      {"LTRIM('  a ')", "a "},
      {"LENGTH('hello')", "5"},
      {"REPEAT('ab' FOR 3)", "ababab"},
      {"CONCAT('ab' WITH NULL)", "ab"},
      {"UPPER('abc')", "ABC"},
      {"UPPER(NULL)", "NULL"},
      {"EXTRACT(WEEK FROM '2010-01-03')", "53"},
      {"EXTRACT(DAYOFWEEK FROM '2013-12-09')", "1"},
      {"EXTRACT(DAYOFYEAR FROM CAST('2012-12-31' AS DATE))", "366"},
      {"YEARSFROMMSECS(31536000000)", "1"},
      {"DAYSFROMMSECS(31536000000)", "0"},
      {"ROUND(2.5)", "3"},
      {"ROUND(2.675 TO 2)", "2.68"},
      {"TRUNC(2.679, 2)", "2.67"},
      {"CEILING(2.1)", "3"},
      {"FLOOR(2.9)", "2"},
      {"ABS(0 - 2147483647 - 1)", "NULL"},
      {"MOD(7, 0)", "NULL"},
      {"MOD(7, 3)", "1"},
      {"SIGN(0 - 4)", "-1"},
      {"POWER(2 TO 10)", "1024"},
      {"SQRT(0 - 1)", "NULL"},
      {"IF(1 = 1 THEN 'yes' ELSE 'no')", "yes"},
      {"IFNULL(NULL THEN 1 ELSE 2)", "1"},
      {"NULLIF(3, 3)", "NULL"},
      {"NULLIF(3, 4)", "3"},
      {"COALESCE(NULL, NULL, 7)", "7"},
      {"CASE WHEN 1 = 2 THEN 'a' WHEN 2 = 2 THEN 'b' ELSE 'c' END", "b"},
      {"CASE 3 WHEN 1 THEN 'one' WHEN 3 THEN 'three' END", "three"},
      {"CASE 5 WHEN 1 THEN 'one' END", "NULL"},
      {"CAST('12' AS INTEGER)", "12"},
      {"CAST('twelve' AS INTEGER)", "NULL"},
      {"CAST(3.7 AS INTEGER)", "3"},
      {"CAST('abcdef' AS VARCHAR(3))", "abc"},
      {"CAST('2001-02-29' AS DATE)", "NULL"},
  };
  for (const Case& c : cases) {
    // An engine error becomes a failure naming the text, so one failing case does not stop the
    // rest from running.
    try {
      EXPECT_EQ(ValueOf(c.text), c.expected) << c.text;
    } catch (const EVELTRAEngineError& error) {
      ADD_FAILURE() << c.text << ": " << error.what();
    }
  }
}

// A function without an operation would raise when evaluated; every form evaluates.
// The functions whose value is NULL when any argument is NULL: a NULL in each place, the
// optional arguments included, and the same call without a NULL for contrast.
TEST(BuiltinFunctions, ANullInAnyArgumentGivesNull) {
  // Each NULL case sits beside a call with all its arguments given, which shows the function
  // itself works.
  const Case cases[] = {
      {"UPPER(NULL)", "NULL"},
      {"UPPER('a')", "A"},
      {"SUBSTRING(NULL FROM 1 FOR 2)", "NULL"},
      {"SUBSTRING('abc' FROM NULL FOR 2)", "NULL"},
      {"SUBSTRING('abc' FROM 1 FOR NULL)", "NULL"},
      {"SUBSTRING('abc' FROM 2)", "bc"},
      {"LEFT('abc', NULL)", "NULL"},
      {"RIGHT(NULL, 1)", "NULL"},
      {"REPLACE('a' WITH NULL IN 'abc')", "NULL"},
      {"REPLACE('a' WITH 'x' IN NULL)", "NULL"},
      {"TRIM(BOTH NULL FROM 'xax')", "NULL"},
      {"TRIM(LEADING 'x' FROM NULL)", "NULL"},
      {"REPEAT('ab' FOR NULL)", "NULL"},
      {"REPEAT('ab' FOR 2)", "abab"},
      {"ABS(NULL)", "NULL"},
      {"ROUND(NULL, 1)", "NULL"},
      {"ROUND(2.56, NULL)", "NULL"},
      {"ROUND(2.56, 1)", "2.6"},
      {"CEILING(NULL)", "NULL"},
      {"SIGN(NULL)", "NULL"},
      {"MOD(NULL, 2)", "NULL"},
      {"MOD(7, NULL)", "NULL"},
      {"MOD(7, 2)", "1"},
      {"SQRT(NULL)", "NULL"},
      {"POWER(2, NULL)", "NULL"},
      {"POWER(NULL, 2)", "NULL"},
      {"POWER(2, 3)", "8"},
      {"EXTRACT(YEAR FROM NULL)", "NULL"},
      {"DAYSFROMMSECS(NULL)", "NULL"},
  };
  // No try here: an error raised by any case fails the whole test and skips the cases after it.
  for (const Case& c : cases) EXPECT_EQ(ValueOf(c.text), c.expected) << c.text;
}

TEST(BuiltinFunctions, EveryFunctionFormHasAnOperation) {
  const char* texts[] = {
      "LOWER('A')",
      "LCASE('A')",
      "UCASE('a')",
      "POS('a' IN 'ba')",
      "ALLTRIM(' a ')",
      "RTRIM(' a ')",
      "TRIM(LEADING 'a' FROM 'ab')",
      "TRIM(TRAILING 'b' FROM 'ab')",
      "EXTRACT(YEAR FROM CURRENT_DATE)",
      "EXTRACT(MONTH FROM CURRENT_TIMESTAMP)",
      "EXTRACT(DAY FROM CURRENT_DATE)",
      "EXTRACT(HOUR FROM CURRENT_TIME)",
      "EXTRACT(MINUTE FROM CURRENT_TIME)",
      "EXTRACT(SECOND FROM CURRENT_TIME)",
      "EXTRACT(MSECOND FROM CURRENT_TIME)",
      "HOURSFROMMSECS(1)",
      "MINSFROMMSECS(1)",
      "SECSFROMMSECS(1)",
      "MSECSFROMMSECS(1)",
      "TRUNCATE(1.5)",
      "ACOS(1)",
      "ASIN(1)",
      "ATAN(1)",
      "ATAN2(1, 1)",
      "CEIL(1.5)",
      "COS(1)",
      "COT(1)",
      "DEGREES(1)",
      "EXP(1)",
      "LOG(1)",
      "LOG10(1)",
      "PI",
      "RADIANS(1)",
      "RAND",
      "RAND(RANGE 5)",
      "SIN(1)",
      "TAN(1)",
      "CURRENT_GUID",
      "LASTAUTOINC('t')",
      "IDENT_CURRENT('t')",
      "SUM(1)",
      "RUNSUM(1)",
      "AVG(1)",
      "STDDEV(1)",
      "MIN(1)",
      "MAX(1)",
      "COUNT(1)",
  };
  // Only that parsing, verification and evaluation do not raise is checked; values that vary with
  // the clock or RAND are not compared.
  for (const char* text : texts) {
    try {
      auto tree = Verified(text);
      TEvaluationContext context;
      Evaluate(*tree, context);
    } catch (const EVELTRAEngineError& error) {
      ADD_FAILURE() << text << ": " << error.what();
    }
  }
}

using namespace function_test;  // NOLINT: the tree builders

// Answers as a source would, and records what it was asked.
class RecordingHost : public TEvaluationHost {
 public:
  bool TextSearch(const TExpToken&, std::string_view words, TEvaluationContext&) override {
    // Only the words "lotto draw" count as found.
    return words == "lotto draw";
  }
  int32_t TextOccurs(const TExpToken&, std::string_view words, TEvaluationContext&) override {
    // 70000 is beyond a Word's 65535, so the case with a Word result shows the clamping.
    return words == "many" ? 70000 : 2;
  }
  int32_t LastAutoInc(std::string_view table, TEvaluationContext&) override {
    // Only the table "games" has a last value, 41; every other table gives 0.
    return table == "games" ? 41 : 0;
  }
  void CallCustomFunction(TExpToken& node, TEvaluationContext&) override {
    // Sums the children's integer results and stores the sum as a non-NULL integer, so arguments 2
    // and 3 give 5; each IntResult is dereferenced, so every argument must be a non-NULL integer.
    int64_t sum = 0;
    for (const auto& child : node.Children) sum += *IntResult(*child);
    StoreInteger(node.Data(), static_cast<int32_t>(sum));
    node.IsNull = false;
  }
};

// A column whose value, the text, is already in place: its operation does nothing, so evaluation
// leaves the text as it is.
Node Column(std::string name) {
  Node node = Str("the record's text");
  node->Kind = TNodeKind::nkColumn;
  node->ColumnName = std::move(name);
  node->Operation = [](TExpToken&, TEvaluationContext&) {};  // fetched already
  return node;
}

// expected is the integer result, std::nullopt for NULL; a boolean reads as 1 or 0.
struct HostCase {
  const char* label;
  std::function<Node()> build;
  std::optional<int64_t> expected;
};

TEST(BuiltinFunctions, HostFunctionsAndAggregateArguments) {
  // TEXTSEARCH with NULL words gives false, not NULL; a SmallInt -5 summed keeps its value in the
  // node's integer type; COUNT gives 1 for a value, even 0, but NULL for a NULL.
  const HostCase cases[] = {
      {"TEXTSEARCH found",
       [] { return Fn(O::opTextSearch, Of(D::dtBoolean), Str("lotto draw"), Column("notes")); }, 1},
      {"TEXTSEARCH not found",
       [] { return Fn(O::opTextSearch, Of(D::dtBoolean), Str("other"), Column("notes")); }, 0},
      {"TEXTSEARCH of NULL words",
       [] { return Fn(O::opTextSearch, Of(D::dtBoolean), NullOf(D::dtString), Column("n")); }, 0},
      {"TEXTOCCURS as an integer",
       [] { return Fn(O::opTextOccurs, Of(D::dtInteger), Str("x"), Column("notes")); }, 2},
      {"TEXTOCCURS as a word is clamped",
       [] { return Fn(O::opTextOccurs, Of(D::dtWord), Str("many"), Column("notes")); }, 65535},
      {"LASTAUTOINC", [] { return Fn(O::opLastAutoInc, Of(D::dtInteger), Str("games")); }, 41},
      {"IDENT_CURRENT of no source",
       [] { return Fn(O::opIdentCurrent, Of(D::dtInteger), Str("other")); }, 0},
      {"custom function", [] { return Fn(O::opCustomFunction, Of(D::dtInteger), Int(2), Int(3)); },
       5},
      {"SUM takes its result type", [] { return Fn(O::opSum, Of(D::dtInteger), Small(-5)); }, -5},
      {"MAX of a NULL", [] { return Fn(O::opMax, Of(D::dtInteger), NullOf(D::dtInteger)); },
       std::nullopt},
      {"COUNT of a value", [] { return Fn(O::opCount, Of(D::dtInteger), Int(0)); }, 1},
      {"COUNT of a NULL", [] { return Fn(O::opCount, Of(D::dtInteger), NullOf()); }, std::nullopt},
      {"COUNT(*)",
       [] {
         // COUNT(*) must count without evaluating its star column: the star's operation would
         // raise with no fetcher, yet the result is 1.
         Node star = MakeToken(TNodeKind::nkColumn, O::opNone, "*");
         star->ColumnName = "*";
         star->Operation = SelectOperation(*star);  // raises if evaluated without a fetcher
         return Fn(O::opCount, Of(D::dtInteger), std::move(star));
       },
       1},
  };
  for (const HostCase& c : cases) {
    // A fresh host and context for each case; the functions reach the host through context.Host.
    RecordingHost host;
    TEvaluationContext context;
    context.Host = &host;
    Node node = c.build();
    Evaluate(*node, context);
    // IntResult reads the node's value as an integer, nullopt when it is NULL.
    EXPECT_EQ(IntResult(*node), c.expected) << c.label;
  }
}

// With no host, TEXTSEARCH is false and LASTAUTOINC 0, as when a source has no match, but a custom
// function has nothing to answer it and gives NULL.
TEST(BuiltinFunctions, WithoutAHostTheFunctionsAnswerAsWithoutASource) {
  Node search = Fn(O::opTextSearch, Of(D::dtBoolean), Str("lotto draw"), Column("notes"));
  Node last = Fn(O::opLastAutoInc, Of(D::dtInteger), Str("games"));
  Node custom = Fn(O::opCustomFunction, Of(D::dtInteger), Int(1));
  EXPECT_EQ(IntResult(EvaluateTree(*search)), 0);
  EXPECT_EQ(IntResult(EvaluateTree(*last)), 0);
  EXPECT_EQ(IntResult(EvaluateTree(*custom)), std::nullopt);
}

}  // namespace
}  // namespace veltra
