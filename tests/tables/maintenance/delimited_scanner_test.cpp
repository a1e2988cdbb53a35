// The import scanner: the tokens of delimited text and the errors it raises, with their exact
// messages, lines and columns.
#include "tables/maintenance/delimited_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine_error.h"
#include "core/error_codes.h"

namespace veltra {
namespace {

// The tokens of `text`: values as "v:" + text, "," for a delimiter, "$" for a line end.
std::vector<std::string> Tokens(std::string_view text, char delimiter = ',') {
  // The table name "T" comes back in every error's context, and Reset starts counting lines at 1.
  TImportScanner scanner("T", delimiter);
  scanner.Reset(text, 1);
  std::vector<std::string> tokens;
  // Next returns itEnd once the text is used up, which is the only way out of this loop.
  while (true) {
    switch (scanner.Next()) {
      case TImportToken::itValue:
        tokens.push_back("v:" + scanner.Value());
        break;
      case TImportToken::itDelimiter:
        tokens.emplace_back(",");
        break;
      case TImportToken::itLineEnd:
        tokens.emplace_back("$");
        break;
      case TImportToken::itEnd:
        return tokens;
    }
  }
}

// Leading spaces of a bare value are dropped but trailing ones are kept, and a doubled quote of
// either kind reads as one. Quotes keep delimiters inside a value. Each line end gives its own
// token, even on a blank line. An empty quoted value gives an empty value, while nothing between
// two delimiters gives none. A last line without a line end still ends its value.
TEST(ImportScanner, TokensOfQuotedAndBareValues) {
  struct Case {
    const char* text;
    char delimiter;
    std::vector<std::string> tokens;
  };
  const Case cases[] = {
      {"  a\"\"b''c , \"x,\"\"y\" ,'it''s'\r\n\r\nz",
       ',',
       {"v:a\"b'c ", ",", "v:x,\"y", ",", "v:it's", "$", "$", "v:z"}},
      {"1;;\"\"\n2", ';', {"v:1", ",", ",", "v:", "$", "v:2"}},
      {"a b\tc", '\t', {"v:a b", ",", "v:c"}},
      {"a b", ' ', {"v:a", ",", "v:b"}},
      {"", ',', {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Tokens(c.text, c.delimiter), c.tokens) << c.text;
}

// An open quote reports the column where it starts and the text from it to the line end. A
// carriage return must be followed by a line feed, and that error points at the return's own
// column.
TEST(ImportScanner, ErrorsNameTheTokenTheLineAndTheColumn) {
  struct Case {
    const char* text;
    const char* message;
    int32_t line;
    int32_t column;
  };
  const Case cases[] = {
      {"\"abc", "Expected \" but instead found \"abc in import data", 1, 1},
      {"1\r\n2,'ab\r\n", "Expected ' but instead found 'ab in import data", 2, 3},
      {"1,\"a\"\"b\n", "Expected \" but instead found \"a\"\"b in import data", 1, 3},
      {"1\r2,3", "Expected \n but instead found 2 in import data", 1, 2},
      {"1\r,3", "Expected \n but instead found , in import data", 1, 2},
      {"1\r", "Missing \n in import data", 1, 2},
      {"1\r\r\n", "Missing \n in import data", 1, 2},
  };
  // Tokens is called only for its throw; reaching ADD_FAILURE means the text raised nothing.
  for (const Case& c : cases) {
    try {
      Tokens(c.text);
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const EVELTRAEngineError& error) {
      EXPECT_EQ(error.EngineCode(), kErrImport) << c.text;
      EXPECT_EQ(error.ContextTable(), "T");
      EXPECT_EQ(error.ContextMessage(), c.message) << c.text;
      EXPECT_EQ(error.ContextLine(), c.line) << c.text;
      EXPECT_EQ(error.ContextColumn(), c.column) << c.text;
    }
  }
}

TEST(ImportScanner, LinesCountOnFromTheFirstLineGiven) {
  TImportScanner scanner("T", ',');
  scanner.Reset("a\r\nb\nc", 7000);
  EXPECT_EQ(scanner.Next(), TImportToken::itValue);
  EXPECT_EQ(scanner.Line(), 7000);
  EXPECT_EQ(scanner.Next(), TImportToken::itLineEnd);
  EXPECT_EQ(scanner.Next(), TImportToken::itValue);
  EXPECT_EQ(scanner.Next(), TImportToken::itLineEnd);
  EXPECT_EQ(scanner.Next(), TImportToken::itValue);
  try {
    // ErrorInvalidValue throws for the value last read, with that value's line and column.
    scanner.ErrorInvalidValue();
  } catch (const EVELTRAEngineError& error) {
    EXPECT_EQ(error.ContextMessage(), "Invalid expression c found in import data");
    EXPECT_EQ(error.ContextLine(), 7002);
    EXPECT_EQ(error.ContextColumn(), 1);
  }
}

}  // namespace
}  // namespace veltra
