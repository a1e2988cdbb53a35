/*
 * Parses scanned tokens into a tree of TExpToken nodes by recursive descent. The levels, from
 * loosest to tightest binding, are OR, AND, NOT, comparison or IN/LIKE/BETWEEN/IS, additive,
 * multiplicative, unary and primary. Permission flags passed down each level decide what may
 * appear. pfStar is dropped for every operand after the first, so a leading '*' survives only
 * alone, and RejectStarOperand refuses it once an operator follows. pfExtended, pfAggregates,
 * pfParameters, pfSubQueries and pfQualified gate their constructs. The parser shares state across
 * all levels: parameters_ holds raw pointers to '?' nodes in source order, nesting_ and
 * nodes_made_ bound recursion and allocation, and owner_query_ is stamped on each new node. Errors
 * propagate as exceptions through the catch-and-rethrow blocks of the entry points.
 */
#include "expressions/expression_parser.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "core/engine_settings.h"
#include "platform/ascii_text.h"

namespace veltra {

namespace {

// The most nodes one text may produce: every node carries a value buffer, so this bounds what a
// hostile text can make the parser allocate.
constexpr size_t kMaxNodesPerText = 50'000;
// Raised for too deep a nesting, too many nodes, or too tall a tree.
constexpr std::string_view kTooComplex = "Expression too complex";
// A #n character constant must fit in one byte.
constexpr uint32_t kMaxCharCode = 255;

// Trims control characters and spaces from both ends.
std::string_view TrimBlanks(std::string_view text) {
  return platform::Trim(text, platform::IsControlOrSpace);
}

// Longer names are cut to kMaxNameLength, not rejected, so two names that differ only past the
// limit become equal.
std::string ShortName(std::string_view name) {
  return std::string(name.substr(0, std::min(name.size(), kMaxNameLength)));
}

bool IsComparisonChar(const TExpressionScanner& scanner) {
  return scanner.TokenIs('=') || scanner.TokenIs('<') || scanner.TokenIs('>');
}

// True only for a column node named "*" whose Query link is null.
bool IsStarColumn(const TExpToken& node) {
  return node.Kind == TNodeKind::nkColumn && node.ColumnName == "*" && node.Query == nullptr;
}

}  // namespace

// Counts one level of recursion through the parser; a text nested deeper than kMaxNesting
// raises before the stack can run out.
class TNestingGuard {
 public:
  // The check runs before the increment. A constructor that raises therefore leaves nesting_
  // unchanged and gets no destructor call. A guard that was built restores the count on return and
  // on throw alike.
  explicit TNestingGuard(TExpressionParser& parser) : parser_(parser) {
    if (parser_.nesting_ >= kMaxNesting) parser_.ErrorMessage(kTooComplex);
    ++parser_.nesting_;
  }
  ~TNestingGuard() { --parser_.nesting_; }
  TNestingGuard(const TNestingGuard&) = delete;
  TNestingGuard& operator=(const TNestingGuard&) = delete;

