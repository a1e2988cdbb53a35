/*
 * Checks the ASCII text helpers against every one of the 256 byte values. The blank predicates are
 * compared with the exact bytes each one accepts, and Trim is run with each predicate. Case
 * folding is checked for whole strings and for single bytes, which must agree. Case-insensitive
 * equality is checked in both argument orders and also at compile time. Each test is table-driven,
 * and failures name the case or the byte.
 */
#include "platform/ascii_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace veltra::platform {
namespace {

using namespace std::string_view_literals;

// Which bytes each meaning of "blank" takes; every other byte of the 256 is not blank.
TEST(AsciiText, EachMeaningOfBlankTakesItsOwnBytes) {
  // Each case pairs a predicate with exactly the bytes it must accept; a byte counts as blank when
  // find locates it in blanks.
  const struct {
    const char* meaning;
    bool (*is_blank)(char);
    std::string_view blanks;
  } cases[] = {
      {"IsSpace", IsSpace, " "},
      {"IsSpaceOrTab", IsSpaceOrTab, " \t"},
      {"IsSpaceTabOrLineBreak", IsSpaceTabOrLineBreak, " \t\r\n"},
  };
  for (const auto& c : cases) {
    for (int byte = 0; byte < 256; ++byte) {
      // Bytes 128 to 255 wrap to negative values where char is signed, so the predicates are
      // exercised on those too.
      const char ch = static_cast<char>(byte);
      EXPECT_EQ(c.is_blank(ch), c.blanks.find(ch) != std::string_view::npos)
          << c.meaning << " " << byte;
    }
  }
  for (int byte = 0; byte < 256; ++byte) {
    // IsControlOrSpace takes 0 through 32 and nothing above, so 127 and all high bytes are not
    // blank.
    EXPECT_EQ(IsControlOrSpace(static_cast<char>(byte)), byte <= 32) << byte;
  }
}

TEST(AsciiText, TrimRemovesBlanksOfTheGivenMeaningAtBothEndsOnly) {
  // The sv literals keep embedded NUL bytes in the view; a blank of another meaning, such as \r
  // under IsSpaceOrTab, must stay in place.
  const struct {
    std::string_view text;
    bool (*is_blank)(char);
    std::string_view trimmed;
  } cases[] = {
      {"\x01 \t\r\nabc \x1F"sv, IsControlOrSpace, "abc"},
      {" \x80 "sv, IsControlOrSpace, "\x80"},
      {"   "sv, IsControlOrSpace, ""},
      {"\0a\0"sv, IsControlOrSpace, "a"},
      {"\t 12 \t"sv, IsSpaceOrTab, "12"},
      {"\r12\n"sv, IsSpaceOrTab, "\r12\n"},
      {" \r\n\tdata \t\r\n"sv, IsSpaceTabOrLineBreak, "data"},
      {"\vdata\f"sv, IsSpaceTabOrLineBreak, "\vdata\f"},
      {" a b "sv, IsSpace, "a b"},
      {"\ta\t"sv, IsSpace, "\ta\t"},
      {""sv, IsSpace, ""},
  };
  // Only the ends are stripped: " a b " keeps its inner space, and an all-blank or empty text
  // trims to "".
  for (const auto& c : cases) EXPECT_EQ(Trim(c.text, c.is_blank), c.trimmed) << c.text;
}

TEST(AsciiText, CaseFoldingTouchesOnlyAsciiLetters) {
  std::string all;
  // Index equals byte value, so upper[byte] is the fold of that very byte.
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  const std::string upper = AsciiUpperCase(all);
  const std::string lower = AsciiLowerCase(all);
  for (int byte = 0; byte < 256; ++byte) {
    const bool small = byte >= 'a' && byte <= 'z';
    const bool capital = byte >= 'A' && byte <= 'Z';
    // Letters differ from their capitals by 32: 'a' (97) becomes 'A' (65); every other byte, '['
    // and high bytes included, passes through unchanged.
    EXPECT_EQ(static_cast<uint8_t>(upper[byte]), small ? byte - 32 : byte) << byte;
    EXPECT_EQ(static_cast<uint8_t>(lower[byte]), capital ? byte + 32 : byte) << byte;
    // The single-byte folds must give the same byte as the whole-string folds.
    EXPECT_EQ(AsciiUpper(static_cast<char>(byte)), upper[byte]);
    EXPECT_EQ(AsciiLower(static_cast<char>(byte)), lower[byte]);
  }
}

// 0xB1 and 0xA1 are a Polish letter and its capital in the code page: no ASCII fold; '[' and '{'
// differ by 32 but are not letters.
TEST(AsciiText, EqualsIgnoringAsciiCaseFoldsLettersAndComparesOtherBytesExactly) {
  const struct {
    std::string_view a;
    std::string_view b;
    bool equal;
  } cases[] = {
      {"Memory", "MEMORY", true}, {"draws.DAT", "Draws.dat", true}, {"", "", true},
      {"abc", "abcd", false},     {"\xB1", "\xA1", false},          {"a[", "A{", false},
      {"Lotto ", "Lotto", false},
  };
  // Each pair is checked both ways, since equality must not depend on argument order.
  for (const auto& c : cases) {
    EXPECT_EQ(EqualsIgnoringAsciiCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(EqualsIgnoringAsciiCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
  // The static_assert requires EqualsIgnoringAsciiCase to be usable in a constant expression.
  static_assert(EqualsIgnoringAsciiCase("Temp", "tEMP"));
}

}  // namespace
}  // namespace veltra::platform
