// The function-call forms of the expression parser: aggregates, scalar functions with their
// keyword or comma separators, CAST with the SQL type names, TRIM, EXTRACT, CASE and the
// registered custom functions.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "expressions/expression_parser.h"
#include "platform/ascii_text.h"

namespace veltra {

namespace {

// The argument shape ParseFunction reads after a function name. Each kFunctions row picks one
// form. fmCase, fmNoArguments and fmRand are handled before any '(' is required, because their
// parentheses are absent or optional. Every other form must open with '(' and close with ')'.
enum class TFunctionForm : uint8_t {
  fmAggregate,    // NAME(x), needs pfAggregates
  fmCount,        // COUNT(x) or COUNT(*)
  fmOne,          // NAME(x)
  fmTwo,          // NAME(x <separator> y)
  fmTwoPrimary,   // NAME(x <separator> primary)
  fmCommaPair,    // NAME(x, y), the comma only
  fmSubstring,    // SUBSTRING(x FROM start [FOR length])
  fmReplace,      // REPLACE(x WITH y IN z)
  fmCast,         // CAST(x AS type)
  fmTrim,         // TRIM(LEADING|TRAILING|BOTH c FROM x)
  fmTrimBlanks,   // LTRIM(x), RTRIM(x), ALLTRIM(x): children (' ', x)
  fmExtract,      // EXTRACT(part FROM x)
  fmRoundTo,      // ROUND(x [TO primary])
  fmNoArguments,  // NAME [()]
  fmRand,         // RAND [( [[RANGE] x] )]
  fmIf,           // IF(cond THEN a ELSE b), full, with pfExtended added
  fmIfNull,       // IFNULL(x THEN a ELSE b), full
  fmNullIf,       // NULLIF(x, y), full
  fmCoalesce,     // COALESCE(x {, y}), full
  fmTableName,    // LASTAUTOINC(primary)
  fmCase,         // CASE ... END
};

// One row for each accepted function name. Several names can share an operator, as LCASE and LOWER
// or CEIL and CEILING do, and they then build identical nodes.
struct TFunctionEntry {
  std::string_view name;  // upper case
  TOperator op;
  TFunctionForm form;
  TDataType result = TDataType::dtUnknown;  // dtUnknown: left to type verification
  // The keyword allowed between the two arguments of fmTwo and fmTwoPrimary. ExpectSeparator also
  // accepts a comma in its place, so LEFT(x FOR 3) and LEFT(x, 3) parse alike.
  std::string_view separator = {};
  // ParseFunction applies this through SetDataSize only when it is non-zero, and in kFunctions
  // only CURRENT_GUID sets it.
  uint32_t result_size = 0;  // a size beyond what the type gives, 0 for none
};

using F = TFunctionForm;
using O = TOperator;
using D = TDataType;

// Short aliases so the rows of kFunctions stay on one line.
constexpr D kString = D::dtString;
constexpr D kInt = D::dtInteger;
constexpr D kFloat = D::dtFloat;

// One more than the GUID text length, which leaves room for the zero byte that ends string values
// built in this parser (see ParseString and ParseCharCode).
constexpr uint32_t kGuidTextSize = kGuidStringSize + 1;

// The row order here does not matter for lookup, since SortedFunctions sorts pointers to these
// rows. Names must be upper case, because FindFunction upper-cases the word before comparing. For
// EXTRACT and TRIM the operator given here is overwritten by ParseExtract and ParseTrim once the
// part or side keyword is read.
const TFunctionEntry kFunctions[] = {
    {"SUM", O::opSum, F::fmAggregate},
    {"RUNSUM", O::opRunSum, F::fmAggregate},
    {"AVG", O::opAvg, F::fmAggregate},
    {"STDDEV", O::opStdDev, F::fmAggregate},
    {"MIN", O::opMin, F::fmAggregate},
    {"MAX", O::opMax, F::fmAggregate},
    {"COUNT", O::opCount, F::fmCount},
    {"LOWER", O::opLower, F::fmOne, kString},
    {"LCASE", O::opLower, F::fmOne, kString},
    {"UPPER", O::opUpper, F::fmOne, kString},
    {"UCASE", O::opUpper, F::fmOne, kString},
    {"LEFT", O::opLeft, F::fmTwo, kString, "FOR"},
    {"RIGHT", O::opRight, F::fmTwo, kString, "FOR"},
    {"REPEAT", O::opRepeat, F::fmTwo, kString, "FOR"},
    {"CONCAT", O::opConcat, F::fmTwo, kString, "WITH"},
    {"LENGTH", O::opLength, F::fmOne, kInt},
    {"SUBSTRING", O::opSubstring, F::fmSubstring, kString},
    {"REPLACE", O::opReplace, F::fmReplace, kString},
    {"POS", O::opPosition, F::fmTwo, kInt, "IN"},
    {"POSITION", O::opPosition, F::fmTwo, kInt, "IN"},
    {"OCCURS", O::opOccurs, F::fmTwo, kInt, "IN"},
    {"CAST", O::opCast, F::fmCast},
    {"TRIM", O::opTrimBoth, F::fmTrim, kString},
    {"LTRIM", O::opTrimLeading, F::fmTrimBlanks, kString},
    {"RTRIM", O::opTrimTrailing, F::fmTrimBlanks, kString},
    {"ALLTRIM", O::opTrimBoth, F::fmTrimBlanks, kString},
    {"EXTRACT", O::opExtractYear, F::fmExtract, kInt},
    {"YEARSFROMMSECS", O::opYearsFromMSecs, F::fmOne, kInt},
    {"DAYSFROMMSECS", O::opDaysFromMSecs, F::fmOne, kInt},
    {"HOURSFROMMSECS", O::opHoursFromMSecs, F::fmOne, kInt},
    {"MINSFROMMSECS", O::opMinsFromMSecs, F::fmOne, kInt},
    {"SECSFROMMSECS", O::opSecsFromMSecs, F::fmOne, kInt},
    {"MSECSFROMMSECS", O::opMSecsFromMSecs, F::fmOne, kInt},
    {"ABS", O::opAbs, F::fmOne},
    {"ROUND", O::opRound, F::fmRoundTo},
    {"TRUNC", O::opTrunc, F::fmRoundTo},
    {"TRUNCATE", O::opTrunc, F::fmRoundTo},
    {"MOD", O::opMod, F::fmCommaPair},
    {"ACOS", O::opACos, F::fmOne, kFloat},
    {"ASIN", O::opASin, F::fmOne, kFloat},
    {"ATAN", O::opATan, F::fmOne, kFloat},
    {"ATAN2", O::opATan2, F::fmCommaPair, kFloat},
    {"CEILING", O::opCeiling, F::fmOne, D::dtLargeInt},
    {"CEIL", O::opCeiling, F::fmOne, D::dtLargeInt},
    {"COS", O::opCos, F::fmOne, kFloat},
    {"COT", O::opCot, F::fmOne, kFloat},
    {"DEGREES", O::opDegrees, F::fmOne, kFloat},
    {"EXP", O::opExp, F::fmOne, kFloat},
    {"FLOOR", O::opFloor, F::fmOne, D::dtLargeInt},
    {"LOG", O::opLog, F::fmOne, kFloat},
    {"LOG10", O::opLog10, F::fmOne, kFloat},
    {"PI", O::opPi, F::fmNoArguments, kFloat},
    {"POWER", O::opPower, F::fmTwo, kFloat, "TO"},
    {"RADIANS", O::opRadians, F::fmOne, kFloat},
    {"RAND", O::opRand, F::fmRand, kFloat},
    {"SIGN", O::opSign, F::fmOne, kInt},
    {"SIN", O::opSin, F::fmOne, kFloat},
    {"SQRT", O::opSqrt, F::fmOne, kFloat},
    {"TAN", O::opTan, F::fmOne, kFloat},
    {"IF", O::opIf, F::fmIf},
    {"IFNULL", O::opIfNull, F::fmIfNull},
    {"NULLIF", O::opNullIf, F::fmNullIf},
    {"COALESCE", O::opCoalesce, F::fmCoalesce},
    {"TEXTSEARCH", O::opTextSearch, F::fmTwoPrimary, D::dtBoolean, "IN"},
    {"TEXTOCCURS", O::opTextOccurs, F::fmTwoPrimary, D::dtWord, "IN"},
    {"LASTAUTOINC", O::opLastAutoInc, F::fmTableName, kInt},
    {"IDENT_CURRENT", O::opIdentCurrent, F::fmTableName, kInt},
    {"CURRENT_DATE", O::opCurrentDate, F::fmNoArguments, D::dtDate},
    {"CURRENT_TIME", O::opCurrentTime, F::fmNoArguments, D::dtTime},
    {"CURRENT_TIMESTAMP", O::opCurrentTimestamp, F::fmNoArguments, D::dtTimestamp},
    {"CURRENT_GUID", O::opCurrentGuid, F::fmNoArguments, kString, {}, kGuidTextSize},
    {"CASE", O::opCase, F::fmCase},
};

// Must stay at least the length of the longest name in kFunctions (CURRENT_TIMESTAMP, 7 + 1 + 9 =
// 17). FindFunction rejects longer words before upper-casing them, so a longer name added to the
// table could never be found.
constexpr size_t kLongestFunctionName = 17;  // CURRENT_TIMESTAMP

// The functions sorted by name, built once.
const std::vector<const TFunctionEntry*>& SortedFunctions() {
  // A function-local static, so the sorted vector is built once on first use. The pointers stay
  // valid because kFunctions has static storage.
  static const std::vector<const TFunctionEntry*> sorted = [] {
    std::vector<const TFunctionEntry*> entries;
    for (const TFunctionEntry& entry : kFunctions) entries.push_back(&entry);
    // string_view comparison is byte-wise, which matches the all-upper-case names and the
    // upper-cased search word (for example ATAN sorts before ATAN2).
    std::sort(entries.begin(), entries.end(),
              [](const TFunctionEntry* a, const TFunctionEntry* b) { return a->name < b->name; });
    return entries;
  }();
  return sorted;
}

// Returns the row for a built-in name in any letter case, or nullptr. For example, "ltrim" becomes
// "LTRIM", lower_bound lands on that row, and the names match. For "ltrimx", lower_bound lands on
// the next greater name, which differs, so the result is nullptr.
const TFunctionEntry* FindFunction(std::string_view word) {
  if (word.size() > kLongestFunctionName) return nullptr;
  // Upper-casing is ASCII only, so a word with other letters never matches a row.
  std::string upper = platform::AsciiUpperCase(word);
  const auto& sorted = SortedFunctions();
  auto it = std::lower_bound(
      sorted.begin(), sorted.end(), upper,
      [](const TFunctionEntry* entry, const std::string& name) { return entry->name < name; });
  return (it != sorted.end() && (*it)->name == upper) ? *it : nullptr;
}

// Maps the word after EXTRACT( to the operator that replaces the EXTRACT row's opExtractYear.
struct TExtractPart {
  std::string_view name;
  TOperator op;
};

constexpr TExtractPart kExtractParts[] = {
    {"YEAR", O::opExtractYear},           {"MONTH", O::opExtractMonth},
    {"WEEK", O::opExtractWeek},           {"DAY", O::opExtractDay},
    {"DAYOFWEEK", O::opExtractDayOfWeek}, {"DAYOFYEAR", O::opExtractDayOfYear},
    {"HOUR", O::opExtractHour},           {"MINUTE", O::opExtractMinute},
    {"SECOND", O::opExtractSecond},       {"MSECOND", O::opExtractMSecond},
};

// What may follow a type word: nothing, a required parenthesised length, or an optional
// parenthesised precision and scale.
enum class TTypeArguments : uint8_t { taNone, taLength, taPrecisionScale };

struct TTypeWord {
  std::string_view word;
  TDataType type;
  TDataSubType sub_type;
  TTypeArguments arguments;
};

using S = TDataSubType;
using A = TTypeArguments;

// ParseDataType scans this table in order and takes the first word that matches. AUTOINC and MONEY
// differ from INTEGER and FLOAT only by sub type. The CHARACTER, CHAR, VARCHAR, WIDECHAR, BYTES,
// BINARY, VARBYTES and VARBINARY rows demand a length. DECIMAL, NUMERIC and FLOAT allow a
// precision and scale.
constexpr TTypeWord kTypeWords[] = {
    {"SMALLINT", D::dtSmallInt, S::dsNone, A::taNone},
    {"WORD", D::dtWord, S::dsNone, A::taNone},
    {"INTEGER", D::dtInteger, S::dsNone, A::taNone},
    {"INT", D::dtInteger, S::dsNone, A::taNone},
    {"LARGEINT", D::dtLargeInt, S::dsNone, A::taNone},
    {"AUTOINC", D::dtInteger, S::dsAutoInc, A::taNone},
    {"DECIMAL", D::dtBcd, S::dsNone, A::taPrecisionScale},
    {"NUMERIC", D::dtBcd, S::dsNone, A::taPrecisionScale},
    {"FLOAT", D::dtFloat, S::dsNone, A::taPrecisionScale},
    {"MONEY", D::dtFloat, S::dsMoney, A::taNone},
    {"CHARACTER", D::dtString, S::dsFixed, A::taLength},
    {"CHAR", D::dtString, S::dsFixed, A::taLength},
    {"VARCHAR", D::dtString, S::dsNone, A::taLength},
    {"WIDECHAR", D::dtString, S::dsWide, A::taLength},
    {"GUID", D::dtString, S::dsGuid, A::taNone},
    {"BYTES", D::dtBytes, S::dsNone, A::taLength},
    {"BINARY", D::dtBytes, S::dsNone, A::taLength},
    {"VARBYTES", D::dtVarBytes, S::dsNone, A::taLength},
    {"VARBINARY", D::dtVarBytes, S::dsNone, A::taLength},
    {"DATE", D::dtDate, S::dsNone, A::taNone},
    {"TIME", D::dtTime, S::dsNone, A::taNone},
    {"TIMESTAMP", D::dtTimestamp, S::dsNone, A::taNone},
    {"BOOLEAN", D::dtBoolean, S::dsNone, A::taNone},
    {"BOOL", D::dtBoolean, S::dsNone, A::taNone},
    {"BIT", D::dtBoolean, S::dsNone, A::taNone},
    {"BLOB", D::dtBlob, S::dsNone, A::taNone},
    {"LONGVARBINARY", D::dtBlob, S::dsNone, A::taNone},
    {"LONGVARCHAR", D::dtBlob, S::dsMemo, A::taNone},
    {"MEMO", D::dtBlob, S::dsMemo, A::taNone},
    {"GRAPHIC", D::dtBlob, S::dsGraphic, A::taNone},
};

// Only the text of the error ParseExtract raises. It has to name the same words as kExtractParts.
constexpr std::string_view kExtractPartList =
    "YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND";

}  // namespace

// Reads a type name, sets the node's result type from it, and stores any length in slot 1 or any
// precision and scale in slots 1 and 2. It returns false only when optional is set and no type
// word matches; otherwise a missing word raises.
bool TExpressionParser::ParseDataType(TExpToken& node, TPermissions permissions, bool optional) {
  const TTypeWord* found = nullptr;
  for (const TTypeWord& entry : kTypeWords) {
    if (TokenIsWord(entry.word)) {
      found = &entry;
      break;
    }
  }
  if (found == nullptr) {
    if (optional) return false;
    ErrorExpected("SQL data type");
  }
  // Arguments of a type, such as the 10 in CHAR(10), may not be a bare '*'.
  TPermissions inner = permissions & ~pfStar;
  TDataSubType sub_type = found->sub_type;
  // Only plain INTEGER or INT may be followed by IDENTITY, which turns it into the auto-increment
  // sub type. For example, "INT IDENTITY" yields dtInteger with dsAutoInc, the same as AUTOINC.
  bool is_integer = found->type == TDataType::dtInteger && sub_type == TDataSubType::dsNone;
  NextToken();
  if (is_integer && TokenIsWord("IDENTITY")) {
    sub_type = TDataSubType::dsAutoInc;
    NextToken();
  }
  SetResultType(node, found->type, sub_type);
  // For a length type the parentheses are required: "VARCHAR" alone raises at '('. "DECIMAL(10,2)"
  // stores 10 and 2, and "DECIMAL" alone stores nothing. "DECIMAL(10)" raises because a ',' is
  // expected.
  if (found->arguments == TTypeArguments::taLength) {
    ExpectAndSkip('(');
    node.PutChild(1, ParsePrimary(inner));
    ExpectAndSkip(')');
  } else if (found->arguments == TTypeArguments::taPrecisionScale && SkipIf('(')) {
    node.PutChild(1, ParsePrimary(inner));
    ExpectAndSkip(',');
    node.PutChild(2, ParsePrimary(inner));
    ExpectAndSkip(')');
  }
  return true;
}

// Returns nullptr when the current word is no built-in name, and ParsePrimary then tries literals,
// custom functions and columns. An unquoted identifier with a function's name, such as a column
// named count, is therefore always read as the function. Quoted and bracketed names never reach
// this method.
std::unique_ptr<TExpToken> TExpressionParser::ParseFunction(TPermissions permissions) {
  const TFunctionEntry* entry = FindFunction(RawTokenText());
  if (entry == nullptr) return nullptr;
  // COUNT and the other aggregates raise unless pfAggregates is granted. The check runs before any
  // token is consumed, so the error points at the function name.
  if (entry->form == TFunctionForm::fmAggregate || entry->form == TFunctionForm::fmCount) {
    if ((permissions & pfAggregates) == 0) ErrorInvalidExpression();
  }
  // No argument may be a bare '*'. Only COUNT grants pfStar again, for COUNT(*).
  TPermissions inner = permissions & ~pfStar;
  auto node = NodeHere(TNodeKind::nkFunction, entry->op);
  // Rows with dtUnknown leave the result type to type verification.
  SetResultType(*node, entry->result);
  if (entry->result_size != 0) node->SetDataSize(entry->result_size);
  NextToken();

  // These forms own their parentheses. CASE has none and ends at END. PI and the CURRENT_
  // functions take an optional empty "()". RAND takes nothing, "()", "(x)" or "(RANGE x)". For
  // example, RAND(RANGE 10) gets one child, 10, and RAND() gets none.
  switch (entry->form) {
    case F::fmCase:
      node = ParseCase(std::move(node), inner);
      CheckHeight(*node);
      return node;
    case F::fmNoArguments:
      if (SkipIf('(')) ExpectAndSkip(')');
      return node;
    case F::fmRand:
      if (SkipIf('(')) {
        if (!TokenIs(')')) {
          if (TokenIsWord("RANGE")) NextToken();
          node->AddChild(ParseAdditive(inner));
        }
        ExpectAndSkip(')');
      }
      return node;
    default:
      break;
  }

  // Every remaining form needs '(' here, and the ')' is consumed once after the switch.
  ExpectAndSkip('(');
  switch (entry->form) {
    case F::fmAggregate:
    case F::fmOne:
      node->AddChild(ParseAdditive(inner));
      break;
    case F::fmCount:
      // With pfStar, COUNT(*) yields a column node named "*". RejectStarOperand still refuses
      // COUNT(* + 1).
      node->AddChild(ParseAdditive(inner | pfStar));
      break;
    case F::fmTwo:
    case F::fmTwoPrimary:
      node->AddChild(ParseAdditive(inner));
      // Accepts the row's keyword or a comma.
      ExpectSeparator(entry->separator);
      // fmTwoPrimary takes a single primary as the second argument, as in TEXTSEARCH('x' IN
      // notes). A compound second argument needs its own parentheses.
      node->AddChild(entry->form == F::fmTwo ? ParseAdditive(inner) : ParsePrimary(inner));
      break;
    case F::fmCommaPair:
      node->AddChild(ParseAdditive(inner));
      ExpectAndSkip(',');
      node->AddChild(ParseAdditive(inner));
      break;
    case F::fmSubstring:
      node->AddChild(ParseAdditive(inner));
      ExpectSeparator("FROM");
      node->AddChild(ParseAdditive(inner));
      // The length is optional. SUBSTRING(s FROM 2 FOR 3) gets three children, and SUBSTRING(s, 2)
      // gets two.
      if (TokenIsWord("FOR") || TokenIs(',')) {
        NextToken();
        node->AddChild(ParseAdditive(inner));
      }
      break;
    case F::fmReplace:
      node->AddChild(ParseAdditive(inner));
      ExpectSeparator("WITH");
      node->AddChild(ParseAdditive(inner));
      ExpectSeparator("IN");
      node->AddChild(ParseAdditive(inner));
      break;
    case F::fmCast:
      node = ParseCast(std::move(node), inner);
      break;
    case F::fmTrim:
      node = ParseTrim(std::move(node), inner);
      break;
    case F::fmTrimBlanks: {
      // A one-blank string constant built the way ParseCharCode builds one: the blank and a zero
      // byte, size 2. LTRIM(x) thus gets the same children, trim character first, as TRIM(LEADING
      // ' ' FROM x).
      auto blank = NewNode(TNodeKind::nkConstant, TOperator::opNone, "' '", TokenPosition());
      blank->DataType = TDataType::dtString;
      blank->SetDataSize(2);
      blank->Data()[0] = ' ';
      blank->Data()[1] = 0;
      node->AddChild(std::move(blank));
      node->AddChild(ParseAdditive(inner));
      break;
    }
    case F::fmExtract:
      node = ParseExtract(std::move(node), inner);
      break;
    case F::fmRoundTo:
      node->AddChild(ParseAdditive(inner));
      // ROUND(x TO 2) and ROUND(x, 2) give two children, and ROUND(x) gives one. The digits are
      // read as a primary.
      if (TokenIsWord("TO") || TokenIs(',')) {
        NextToken();
        node->AddChild(ParsePrimary(inner));
      }
      break;
    case F::fmIf:
    case F::fmIfNull: {
      // Only IF adds pfExtended, so its condition and both branches may use IS NULL, BETWEEN,
      // LIKE, IN and NOT. IFNULL keeps the caller's permissions.
      TPermissions full = entry->form == F::fmIf ? (inner | pfExtended) : inner;
      node->AddChild(ParseExpression(full));
      ExpectSeparator("THEN");
      node->AddChild(ParseExpression(full));
      ExpectSeparator("ELSE");
      node->AddChild(ParseExpression(full));
      break;
    }
    // NULLIF takes exactly two arguments, and only a comma separates them; no keyword is accepted.
    case F::fmNullIf:
      node->AddChild(ParseExpression(inner));
      if (!TokenIs(',')) ErrorExpected(",");
      NextToken();
      node->AddChild(ParseExpression(inner));
      break;
    case F::fmCoalesce:
      // One or more arguments, each a full expression.
      node->AddChild(ParseExpression(inner));
      while (SkipIf(',')) node->AddChild(ParseExpression(inner));
      break;
    case F::fmTableName:
      // A single primary. A plain table name therefore comes back from ParseColumn as a column
      // node.
      node->AddChild(ParsePrimary(inner));
      break;
    // Already handled by the first switch. They are listed so that this switch names every form.
    case F::fmCase:
    case F::fmNoArguments:
    case F::fmRand:
      break;
  }
  ExpectAndSkip(')');
  // The height is checked once, after all children are attached.
  CheckHeight(*node);
  return node;
}

// Child 0 is the value, and the type words set the CAST node's own result type. A missing type
// raises, since optional is false. ParseFunction consumes the closing ')'.
std::unique_ptr<TExpToken> TExpressionParser::ParseCast(std::unique_ptr<TExpToken> node,
                                                        TPermissions permissions) {
  node->AddChild(ParseAdditive(permissions));
  ExpectSeparator("AS");
  ParseDataType(*node, permissions, false);
  return node;
}

// A side keyword is required, and it replaces the TRIM row's operator. The trim character is a
// primary and comes first, as in TRIM(LEADING '0' FROM code), which matches the child order used
// for LTRIM and RTRIM.
std::unique_ptr<TExpToken> TExpressionParser::ParseTrim(std::unique_ptr<TExpToken> node,
                                                        TPermissions permissions) {
  if (TokenIsWord("LEADING")) {
    node->Operator = TOperator::opTrimLeading;
  } else if (TokenIsWord("TRAILING")) {
    node->Operator = TOperator::opTrimTrailing;
  } else if (TokenIsWord("BOTH")) {
    node->Operator = TOperator::opTrimBoth;
  } else {
    ErrorExpected("LEADING, TRAILING, or BOTH");
  }
  NextToken();
  node->AddChild(ParsePrimary(permissions));
  ExpectSeparator("FROM");
  node->AddChild(ParseAdditive(permissions));
  return node;
}

// The loop has no break, so when more than one part word matches, the last one wins. EXTRACT(MONTH
// FROM d) gets opExtractMonth and one child, d, and keeps the row's integer result type.
std::unique_ptr<TExpToken> TExpressionParser::ParseExtract(std::unique_ptr<TExpToken> node,
                                                           TPermissions permissions) {
  const TExtractPart* part = nullptr;
  for (const TExtractPart& candidate : kExtractParts) {
    if (TokenIsWord(candidate.name)) part = &candidate;
  }
  if (part == nullptr) ErrorExpected(kExtractPartList);
  node->Operator = part->op;
  NextToken();
  ExpectSeparator("FROM");
  node->AddChild(ParseAdditive(permissions));
  return node;
}

// CASE [operand] WHEN w THEN r {WHEN w THEN r} [ELSE e] END. The operand, when there is one, is
// kept once as the CASE node's third child: each WHEN value is compared with its one value, so a
// parameter inside it stays one node of the tree.
std::unique_ptr<TExpToken> TExpressionParser::ParseCase(std::unique_ptr<TExpToken> node,
                                                        TPermissions permissions) {
  // An operand is parsed only when WHEN does not follow CASE directly. "CASE WHEN" is the form
  // without an operand.
  std::unique_ptr<TExpToken> operand;
  if (!TokenIsWord("WHEN")) operand = ParseExpression(permissions);
  // ExpectWord only checks the word. The loop below consumes each WHEN, as NextToken is also
  // called after THEN and END.
  ExpectWord("WHEN");
  // The results node always has one more child than the conditions node: the ELSE value, or a NULL
  // constant. For example, CASE WHEN a THEN 1 WHEN b THEN 2 END gives conditions (a, b) and
  // results (1, 2, NULL).
  auto conditions =
      NewNode(TNodeKind::nkFunction, TOperator::opCaseConditions, "WHEN", TokenPosition());
  auto results = NewNode(TNodeKind::nkFunction, TOperator::opCaseResults, "THEN", TokenPosition());
  while (TokenIsWord("WHEN")) {
    NextToken();
    conditions->AddChild(ParseExpression(permissions));
    ExpectWord("THEN");
    NextToken();
    results->AddChild(ParseExpression(permissions));
  }
  if (TokenIsWord("ELSE")) {
    NextToken();
    results->AddChild(ParseExpression(permissions));
  } else {
    auto null_result = NewNode(TNodeKind::nkConstant, TOperator::opNone, "NULL", TokenPosition());
    null_result->IsNull = true;
    results->AddChild(std::move(null_result));
  }
  ExpectWord("END");
  NextToken();
  // The order is conditions, then results, then the operand if there is one. A third child is what
  // marks the form with an operand.
  node->AddChild(std::move(conditions));
  node->AddChild(std::move(results));
  if (operand != nullptr) node->AddChild(std::move(operand));
  return node;
}

// Builds the node for a registered function the caller has already looked up. A result type code
// this file does not know gives dtUnknown. Sized types get the stored size of their largest
// declared size. The call must have exactly Arguments.size() comma-separated expressions, and zero
// arguments still need "()". With two declared arguments, F(a) raises at the ',' expected after a,
// and F(a, b, c) raises at the ')' expected after b.
std::unique_ptr<TExpToken> TExpressionParser::ParseCustomFunction(
    const TCustomFunctionDefinition& function, TPermissions permissions) {
  auto node = NodeHere(TNodeKind::nkFunction, TOperator::opCustomFunction);
  TDataType type = DataTypeOfCode(function.ResultType).value_or(TDataType::dtUnknown);
  auto sub_type = static_cast<TDataSubType>(function.ResultSubType);
  SetResultType(*node, type, sub_type);
  if (HasDeclaredSize(type)) {
    node->SetDataSize(StoredSizeOf(type, sub_type, MaxDeclaredSize(type, sub_type)));
  }
  NextToken();
  ExpectAndSkip('(');
  for (size_t i = 0; i < function.Arguments.size(); ++i) {
    if (i > 0) ExpectAndSkip(',');
    node->AddChild(ParseExpression(permissions));
  }
  ExpectAndSkip(')');
  CheckHeight(*node);
  return node;
}

}  // namespace veltra
