/*
 * Reads and writes a game's draw history as CSV lines "key,id,date,n1,...,nN". `CsvReader` walks
 * the text line by line, skips blank lines and lines starting with '#', and checks each draw
 * against its game's field count, id range, date format and number limit. It keeps a set of ids
 * per game to refuse duplicates, then sorts each game's draws by id. `ReadHistoryCsvFile` bounds
 * the file's size before loading it whole and prefixes every error with the path.
 * `WriteHistoryCsv` writes a '#' header and then the draws game by game in catalogue order.
 */
#include "history_csv.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>

#include "platform/ascii_text.h"

namespace veltra::results_service {
namespace {

// A whole decimal number without sign, at most `max`.
std::optional<int64_t> ReadUnsigned(std::string_view text, int64_t max) {
  // Empty text fails, and the check after each digit keeps the value at most `max`, which cannot
  // overflow while max * 10 + 9 fits in int64.
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > max) return std::nullopt;
  }
  return value;
}

// Always yields at least one field, each trimmed of spaces and tabs; "a,,b" gives three fields
// with an empty middle one.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    size_t comma = line.find(',');
    fields.push_back(platform::Trim(line.substr(0, comma), platform::IsSpaceOrTab));
    if (comma == std::string_view::npos) return fields;
    line.remove_prefix(comma + 1);
  }
}

class CsvReader {
 public:
  DrawHistory Read(std::string_view text) {
    while (!text.empty()) {
      // Every line is counted, skipped ones included, so error line numbers match the file.
      ++line_number_;
      size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      // A last line without a newline is still read.
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
      // A trailing carriage return is dropped, so CRLF files read like LF ones.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      std::string_view content = platform::Trim(line, platform::IsSpaceOrTab);
      if (content.empty() || content.front() == '#') continue;
      ReadDraw(content);
    }
    // Sorting after all lines makes input order irrelevant, and ids are unique per game, so the
    // order is total.
    for (auto& draws : history_.games) {
      std::sort(draws.begin(), draws.end(),
                [](const Draw& a, const Draw& b) { return a.id < b.id; });
    }
    return std::move(history_);
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw HistoryError("line " + std::to_string(line_number_) + ": " + what);
  }

  void ReadDraw(std::string_view line) {
    // `fields[0]` always exists because `SplitFields` returns at least one field.
    constexpr size_t kFixedFields = 3;  // key, id, date
    std::vector<std::string_view> fields = SplitFields(line);
    std::optional<size_t> index = FindGameByKey(fields[0]);
    if (!index) Fail("unknown game key \"" + std::string(fields[0].substr(0, 40)) + "\"");
    const ServiceGame& game = ServiceGames()[*index];
    size_t expected = kFixedFields + static_cast<size_t>(game.draw_size);
    if (fields.size() != expected) {
      Fail("game " + std::string(game.key) + " needs " + std::to_string(expected) +
           " fields (key, id, date and " + std::to_string(game.draw_size) + " numbers), found " +
           std::to_string(fields.size()));
    }
    // Id 0 is refused along with anything above INT32_MAX.
    std::optional<int64_t> id = ReadUnsigned(fields[1], INT32_MAX);
    if (!id || *id == 0) Fail("the id must be a whole number from 1 to 2147483647");
    // `insert` reports false for an id already seen in this game.
    if (!ids_[*index].insert(static_cast<int32_t>(*id)).second) {
      Fail("game " + std::string(game.key) + " has draw " + std::to_string(*id) + " twice");
    }
    std::optional<DrawTime> time = ParseDrawTime(fields[2], game.date_format);
    if (!time) {
      Fail(std::string("the date must be written ") +
           (game.date_format == DateFormat::dfDate ? "yyyy-mm-dd" : "yyyy-mm-dd hh:nn:ss") +
           " for game " + std::string(game.key));
    }
    Draw draw{static_cast<int32_t>(*id), *time, {}};
    for (size_t i = kFixedFields; i < fields.size(); ++i) {
      std::optional<int64_t> number = ReadUnsigned(fields[i], kMaxCsvNumber);
      if (!number) {
        Fail("number " + std::to_string(i - kFixedFields + 1) +
             " must be a whole number from 0 to " + std::to_string(kMaxCsvNumber));
      }
      draw.numbers.push_back(static_cast<int>(*number));
    }
    history_.games[*index].push_back(std::move(draw));
  }

  DrawHistory history_;
  std::array<std::set<int32_t>, kGameCount> ids_;
  size_t line_number_ = 0;
};

}  // namespace

DrawHistory ReadHistoryCsv(std::string_view text) { return CsvReader().Read(text); }

DrawHistory ReadHistoryCsvFile(const std::string& path) {
  // Opening at the end lets `tellg` give the file size directly.
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) throw HistoryError(path + ": cannot open: " + std::strerror(errno));
  std::streamoff size = file.tellg();
  if (size < 0) throw HistoryError(path + ": cannot read its size");
  if (static_cast<uint64_t>(size) > kMaxHistoryFileSize) {
    throw HistoryError(path + ": larger than " + std::to_string(kMaxHistoryFileSize) + " bytes");
  }
  std::string text(static_cast<size_t>(size), '\0');
  file.seekg(0);
  // `seekg(0)` above rewinds before the whole file is read into `text`.
  if (!file.read(text.data(), size)) throw HistoryError(path + ": read failed");
  try {
    return ReadHistoryCsv(text);
  } catch (const HistoryError& error) {
    // Errors from the text reader already carry the line number; this adds the path in front.
    throw HistoryError(path + ": " + error.what());
  }
}

// Draws go out in their stored order, without sorting; the header starts with '#', which the
// reader skips.
std::string WriteHistoryCsv(const DrawHistory& history) {
  std::string text = "# key,id,date,n1,...,nN\n";
  for (size_t g = 0; g < kGameCount; ++g) {
    const ServiceGame& game = ServiceGames()[g];
    for (const Draw& draw : history.games[g]) {
      text += game.key;
      text += ',' + std::to_string(draw.id) + ',' + FormatDrawTime(draw.time, game.date_format);
      for (int number : draw.numbers) text += ',' + std::to_string(number);
      text += '\n';
    }
  }
  return text;
}

}  // namespace veltra::results_service
