// TScriptCutter: cuts an SQL script into its statements at each ';' outside quotes ('...' and
// "..." with doubled quotes inside), brackets ([...]) and comments (-- to the end of the line,
// /* to */). A ':' parameter (:name of identifier characters, :"name", :[name]) becomes '?' in the
// statement text, its name collected when asked. The white space and comments after a ';' stay
// with the statement it ends, so the script ends with its last statement.
//
// Each statement carries the line and column where its cutting began, counted from 1 in the whole
// script (CR, LF and CR LF each end one line), so that its errors point into the script. The
// cutter reads the script where it lies (the caller keeps it alive) and copies only the current
// statement: cutting a script is linear in its length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veltra {

struct TCutStatement {
  std::string Text;                         // the statement, its parameters made '?'
  std::vector<std::string> ParameterNames;  // in order, when collected (empty names are not)
  int32_t Line = 1;
  int32_t Column = 1;
  bool Blank = true;  // the piece holds only white space and comments: no statement
};

class TScriptCutter {
 public:
  // Where the next statement starts: saved before a statement is cut, restored to cut it again.
  struct TPosition {
    size_t Offset = 0;
    int32_t Line = 1;
    size_t LineStart = 0;  // the offset the line begins at
  };

  // REQUIRES: `script` outlives the cutter.
  explicit TScriptCutter(std::string_view script) : script_(script) {}

  // Cuts the statement at the position and moves past it (and past the ';', the white space and
  // the comments after it). At the end of the script the text is empty.
  TCutStatement NextStatement(bool collect_parameters);
  // Whether no character is left after the position.
  bool AtEnd() const { return position_.Offset >= script_.size(); }
  TPosition Position() const { return position_; }
  void Restore(const TPosition& position) { position_ = position; }

 private:
  char At(size_t offset) const { return offset < script_.size() ? script_[offset] : '\0'; }
  // Copies the character at the position into `text`, counting a line break.
  void Take(std::string& text);
  // Copies the run of characters at the position that hold no line break and start nothing the
  // cutter looks at (at least the one character at the position).
  void TakePlain(std::string& text);
  // Copies white space and comments at the position; whether it copied anything.
  bool TakeBlanks(std::string& text);
  // Copies up to and including `close` (to the end of the script when it is missing); with
  // `doubled` a doubled `close` does not end the part.
  void TakeEnclosed(std::string& text, char close, bool doubled);
  // The parameter at the ':' at the position, replaced by '?'.
  void TakeParameter(TCutStatement& statement, bool collect);

  std::string_view script_;
  TPosition position_;
};

}  // namespace veltra
