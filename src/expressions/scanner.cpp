/*
 * Turns a statement or filter text into tokens one at a time, tracking each token's line and
 * column in the whole script, and raises every parse error with the configured code, names and
 * context phrase. Reset copies the text and fixes the starting line and column. NextToken skips
 * blanks and comments, records where the previous token ended and classifies the next token,
 * leaving its start, end and type as the current token. The texts, marks and error helpers all
 * read that current token, the mark or the statement and keyword starts, so they reflect whatever
 * NextToken last read.
 */
#include "expressions/scanner.h"

#include <algorithm>
#include <cstring>

#include "core/engine_error.h"
#include "platform/ascii_text.h"

namespace veltra {

namespace {

// Names and messages are short strings of at most this many characters.
constexpr size_t kMaxShortString = 255;

constexpr char kCr = '\r';
constexpr char kLf = '\n';

constexpr bool IsLetter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }
constexpr bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }
// Bytes 128 to 254 start and continue names; byte 255 is not among them, so it becomes a
// single-character token.
constexpr bool IsHighByte(char ch) {
  auto byte = static_cast<uint8_t>(ch);
  return byte >= 128 && byte <= 254;
}
constexpr bool IsNameStart(char ch) { return IsLetter(ch) || ch == '_' || IsHighByte(ch); }
constexpr bool IsNamePart(char ch) {
  return IsNameStart(ch) || IsDigit(ch) || ch == '!' || ch == '$' || ch == '@';
}
// The scanner's blanks: every control byte and the space, but not NUL, which ends the text.
constexpr bool IsBlankButNul(char ch) { return ch != '\0' && platform::IsControlOrSpace(ch); }

// Keeps at most the first 255 characters; shorter text is copied whole.
std::string CutShort(std::string_view text) {
  return std::string(text.substr(0, std::min(text.size(), kMaxShortString)));
}

}  // namespace

void TExpressionScanner::SetDatabaseName(std::string_view name) { database_name_ = CutShort(name); }
void TExpressionScanner::SetTableName(std::string_view name) { table_name_ = CutShort(name); }
void TExpressionScanner::SetContextText(std::string_view text) { context_text_ = CutShort(text); }

// Goes through the setters, so the names and the phrase are cut to 255 characters just as when
// they are set one by one.
void TExpressionScanner::SetErrors(const TExpressionErrors& errors) {
  error_code_ = errors.Code;
  SetContextText(errors.ContextText);
  SetDatabaseName(errors.DatabaseName);
  SetTableName(errors.TableName);
}

TExpressionErrors TExpressionScanner::Errors() const {
  return {.Code = error_code_,
          .ContextText = context_text_,
          .DatabaseName = database_name_,
          .TableName = table_name_};
}

void TExpressionScanner::Reset(std::string_view text, int32_t line, int32_t column) {
  // Everything from the first NUL on is dropped, and npos keeps the whole text. The copy's own
  // terminating NUL is what At returns at the end, so the scanning loops stop there without a
  // length check.
  size_t nul = text.find('\0');
  text_.assign(text.substr(0, nul));
  pos_ = 0;
  line_ = line;
  line_start_ = 0;
  column_base_ = column;
  token_type_ = TTokenType::ttEnd;
  token_ = {0, line, column};
  token_end_ = 0;
  previous_token_end_ = 0;
  mark_ = token_;
  statement_start_ = 0;
  keyword_start_ = 0;
  // The node count restarts with every text, so it counts the nodes of this text only.
  nodes_made_ = 0;
}

// On the first line, columns continue from the column given to Reset; later lines count from 1.
// With column 10, offset 3 is column 13; after a line break ending at offset 7, offset 9 is column
// 2.
int32_t TExpressionScanner::ColumnOf(size_t offset) const {
  return static_cast<int32_t>(offset - line_start_) + column_base_;
}

// `offset` is the last character of a line break.
void TExpressionScanner::NewLineAfter(size_t offset) {
  ++line_;
  line_start_ = offset + 1;
  column_base_ = 1;
}

void TExpressionScanner::SkipSpaceAndComments() {
  for (;;) {
    char ch = At(pos_);
    if (IsBlankButNul(ch)) {
      // For CR LF the position first moves onto the LF, so the pair ends one line and the next
      // line starts after the LF.
      if (ch == kCr) {
        if (At(pos_ + 1) == kLf) ++pos_;
        NewLineAfter(pos_);
      } else if (ch == kLf) {
        NewLineAfter(pos_);
      }
      ++pos_;
    } else if (ch == '-' && At(pos_ + 1) == '-') {
      // The line comment stops before its line break, which the blank branch then counts as a new
      // line.
      pos_ += 2;
      while (At(pos_) != '\0' && At(pos_) != kCr && At(pos_) != kLf) ++pos_;
    } else if (ch == '/' && At(pos_ + 1) == '*') {
      pos_ += 2;
      for (;;) {
        char c = At(pos_);
        // The token is set at the end before raising, so the error reports the end's place;
        // because the token starts at the NUL, the message takes the missing-character form.
        if (c == '\0') {
          // The comment runs to the end: the closing '/' is what is missing, reported there.
          token_type_ = TTokenType::ttEnd;
          token_ = {pos_, line_, ColumnOf(pos_)};
          token_end_ = pos_;
          ErrorExpectedChar('/');
        }
        if (c == '*' && At(pos_ + 1) == '/') {
          pos_ += 2;
          break;
        }
        if (c == kCr) {
          if (At(pos_ + 1) == kLf) ++pos_;
          NewLineAfter(pos_);
        } else if (c == kLf) {
          NewLineAfter(pos_);
        }
        ++pos_;
      }
    } else {
      return;
    }
  }
}

