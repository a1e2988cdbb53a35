/*
 * Splits a text of whole lines into tokens, recording where each starts so every error names that
 * line and column. Next records the token start before classifying it, the scan helpers fill
 * value_ and advance position_, and Reset clears every position for a new text.
 */
#include "tables/maintenance/delimited_scanner.h"

#include "core/engine_error.h"
#include "core/error_codes.h"

namespace veltra {

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr std::string_view kContext = " in import data";

}  // namespace

TImportScanner::TImportScanner(std::string_view table_name, char delimiter)
    : table_name_(table_name), delimiter_(delimiter) {}

void TImportScanner::Reset(std::string_view text, int32_t line) {
  text_ = text;
  position_ = 0;
  token_start_ = 0;
  line_start_ = 0;
  line_ = line;
  token_line_ = line;
  token_line_start_ = 0;
  value_.clear();
}

void TImportScanner::NewLine() {
  ++line_;
  line_start_ = position_;
}

TImportToken TImportScanner::Next() {
  // With a space delimiter each space is itself a delimiter token, so blanks are skipped only
  // otherwise.
  if (delimiter_ != ' ') {
    while (position_ < text_.size() && text_[position_] == ' ') ++position_;
  }
  token_start_ = position_;
  // Taken before NewLine so a line end reports the line it ends.
  token_line_ = line_;
  token_line_start_ = line_start_;
  if (position_ >= text_.size()) return TImportToken::itEnd;
  const char c = text_[position_];
  if (c == delimiter_) {
    ++position_;
    return TImportToken::itDelimiter;
  }
  if (c == kCr) {
    // A CR last in the text gives the Missing message; a CR before other text gives Expected,
    // naming the bare text after the CR.
    if (position_ + 1 >= text_.size() || text_[position_ + 1] != kLf) {
      ErrorExpectedChar(kLf, position_ + 1, BareEnd(position_ + 1));
    }
    position_ += 2;
    NewLine();
    return TImportToken::itLineEnd;
  }
  if (c == kLf) {
    ++position_;
    NewLine();
    return TImportToken::itLineEnd;
  }
  if (c == '"' || c == '\'') {
    ScanQuoted(c);
  } else {
    ScanBare();
  }
  return TImportToken::itValue;
}

size_t TImportScanner::BareEnd(size_t offset) const {
  while (offset < text_.size() && text_[offset] != delimiter_ && text_[offset] != kCr &&
         text_[offset] != kLf) {
    ++offset;
  }
  return offset;
}

void TImportScanner::ScanBare() {
  const size_t end = BareEnd(position_);
  value_.clear();
  for (size_t i = position_; i < end; ++i) {
    const char c = text_[i];
    value_ += c;
    // Bounded by end, so for ab""c the value is ab"c, while a single quote at the token's end is
    // kept.
    if ((c == '"' || c == '\'') && i + 1 < end && text_[i + 1] == c) ++i;
  }
  position_ = end;
}

void TImportScanner::ScanQuoted(char quote) {
  value_.clear();
  size_t i = position_ + 1;
  while (true) {
    // A quoted value cannot span a line break; the error's token runs from the opening quote to
    // the break.
    if (i >= text_.size() || text_[i] == kCr || text_[i] == kLf) {
      ErrorExpectedChar(quote, token_start_, i);
    }
    const char c = text_[i];
    if (c == quote) {
      // For 'it''s' the value is it's; the closing quote is consumed and anything after it is left
      // for the next token.
      if (i + 1 < text_.size() && text_[i + 1] == quote) {
        value_ += quote;
        i += 2;
        continue;
      }
      position_ = i + 1;
      return;
    }
    value_ += c;
    ++i;
  }
}

void TImportScanner::ErrorInvalidValue() const {
  Raise("Invalid expression " + std::string(text_.substr(token_start_, position_ - token_start_)) +
        " found" + std::string(kContext));
}

void TImportScanner::ErrorMessage(std::string_view message) const {
  Raise(std::string(message) + std::string(kContext));
}

void TImportScanner::ErrorExpectedChar(char expected, size_t offset, size_t end) const {
  if (offset >= text_.size() || text_[offset] == kCr || text_[offset] == kLf) {
    Raise(std::string("Missing ") + expected + std::string(kContext));
  }
  // A delimiter is a token of its own.
  if (end == offset) end = offset + 1;
  Raise(std::string("Expected ") + expected + " but instead found " +
        std::string(text_.substr(offset, end - offset)) + std::string(kContext));
}

void TImportScanner::Raise(const std::string& message) const {
  // The column counts from 1 at the token's line start: a token 4 bytes past it is column 5.
  RaiseEngineError(kErrImport,
                   {.table = table_name_,
                    .message = message,
                    .line = token_line_,
                    .column = static_cast<int32_t>(token_start_ - token_line_start_ + 1)});
}

}  // namespace veltra
