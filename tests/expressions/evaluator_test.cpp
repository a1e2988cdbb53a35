// Evaluation by node kind: AND, OR and NOT with NULL operands and their evaluation order, LIKE
// and NOT LIKE with NULLs, IN lists, BETWEEN, columns through the fetcher, and the internal error
// of a column without one.
#include "expressions/evaluator.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "core/engine_error.h"
#include "core/error_codes.h"
#include "expressions/compile_expression.h"
#include "support/engine_error_code.h"
#include "test_trees.h"

namespace veltra {
namespace {

using namespace test_trees;
using O = TOperator;
using T = TDataType;

// A column whose value the test's source reads from the record: an integer at offset
// FieldNumber * 4, NULL when it is the smallest integer; the source counts its calls.
struct FetchLog : TColumnSource {
  // Reads the 4-byte integer at Record + 4 * FieldNumber, so field 1 reads bytes 4 to 7, which is
  // record[1] of an int32_t array. INT32_MIN marks NULL through SetNull, and the early return
  // leaves the buffer alone. The call count lets tests prove whether a column was evaluated at
  // all.
  void FetchColumn(TExpToken& column, TEvaluationContext& context) override {
    ++calls;
    int32_t value = LoadInteger(context.Record + 4 * column.FieldNumber);
    if (value == INT32_MIN) {
      SetNull(column);
      return;
    }
    // IsNull has to be cleared here because the same node is fetched again for each record. After
    // a NULL fetch, the next value would otherwise still read as NULL.
    column.IsNull = false;
    StoreInteger(column.Data(), value);
  }
  int calls = 0;
};

// Contexts built with this fetcher send every column to the context's Owner source, here a
// FetchLog, whatever SourceTable the column has.
constexpr TColumnFetcher FetchInteger = FetchThroughOwner;

// Builds an integer column whose Text and ColumnName are both "c<field>". For example, Column(1)
// is "c1", read from record bytes 4 to 7.
Node Column(uint16_t field) {
  Node n = Typed(TNodeKind::nkColumn, O::opNone, "c" + std::to_string(field), T::dtInteger);
  n->ColumnName = n->Text;
  n->FieldNumber = field;
  return n;
}

// Decodes the LogicCase values: any negative gives a boolean NULL, 0 gives false, and any other
// value gives true.
Node BoolOrNull(int v) { return v < 0 ? Null(T::dtBoolean) : Bool(v != 0); }

struct LogicCase {
  int left;  // 0 false, 1 true, -1 NULL
  int right;
  bool and_result;
  bool or_result;
};

// NULL counts as false on either side, so NULL AND TRUE is false, NULL OR TRUE is true and NULL OR
// NULL is false. None of these results is NULL.
const LogicCase kLogicCases[] = {
    {1, 1, true, true},   {1, 0, false, true},  {0, 1, false, true},    {0, 0, false, false},
    {-1, 1, false, true}, {1, -1, false, true}, {-1, -1, false, false}, {-1, 0, false, false},
};

TEST(Logic, NullBooleansCountAsFalse) {
  for (const LogicCase& c : kLogicCases) {
    Node conj = Binary(O::opAnd, BoolOrNull(c.left), BoolOrNull(c.right));
    Node disj = Binary(O::opOr, BoolOrNull(c.left), BoolOrNull(c.right));
    EXPECT_EQ(BoolOf(EvalTree(*conj)), c.and_result) << c.left << " AND " << c.right;
    EXPECT_EQ(BoolOf(EvalTree(*disj)), c.or_result) << c.left << " OR " << c.right;
  }
  // NOT of a NULL boolean is true, because v != 1 holds for -1.
  for (int v : {-1, 0, 1}) {
    Node negation = Unary(O::opNot, BoolOrNull(v), T::dtBoolean);
    EXPECT_EQ(BoolOf(EvalTree(*negation)), v != 1) << "NOT " << v;
  }
}

// The left operand is a column comparison and the right is a constant. A fetch count of 0 shows
// that the right operand is evaluated first and that a deciding value there skips the left one.
TEST(Logic, TheRightOperandDecidesFirstAndTheLeftIsSkipped) {
  // record[0] is 7, so c0 = 7 would be true if it were fetched. The result therefore depends on
  // whether the left side runs.
  int32_t record[2] = {7, 0};
  FetchLog log;
  // The fields are the record, the owner source, a third field left null, and the fetcher.
  TEvaluationContext context{reinterpret_cast<uint8_t*>(record), &log, nullptr, FetchInteger};
  // c0 = 7 AND FALSE: the left comparison never fetches.
  Node conj = Binary(O::opAnd, Binary(O::opEqual, Column(0), Int(7)), Bool(false));
  EXPECT_EQ(BoolOf(EvalTree(*conj, context)), false);
  EXPECT_EQ(log.calls, 0);
  Node disj = Binary(O::opOr, Binary(O::opEqual, Column(0), Int(7)), Bool(true));
  EXPECT_EQ(BoolOf(EvalTree(*disj, context)), true);
  EXPECT_EQ(log.calls, 0);
  // TRUE on the right cannot decide an AND, so the left comparison runs and fetches exactly once.
  Node both = Binary(O::opAnd, Binary(O::opEqual, Column(0), Int(7)), Bool(true));
  EXPECT_EQ(BoolOf(EvalTree(*both, context)), true);
  EXPECT_EQ(log.calls, 1);
}

TEST(Column, ValuesComeThroughTheFetcherForEachRecord) {
  // record[1] is 41, so c1 + 1 gives 42.
  int32_t record[2] = {0, 41};
  FetchLog log;
  TEvaluationContext context{reinterpret_cast<uint8_t*>(record), &log, nullptr, FetchInteger};
  Node sum = Binary(O::opAdd, Column(1), Int(1), T::dtInteger);
  EXPECT_EQ(IntOf(EvalTree(*sum, context)), 42);
  // INT32_MIN makes the fetcher set NULL, and NULL + 1 stays NULL, which IntOf reports as nullopt.
  record[1] = INT32_MIN;
  Evaluate(*sum, context);
  EXPECT_EQ(IntOf(*sum), std::nullopt);
  // A later non-NULL fetch clears the earlier NULL, so 1 + 1 gives 2 on the same tree.
  record[1] = 1;
  Evaluate(*sum, context);
  EXPECT_EQ(IntOf(*sum), 2);
}

// Each column bound to its own source reads through that source, whatever the context's owner;
// a column without one, or a context without an owner, raises the internal column error.
TEST(Column, SourceFetchersReadThroughTheirSources) {
  // Fields 1 and 2 hold 5 and 7, so c1 + c2 gives 12 through either source.
  int32_t record[3] = {0, 5, 7};
  FetchLog owner;
  FetchLog bound;
  Node sum = Binary(O::opAdd, Column(1), Column(2), T::dtInteger);
  // The right column is bound before the context is made and the left one after. Both still read
  // through `bound`, because SourceTable matters only when the tree is evaluated.
  sum->Right->SourceTable = &bound;
  TEvaluationContext context{reinterpret_cast<uint8_t*>(record), &owner, nullptr,
                             FetchThroughSourceTable};
  sum->Left->SourceTable = &bound;
  EXPECT_EQ(IntOf(EvalTree(*sum, context)), 12);
  EXPECT_EQ(bound.calls, 2);
  EXPECT_EQ(owner.calls, 0);

  // With the owner fetcher, both columns go to `owner` even though each still has a SourceTable,
  // which adds 2 calls.
  context.Fetcher = FetchThroughOwner;
  EXPECT_EQ(IntOf(EvalTree(*sum, context)), 12);
  EXPECT_EQ(owner.calls, 2);

  // With no owner, FetchThroughOwner raises the internal column error, which carries the code
  // kErrSqlParse.
  context.Owner = nullptr;
  EXPECT_EQ(testing::CodeRaisedBy([&] { EvalTree(*sum, context); }), kErrSqlParse);
  // Back on the source-table fetcher, the now unbound left column raises the same code.
  context.Fetcher = FetchThroughSourceTable;
  sum->Left->SourceTable = nullptr;
  EXPECT_EQ(testing::CodeRaisedBy([&] { EvalTree(*sum, context); }), kErrSqlParse);
}

// EvalTree without a context has no fetcher. The column raises an error that quotes ColumnName and
// carries the node's Line and Column.
TEST(Column, WithoutAFetcherRaisesTheInternalColumnError) {
  Node node = Binary(O::opGreater, Column(3), Int(1));
  // ColumnName replaces "c3", which shows that the message quotes ColumnName rather than Text.
  node->Left->ColumnName = "Amount";
  node->Left->Line = 2;
  node->Left->Column = 9;
  try {
    EvalTree(*node);
    FAIL() << "no error";
  } catch (const EVELTRAEngineError& e) {
    EXPECT_EQ(e.EngineCode(), kErrSqlParse);
    EXPECT_EQ(e.ContextMessage(), "Internal error: Column \"Amount\" specified illegally");
    EXPECT_EQ(e.ContextLine(), 2);
    EXPECT_EQ(e.ContextColumn(), 9);
  }
}

// A LIKE built as a binary node and a BETWEEN with no children are both shapes the evaluator
// cannot run. Each raises EVELTRAEngineError.
TEST(Operations, ATreeOfUnknownShapeRaisesInsteadOfCrashing) {
  Node node = Binary(O::opLike, Int(1), Int(2));  // LIKE is never binary
  EXPECT_THROW(EvalTree(*node), EVELTRAEngineError);
  Node no_operands = Typed(TNodeKind::nkExtended, O::opBetween, "BETWEEN", T::dtBoolean);
  EXPECT_THROW(EvalTree(*no_operands), EVELTRAEngineError);
}

// `build` is a factory, so each parameterized run evaluates a fresh tree.
struct ExtendedCase {
  const char* name;
  std::function<Node()> build;
  bool result;
};

// Lets gtest print a case by its name.
void PrintTo(const ExtendedCase& c, std::ostream* os) { *os << c.name; }

// Builds an extended node whose list holds the value and the pattern. LikeWithEscape adds a third
// element for the escape character.
Node Like(O op, Node value, Node pattern) {
  return Extended(op, List(std::move(value), std::move(pattern)));
}

// A NULL value or pattern makes LIKE false and NOT LIKE true. IN compares across numeric types, so
// 3 matches 3.0, and a NULL value matches a NULL element. BETWEEN includes its bounds, so 5 lies
// between 5 and 20, and mixed bounds give 6.5 <= 7 <= 7. With no host, a sub-query has no row, so
// IN is false and NOT IN is true.
const ExtendedCase kExtendedCases[] = {
    {"LikeMatches", [] { return Like(O::opLike, Str("Smith"), Str("Sm%")); }, true},
    {"LikeNullPattern", [] { return Like(O::opLike, Str("abc"), Null(T::dtString)); }, false},
    {"NotLikeNullPattern", [] { return Like(O::opNotLike, Str("abc"), Null(T::dtString)); }, true},
    {"LikeNullValue", [] { return Like(O::opLike, Null(T::dtString), Str("%")); }, false},
    {"NotLikeMatch", [] { return Like(O::opNotLike, Str("Smith"), Str("S_ith")); }, false},
    {"LikeWithEscape", [] { return Extended(O::opLike, List(Str("50%"), Str("50!%"), Str("!"))); },
     true},
    {"LikeEscapedPercentIsLiteral",
     [] { return Extended(O::opLike, List(Str("500"), Str("50!%"), Str("!"))); }, false},
    {"InListFound", [] { return Extended(O::opInList, List(Int(3), Int(1), Float(3.0))); }, true},
    {"InListMissing", [] { return Extended(O::opInList, List(Int(3), Int(1), Int(2))); }, false},
    {"NotInListMissing", [] { return Extended(O::opNotInList, List(Int(3), Int(1))); }, true},
    {"InListNullMatchesNull",
     [] { return Extended(O::opInList, List(Null(T::dtInteger), Int(1), Null(T::dtInteger))); },
     true},
    {"InListOfTexts", [] { return Extended(O::opInList, List(Str("b"), Str("a"), Str("b"))); },
     true},
    {"BetweenInside", [] { return Extended(O::opBetween, List(Int(5), Int(5), Int(20))); }, true},
    {"BetweenAbove", [] { return Extended(O::opBetween, List(Int(21), Int(5), Int(20))); }, false},
    {"BetweenMixedBounds",
     [] { return Extended(O::opBetween, List(Int(7), Float(6.5), Large(7))); }, true},
    {"NotBetweenBelow", [] { return Extended(O::opNotBetween, List(Int(4), Int(5), Int(20))); },
     true},
    {"BetweenNullValue",
     [] { return Extended(O::opBetween, List(Null(T::dtInteger), Int(5), Int(20))); }, false},
    {"NotBetweenNullValue",
     [] { return Extended(O::opNotBetween, List(Null(T::dtInteger), Int(5), Int(20))); }, true},
    {"BetweenTexts", [] { return Extended(O::opBetween, List(Str("m"), Str("a"), Str("z"))); },
     true},
    {"BetweenDates", [] { return Extended(O::opBetween, List(Date(9), Date(10), Date(20))); },
     false},
    {"InSubQueryWithoutHostHasNoRow",
     [] { return Extended(O::opInSubQuery, List(Int(1), Int(1))); }, false},
    {"NotInSubQueryWithoutHost", [] { return Extended(O::opNotInSubQuery, List(Int(1), Int(1))); },
     true},
};

class ExtendedOperators : public ::testing::TestWithParam<ExtendedCase> {};

TEST_P(ExtendedOperators, Answer) {
  Node node = GetParam().build();
  EXPECT_EQ(BoolOf(EvalTree(*node)), GetParam().result);
}

// Names each instantiated test after its case.
INSTANTIATE_TEST_SUITE_P(Evaluation, ExtendedOperators, ::testing::ValuesIn(kExtendedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The value 1 equals the first element c0 = 1, so c1 is never fetched and the count stays at 1.
TEST(InList, StopsAtTheFirstEqualElement) {
  int32_t record[2] = {1, 2};
  FetchLog log;
  TEvaluationContext context{reinterpret_cast<uint8_t*>(record), &log, nullptr, FetchInteger};
  Node node = Extended(O::opInList, List(Int(1), Column(0), Column(1)));
  EXPECT_EQ(BoolOf(EvalTree(*node, context)), true);
  EXPECT_EQ(log.calls, 1);
}

// Records the value of child 0 that the host receives and reports a row only when that value is 4.
class RecordingHost : public TEvaluationHost {
 public:
  bool SubQueryHasRow(TExpToken& node, TEvaluationContext&) override {
    // IntOf gives no value for a NULL child, so -1 is recorded then.
    seen = IntOf(*node.Children[0]).value_or(-1);
    return seen == 4;
  }
  int64_t seen = 0;
};

// The host sees 4 rather than the unevaluated 2 + 2, so the operand is evaluated before the host
// is asked.
TEST(InSubQuery, AsksTheHostWithTheEvaluatedValue) {
  RecordingHost host;
  // A default context works here because the tree has no column to fetch.
  TEvaluationContext context;
  context.Host = &host;
  Node node =
      Extended(O::opInSubQuery, List(Binary(O::opAdd, Int(2), Int(2), T::dtInteger), Int(0)));
  EXPECT_EQ(BoolOf(EvalTree(*node, context)), true);
  EXPECT_EQ(host.seen, 4);
}

}  // namespace
}  // namespace veltra

namespace veltra {
namespace {

// Whole expressions as the parser reads and the verifier types them, then evaluated: the
// operations picked at verification agree with the verified types.
struct ParsedCase {
  const char* text;
  std::optional<std::string> value;  // nullopt: NULL
};

// Lets gtest print a case by its expression text.
void PrintTo(const ParsedCase& c, std::ostream* os) { *os << c.text; }

// NULL compares equal to NULL, and division or MOD by zero gives NULL. 7 / 2 gives 3.5 and -7 MOD
// 3 keeps the dividend's sign. Adding NULL to a string leaves the string. Overflow gives NULL:
// 2147483647 + 1 leaves the 32-bit range, 65536 * 65536 is 2^32, and negating -2147483647 - 1
// overflows. Date minus date counts days, and time minus time counts milliseconds, so 60000 is one
// minute. Dividing the decimal 10 by 3 keeps 4 places, 3.3333.
const ParsedCase kParsedCases[] = {
    {"NULL = NULL", "True"},
    {"NULL <> NULL", "False"},
    {"5 > NULL", "False"},
    {"NULL >= NULL", "True"},
    {"NOT (NULL = 1)", "True"},
    {"'abc' LIKE NULL", "False"},
    {"'abc' NOT LIKE NULL", "True"},
    {"7 / 0", std::nullopt},
    {"7 MOD 0", std::nullopt},
    {"7 / 2", "3.5"},
    {"-7 MOD 3", "-1"},
    {"'ab' + NULL", "ab"},
    {"'ab' || 'cd'", "abcd"},
    {"2147483647 + 1", std::nullopt},
    {"-2147483647 - 2", std::nullopt},
    {"65536 * 65536", std::nullopt},
    {"9223372036854775807 + 1", std::nullopt},
    {"1 + 2 * 3 - 4", "3"},
    {"1.5 + 2", "3.5"},
    {"3 BETWEEN 1 AND 5 AND 'Smith' LIKE 'Sm%'", "True"},
    {"3 NOT BETWEEN 1 AND 5 OR 2 IN (1, 3)", "False"},
    {"'b' IN ('a', 'b')", "True"},
    {"CAST('2013-05-01' AS DATE) + 30", "2013-05-31"},
    {"CAST('2013-05-31' AS DATE) - CAST('2013-05-01' AS DATE)", "30"},
    {"CAST('10:00' AS TIME) - CAST('09:59' AS TIME)", "60000"},
    {"CAST('2013-05-01' AS DATE) < CAST('2013-05-01 00:00:01' AS TIMESTAMP)", "True"},
    {"CAST(1.25 AS DECIMAL(10,2)) * 2", "2.5"},
    {"CAST(10 AS DECIMAL(10,4)) / 3", "3.3333"},
    {"CAST(2.5 AS DECIMAL(10,2)) > 2", "True"},
    {"-(-2147483647 - 1)", std::nullopt},
};

class ParsedExpressions : public ::testing::TestWithParam<ParsedCase> {};

// Compiles the text with the condition permissions, so operations are chosen from the verified
// types. A default context is enough because no case has a column.
TEST_P(ParsedExpressions, EvaluateToTheirValues) {
  std::unique_ptr<TExpToken> tree = CompileExpression(GetParam().text, SqlStatementErrors(),
                                                      {.Permissions = kConditionPermissions});
  TEvaluationContext context;
  Evaluate(*tree, context);
  EXPECT_EQ(ValueTextOf(*tree), GetParam().value) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Evaluation, ParsedExpressions, ::testing::ValuesIn(kParsedCases));

// Comparisons, BETWEEN and LIKE read plain constant operands as their buffers stand; a constant
// with an operation of its own keeps the operation that evaluates every operand. Both answer
// alike over NULL and non-NULL values, with the value a column or a constant.
void OwnOperation(TExpToken&, TEvaluationContext&) {}

// Selects the operations of `root` as if none of its constant operands were plain.
void SelectWithEvaluatedConstants(TExpToken& root) {
  // This first picks every operation with the constants still plain. Each constant child then gets
  // a non-null Operation, so it no longer counts as plain. OwnOperation does nothing, so the
  // constant's buffer keeps its value.
  SelectOperations(root);
  auto mark = [](Node& child) {
    // Only the root's direct children are marked. Deeper nodes keep the operations chosen above.
    if (child && child->Kind == TNodeKind::nkConstant) child->Operation = OwnOperation;
  };
  mark(root.Left);
  mark(root.Right);
  for (Node& child : root.Children) mark(child);
  // The root is chosen again because its first choice assumed plain constants. It must now be the
  // general operation that evaluates every operand.
  root.Operation = SelectOperation(root);
}

struct ConstantOperandCase {
  const char* label;
  std::function<Node(bool from_column)> build;  // from_column: the value is column 1
};

// With from_column set, the value comes from column 1, which holds the test's stored value instead
// of v.
Node IntValue(bool from_column, int32_t v) { return from_column ? Column(1) : Int(v); }

// Six comparison operators times 7 cases, BETWEEN and NOT BETWEEN times 5, and LIKE and NOT LIKE
// times 4 give 60 cases.
std::vector<ConstantOperandCase> ConstantOperandCases() {
  std::vector<ConstantOperandCase> cases;
  const O kOps[] = {O::opEqual, O::opNotEqual,       O::opGreater,
                    O::opLess,  O::opGreaterOrEqual, O::opLessOrEqual};
  for (O op : kOps) {
    cases.push_back({"IntInt", [op](bool c) { return Binary(op, IntValue(c, 7), Int(7)); }});
    cases.push_back({"IntLarge", [op](bool c) { return Binary(op, IntValue(c, 7), Large(9)); }});
    cases.push_back({"IntFloat", [op](bool c) { return Binary(op, IntValue(c, 7), Float(6.5)); }});
    cases.push_back(
        {"IntNull", [op](bool c) { return Binary(op, IntValue(c, 7), Null(T::dtInteger)); }});
    cases.push_back(
        {"IntUntypedNull", [op](bool c) { return Binary(op, IntValue(c, 7), Null()); }});
    // The string cases ignore from_column because the test's column is an integer.
    cases.push_back({"StrStr", [op](bool) { return Binary(op, Str("abc"), Str("abd")); }});
    cases.push_back({"StrNull", [op](bool) { return Binary(op, Str("abc"), Null(T::dtString)); }});
  }
  for (O op : {O::opBetween, O::opNotBetween}) {
    cases.push_back(
        {"Between", [op](bool c) { return Extended(op, List(IntValue(c, 7), Int(5), Int(20))); }});
    cases.push_back({"BetweenEdge",
                     [op](bool c) { return Extended(op, List(IntValue(c, 7), Int(7), Int(7))); }});
    cases.push_back({"BetweenNullLow", [op](bool c) {
                       return Extended(op, List(IntValue(c, 7), Null(T::dtInteger), Int(20)));
                     }});
    cases.push_back({"BetweenNullHigh", [op](bool c) {
                       return Extended(op, List(IntValue(c, 7), Int(5), Null(T::dtInteger)));
                     }});
    cases.push_back({"BetweenLarge", [op](bool c) {
                       return Extended(op, List(IntValue(c, 7), Large(8), Large(20)));
                     }});
  }
  for (O op : {O::opLike, O::opNotLike}) {
    cases.push_back({"Like", [op](bool) { return Extended(op, List(Str("Smith"), Str("Sm%"))); }});
    cases.push_back(
        {"LikeNo", [op](bool) { return Extended(op, List(Str("Jones"), Str("Sm%"))); }});
    cases.push_back(
        {"LikeNullValue", [op](bool) { return Extended(op, List(Null(T::dtString), Str("%"))); }});
    cases.push_back({"LikeNullPattern",
                     [op](bool) { return Extended(op, List(Str("Smith"), Null(T::dtString))); }});
  }
  return cases;
}

// Stored values 7, 4 and 25 put the column inside, below and above the 5 to 20 range, and
// INT32_MIN makes it NULL. Each case is built twice so that the plain tree and the general tree
// share no buffers.
TEST(ConstantOperands, AnswerAsWhenEveryOperandIsEvaluated) {
  // Column 1 holds 7, then NULL.
  for (int32_t stored : {7, 4, 25, INT32_MIN}) {
    // 8 bytes cover fields 0 and 1, and column 1 reads offset 4.
    uint8_t record[8] = {};
    StoreInteger(record + 4, stored);
    FetchLog log;
    TEvaluationContext context{.Record = record, .Owner = &log, .Fetcher = FetchInteger};
    for (bool from_column : {false, true}) {
      for (const ConstantOperandCase& c : ConstantOperandCases()) {
        Node plain = c.build(from_column);
        Node general = c.build(from_column);
        SelectOperations(*plain);
        SelectWithEvaluatedConstants(*general);
        Evaluate(*plain, context);
        Evaluate(*general, context);
        EXPECT_EQ(BoolOf(*plain), BoolOf(*general))
            << c.label << " operator " << static_cast<int>(plain->Operator) << " column "
            << from_column << " stored " << stored;
      }
    }
  }
}

// The operation reads the constant's buffer at each evaluation, not at selection. Storing 9 makes
// 7 > 9 false, and setting NULL also gives false.
TEST(ConstantOperands, ANewValueStoredInAConstantIsSeen) {
  Node comparison = Binary(O::opGreater, Int(7), Int(5));
  SelectOperations(*comparison);
  TEvaluationContext context;
  Evaluate(*comparison, context);
  EXPECT_EQ(BoolOf(*comparison), true);
  StoreInteger(comparison->Right->Data(), 9);
  Evaluate(*comparison, context);
  EXPECT_EQ(BoolOf(*comparison), false);
  SetNull(*comparison->Right);
  Evaluate(*comparison, context);
  EXPECT_EQ(BoolOf(*comparison), false);

  Node between = Extended(O::opBetween, List(Int(7), Int(5), Int(20)));
  SelectOperations(*between);
  Evaluate(*between, context);
  EXPECT_EQ(BoolOf(*between), true);
  // Children[2] is the upper bound, so 7 BETWEEN 5 AND 6 becomes false.
  StoreInteger(between->Children[2]->Data(), 6);
  Evaluate(*between, context);
  EXPECT_EQ(BoolOf(*between), false);
}

}  // namespace
}  // namespace veltra
