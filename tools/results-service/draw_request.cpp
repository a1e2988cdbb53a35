/*
 * Turns the text of a results request into one GameState per game: `DataParameter` picks the
 * undecoded value of the `data=` pair from a query string, `PercentDecode` turns its %HH escapes
 * into bytes, and `ParseDrawRequest` caps its length and hands it to `RequestParser`. The request
 * is an object from game keys to four-element arrays (table name, newest date, draw size, newest
 * id). The parser walks `text_` with the one cursor `pos_`, and `Fail` reports that cursor as the
 * error offset, so methods move `pos_` back to the start of a bad token before failing. Every
 * catalogue game must appear exactly once, and results come back in catalogue order.
 */
#include "draw_request.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/ascii_text.h"
#include "service_catalogue.h"

namespace veltra::results_service {
namespace {

// Element positions inside a game's array, in this order; the names appear in error messages.
constexpr size_t kStateElements = 4;
constexpr std::array<std::string_view, kStateElements> kElementNames = {"table name", "newest date",
                                                                        "draw size", "newest id"};

// Gives -1 for any other byte, which `PercentDecode` uses to reject a bad escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Folds only ASCII letters, by adding 32 to 'A'..'Z', so a table name matches whatever its letter
// case.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A printable rendering of untrusted text for messages: at most 40 bytes, control and 8-bit
// bytes as \xHH.
std::string Shown(std::string_view text) {
  // For example "ab\n" is shown as "ab\x0A", and a 50-byte text as its first 40 bytes followed by
  // "...".
  constexpr size_t kMaxShown = 40;
  std::string shown;
  for (size_t i = 0; i < text.size() && i < kMaxShown; ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte >= 0x7F) {
      constexpr char kHex[] = "0123456789ABCDEF";
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xF];
    } else {
      shown += static_cast<char>(byte);
    }
  }
  if (text.size() > kMaxShown) shown += "...";
  return shown;
}

// One element of a game's array.
struct Scalar {
  // `skWord` holds a run of bare letters, such as true or null, which `Validate` then rejects
  // wherever a string or whole number is needed.
  enum class Kind { skString, skInteger, skNumber, skWord } kind;
  std::string_view text;  // a string without its quotes; otherwise the token as written
  // The magnitude is clamped at 2^40, so it never overflows but still lies outside the 32-bit
  // range that `Validate` checks.
  int64_t integer = 0;    // for skInteger; clamped far outside the 32-bit range
};

// Reads the fixed shape of the request: no recursion, so the nesting of hostile input costs
// nothing.
class RequestParser {
 public:
  explicit RequestParser(std::string_view text) : text_(text) {}

