// Cuts arbitrary text into statements at each ';' and parses and prepares every piece against a
// fixed database of three small tables (a field of every type, an index of every kind), as the
// script runner would hand them over with their line and column in the whole text. Parsing and
// preparing either succeed or raise the engine error; anything else escaping, a crash, a hang or
// a sanitizer report is a finding. Nothing is executed, so the tables never change.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/engine_error.h"
#include "sql/sql_fixture.h"
#include "sql/statements/query_statement.h"

namespace {

veltra::TDataDirectory& Database() {
  static auto* fixture = new veltra::testing::SqlFixture();  // kept for the process's life
  return fixture->directory();
}

void PrepareOne(std::string_view text, int32_t line, int32_t column) {
  veltra::TQueryStatement statement(Database());
  try {
    statement.Prepare(text, line, column);
  } catch (const veltra::EVELTRAEngineError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  PrepareOne(text, 1, 1);
  int32_t line = 1;
  int32_t column = 1;
  size_t start = 0;
  for (size_t at = 0; at <= text.size(); ++at) {
    if (at < text.size() && text[at] != ';') continue;
    if (start != 0 || at != text.size()) PrepareOne(text.substr(start, at - start), line, column);
    for (size_t k = start; k <= at && k < text.size(); ++k) {
      if (text[k] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    start = at + 1;
  }
  return 0;
}
