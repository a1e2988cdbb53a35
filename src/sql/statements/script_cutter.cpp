/*
 * Scans a script from a saved position, and NextStatement hands each character to a helper: blanks
 * and comments, quoted or bracketed parts, ':' parameters, or plain runs. Helpers that may cross a
 * line break copy through Take, which keeps the line number and line start that the positions of
 * statements are computed from.
 */
#include "sql/statements/script_cutter.h"

namespace veltra {

namespace {

// Letters, digits, '_', '!', '$', '@' and the bytes 128 to 254 make up a bare parameter name.
bool IsParameterCharacter(char character) {
  // Unsigned so that bytes from 128 up compare as such; byte 255 is left out.
  const auto byte = static_cast<unsigned char>(character);
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
         (byte >= '0' && byte <= '9') || byte == '_' || byte == '!' || byte == '$' || byte == '@' ||
         (byte >= 128 && byte <= 254);
}

bool IsBlank(char character) { return static_cast<unsigned char>(character) <= 32; }

// A character that starts nothing the cutter looks at: no white space (line breaks among it), no
// quote, bracket, parameter, end of statement or comment.
bool IsPlain(char character) {
  // '-' and '/' may start a comment and ':' a parameter, so a lone minus or slash is taken one
  // character at a time.
  switch (character) {
    case ';':
    case '\'':
    case '"':
    case '[':
    case ':':
    case '-':
    case '/':
      return false;
    default:
      return !IsBlank(character);
  }
}

}  // namespace

void TScriptCutter::Take(std::string& text) {
  const char character = At(position_.Offset);
  text.push_back(character);
  ++position_.Offset;
  // CR LF counts once: at the LF.
  const bool line_break = character == '\n' || (character == '\r' && At(position_.Offset) != '\n');
  // In "a\r\nb" the CR counts nothing and the LF moves the line start to the offset of 'b'.
  if (line_break) {
    ++position_.Line;
    position_.LineStart = position_.Offset;
  }
}

void TScriptCutter::TakePlain(std::string& text) {
  const size_t start = position_.Offset;
  size_t end = start;
  while (end < script_.size() && IsPlain(script_[end])) ++end;
  // A character that is not plain, such as a '-' starting no comment, is taken alone so the scan
  // always moves on.
  if (end == start) {
    Take(text);
    return;
  }
  text.append(script_.substr(start, end - start));
  position_.Offset = end;
}

bool TScriptCutter::TakeBlanks(std::string& text) {
  const size_t start = position_.Offset;
  while (!AtEnd()) {
    const char character = At(position_.Offset);
    if (IsBlank(character)) {
      Take(text);
    } else if (character == '-' && At(position_.Offset + 1) == '-') {
      while (!AtEnd() && At(position_.Offset) != '\r' && At(position_.Offset) != '\n') Take(text);
    } else if (character == '/' && At(position_.Offset + 1) == '*') {
      Take(text);
      Take(text);
      // An unclosed block comment takes the rest of the script.
      while (!AtEnd() && !(At(position_.Offset) == '*' && At(position_.Offset + 1) == '/')) {
        Take(text);
      }
      if (!AtEnd()) {
        Take(text);
        Take(text);
      }
    } else {
      break;
    }
  }
  return position_.Offset != start;
}

void TScriptCutter::TakeEnclosed(std::string& text, char close, bool doubled) {
  Take(text);  // the opening character
  while (!AtEnd()) {
    const bool closing = At(position_.Offset) == close;
    Take(text);
    if (!closing) continue;
    // In 'it''s' the doubled quote is copied and the scan goes on; brackets end at the first ']'.
    if (!doubled || At(position_.Offset) != close) return;
    Take(text);
  }
}

void TScriptCutter::TakeParameter(TCutStatement& statement, bool collect) {
  ++position_.Offset;  // the ':'
  std::string name;
  const char first = At(position_.Offset);
  if (first == '"' || first == '[') {
    // The name between the quotes (doubled quotes inside) or the brackets; a missing end takes
    // the rest of the script.
    const char close = first == '"' ? '"' : ']';
    ++position_.Offset;
    std::string enclosed;
    while (!AtEnd()) {
      const char character = At(position_.Offset);
      if (character == close) {
        ++position_.Offset;
        // The closing quote is skipped, not copied, and a doubled one is copied once, so :"a""b"
        // names a"b.
        if (close != '"' || At(position_.Offset) != '"') break;
      }
      Take(enclosed);
    }
    name = std::move(enclosed);
  } else {
    while (!AtEnd() && IsParameterCharacter(At(position_.Offset))) {
      name.push_back(At(position_.Offset));
      ++position_.Offset;
    }
  }
  // Every ':' outside quotes, brackets and comments becomes '?', even with no name after it (":
  // x"); such a nameless parameter is not collected.
  statement.Text.push_back('?');
  if (collect && !name.empty()) statement.ParameterNames.push_back(std::move(name));
}

TCutStatement TScriptCutter::NextStatement(bool collect_parameters) {
  TCutStatement statement;
  statement.Line = position_.Line;
  // Taken before the leading blanks, which also go into Text.
  statement.Column = static_cast<int32_t>(position_.Offset - position_.LineStart + 1);
  while (!AtEnd()) {
    if (TakeBlanks(statement.Text)) continue;
    const char character = At(position_.Offset);
    if (character == ';') {
      ++position_.Offset;
      // The ';' is not copied; the blanks after it join this statement. ";;" gives a Blank
      // statement with empty text.
      TakeBlanks(statement.Text);
      break;
    }
    statement.Blank = false;
    if (character == '\'' || character == '"') {
      TakeEnclosed(statement.Text, character, true);
    } else if (character == '[') {
      TakeEnclosed(statement.Text, ']', false);
    } else if (character == ':') {
      TakeParameter(statement, collect_parameters);
    } else {
      TakePlain(statement.Text);
    }
  }
  return statement;
}

}  // namespace veltra