TTokenType TExpressionScanner::NextToken() {
  // Saved before skipping, so StatementText and KeywordText end at the token before the current
  // one and exclude the blanks after it.
  previous_token_end_ = token_end_;
  SkipSpaceAndComments();
  token_ = {pos_, line_, ColumnOf(pos_)};
  char ch = At(pos_);
  if (ch == '\0') {
    token_type_ = TTokenType::ttEnd;
  } else if (IsNameStart(ch)) {
    ++pos_;
    while (IsNamePart(At(pos_))) ++pos_;
    token_type_ = TTokenType::ttIdentifier;
  } else if (ch == '[') {
    ScanQuoted(TTokenType::ttBracketedName, ']');
  } else if (ch == '\'') {
    ScanQuoted(TTokenType::ttString, '\'');
  } else if (ch == '"') {
    ScanQuoted(TTokenType::ttQuotedName, '"');
  } else if (ch == '#') {
    // A '#' with no digits after it is still a ttCharCode token, consisting of just '#'.
    ++pos_;
    while (IsDigit(At(pos_))) ++pos_;
    token_type_ = TTokenType::ttCharCode;
  } else if (IsDigit(ch) || (ch == '.' && IsDigit(At(pos_ + 1)))) {
    ScanNumber();
  } else {
    // Any other byte is a token of its own code; for example, '(' gives type 40.
    ++pos_;
    token_type_ = CharToken(ch);
  }
  token_end_ = pos_;
  return token_type_;
}

// A bracketed name has no escape; strings and quoted names double their closing character.
void TExpressionScanner::ScanQuoted(TTokenType type, char closing) {
  bool doubles = type != TTokenType::ttBracketedName;
  ++pos_;
  for (;;) {
    char ch = At(pos_);
    // On a line break or at the end, the token is set from its opening character to here before
    // raising. Since the token starts at that opening character, the message takes the "Expected
    // ... but instead found" form and shows the partial token, such as [abc.
    if (ch == '\0' || ch == kCr || ch == kLf) {
      token_type_ = type;
      token_end_ = pos_;
      ErrorExpectedChar(closing);
    }
    ++pos_;
    if (ch == closing) {
      // A doubled closing character is part of the text, so 'it''s' scans as one string, while a
      // bracketed name ends at its first ']'.
      if (doubles && At(pos_) == closing) {
        ++pos_;
        continue;
      }
      break;
    }
  }
  token_type_ = type;
}

// Digits, then '.', digits, 'E'/'e' and a sign right after the 'E' continue a real. A number that
// starts with '.' ends at a second '.'. The form is checked by the parser, not here.
void TExpressionScanner::ScanNumber() {
  // A leading '.' makes the token a real at once. After that, digits, dots, E or e, and a sign
  // right after an E or e continue it, and any non-digit among them makes it a real: 1.5e-3 is one
  // real, 1.2.3 is also one real, and .5.3 ends before its second dot.
  bool from_dot = At(pos_) == '.';
  token_type_ = TTokenType::ttInteger;
  if (!from_dot) {
    while (IsDigit(At(pos_))) ++pos_;
  } else {
    token_type_ = TTokenType::ttReal;
    ++pos_;
  }
  for (;;) {
    char ch = At(pos_);
    char previous = At(pos_ - 1);
    bool sign_after_e = (ch == '+' || ch == '-') && (previous == 'E' || previous == 'e');
    if (ch == '.' && from_dot) break;
    if (!(IsDigit(ch) || ch == '.' || ch == 'E' || ch == 'e' || sign_after_e)) break;
    if (!IsDigit(ch)) token_type_ = TTokenType::ttReal;
    ++pos_;
  }
}

bool TExpressionScanner::TokenIsWord(std::string_view word) const {
  return token_type_ == TTokenType::ttIdentifier &&
         platform::EqualsIgnoringAsciiCase(RawTokenText(), word);
}

bool TExpressionScanner::IsNameToken() const {
  return token_type_ == TTokenType::ttIdentifier || token_type_ == TTokenType::ttBracketedName ||
         token_type_ == TTokenType::ttQuotedName;
}

bool TExpressionScanner::SkipIf(char ch) {
  if (!TokenIs(ch)) return false;
  NextToken();
  return true;
}

