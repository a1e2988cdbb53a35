/*
 * Runs a dialog over a pair of text streams: RunModal prints the caption and the command list,
 * fires FormShow, then reads one command per line and calls the matching DialogEvents handler
 * until the view is closed or input ends. ConsoleView is what the handlers change; it echoes each
 * change to the output, converting the Windows-1250 text it holds to UTF-8. The loop reads back
 * two flags from the view: the execute flag gates the "wykonaj" command and the closed flag stops
 * the loop. Each handler goes through Run, so error text is printed rather than ending the
 * session.
 */
#include "plugin/ui/console/console_front_end.h"

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "platform/ascii_text.h"
#include "plugin/error_box.h"
#include "plugin/polish_texts.h"
#include "plugin/text_lines.h"
#include "plugin/ui/text_boundary.h"

namespace veltra::plugin::ui::console {
namespace {

constexpr std::string_view kEditEnd = ".";
constexpr std::string_view kCommandList =
    "== commands: pobierz | wykonaj | zamknij | panel | status | edit (then lines, ended by "
    "\".\") | show | help";

// Every setter writes its change to out_ at once and flushes. The execute_enabled_ and closed_
// flags are also read back by ConsoleFrontEnd's read loop.
class ConsoleView final : public DialogView {
 public:
  explicit ConsoleView(std::ostream& out) : out_(out) {}

  void SetStatus(std::string_view text) override {
    out_ << "== status: " << Utf8FromWindows1250(text) << '\n' << std::flush;
  }
  // Setting the text the editor already holds is no change and is not shown again.
  void SetEditorText(std::string_view text) override {
    // A copy of the lines taken before the change, compared afterwards so that an unchanged editor
    // is not printed again.
    std::vector<std::string> before = editor_.Lines();
    editor_.SetText(text);
    if (editor_.Lines() != before) ShowEditor();
  }
  std::string EditorText() const override { return editor_.Text(); }
  void AddEditorLine(std::string_view line) override {
    editor_.Add(line);
    out_ << "== editor + " << Utf8FromWindows1250(line) << '\n' << std::flush;
  }
  void SetExecuteEnabled(bool enabled) override {
    execute_enabled_ = enabled;
    out_ << "== " << texts::kExecuteCaption << (enabled ? ": enabled" : ": disabled") << '\n'
         << std::flush;
  }
  // Only sets the flag; RunModal checks it before reading the next line, so the current command
  // still finishes.
  void Close() override { closed_ = true; }

  // Prints every editor line prefixed by "| " between a header line and a footer line, converted
  // to UTF-8.
  void ShowEditor() {
    out_ << "== editor:\n";
    for (const std::string& line : editor_.Lines())
      out_ << "| " << Utf8FromWindows1250(line) << '\n';
    out_ << "== end of editor\n" << std::flush;
  }
  bool execute_enabled() const { return execute_enabled_; }
  bool closed() const { return closed_; }

 private:
  std::ostream& out_;
  EditorLines editor_;
  bool execute_enabled_ = false;
  bool closed_ = false;
};

class ConsoleFrontEnd final : public DialogFrontEnd {
 public:
  ConsoleFrontEnd(std::istream& in, std::ostream& out) : in_(in), out_(out), view_(out) {}

  DialogView& View() override { return view_; }

  void RunModal(DialogEvents& events) override {
    out_ << "== dialog: " << Utf8FromWindows1250(texts::kCaption) << '\n'
         << kCommandList << '\n'
         << std::flush;
    // FormShow runs before any command is read, and through Run so that its errors are printed
    // too.
    Run([&] { events.FormShow(); });
    std::string line;
    while (!view_.closed() && ReadLine(line)) {
      // Commands match exactly and are case-sensitive after control and space characters are
      // trimmed, so "  pobierz\t" matches "pobierz" but "Pobierz" does not.
      std::string_view command = platform::Trim(line, platform::IsControlOrSpace);
      // Blank lines and lines starting with '#' are skipped.
      if (command.empty() || command.front() == '#') continue;
      if (command == "pobierz") {
        Run([&] { events.btnGETClick(); });
      } else if (command == "wykonaj") {
        // Mirrors a disabled button: the handler is not called and a notice is printed instead.
        if (view_.execute_enabled()) {
          Run([&] { events.btnExecuteClick(); });
        } else {
          out_ << "== " << texts::kExecuteCaption << " is disabled\n" << std::flush;
        }
      } else if (command == "zamknij") {
        Run([&] { events.btnOKClick(); });
      } else if (command == "panel") {
        Run([&] { events.Panel1DblClick(); });
      } else if (command == "status") {
        Run([&] { events.StatusBar1DblClick(); });
      } else if (command == "edit") {
        Edit();
      } else if (command == "show") {
        view_.ShowEditor();
      } else if (command == "help") {
        out_ << kCommandList << '\n' << std::flush;
      } else {
        out_ << "== unknown command: " << command << '\n' << std::flush;
      }
    }
    out_ << "== dialog closed\n" << std::flush;
  }

 private:
  bool ReadLine(std::string& line) {
    if (!std::getline(in_, line)) return false;
    // Drops one trailing carriage return so that CRLF input compares equal to the command words
    // and to the "." edit terminator.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }

  // Reads lines up to a line that is exactly "." (not trimmed) or the end of input, converts each
  // to Windows-1250 and joins them with CRLF. For example, the lines "a", "b", "." give "a\r\nb",
  // and "." alone gives an empty text.
  void Edit() {
    std::string text;
    std::string line;
    bool first = true;
    while (ReadLine(line) && line != kEditEnd) {
      if (!first) text += "\r\n";
      text += Windows1250FromUtf8(line);
      first = false;
    }
    view_.SetEditorText(text);
  }

  // The reporter handed to RunHandler prints any error text it receives together with
  // ApplicationTitle().
  void Run(const std::function<void()>& handler) {
    RunHandler(handler, [&](const std::string& text) {
      out_ << "== error [" << ApplicationTitle() << "]: " << Utf8FromWindows1250(text) << '\n'
           << std::flush;
    });
  }

  std::istream& in_;
  std::ostream& out_;
  ConsoleView view_;
};

}  // namespace

// The returned front end keeps references to `in` and `out`, so both streams must outlive it.
std::unique_ptr<DialogFrontEnd> NewConsoleFrontEnd(std::istream& in, std::ostream& out) {
  return std::make_unique<ConsoleFrontEnd>(in, out);
}

}  // namespace veltra::plugin::ui::console
