/*
 * Turns an expression tree back into SQL text and names SQL data types. AppendNode walks the tree
 * recursively, giving each child the loosest binding level it may have without parentheses. A node
 * looser than that is wrapped in parentheses, so the text parses back to the same shape with no
 * extra parentheses. Functions, CASE and the extended comparison forms have their own writers,
 * which call back into AppendNode for their operands. DataTypeText supplies the type names that
 * CAST needs.
 */
#include "expressions/expression_text.h"

#include <string_view>

#include "expressions/scanner.h"
#include "platform/ascii_text.h"

namespace veltra {

namespace {

// Binding strength of a node as the parser reads it, loosest first.
constexpr int kOrLevel = 1;
constexpr int kAndLevel = 2;
constexpr int kNotLevel = 3;
constexpr int kComparisonLevel = 4;
constexpr int kAdditiveLevel = 5;
constexpr int kMultiplicativeLevel = 6;
constexpr int kUnaryLevel = 7;
constexpr int kPrimaryLevel = 8;
// Used at the top and for full-expression arguments; every level LevelOf gives is at least 1, so
// nothing gets parentheses here.
constexpr int kAnyLevel = 0;

// Any binary operator other than OR, AND, the additive and the multiplicative ones is given the
// comparison level. Every kind that is not an operator or extended form is a primary, which is
// never parenthesized.
int LevelOf(const TExpToken& node) {
  switch (node.Kind) {
    case TNodeKind::nkBinary:
      switch (node.Operator) {
        case TOperator::opOr:
          return kOrLevel;
        case TOperator::opAnd:
          return kAndLevel;
        case TOperator::opAdd:
        case TOperator::opSubtract:
          return kAdditiveLevel;
        case TOperator::opMultiply:
        case TOperator::opDivide:
        case TOperator::opMod:
          return kMultiplicativeLevel;
        default:
          return kComparisonLevel;
      }
    case TNodeKind::nkUnary:
      return node.Operator == TOperator::opNot ? kNotLevel : kUnaryLevel;
    case TNodeKind::nkCompare:
    case TNodeKind::nkExtended:
      return kComparisonLevel;
    default:
      return kPrimaryLevel;
  }
}

void AppendNode(std::string& out, const TExpToken* node, int min_level);

// Such a node is written as its left operand and its own text only, with no right operand and no
// trailing space.
bool IsNullTest(const TExpToken& node) {
  return node.Kind == TNodeKind::nkBinary && node.Right != nullptr &&
         node.Right->Kind == TNodeKind::nkConstant && node.Right->IsNull &&
         node.Right->Text.empty();
}

// Functions whose arguments are full expressions need no parentheses around comparisons.
bool TakesFullArguments(TOperator op) {
  return op == TOperator::opIf || op == TOperator::opIfNull || op == TOperator::opNullIf ||
         op == TOperator::opCoalesce || op == TOperator::opCustomFunction;
}

// Called only for extract operators; whatever is not matched earlier falls to MSECOND.
std::string_view ExtractPartName(TOperator op) {
  switch (op) {
    case TOperator::opExtractYear:
      return "YEAR";
    case TOperator::opExtractMonth:
      return "MONTH";
    case TOperator::opExtractWeek:
      return "WEEK";
    case TOperator::opExtractDay:
      return "DAY";
    case TOperator::opExtractDayOfWeek:
      return "DAYOFWEEK";
    case TOperator::opExtractDayOfYear:
      return "DAYOFYEAR";
    case TOperator::opExtractHour:
      return "HOUR";
    case TOperator::opExtractMinute:
      return "MINUTE";
    case TOperator::opExtractSecond:
      return "SECOND";
    default:
      return "MSECOND";
  }
}

std::string_view TrimPartName(TOperator op) {
  if (op == TOperator::opTrimLeading) return "LEADING";
  if (op == TOperator::opTrimTrailing) return "TRAILING";
  return "BOTH";
}

bool IsTrim(TOperator op) {
  return op == TOperator::opTrimLeading || op == TOperator::opTrimTrailing ||
         op == TOperator::opTrimBoth;
}

bool IsExtract(TOperator op) {
  // Relies on the extract operators lying together in the enumeration, from year through
  // millisecond.
  return op >= TOperator::opExtractYear && op <= TOperator::opExtractMSecond;
}

// Conditions and results are parallel lists: result i belongs to WHEN i, and one extra result is
// the ELSE. With two WHENs and three results, result 2 follows ELSE. A missing results list leaves
// THEN parts empty, since AppendNode writes nothing for null.
void AppendCase(std::string& out, const TExpToken& node) {
  const TExpToken* conditions = node.Child(kCaseConditionsChild);
  const TExpToken* results = node.Child(kCaseResultsChild);
  out += node.Text;
  out += ' ';
  if (const TExpToken* operand = node.Child(kCaseOperandChild)) {
    AppendNode(out, operand, kAnyLevel);
    out += ' ';
  }
  size_t when_count = conditions != nullptr ? conditions->ChildCount() : 0;
  for (size_t i = 0; i < when_count; ++i) {
    out += "WHEN ";
    AppendNode(out, conditions->Child(i), kAnyLevel);
    out += " THEN ";
    AppendNode(out, results != nullptr ? results->Child(i) : nullptr, kAnyLevel);
    out += ' ';
  }
  if (results != nullptr && results->ChildCount() > when_count) {
    out += "ELSE ";
    AppendNode(out, results->Child(when_count), kAnyLevel);
    out += ' ';
  }
  out += "END";
}

void AppendFunction(std::string& out, const TExpToken& node) {
  if (node.Operator == TOperator::opCase) {
    AppendCase(out, node);
    return;
  }
  out += node.Text;
  out += '(';
  // Writes the operand, a comma, and then the target type taken from this same node's DataType,
  // SubType and children 1 and 2.
  if (node.Operator == TOperator::opCast) {
    AppendNode(out, node.Child(0), kAdditiveLevel);
    out += ',';
    out += DataTypeText(node);
  } else if (IsTrim(node.Operator) && platform::EqualsIgnoringAsciiCase(node.Text, "TRIM")) {
    out += TrimPartName(node.Operator);
    out += ' ';
    AppendNode(out, node.Child(0), kPrimaryLevel);
    out += ',';
    AppendNode(out, node.Child(1), kAdditiveLevel);
  } else if (IsTrim(node.Operator)) {
    AppendNode(out, node.Child(1), kAdditiveLevel);  // child 0 is the implied blank
  } else if (IsExtract(node.Operator)) {
    out += ExtractPartName(node.Operator);
    out += ',';
    AppendNode(out, node.Child(0), kAdditiveLevel);
  } else {
    // Additive-level arguments mean that a comparison argument is parenthesized: F(a = b) is
    // written as F((a = b)).
    int min_level = TakesFullArguments(node.Operator) ? kAnyLevel : kAdditiveLevel;
    for (size_t i = 0; i < node.ChildCount(); ++i) {
      if (i > 0) out += ',';
      AppendNode(out, node.Child(i), min_level);
    }
  }
  out += ')';
}

// Writes the tested operand (child 0) at additive level, then the node's own text with nothing
// added for the NOT forms, and then the form's own operands.
void AppendExtended(std::string& out, const TExpToken& node) {
  AppendNode(out, node.Child(0), kAdditiveLevel);
  out += ' ';
  out += node.Text;
  switch (node.Operator) {
    case TOperator::opBetween:
    case TOperator::opNotBetween:
      out += ' ';
      AppendNode(out, node.Child(1), kAdditiveLevel);
      out += " AND ";
      AppendNode(out, node.Child(2), kAdditiveLevel);
      break;
    case TOperator::opLike:
    case TOperator::opNotLike:
      out += ' ';
      AppendNode(out, node.Child(1), kAdditiveLevel);
      if (node.ChildCount() > 2) {
        out += " ESCAPE ";
        AppendNode(out, node.Child(2), kPrimaryLevel);
      }
      break;
    case TOperator::opInSubQuery:
    case TOperator::opNotInSubQuery:
      out += " (";
      // Child 1 already holds the sub-query's SQL text, which is written as it stands and not
      // rebuilt.
      if (const TExpToken* sub_query = node.Child(1)) out += sub_query->Text;
      out += ')';
      break;
    // IN lists: children 1 onward are the values, joined by " , ".
    default:
      out += " (";
      for (size_t i = 1; i < node.ChildCount(); ++i) {
        if (i > 1) out += " , ";
        AppendNode(out, node.Child(i), kAdditiveLevel);
      }
      out += ')';
      break;
  }
}

// Example: a - (b - c). The outer subtract has level 5, and its right child must reach level 6, so
// the inner subtract (level 5) is parenthesized. In (a - b) - c the left child needs only level 5
// and is written bare, which matches left-to-right grouping.
void AppendNode(std::string& out, const TExpToken* node, int min_level) {
  if (node == nullptr) return;
  int level = LevelOf(*node);
  bool parenthesized = level < min_level;
  if (parenthesized) out += '(';
  switch (node->Kind) {
    case TNodeKind::nkUnary:
      out += node->Text;
      out += ' ';
      // NOT wants a comparison-level operand, so the a = b in NOT a = b stays bare but NOT (a OR
      // b) keeps its parentheses. Unary minus and plus want a primary, so -(a + b) keeps its
      // parentheses.
      AppendNode(out, node->Left.get(), level == kNotLevel ? kComparisonLevel : kPrimaryLevel);
      break;
    case TNodeKind::nkBinary:
    case TNodeKind::nkCompare: {
      bool comparison = level == kComparisonLevel;
      // Comparison operands must be additive, so a comparison nested in a comparison is
      // parenthesized.
      AppendNode(out, node->Left.get(), comparison ? kAdditiveLevel : level);
      out += ' ';
      out += node->Text;
      if (!IsNullTest(*node)) {
        out += ' ';
        AppendNode(out, node->Right.get(), comparison ? kAdditiveLevel : level + 1);
      }
      break;
    }
    case TNodeKind::nkExtended:
      AppendExtended(out, *node);
      break;
    case TNodeKind::nkFunction:
      AppendFunction(out, *node);
      break;
    default:
      out += node->Text;
      break;
  }
  if (parenthesized) out += ')';
}

// Appends "(length)" or "(length,scale)" from children 1 and 2, and a scale is written only after
// a length. For example, a DECIMAL node with children 10 and 2 gives DECIMAL(10,2).
std::string SizedTypeText(std::string_view name, const TExpToken& node) {
  std::string text(name);
  if (const TExpToken* length = node.Child(1)) {
    text += '(';
    text += ExpressionText(*length);
    if (const TExpToken* scale = node.Child(2)) {
      text += ',';
      text += ExpressionText(*scale);
    }
    text += ')';
  }
  return text;
}

}  // namespace

// Starts at kAnyLevel, so the root is never parenthesized.
std::string ExpressionText(const TExpToken& node) {
  std::string out;
  AppendNode(out, &node, kAnyLevel);
  return out;
}

// String subtypes other than fixed, wide and GUID are written as VARCHAR.
std::string DataTypeText(const TExpToken& node) {
  switch (node.DataType) {
    case TDataType::dtString:
      switch (node.SubType) {
        case TDataSubType::dsFixed:
          return SizedTypeText("CHAR", node);
        case TDataSubType::dsWide:
          return SizedTypeText("WIDECHAR", node);
        case TDataSubType::dsGuid:
          return "GUID";
        default:
          return SizedTypeText("VARCHAR", node);
      }
    case TDataType::dtBlob:
      if (node.SubType == TDataSubType::dsMemo) return "MEMO";
      if (node.SubType == TDataSubType::dsGraphic) return "GRAPHIC";
      return "BLOB";
    case TDataType::dtDate:
      return "DATE";
    case TDataType::dtTime:
      return "TIME";
    case TDataType::dtTimestamp:
      return "TIMESTAMP";
    case TDataType::dtBoolean:
      return "BOOLEAN";
    case TDataType::dtSmallInt:
      return "SMALLINT";
    case TDataType::dtWord:
      return "WORD";
    case TDataType::dtInteger:
      return node.SubType == TDataSubType::dsAutoInc ? "AUTOINC" : "INTEGER";
    case TDataType::dtLargeInt:
      return "LARGEINT";
    case TDataType::dtFloat:
      return node.SubType == TDataSubType::dsMoney ? "MONEY" : SizedTypeText("FLOAT", node);
    case TDataType::dtBcd:
      return SizedTypeText("DECIMAL", node);
    case TDataType::dtBytes:
      return SizedTypeText("BYTES", node);
    case TDataType::dtVarBytes:
      return SizedTypeText("VARBYTES", node);
    case TDataType::dtUnknown:
      break;
  }
  // dtUnknown gives an empty name.
  return "";
}

}  // namespace veltra
