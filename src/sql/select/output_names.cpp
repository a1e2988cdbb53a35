#include "sql/select/output_names.h"

#include <map>
#include <set>
#include <string_view>

#include "platform/ascii_text.h"

namespace veltra {

namespace {

constexpr std::string_view kRecordIdName = "RecordID";
constexpr std::string_view kRecordHashName = "RecordHash";

std::string_view AggregateText(TAggregateKind kind) {
  switch (kind) {
    case TAggregateKind::akSum:
      return "Sum";
    case TAggregateKind::akRunSum:
      return "Running Sum";
    case TAggregateKind::akMin:
      return "Min";
    case TAggregateKind::akMax:
      return "Max";
    case TAggregateKind::akAvg:
      return "Average";
    case TAggregateKind::akStdDev:
      return "StdDev";
    case TAggregateKind::akCount:
      return "Count";
    case TAggregateKind::akNone:
      break;
  }
  return {};
}

// The last `length` characters of `text`.
std::string LastCharacters(std::string_view text, size_t length) {
  return std::string(text.size() > length ? text.substr(text.size() - length) : text);
}

// `base` + "_" + n, the front of `base` cut so that the whole keeps to the longest output name.
std::string Suffixed(std::string_view base, size_t n) {
  const std::string suffix = "_" + std::to_string(n);
  return LastCharacters(base, kMaxOutputNameLength - suffix.size()) + suffix;
}

}  // namespace

std::string BaseOutputName(const TResultField& column) {
  if (column.Alias != nullptr) {
    return LastCharacters(column.Alias->ColumnName, kMaxOutputNameLength);
  }
  const bool over_column = !column.ColumnName.empty();
  if (column.Aggregate == TAggregateKind::akNone) {
    return over_column ? column.ColumnName : "Expression";
  }
  return std::string(AggregateText(column.Aggregate)) + " Of " +
         (over_column ? column.ColumnName : "Expr");
}

void AssignOutputNames(const std::vector<std::unique_ptr<TResultField>>& columns) {
  // The names taken so far, and per base name the last counter it reached, both upper case: a
  // name once taken stays taken, so a base's next column goes on from its last counter, and a
  // thousand columns of one name stay quick.
  std::set<std::string> taken = {platform::AsciiUpperCase(kRecordIdName),
                                 platform::AsciiUpperCase(kRecordHashName)};
  std::map<std::string, size_t> counters;
  for (const auto& column : columns) {
    const std::string base = BaseOutputName(*column);
    size_t& n = counters[platform::AsciiUpperCase(base)];
    std::string name = n == 0 ? base : Suffixed(base, n);
    while (taken.contains(platform::AsciiUpperCase(name))) name = Suffixed(base, ++n);
    taken.insert(platform::AsciiUpperCase(name));
    column->OutputName = name;
  }
}

}  // namespace veltra
