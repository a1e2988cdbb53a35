// The import scanner: the tokens of a run of whole lines of a delimited text file, with the line
// and column of each, and the import errors raised at them.
//
// Before each token blanks (spaces; not when the delimiter is a space) are skipped. A token is:
//   a quoted value   in single or double quotes, a doubled quote inside standing for one; a
//                    quote that reaches CR, LF or the end of the text is the expected-character
//                    error for that quote, the token being the text from the opening quote on
//   the delimiter
//   a line end       CR LF, or LF alone; a CR followed by anything else is the expected-character
//                    error for LF
//   the end of the text
//   a bare value     up to the next delimiter, CR, LF or the end, doubled quotes of both kinds
//                    reduced to one
//
// Every error is engine error 11309 "An error occurred during the import into the table '%s' -
// %s" with the line and column (from 1) of the token; the message is one of "Missing c in import
// data" (the token starts at the end of the text or at a line break), "Expected c but instead
// found <token> in import data", "Invalid expression <token> found in import data", or a plain
// message followed by " in import data".
//
// Threads: one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace veltra {

enum class TImportToken : uint8_t { itValue, itDelimiter, itLineEnd, itEnd };

class TImportScanner {
 public:
  // REQUIRES: `delimiter` is not a quote, CR or LF.
  TImportScanner(std::string_view table_name, char delimiter);

  // Scans `text` (which lives while it is scanned) from its start, the first line being `line`.
  void Reset(std::string_view text, int32_t line);

  // Reads the next token; after the end of the text it stays at itEnd.
  TImportToken Next();
  // The current value token's text, quotes removed.
  const std::string& Value() const { return value_; }
  // The line the scanner stands in: the current token's, and after a line end the next one.
  int32_t Line() const { return line_; }

  // Raise at the current token (do not return).
  [[noreturn]] void ErrorInvalidValue() const;
  [[noreturn]] void ErrorMessage(std::string_view message) const;

 private:
  // The expected-character error for `expected` where the token found is the text from
  // `offset` to `end`.
  [[noreturn]] void ErrorExpectedChar(char expected, size_t offset, size_t end) const;
  [[noreturn]] void Raise(const std::string& message) const;
  void NewLine();
  void ScanQuoted(char quote);
  void ScanBare();
  // The offset where a bare token starting at `offset` ends.
  size_t BareEnd(size_t offset) const;

  std::string table_name_;
  char delimiter_;
  std::string_view text_;
  size_t position_ = 0;
  size_t token_start_ = 0;
  size_t line_start_ = 0;
  int32_t line_ = 1;
  int32_t token_line_ = 1;
  size_t token_line_start_ = 0;
  std::string value_;
};

}  // namespace veltra