void TExpressionScanner::Expect(char ch) {
  if (!TokenIs(ch)) ErrorExpectedChar(ch);
}

void TExpressionScanner::ExpectAndSkip(char ch) {
  Expect(ch);
  NextToken();
}

void TExpressionScanner::ExpectWord(std::string_view word) {
  if (!TokenIsWord(word)) ErrorExpected(word);
}

std::string_view TExpressionScanner::RawTokenText() const {
  // The raw text runs from the token's start offset to token_end_, both of which NextToken sets.
  return std::string_view(text_).substr(token_.offset, token_end_ - token_.offset);
}

std::string TExpressionScanner::TokenText() const {
  std::string_view raw = RawTokenText();
  char doubled = '\0';
  switch (token_type_) {
    case TTokenType::ttBracketedName:
      // A bracketed name has no escapes, so only the brackets are cut; the size check makes a
      // one-character raw text yield an empty name.
      return std::string(raw.substr(1, raw.size() >= 2 ? raw.size() - 2 : 0));
    case TTokenType::ttString:
      doubled = '\'';
      break;
    case TTokenType::ttQuotedName:
      doubled = '"';
      break;
    default:
      return std::string(raw);
  }
  std::string_view inner = raw.substr(1, raw.size() >= 2 ? raw.size() - 2 : 0);
  std::string result;
  result.reserve(inner.size());
  for (size_t i = 0; i < inner.size(); ++i) {
    result.push_back(inner[i]);
    // The second character of each doubled pair is skipped, so 'it''s' gives it's and '''' gives a
    // single quote.
    if (inner[i] == doubled && i + 1 < inner.size() && inner[i + 1] == doubled) ++i;
  }
  return result;
}

std::string_view TExpressionScanner::TextFromMark() const { return TextFrom(mark_); }

std::string_view TExpressionScanner::TextFrom(const TTextPosition& start) const {
  // A start beyond the token's end is clamped, giving an empty view rather than an out-of-range
  // substring.
  size_t from = std::min(start.offset, token_end_);
  return std::string_view(text_).substr(from, token_end_ - from);
}

std::string_view TExpressionScanner::StatementText() const {
  // Ends at the previous token, so the current token is left out; a statement start after that
  // point yields an empty view.
  size_t start = std::min(statement_start_, previous_token_end_);
  return std::string_view(text_).substr(start, previous_token_end_ - start);
}

std::string TExpressionScanner::KeywordText() const {
  size_t start = std::min(keyword_start_, previous_token_end_);
  std::string result;
  // Only CR and LF bytes are dropped and other blanks stay as they are, so two keywords separated
  // by nothing but a line break run together.
  for (size_t i = start; i < previous_token_end_; ++i) {
    if (text_[i] != kCr && text_[i] != kLf) result.push_back(text_[i]);
  }
  return result;
}

void TExpressionScanner::Raise(std::string_view message, const TTextPosition& position) const {
  // The whole message, context included, is cut to 255 characters, so a long found text can push
  // the context phrase off the end.
  std::string cut = CutShort(message);
  RaiseEngineError(error_code_, {.database = database_name_,
                                 .table = table_name_,
                                 .message = cut,
                                 .line = position.line,
                                 .column = position.column});
}

void TExpressionScanner::ErrorExpectedChar(char ch) const {
  // The choice rests on the first character of the current token: the end of the text or a line
  // break there means nothing was found.
  char start = At(token_.offset);
  std::string message;
  if (start == '\0' || start == kCr || start == kLf) {
    message = std::string("Missing ") + ch + " in " + context_text_;
  } else {
    message = std::string("Expected ") + ch + " but instead found " + std::string(RawTokenText()) +
              " in " + context_text_;
  }
  Raise(message, token_);
}

void TExpressionScanner::ErrorExpected(std::string_view text, bool at_mark) const {
  std::string message;
  // Unlike ErrorExpectedChar, this checks the token type: only ttEnd gives the missing form.
  if (token_type_ == TTokenType::ttEnd) {
    message = "Missing " + std::string(text) + " in " + context_text_;
  } else {
    std::string_view found = at_mark ? TextFromMark() : RawTokenText();
    message = "Expected " + std::string(text) + " but instead found " + std::string(found) +
              " in " + context_text_;
  }
  Raise(message, at_mark ? mark_ : token_);
}

void TExpressionScanner::ErrorInvalidExpression(bool at_mark) const {
  // With at_mark, the message shows the text from the mark to the end of the current token and
  // reports the mark's place.
  std::string_view found = at_mark ? TextFromMark() : RawTokenText();
  Raise("Invalid expression " + std::string(found) + " found in " + context_text_,
        at_mark ? mark_ : token_);
}

void TExpressionScanner::ErrorMessage(std::string_view message, bool at_mark) const {
  // The message is passed on as given, followed only by the context phrase.
  Raise(std::string(message) + " in " + context_text_, at_mark ? mark_ : token_);
}

}  // namespace veltra
