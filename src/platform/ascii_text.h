// Small helpers for 8-bit text that only know ASCII: which bytes are blank, trimming, and ASCII
// case folding and comparison. Bytes of 128 and above are never blank and never change case here;
// locale-aware case mapping and ordering belong to the locale services.
//
// Different texts of the engine call different bytes blank, and each keeps its own meaning:
//   IsSpace                ' ' only (field and index names in the files, status texts);
//   IsSpaceOrTab           ' ' and '\t' (values written as text: numbers, dates, Booleans);
//   IsSpaceTabOrLineBreak  ' ', '\t', '\r' and '\n' (directory names given for temporary files,
//                          request texts);
//   IsControlOrSpace       every byte from 0 to 32 (table, file and directory names, commands).
//
// Everything here is constexpr and may be used from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace veltra::platform {

constexpr bool IsSpace(char c) { return c == ' '; }

constexpr bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

constexpr bool IsSpaceTabOrLineBreak(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

constexpr bool IsControlOrSpace(char c) { return static_cast<unsigned char>(c) <= ' '; }

// `text` without the bytes at either end for which is_blank(byte) holds.
template <typename IsBlank>
constexpr std::string_view Trim(std::string_view text, IsBlank is_blank) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// 'a'..'z' as 'A'..'Z'; every other byte as it is.
constexpr char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// 'A'..'Z' as 'a'..'z'; every other byte as it is.
constexpr char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string AsciiUpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = AsciiUpper(c);
  return upper;
}

inline std::string AsciiLowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = AsciiLower(c);
  return lower;
}

// Whether two texts are equal with ASCII letters folded (other bytes compare exactly).
constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

}  // namespace veltra::platform
