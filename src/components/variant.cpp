// The wide-string text forms of TVariant.
#include "components/variant.h"

namespace veltra {

namespace {

// Units above this are not Latin-1 and become kUnmappedCharacter, so a surrogate pair gives two
// '?'.
constexpr char16_t kLastLatin1Character = 0xFF;
constexpr char kUnmappedCharacter = '?';

}  // namespace

std::string NarrowText(std::u16string_view text) {
  std::string narrow;
  narrow.reserve(text.size());
  for (const char16_t unit : text) {
    narrow.push_back(unit <= kLastLatin1Character ? static_cast<char>(unit) : kUnmappedCharacter);
  }
  return narrow;
}

std::u16string WideText(std::string_view text) {
  std::u16string wide;
  wide.reserve(text.size());
  // The cast to unsigned char keeps bytes 0x80–0xFF as U+0080–U+00FF rather than sign-extending
  // them.
  for (const char byte : text) wide.push_back(static_cast<unsigned char>(byte));
  return wide;
}

}  // namespace veltra