  // `states` is indexed by catalogue position, and `ParseMember` fills each slot at most once;
  // "{}" parses here and then fails in `Collect` as lacking every game.
  std::vector<GameState> Parse() {
    std::array<std::optional<GameState>, kGameCount> states;
    SkipSpace();
    if (AtEnd()) throw RequestError("the request text is empty");
    Expect('{', "at the start of the request");
    SkipSpace();
    if (Peek() != '}') {
      for (;;) {
        ParseMember(states);
        SkipSpace();
        if (Peek() == ',') {
          ++pos_;
          SkipSpace();
          continue;
        }
        Expect('}', "or ',' after a game's array");
        break;
      }
    } else {
      ++pos_;
    }
    SkipSpace();
    // Only whitespace may follow the closing brace.
    if (!AtEnd()) Fail("unexpected text after the closing '}'");
    return Collect(states);
  }

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }

  void SkipSpace() {
    while (!AtEnd() && platform::IsSpaceTabOrLineBreak(Peek())) ++pos_;
  }

  // The message carries the offset and up to 10 bytes found there, or notes that the text has
  // ended.
  [[noreturn]] void Fail(std::string_view what) const {
    std::string message = "at offset " + std::to_string(pos_) + ": " + std::string(what);
    if (AtEnd()) {
      message += " (the request text ends here)";
    } else {
      message += " (found \"" + Shown(text_.substr(pos_, 10)) + "\")";
    }
    throw RequestError(message);
  }

  void Expect(char c, std::string_view where) {
    if (Peek() != c) Fail(std::string("expected '") + c + "' " + std::string(where));
    ++pos_;
  }

  // Precondition: `pos_` is on the opening quote. Returns the bytes between the quotes and leaves
  // `pos_` just after the closing one; escapes and control bytes fail at their own offset.
  std::string_view ReadString() {
    size_t start = ++pos_;
    for (; !AtEnd(); ++pos_) {
      auto byte = static_cast<unsigned char>(text_[pos_]);
      if (byte == '"') return text_.substr(start, pos_++ - start);
      if (byte == '\\') Fail("escape sequences are not accepted in strings");
      if (byte < 0x20) Fail("control character in a string");
    }
    // An unterminated string is reported at its opening quote rather than at the end of the text.
    pos_ = start - 1;
    Fail("unterminated string");
  }

  // A leading '-' or digit means a number; otherwise a run of letters becomes a word, and a token
  // with no letter fails with `context`.
  Scalar ReadScalar(std::string_view context) {
    char c = Peek();
    if (c == '"') return {Scalar::Kind::skString, ReadString()};
    // Nested arrays and objects are refused here, so parsing never recurses.
    if (c == '[' || c == '{') Fail(std::string(context) + " must be a string or a number");
    size_t start = pos_;
    if (c == '-' || (c >= '0' && c <= '9')) return ReadNumber(start);
    while (!AtEnd() && ((Peek() >= 'a' && Peek() <= 'z') || (Peek() >= 'A' && Peek() <= 'Z'))) {
      ++pos_;
    }
    if (pos_ == start) Fail("expected " + std::string(context));
    return {Scalar::Kind::skWord, text_.substr(start, pos_ - start)};
  }

  // Follows the JSON number form: an optional minus, digits, an optional fraction and an optional
  // exponent. A fraction or exponent makes the token an `skNumber` with no integer value. Leading
  // zeros are accepted, so "007" reads as 7.
  Scalar ReadNumber(size_t start) {
    constexpr int64_t kClamp = int64_t{1} << 40;
    bool negative = Peek() == '-';
    if (negative) ++pos_;
    if (Peek() < '0' || Peek() > '9') Fail("expected a digit");
    int64_t magnitude = 0;
    while (Peek() >= '0' && Peek() <= '9') {
      // `min` keeps the magnitude at most 2^40, and 2^40 * 10 + 9 still fits in int64; for example
      // "5000000000000000" ends as 1099511627776.
      magnitude = std::min(kClamp, magnitude * 10 + (Peek() - '0'));
      ++pos_;
    }
    bool whole = true;
    if (Peek() == '.') {
      whole = false;
      ++pos_;
      if (Peek() < '0' || Peek() > '9') Fail("expected a digit after '.'");
      while (Peek() >= '0' && Peek() <= '9') ++pos_;
    }
    if (Peek() == 'e' || Peek() == 'E') {
      whole = false;
      ++pos_;
      if (Peek() == '+' || Peek() == '-') ++pos_;
      if (Peek() < '0' || Peek() > '9') Fail("expected a digit in the exponent");
      while (Peek() >= '0' && Peek() <= '9') ++pos_;
    }
    // The token keeps the minus sign, so messages show the number as written.
    std::string_view token = text_.substr(start, pos_ - start);
    if (!whole) return {Scalar::Kind::skNumber, token};
    return {Scalar::Kind::skInteger, token, negative ? -magnitude : magnitude};
  }

  // The key must name a known game not seen before; on either failure `pos_` goes back to the
  // key's quote so the offset points at it.
  void ParseMember(std::array<std::optional<GameState>, kGameCount>& states) {
    if (Peek() != '"') Fail("expected a game's key in double quotes");
    size_t key_offset = pos_;
    std::string_view key = ReadString();
    std::optional<size_t> game = FindGameByKey(key);
    if (!game) {
      pos_ = key_offset;
      Fail("unknown game \"" + Shown(key) + "\"");
    }
    if (states[*game]) {
      pos_ = key_offset;
      Fail("game \"" + std::string(key) + "\" appears twice");
    }
    SkipSpace();
    Expect(':', "after the game's key");
    SkipSpace();
    Expect('[', "to open the game's array");

    std::string game_label = "game \"" + std::string(key) + "\"";
    std::array<Scalar, kStateElements> elements{};
    size_t count = 0;
    SkipSpace();
    // An empty array leaves `count` at 0 and fails in the count check below.
    if (Peek() == ']') {
      ++pos_;
    } else {
      for (;;) {
        SkipSpace();
        // The check comes before reading, so a fifth element fails at its own offset.
        if (count == kStateElements) {
          Fail(game_label + ": the array has more than 4 elements " + ElementList());
        }
        // The context reads, for example, `game "<key>": element 2 (newest date)`.
        elements[count] = ReadScalar(game_label + ": element " + std::to_string(count + 1) + " (" +
                                     std::string(kElementNames[count]) + ")");
        ++count;
        SkipSpace();
        if (Peek() == ',') {
          ++pos_;
          continue;
        }
        Expect(']', "or ',' in " + game_label + "'s array");
        break;
      }
    }
    // Thrown directly rather than through `Fail`, since `pos_` is already past the closing ']' and
    // no offset would help.
    if (count != kStateElements) {
      throw RequestError(game_label + ": the array has " + std::to_string(count) +
                         " elements, expected 4 " + ElementList());
    }
    states[*game] = Validate(*game, game_label, elements);
  }

  static std::string ElementList() { return "(table name, newest date, draw size, newest id)"; }

  // Checks in order: the table name equals the game's table ignoring case, the date parses in the
  // game's format, the draw size equals the game's, and the newest id fits 32 bits. The first
  // failure throws.
  static GameState Validate(size_t index, const std::string& label,
                            const std::array<Scalar, kStateElements>& elements) {
    const ServiceGame& game = ServiceGames()[index];
    auto fail = [&](std::string_view what) {
      throw RequestError(label + ": " + std::string(what));
    };
    auto need_string = [&](size_t i) {
      if (elements[i].kind != Scalar::Kind::skString) {
        fail("the " + std::string(kElementNames[i]) + " must be a string, not " +
             Shown(elements[i].text));
      }
    };
    auto need_integer = [&](size_t i) {
      if (elements[i].kind != Scalar::Kind::skInteger) {
        // A quoted number such as "6" is reported with its quotes, so the message shows it was
        // sent as a string.
        std::string found = elements[i].kind == Scalar::Kind::skString
                                ? "the string \"" + Shown(elements[i].text) + "\""
                                : Shown(elements[i].text);
        fail("the " + std::string(kElementNames[i]) + " must be a whole number, not " + found);
      }
    };

    need_string(0);
    if (!EqualIgnoringCase(elements[0].text, game.table)) {
      fail("the table name \"" + Shown(elements[0].text) + "\" is not this game's table \"" +
           std::string(game.table) + "\"");
    }

    need_string(1);
    std::optional<DrawTime> date = ParseDrawTime(elements[1].text, game.date_format);
    if (!date) {
      fail("the newest date \"" + Shown(elements[1].text) + "\" is not " +
           (game.date_format == DateFormat::dfDate
                ? "a date written yyyy-mm-dd"
                : "a date and time written yyyy-mm-dd hh:nn:ss"));
    }

    need_integer(2);
    if (elements[2].integer != game.draw_size) {
      fail("the draw size " + Shown(elements[2].text) + " is not this game's " +
           std::to_string(game.draw_size));
    }

    need_integer(3);
    // Because of the clamp, an id like 99999999999999 arrives as 2^40 and still fails here instead
    // of wrapping.
    if (elements[3].integer < INT32_MIN || elements[3].integer > INT32_MAX) {
      fail("the newest id " + Shown(elements[3].text) + " is outside the 32-bit range");
    }
    return {index, *date, static_cast<int32_t>(elements[3].integer)};
  }

  // Lists every missing key, comma-separated in catalogue order, in one error rather than stopping
  // at the first.
  static std::vector<GameState> Collect(
      const std::array<std::optional<GameState>, kGameCount>& states) {
    std::string missing;
    std::vector<GameState> result;
    for (size_t i = 0; i < kGameCount; ++i) {
      if (states[i]) {
        result.push_back(*states[i]);
      } else {
        missing += (missing.empty() ? "" : ", ") + std::string(ServiceGames()[i].key);
      }
    }
    if (!missing.empty()) throw RequestError("the request lacks the games " + missing);
    return result;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

// Each %HH becomes one byte and every other byte is copied unchanged, '+' included. A '%' without
// two hex digits after it fails at the offset of that '%'. The output is never longer than the
// input, hence the reserve.
std::string PercentDecode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    // The index tests stop a '%' at or near the end from reading past the text.
    int high = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
    int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
    if (high < 0 || low < 0) {
      throw RequestError("at offset " + std::to_string(i) +
                         " of the encoded request: '%' is not followed by two hexadecimal digits");
    }
    decoded += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return decoded;
}

// Pairs are split on '&' and the first whose text starts with "data=" wins, so "a=1&data=x" gives
// "x" and "data=" gives an empty value. The value is returned still percent-encoded.
std::string_view DataParameter(std::string_view query) {
  constexpr std::string_view kName = "data=";
  while (!query.empty()) {
    size_t end = query.find('&');
    std::string_view pair = query.substr(0, end);
    if (pair.starts_with(kName)) return pair.substr(kName.size());
    if (end == std::string_view::npos) break;
    query.remove_prefix(end + 1);
  }
  throw RequestError("the request has no data parameter");
}

std::vector<GameState> ParseDrawRequest(std::string_view text) {
  // The limit applies to the text as passed, before any parsing.
  if (text.size() > kMaxRequestLength) {
    throw RequestError("the request text is longer than " + std::to_string(kMaxRequestLength) +
                       " bytes");
  }
  return RequestParser(text).Parse();
}

}  // namespace veltra::results_service