 private:
  TExpressionParser& parser_;
};

// Starts in the SQL statement error form with the engine's default data extension.
TExpressionParser::TExpressionParser() : data_extension_(kDefaultTableDataExtension) {
  SetContextText(kSqlStatementContext);
}

TExpressionParser::~TExpressionParser() = default;

// Trims the name, drops any directory part, and strips the data extension in any letter case. With
// an extension of .dat, for example, " c:\db\Orders.DAT" becomes "Orders".
std::string TExpressionParser::NormalizeTableName(std::string_view name) const {
  name = TrimBlanks(name);
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  // The name must be longer than the extension, so a name that is only the extension is kept
  // whole.
  if (!data_extension_.empty() && name.size() > data_extension_.size() &&
      platform::EqualsIgnoringAsciiCase(name.substr(name.size() - data_extension_.size()),
                                        data_extension_)) {
    name.remove_suffix(data_extension_.size());
  }
  return ShortName(name);
}

// ---- Entry points: each drops the parameters it added when it fails. ---------------------------

std::unique_ptr<TExpToken> TExpressionParser::ParseExpression(TPermissions permissions) {
  // parameters_ holds raw pointers into nodes owned by the tree being built. When a parse fails,
  // the unique_ptrs unwinding free those nodes, so every entry added since this point is dropped
  // before the exception goes on.
  size_t parameters = parameters_.size();
  try {
    TNestingGuard guard(*this);
    return ParseOr(permissions);
  } catch (...) {
    parameters_.resize(parameters);
    throw;
  }
}

std::unique_ptr<TExpToken> TExpressionParser::ParseAdditive(TPermissions permissions) {
  size_t parameters = parameters_.size();
  try {
    // Where the left operand began. RejectStarOperand marks its error there.
    TTextPosition start = TokenPosition();
    auto left = ParseMultiplicative(permissions);
    for (;;) {
      std::unique_ptr<TExpToken> node;
      // '+', '-' and '||' fold to the left: a - b - c becomes (a - b) - c. A long flat chain grows
      // the tree one level per operator without nesting, which is why MakeBinary checks the
      // height.
      if (TokenIs('+')) {
        RejectStarOperand(*left, start);
        node = NodeHere(TNodeKind::nkBinary, TOperator::opAdd);
        NextToken();
      } else if (TokenIs('-')) {
        RejectStarOperand(*left, start);
        node = NodeHere(TNodeKind::nkBinary, TOperator::opSubtract);
        NextToken();
      } else if (TokenIs('|')) {
        RejectStarOperand(*left, start);
        node = NodeHere(TNodeKind::nkBinary, TOperator::opAdd);
        NextToken();
        Expect('|');
        node->Text = "||";
        NextToken();
      } else {
        return left;
      }
      // The node takes the left operand's type for now; type verification decides it later.
      node->DataType = left->DataType;
      auto right = ParseMultiplicative(permissions & ~pfStar);
      left = MakeBinary(std::move(node), std::move(left), std::move(right));
    }
  } catch (...) {
    parameters_.resize(parameters);
    throw;
  }
}

std::unique_ptr<TExpToken> TExpressionParser::ParsePrimary(TPermissions permissions) {
  size_t parameters = parameters_.size();
  try {
    TNestingGuard guard(*this);
    // Literals and quoted names are dispatched by token type. An identifier falls through to the
    // ordered tries below: built-in function, TRUE/FALSE, NULL, custom function, and finally a
    // column.
    switch (TokenType()) {
      case TTokenType::ttString:
        return ParseString();
      case TTokenType::ttCharCode:
        return ParseCharCode();
      case TTokenType::ttInteger:
      case TTokenType::ttReal:
        return ParseNumber();
      case TTokenType::ttBracketedName:
      case TTokenType::ttQuotedName:
        return ParseColumn(permissions);
      case TTokenType::ttIdentifier:
        break;
      default:
        // A parenthesised expression goes back to the top level without pfStar, with its own saved
        // parameter count.
        if (TokenIs('(')) {
          NextToken();
          auto inner = ParseExpression(permissions & ~pfStar);
          ExpectAndSkip(')');
          return inner;
        }
        if (TokenIs('*')) {
          if ((permissions & pfStar) == 0) ErrorInvalidExpression();
          auto node = NodeHere(TNodeKind::nkColumn, TOperator::opNone);
          node->ColumnName = "*";
          NextToken();
          return node;
        }
        if (TokenIs('?')) return ParseParameter(permissions);
        ErrorExpected("expression");
    }
    // Built-in names are tried before custom functions, so a registered function cannot take over
    // a built-in name.
    if (auto function = ParseFunction(permissions)) return function;
    if (TokenIsWord("TRUE") || TokenIsWord("FALSE")) {
      auto node = NodeHere(TNodeKind::nkConstant, TOperator::opNone);
      SetResultType(*node, TDataType::dtBoolean);
      // The word is tested again to choose the stored value.
      StoreBoolean(node->Data(), TokenIsWord("TRUE"));
      NextToken();
      return node;
    }
    if (TokenIsWord("NULL")) {
      auto node = NodeHere(TNodeKind::nkConstant, TOperator::opNone);
      node->IsNull = true;
      NextToken();
      return node;
    }
    // custom_functions_ is a lookup callback. When it is empty, or it returns null, the word is
    // taken as a column.
    if (custom_functions_) {
      if (const TCustomFunctionDefinition* function = custom_functions_(RawTokenText())) {
        return ParseCustomFunction(*function, permissions & ~pfStar);
      }
    }
    return ParseColumn(permissions);
  } catch (...) {
    parameters_.resize(parameters);
    throw;
  }
}

// ---- Node building ----------------------------------------------------------------------------

std::unique_ptr<TExpToken> TExpressionParser::NodeHere(TNodeKind kind, TOperator op) {
  // The node takes the current token's source text and position. The caller advances past the
  // token afterwards.
  return NewNode(kind, op, std::string(RawTokenText()), TokenPosition());
}

std::unique_ptr<TExpToken> TExpressionParser::NewNode(TNodeKind kind, TOperator op,
                                                      std::string text,
                                                      const TTextPosition& position) {
  // Counted before the allocation, so node number kMaxNodesPerText + 1 raises.
  if (++nodes_made_ > kMaxNodesPerText) ErrorMessage(kTooComplex);
  auto node = MakeToken(kind, op, std::move(text));
  node->Line = position.line;
  node->Column = position.column;
  // Each node records the query it belongs to. ParseInList switches owner_query_ while a
  // sub-select is parsed.
  node->Query = owner_query_;
  return node;
}

void TExpressionParser::CheckHeight(const TExpToken& node) {
  if (node.Height() > kMaxTreeHeight) ErrorMessage(kTooComplex);
}

std::unique_ptr<TExpToken> TExpressionParser::MakeBinary(std::unique_ptr<TExpToken> node,
                                                         std::unique_ptr<TExpToken> left,
                                                         std::unique_ptr<TExpToken> right) {
  // MakeBinary takes ownership of both operands and raises when the new height exceeds
  // kMaxTreeHeight.
  node->Left = std::move(left);
  node->Right = std::move(right);
  node->UpdateHeight();
  CheckHeight(*node);
  return node;
}

// Refuses a bare '*' once an operator follows it, marking the error where the operand began. For
// example, "* + 1" is marked at the star.
void TExpressionParser::RejectStarOperand(const TExpToken& node, const TTextPosition& start) {
  if (!IsStarColumn(node)) return;
  SetMarkAt(start);
  ErrorInvalidExpression(true);
}

// Takes the keyword or a comma. Otherwise it raises with a message such as "FROM or ,".
void TExpressionParser::ExpectSeparator(std::string_view word) {
  if (TokenIsWord(word) || TokenIs(',')) {
    NextToken();
    return;
  }
  ErrorExpected(std::string(word) + " or ,");
}

// ---- Precedence levels ------------------------------------------------------------------------

std::unique_ptr<TExpToken> TExpressionParser::ParseOr(TPermissions permissions) {
  TTextPosition start = TokenPosition();
  // Only the first operand keeps pfStar. Each later right operand is parsed without it.
  auto left = ParseAnd(permissions);
  while (TokenIsWord("OR")) {
    RejectStarOperand(*left, start);
    auto node = NodeHere(TNodeKind::nkBinary, TOperator::opOr);
    SetResultType(*node, TDataType::dtBoolean);
    NextToken();
    auto right = ParseAnd(permissions & ~pfStar);
    left = MakeBinary(std::move(node), std::move(left), std::move(right));
  }
  return left;
}

std::unique_ptr<TExpToken> TExpressionParser::ParseAnd(TPermissions permissions) {
  TTextPosition start = TokenPosition();
  auto left = ParseNot(permissions);
  while (TokenIsWord("AND")) {
    RejectStarOperand(*left, start);
    auto node = NodeHere(TNodeKind::nkBinary, TOperator::opAnd);
    SetResultType(*node, TDataType::dtBoolean);
    NextToken();
    auto right = ParseNot(permissions & ~pfStar);
    left = MakeBinary(std::move(node), std::move(left), std::move(right));
  }
  return left;
}

std::unique_ptr<TExpToken> TExpressionParser::ParseNot(TPermissions permissions) {
  // A NOT here applies to a single comparison, and its operand loses pfStar.
  if (!TokenIsWord("NOT")) return ParseComparison(permissions);
  auto node = NodeHere(TNodeKind::nkUnary, TOperator::opNot);
  SetResultType(*node, TDataType::dtBoolean);
  NextToken();
  node->Left = ParseComparison(permissions & ~pfStar);
  node->UpdateHeight();
  CheckHeight(*node);
  return node;
}

std::unique_ptr<TExpToken> TExpressionParser::ParseComparison(TPermissions permissions) {
  TTextPosition start = TokenPosition();
  auto left = ParseAdditive(permissions);
  // A comparison is built from one or two one-character tokens, and the node starts as opEqual.
  // "<>" and "><" give not-equal, "<=" and ">=" give the inclusive forms, and "<" or ">" alone
  // give the strict forms. After "=", a following '=' or '<' is left unconsumed, so the right
  // operand then fails to parse.
  if (IsComparisonChar(*this)) {
    RejectStarOperand(*left, start);
    auto node = NodeHere(TNodeKind::nkBinary, TOperator::opEqual);
    SetResultType(*node, TDataType::dtBoolean);
    char first = RawTokenText()[0];
    NextToken();
    if (first == '<' && TokenIs('>')) {
      node->Operator = TOperator::opNotEqual;
    } else if (first == '>' && TokenIs('<')) {
      node->Operator = TOperator::opNotEqual;
    } else if (first != '=' && TokenIs('=')) {
      node->Operator = first == '<' ? TOperator::opLessOrEqual : TOperator::opGreaterOrEqual;
    } else if (first != '=') {
      node->Operator = first == '<' ? TOperator::opLess : TOperator::opGreater;
    }
    if (node->Operator == TOperator::opNotEqual || node->Operator == TOperator::opLessOrEqual ||
        node->Operator == TOperator::opGreaterOrEqual) {
      // Only two-character operators append and consume their second token.
      node->Text += RawTokenText();
      NextToken();
    }
    auto right = ParseAdditive(permissions & ~pfStar);
    node = MakeBinary(std::move(node), std::move(left), std::move(right));
    // One comparison per level: a = b = c is not a chain.
    if (IsComparisonChar(*this)) ErrorInvalidExpression();
    return node;
  }
  // These words after an operand lead to ParseExtended, which raises unless pfExtended is granted.
  if (TokenIsWord("NOT") || TokenIsWord("IS") || TokenIsWord("BETWEEN") || TokenIsWord("LIKE") ||
      TokenIsWord("IN")) {
    return ParseExtended(std::move(left), start, permissions);
  }
  return left;
}

// Handles IS [NOT] NULL as an equal or not-equal binary node against a NULL constant. It handles
// [NOT] BETWEEN, LIKE and IN as one nkExtended node whose first child is the operand.
std::unique_ptr<TExpToken> TExpressionParser::ParseExtended(std::unique_ptr<TExpToken> operand,
                                                            const TTextPosition& start,
                                                            TPermissions permissions) {
  TPermissions inner = permissions & ~pfStar;
  bool extended = (permissions & pfExtended) != 0;
  if (TokenIsWord("IS")) {
    // Without pfExtended, the error is marked at the start of the operand.
    if (!extended) {
      SetMarkAt(start);
      ErrorInvalidExpression(true);
    }
    RejectStarOperand(*operand, start);
    auto node = NodeHere(TNodeKind::nkBinary, TOperator::opEqual);
    SetResultType(*node, TDataType::dtBoolean);
    NextToken();
    if (TokenIsWord("NOT")) {
      node->Operator = TOperator::opNotEqual;
      node->Text += " " + std::string(RawTokenText());
      NextToken();
      if (!TokenIsWord("NULL")) ErrorExpected("NULL");
    } else if (!TokenIsWord("NULL")) {
      ErrorExpected("NULL or NOT");
    }
    node->Text += " " + std::string(RawTokenText());
    // The NULL constant has empty text and sits at the position of the NULL word.
    auto null_constant = NewNode(TNodeKind::nkConstant, TOperator::opNone, "", TokenPosition());
    null_constant->IsNull = true;
    NextToken();
    return MakeBinary(std::move(node), std::move(operand), std::move(null_constant));
  }

  std::string not_text;
  // The node's position is that of NOT when present, else of the keyword. NodeHere would give the
  // keyword's position, so Line and Column are reset below.
  TTextPosition node_position = TokenPosition();
  if (TokenIsWord("NOT")) {
    if (!extended) {
      SetMarkAt(start);
      ErrorInvalidExpression(true);
    }
    not_text = std::string(RawTokenText()) + " ";
    NextToken();
    if (!TokenIsWord("BETWEEN") && !TokenIsWord("LIKE") && !TokenIsWord("IN")) {
      ErrorExpected("expression");
    }
  } else if (!extended) {
    ErrorInvalidExpression();
  }
  RejectStarOperand(*operand, start);
  bool negated = !not_text.empty();
  auto node = NodeHere(TNodeKind::nkExtended, TOperator::opNone);
  // For example, "NOT LIKE".
  node->Text = not_text + node->Text;
  node->Line = node_position.line;
  node->Column = node_position.column;
  SetResultType(*node, TDataType::dtBoolean);
  bool is_between = TokenIsWord("BETWEEN");
  bool is_like = TokenIsWord("LIKE");
  NextToken();
  node->AddChild(std::move(operand));
  // The AND is consumed here, and the bounds are additive expressions. "a BETWEEN 1 AND 5 AND b"
  // therefore becomes BETWEEN(a, 1, 5), then a logical AND with b.
  if (is_between) {
    node->Operator = negated ? TOperator::opNotBetween : TOperator::opBetween;
    node->AddChild(ParseAdditive(inner));
    ExpectWord("AND");
    NextToken();
    node->AddChild(ParseAdditive(inner));
  } else if (is_like) {
    node->Operator = negated ? TOperator::opNotLike : TOperator::opLike;
    node->AddChild(ParseAdditive(inner));
    // The children are operand and pattern, plus an escape character read as a primary.
    if (TokenIsWord("ESCAPE")) {
      NextToken();
      node->AddChild(ParsePrimary(inner));
    }
  } else {
    node->Operator = negated ? TOperator::opNotInList : TOperator::opInList;
    // The full permissions are passed so that ParseInList can test pfSubQueries.
    node = ParseInList(std::move(node), permissions);
  }
  CheckHeight(*node);
  return node;
}

// After IN: '(' then a list of additive expressions, or a sub-select, then ')'.
std::unique_ptr<TExpToken> TExpressionParser::ParseInList(std::unique_ptr<TExpToken> node,
                                                          TPermissions permissions) {
  // In list form the children are the operand, then one child per value. "x IN ()" raises, because
  // the list needs at least one value.
  TPermissions inner = permissions & ~pfStar;
  ExpectAndSkip('(');
  if (!TokenIsWord("SELECT")) {
    node->AddChild(ParseAdditive(inner));
    while (SkipIf(',')) node->AddChild(ParseAdditive(inner));
    ExpectAndSkip(')');
    return node;
  }
  // A sub-select needs pfSubQueries and a sub-query host.
  if ((permissions & pfSubQueries) == 0 || sub_query_host_ == nullptr) ErrorInvalidExpression();
  // The sub-select counts as one more nesting level.
  TNestingGuard guard(*this);
  node->Operator = node->Operator == TOperator::opNotInList ? TOperator::opNotInSubQuery
                                                            : TOperator::opInSubQuery;
  // The sub-select is represented by a column node whose Query link points at the new sub-query.
  // Its Text is whatever ParseSubQuery returns.
  auto sub_query_node = NodeHere(TNodeKind::nkColumn, TOperator::opNone);
  TQueryLink& sub_query = sub_query_host_->CreateInSubQuery(owner_query_);
  sub_query_node->Query = &sub_query;
  TQueryLink* outer = owner_query_;
  // Nodes made while the sub-select is parsed are tagged with the sub-query. The outer link is
  // restored whether parsing succeeds or throws.
  owner_query_ = &sub_query;
  try {
    sub_query_node->Text = sub_query_host_->ParseSubQuery(sub_query, *this);
  } catch (...) {
    owner_query_ = outer;
    throw;
  }
  owner_query_ = outer;
  node->AddChild(std::move(sub_query_node));
  ExpectAndSkip(')');
  return node;
}

// '*', '/' and the word MOD fold to the left at a tighter level than '+', so a + b * c becomes a +
// (b * c).
std::unique_ptr<TExpToken> TExpressionParser::ParseMultiplicative(TPermissions permissions) {
  TTextPosition start = TokenPosition();
  auto left = ParseUnary(permissions);
  for (;;) {
    TOperator op = TOperator::opNone;
    if (TokenIs('*')) {
      op = TOperator::opMultiply;
    } else if (TokenIs('/')) {
      op = TOperator::opDivide;
    } else if (TokenIsWord("MOD")) {
      op = TOperator::opMod;
    } else {
      return left;
    }
    RejectStarOperand(*left, start);
    auto node = NodeHere(TNodeKind::nkBinary, op);
    node->DataType = left->DataType;
    NextToken();
    auto right = ParseUnary(permissions & ~pfStar);
    left = MakeBinary(std::move(node), std::move(left), std::move(right));
  }
}

std::unique_ptr<TExpToken> TExpressionParser::ParseUnary(TPermissions permissions) {
  // One sign is allowed, and its operand is a primary. "-a * b" is (-a) * b, and "- -5" raises
  // because ParsePrimary does not accept a sign.
  if (!TokenIs('+') && !TokenIs('-')) return ParsePrimary(permissions);
  auto node = NodeHere(TNodeKind::nkUnary, TokenIs('-') ? TOperator::opNegate : TOperator::opPlus);
  NextToken();
  node->Left = ParsePrimary(permissions & ~pfStar);
  node->DataType = node->Left->DataType;
  node->UpdateHeight();
  CheckHeight(*node);
  return node;
}

// ---- Primaries --------------------------------------------------------------------------------

// Integers are Integer when they fit 32 bits, else LargeInt when they fit 64, else Float; reals
// are Float. The text is read with '.' as the decimal point whatever the locale; a form that
// does not read completely, or a value beyond the range of a double, is no number.
std::unique_ptr<TExpToken> TExpressionParser::ParseNumber() {
  auto node = NodeHere(TNodeKind::nkConstant, TOperator::opNone);
  std::string_view text = RawTokenText();
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // Numeric tokens carry no sign, since '-' is unary. "2147483648" does not fit int32 and becomes
  // LargeInt, so "-2147483648" is the negation of a LargeInt. "9223372036854775808" does not fit
  // int64 and becomes Float.
  if (TokenType() == TTokenType::ttInteger) {
    int32_t value32 = 0;
    auto [end32, error32] = std::from_chars(first, last, value32);
    if (error32 == std::errc() && end32 == last) {
      SetResultType(*node, TDataType::dtInteger);
      StoreInteger(node->Data(), value32);
      NextToken();
      return node;
    }
    int64_t value64 = 0;
    auto [end64, error64] = std::from_chars(first, last, value64);
    if (error64 == std::errc() && end64 == last) {
      SetResultType(*node, TDataType::dtLargeInt);
      StoreLargeInt(node->Data(), value64);
      NextToken();
      return node;
    }
  }
  double value = 0;
  auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
  // Out-of-range text such as "1e400" fails in from_chars, and isfinite also rejects infinity and
  // NaN.
  if (error != std::errc() || end != last || !std::isfinite(value)) {
    ErrorExpected("numeric expression");
  }
  SetResultType(*node, TDataType::dtFloat);
  StoreFloat(node->Data(), value);
  NextToken();
  return node;
}

// '' is a NULL string; any other string is its characters and a zero byte.
std::unique_ptr<TExpToken> TExpressionParser::ParseString() {
  auto node = NodeHere(TNodeKind::nkConstant, TOperator::opNone);
  std::string value = TokenText();
  node->DataType = TDataType::dtString;
  // The size counts the zero byte. For '' the size is 1, and the data is only that zero byte.
  node->SetDataSize(static_cast<uint32_t>(value.size() + 1));
  std::memcpy(node->Data(), value.data(), value.size());
  node->Data()[value.size()] = 0;
  node->IsNull = value.empty();
  NextToken();
  return node;
}

// #n: the one-character string of byte n, 0 to 255.
std::unique_ptr<TExpToken> TExpressionParser::ParseCharCode() {
  // Skips the '#'. The range is checked after each digit, so "#256" raises on its third digit and
  // the value cannot overflow.
  std::string_view digits = RawTokenText().substr(1);
  if (digits.empty()) ErrorExpected("character constant");
  uint32_t code = 0;
  for (char digit : digits) {
    code = code * 10 + static_cast<uint32_t>(digit - '0');
    if (code > kMaxCharCode) ErrorExpected("character constant");
  }
  auto node = NodeHere(TNodeKind::nkConstant, TOperator::opNone);
  node->DataType = TDataType::dtString;
  node->SetDataSize(2);
  node->Data()[0] = static_cast<uint8_t>(code);
  node->Data()[1] = 0;
  NextToken();
  return node;
}

// Reads a name, "table.name" or "table.*", with only one dot. For "o.total", TableName is the
// normalized "o", ColumnName is "total", and Text is the source text from the first name to the
// last.
std::unique_ptr<TExpToken> TExpressionParser::ParseColumn(TPermissions permissions) {
  TTextPosition start = TokenPosition();
  auto node = NodeHere(TNodeKind::nkColumn, TOperator::opNone);
  // A name read from the token may carry blanks, which are trimmed here.
  std::string first(TrimBlanks(TokenText()));
  NextToken();
  if (!TokenIs('.')) {
    node->ColumnName = ShortName(first);
    return node;
  }
  // A qualified name needs pfQualified.
  if ((permissions & pfQualified) == 0) ErrorInvalidExpression();
  NextToken();
  if (TokenIs('*')) {
    // "t.*" needs pfStar, just as a bare '*' does.
    if ((permissions & pfStar) == 0) ErrorInvalidExpression();
    node->ColumnName = "*";
  } else if (IsNameToken()) {
    node->ColumnName = ShortName(TrimBlanks(TokenText()));
  } else {
    ErrorExpected("identifier");
  }
  // The table part is normalized, so a path or data extension written in it is dropped.
  node->TableName = NormalizeTableName(first);
  node->Text = std::string(TextFrom(start));
  NextToken();
  return node;
}

// Records the node in parameters_ in order of appearance. The entry points remove it again if the
// enclosing parse fails.
std::unique_ptr<TExpToken> TExpressionParser::ParseParameter(TPermissions permissions) {
  if ((permissions & pfParameters) == 0) ErrorInvalidExpression();
  auto node = NodeHere(TNodeKind::nkConstant, TOperator::opNone);
  NextToken();
  parameters_.push_back(node.get());
  return node;
}

}  // namespace veltra
