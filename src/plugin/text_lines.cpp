/*
 * Splits text into lines at CR LF, LF or a lone CR, joins lines with CR LF, and keeps an editor's
 * lines for appending.
 */
#include "plugin/text_lines.h"

namespace veltra::plugin {

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c != '\r' && c != '\n') {
      ++i;
      continue;
    }
    lines.emplace_back(text.substr(start, i - start));
    // Example: "a\r\nb\n" gives "a" and "b", and "a\r\rb" gives "a", "" and "b".
    i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
    start = i;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += lines[i];
  }
  return text;
}

void EditorLines::Add(std::string_view line) {
  std::vector<std::string> added = SplitLines(line);
  // An empty line splits into no lines, so one empty line is added explicitly.
  if (added.empty()) added.emplace_back();
  lines_.insert(lines_.end(), added.begin(), added.end());
}

}  // namespace veltra::plugin
