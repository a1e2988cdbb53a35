// EXPORT and IMPORT of delimited text over a table with a field of every type: round trips under
// several delimiters and formats, the exact bytes of an export, files larger than one import
// chunk, and the import errors with their lines.
#include "tables/maintenance/delimited_text.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/engine_error.h"
#include "core/error_codes.h"
#include "core/value_conversion.h"
#include "support/engine_error_code.h"
#include "support/temp_dir.h"
#include "tables/blob/cursor_blobs.h"
#include "tables/cursor/data_cursor.h"
#include "tables/table/table_test_support.h"

namespace veltra {
namespace {

using testing::CodeRaisedBy;
using testing::EveryTypeFields;
using testing::TableSession;
using testing::TempDir;

// The fields of EveryTypeFields, by number.
constexpr int32_t kName = 1;   // string 10, default "none"
// The memo field: Insert writes it through the blob cursor, and Values compares it only as NULL or
// not.
constexpr int32_t kNotes = 3;  // memo
// The number of fields EveryTypeFields makes; Insert and AllFields walk the numbers 1 to this.
constexpr int32_t kFieldCount = 14;

// One record as the engine's value texts of its fields in field order; nullopt is NULL.
using Row = std::vector<std::optional<std::string>>;

// A field's stored value, or nullopt for NULL.
using Value = std::optional<std::vector<uint8_t>>;

// Each test gets its own temporary directory and session. dir_ is declared before session_ so the
// session is built on a path that already exists.
class DelimitedText : public ::testing::Test {
 protected:
  // Makes table `name` with a field of every type.
  void Create(const std::string& name) {
    // The table gets small index pages and blob blocks. It is created and closed again, so Open
    // reads it back from its files.
    TTableCreateSpec spec;
    spec.fields = EveryTypeFields();
    spec.properties.index_page_size = 1024;
    spec.properties.blob_block_size = 512;
    TDataTable table(*session_.directory, {.name = name + ".dat", .display_name = name});
    table.CreateTableFiles(std::move(spec), {});
    table.CloseTable(false, false);
  }

  // Returns an opened cursor on table `name` in the session's directory, owned by the caller.
  std::unique_ptr<TDataCursor> Open(const std::string& name) {
    auto cursor = std::make_unique<TDataCursor>(*session_.directory);
    cursor->SetTableName(name);
    cursor->OpenCursor();
    return cursor;
  }

  // Appends `row` through `cursor`, with `memo` as the memo when not empty.
  static void Insert(TDataCursor& cursor, const Row& row, std::string_view memo = {}) {
    // InitRecord fills in the defaults first. NULL fields are then set to NULL explicitly, so a
    // default such as the name's "none" does not stay.
    std::vector<uint8_t> record(cursor.RecordSize());
    cursor.InitRecord(record);
    for (int32_t number = 1; number <= kFieldCount; ++number) {
      const std::optional<std::string>& text = row[number - 1];
      if (!text) {
        cursor.SetField(number, record, std::nullopt);
        continue;
      }
      const TFieldDefinition& field = *cursor.FieldDefinition(number);
      // The text is converted using the field's type, subtype, stored size and decimals. A failed
      // conversion fails the test, and since ASSERT returns from Insert, that row is not inserted.
      const TValueDesc desc{.type = *DataTypeOfCode(field.data_type),
                            .sub_type = static_cast<TDataSubType>(field.sub_type),
                            .size = field.stored_size,
                            .scale = field.decimals};
      std::vector<uint8_t> value(field.stored_size);
      ASSERT_TRUE(TextToValue(*text, desc, value.data())) << *text;
      cursor.SetField(number, record, std::span<const uint8_t>(value));
    }
    // The memo is written into the record's blob before InsertRecord and closed only after it.
    if (!memo.empty()) {
      cursor.Blobs().OpenBlob(kNotes, record, TBlobOpenMode::bmReadWrite);
      cursor.Blobs().WriteBlob(kNotes, record, 0, std::as_bytes(std::span(memo)));
    }
    cursor.InsertRecord(record);
    if (!memo.empty()) cursor.Blobs().CloseBlob(kNotes, record);
  }

  // The stored values of `numbers` of every record in natural order (BLOB fields: whether NULL).
  static std::vector<std::vector<Value>> Values(TDataCursor& cursor,
                                                const std::vector<int32_t>& numbers) {
    std::vector<std::vector<Value>> records;
    std::vector<uint8_t> record(cursor.RecordSize());
    // One buffer of kMaxStoredSize is large enough for any field's value.
    std::vector<uint8_t> value(kMaxStoredSize);
    // Both tables are read in natural order, so source and target compare record by record.
    cursor.SelectIndex(kNaturalOrder);
    cursor.FirstRecord();
    // GetNextRecord returns 0 for as long as it reads a record.
    while (cursor.GetNextRecord(record) == 0) {
      std::vector<Value>& values = records.emplace_back();
      for (const int32_t number : numbers) {
        // GetField returns true for NULL. The memo is compared only by whether it is NULL; every
        // other field is compared by its first FieldWidth bytes.
        if (cursor.GetField(number, record, value)) {
          values.emplace_back(std::nullopt);
        } else if (number == kNotes) {
          values.emplace_back(std::vector<uint8_t>{});
        } else {
          values.emplace_back(
              std::vector<uint8_t>(value.begin(), value.begin() + cursor.FieldWidth(number)));
        }
      }
    }
    return records;
  }

  std::string ReadFile(const std::string& name) const {
    std::ifstream in(dir_.File(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void WriteFile(const std::string& name, std::string_view bytes) const {
    // Opening truncates the file, so nothing of an earlier, longer content remains.
    std::ofstream out(dir_.File(name), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  TempDir dir_;
  TableSession session_{dir_.path()};
};

std::vector<int32_t> AllFields() {
  std::vector<int32_t> numbers;
  for (int32_t number = 1; number <= kFieldCount; ++number) numbers.push_back(number);
  return numbers;
}

// Name, Drawn, Notes, Checked, Game, Id, Prize, Stake, Code, At, Stamp, Count, Tag, Total.
const std::vector<Row>& SampleRows() {
  // The values hold the delimiters and quotes of every round-trip case, a leap day, the smallest
  // 64-bit integer, and a double that needs all its digits.
  static const std::vector<Row> rows = {
      {"a,b", "2024-02-29", std::nullopt, "True", "7", std::nullopt, "0.30000000000000004", "12.5",
       "AB\"C", "00:30:15.250", "2023-12-31 12:00:00.001", "65535", "x;y", "-9223372036854775808"},
      {"say \"hi\"", "1999-01-02", std::nullopt, "False", "16", std::nullopt, "1e300", "-0.01",
       "'x'", "23:59:59.999", "2000-01-01 00:00", "0", "'\"", "42"},
      // Every value NULL: the name must not come back as its default "none".
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       std::nullopt, std::nullopt},
      {"it's |x", "2030-12-31", std::nullopt, "True", "1", "100", "-123456.789", "0.5", "\t",
       "12:00", "1990-01-01 13:14:15.016", "1", "|", "0"},
  };
  return rows;
}

struct RoundTripCase {
  const char* label;
  TDelimitedTextOptions options;
  std::vector<int32_t> compared;  // the fields the file holds; empty: all
};

// Each case exports the source into its own file and imports into a new table (target0, target1
// and so on), so imported rows never pile up in one table. The last case names columns in mixed
// letter case and another order.
TEST_F(DelimitedText, ExportThenImportGivesTheSameValues) {
  const RoundTripCase cases[] = {
      {"defaults", {}, {}},
      {"semicolon, headers, decimal comma, two-digit years",
       {.delimiter = ';',
        .with_headers = true,
        .date_format = "dd/mm/yy",
        .time_format = "h:mm:ss.zzz am/pm",
        .decimal_separator = ','},
       {}},
      {"tab, month first, dotted 24-hour times",
       {.delimiter = '\t', .date_format = "mm.dd.yyyy", .time_format = "hh.mm.ss.zzz"},
       {}},
      {"bar, headers, some columns by name in another order",
       {.delimiter = '|', .with_headers = true, .columns = {"total", "STAMP", "Name", "Prize"}},
       {14, 11, 1, 7}},
  };
  Create("source");
  {
    std::unique_ptr<TDataCursor> source = Open("source");
    for (const Row& row : SampleRows()) Insert(*source, row);
  }
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(c.label);
    // &c - cases is the index of the current case.
    const std::string target_name = "target" + std::to_string(&c - cases);
    Create(target_name);
    TDelimitedTextOptions options = c.options;
    options.file_name = target_name + ".txt";
    std::unique_ptr<TDataCursor> source = Open("source");
    std::unique_ptr<TDataCursor> target = Open(target_name);
    // Both calls return the number of records moved, four here.
    EXPECT_EQ(ExportTable(*source, options, {}), SampleRows().size());
    EXPECT_EQ(ImportTable(*target, options, {}), SampleRows().size());
    const std::vector<int32_t> compared = c.compared.empty() ? AllFields() : c.compared;
    EXPECT_EQ(Values(*target, compared), Values(*source, compared));
  }
}

// The default export quotes every string, doubling inner quotes, and writes NULL and the memo as
// nothing. Lines end in CRLF. It writes 13:04:05.006 as 01:04:05.006 PM and midnight as
// 12:00:00.000 AM. Id, given as NULL, comes out as 1 and 2.
TEST_F(DelimitedText, ExportWritesTheExactBytesAndReplacesAnExistingFile) {
  Create("every");
  std::unique_ptr<TDataCursor> cursor = Open("every");
  Insert(
      *cursor,
      {"say \"hi\"", "2024-02-29", std::nullopt, "True", "7", std::nullopt, "0.30000000000000004",
       "12.5", "AB,C", "13:04:05.006", "2023-12-31 00:00", "65535", "x", "-42"},
      "memo text");
  Insert(*cursor, Row(kFieldCount));
  // A longer file is there first; the exact bytes expected show it is replaced whole, not
  // overwritten in place.
  WriteFile("every.csv", std::string(100'000, 'z'));

  EXPECT_EQ(ExportTable(*cursor, {.file_name = "every.csv", .with_headers = true}, {}), 2u);
  EXPECT_EQ(ReadFile("every.csv"),
            "Name,Drawn,Notes,Checked,Game,Id,Prize,Stake,Code,At,Stamp,Count,Tag,Total\r\n"
            "\"say \"\"hi\"\"\",2024-02-29,,True,7,1,0.30000000000000004,12.5,\"AB,C\","
            "01:04:05.006 PM,2023-12-31 12:00:00.000 AM,65535,\"x\",-42\r\n"
            ",,,,,2,,,,,,,,\r\n");
}

TEST_F(DelimitedText, ACursorWithoutFieldsHasNothingToExport) {
  Create("every");
  // The cursor has a table name but was never opened, so it has no fields. The export fails with
  // code 11310, and out.csv gets no bytes.
  TDataCursor closed(*session_.directory);
  closed.SetTableName("every");
  try {
    ExportTable(closed, {.file_name = "out.csv"}, {});
    ADD_FAILURE() << "no error";
  } catch (const EVELTRAEngineError& error) {
    EXPECT_EQ(std::string(error.what()),
              "VELTRA Engine Error # 11310 An error occurred during the export from the table "
              "'every' - No fields specified for export data");
  }
  EXPECT_TRUE(ReadFile("out.csv").empty());
}

TEST_F(DelimitedText, BlobsAreExportedEmptyAndImportedAsNull) {
  Create("source");
  Create("target");
  std::unique_ptr<TDataCursor> source = Open("source");
  // An all-NULL row with a memo: the export writes Notes as nothing and Id as 1, and the non-empty
  // Notes text written back in is still imported as NULL.
  Insert(*source, Row(kFieldCount), "memo text");
  const TDelimitedTextOptions options{.file_name = "blobs.csv", .columns = {"Notes", "Id"}};
  ExportTable(*source, options, {});
  EXPECT_EQ(ReadFile("blobs.csv"), ",1\r\n");
  WriteFile("blobs.csv", "\"not empty\",1\r\n");
  std::unique_ptr<TDataCursor> target = Open("target");
  EXPECT_EQ(ImportTable(*target, options, {}), 1u);
  EXPECT_EQ(Values(*target, {kNotes}), (std::vector<std::vector<Value>>{{std::nullopt}}));
}

TEST_F(DelimitedText, ALastLineWithoutALineEndIsImported) {
  Create("every");
  // A blank line is skipped, spaces around the single-quoted b are dropped, and the last line has
  // no line end. The export then quotes each name with double quotes.
  WriteFile("in.csv", "\"a\",1\r\n\r\n  'b' , 2\r\nc,3");
  std::unique_ptr<TDataCursor> cursor = Open("every");
  const TDelimitedTextOptions options{.file_name = "in.csv", .columns = {"Name", "Total"}};
  EXPECT_EQ(ImportTable(*cursor, options, {}), 3u);
  ExportTable(*cursor, {.file_name = "out.csv", .columns = {"Name", "Total"}}, {});
  EXPECT_EQ(ReadFile("out.csv"), "\"a\",1\r\n\"b\",2\r\n\"c\",3\r\n");
}

// `count` lines of a name and a number, about 19 bytes each.
std::string NumberedLines(int count) {
  std::string text;
  // Each line is 13 bytes of quoted name and comma, then the number and CRLF: 16 to 19 bytes per
  // line, 93,893 bytes for 5,000 lines.
  for (int i = 1; i <= count; ++i) text += "\"nnnnnnnnnn\"," + std::to_string(i) + "\r\n";
  return text;
}

TEST_F(DelimitedText, FilesLargerThanOneChunkGoBothWays) {
  Create("every");
  const std::string text = NumberedLines(5'000);
  // 65,528 is the import buffer's length, as the long-line error shows, so this file needs more
  // than one chunk.
  ASSERT_GT(text.size(), 65'528u);
  WriteFile("in.csv", text);
  std::unique_ptr<TDataCursor> cursor = Open("every");
  TMaintenanceCallbacks callbacks;
  std::vector<int32_t> percents;
  // The progress percentages must come more than once, never fall, and end at 100.
  callbacks.Progress = [&](std::string_view, int32_t percent) { percents.push_back(percent); };
  const TDelimitedTextOptions in{.file_name = "in.csv", .columns = {"Name", "Total"}};
  EXPECT_EQ(ImportTable(*cursor, in, callbacks), 5'000u);
  ASSERT_GE(percents.size(), 2u);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_EQ(percents.back(), 100);

  EXPECT_EQ(ExportTable(*cursor, {.file_name = "out.csv", .columns = {"Name", "Total"}}, {}),
            5'000u);
  // Names export quoted with double quotes and lines end with CRLF, so the export matches the
  // imported text byte for byte.
  EXPECT_EQ(ReadFile("out.csv"), text);
}

struct ImportErrorCase {
  const char* label;
  std::string text;
  TDelimitedTextOptions options;
  const char* message;
  int32_t line;
  int32_t column;
};

TEST_F(DelimitedText, ImportErrorsNameTheFilesLineAndColumn) {
  std::string after_first_chunk = NumberedLines(4'000);
  after_first_chunk += "\"n\",1,2\r\n" + NumberedLines(10);
  ASSERT_GT(after_first_chunk.size(), 65'528u);
  const std::string long_line = "a,1\r\nb,2\r\n" + std::string(70'000, 'x') + "\r\nc,3\r\n";
  const TDelimitedTextOptions name_total{.columns = {"Name", "Total"}};
  // Name holds 10 characters, so 11 letters do not fit. Columns count from 1 and point at a
  // value's first byte after leading spaces, as 12x in column 4 shows.
  const ImportErrorCase cases[] = {
      {"a line with too many values after the first chunk", after_first_chunk, name_total,
       "Invalid number of fields in import data", 4'001, 7},
      {"a line longer than the buffer", long_line, name_total,
       "Line longer than 65528 bytes in import data", 3, 1},
      {"a value longer than its column", "\"abcdefghijk\",1\r\n", name_total,
       "Invalid expression \"abcdefghijk\" found in import data", 1, 1},
      {"a value that is not a number", "a,1\r\nb, 12x\r\n", name_total,
       "Invalid expression 12x found in import data", 2, 4},
      {"a date in another format",
       "2024/01/01\r\n",
       {.columns = {"Drawn"}},
       "Invalid expression 2024/01/01 found in import data",
       1,
       1},
      {"a timestamp without its time",
       "2024-01-01\r\n",
       {.columns = {"Stamp"}},
       "Invalid expression 2024-01-01 found in import data",
       1,
       1},
      {"two values in one column", "\"a\" \"b\",1\r\n", name_total,
       "Invalid expression \"b\" found in import data", 1, 5},
      {"a header naming no field",
       "Name,Nope\r\n",
       {.with_headers = true},
       "Invalid expression Nope found in import data",
       1,
       6},
      {"a header without names",
       ",\r\na,1\r\n",
       {.with_headers = true},
       "No fields specified in import data",
       1,
       2},
      {"a quote that reaches the line end", "a,1\r\n\"b,2\r\n", name_total,
       "Expected \" but instead found \"b,2 in import data", 2, 1},
      {"bytes that are no text", std::string("\0\x01\xff,\"\r\n", 7), name_total,
       "Expected \" but instead found \" in import data", 1, 5},
  };
  // One table serves every case, each with a fresh cursor. The error text carries code 11309 and
  // the table's name.
  Create("every");
  for (const ImportErrorCase& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFile("in.csv", c.text);
    TDelimitedTextOptions options = c.options;
    options.file_name = "in.csv";
    std::unique_ptr<TDataCursor> cursor = Open("every");
    try {
      ImportTable(*cursor, options, {});
      ADD_FAILURE() << "no error";
    } catch (const EVELTRAEngineError& error) {
      EXPECT_EQ(error.EngineCode(), kErrImport);
      EXPECT_EQ(error.ContextMessage(), c.message);
      EXPECT_EQ(error.ContextLine(), c.line);
      EXPECT_EQ(error.ContextColumn(), c.column);
      EXPECT_EQ(std::string(error.what()),
                std::string("VELTRA Engine Error # 11309 An error occurred during the import "
                            "into the table 'every' - ") +
                    c.message);
    }
  }
}

// Random bytes must either import or raise an engine error; any other exception or a crash fails
// the test.
TEST_F(DelimitedText, AnyBytesGiveRecordsOrAnEngineError) {
  Create("every");
  std::unique_ptr<TDataCursor> cursor = Open("every");
  // Bytes drawn mostly from those the scanner treats specially.
  const std::string alphabet = std::string("\"'\r\n, ;\t\0\xff-:.1aAP", 17);
  // A fixed seed makes every run draw the same bytes; next returns the high bits of a linear
  // congruential generator.
  uint32_t state = 12345;
  const auto next = [&] {
    state = state * 1'103'515'245u + 12'345u;
    return state >> 16;
  };
  // Sizes run from empty to 70,000 bytes, past the import buffer. Only the first variant reads a
  // header line, and records imported earlier stay in the table.
  for (const size_t size : {0u, 1u, 7u, 300u, 3'000u, 70'000u}) {
    for (int variant = 0; variant < 5; ++variant) {
      std::string bytes(size, '\0');
      for (char& c : bytes) c = alphabet[next() % alphabet.size()];
      WriteFile("noise.csv", bytes);
      const TDelimitedTextOptions options{.file_name = "noise.csv",
                                          .with_headers = variant == 0,
                                          .columns = {"Name", "Stamp", "Total", "Notes"}};
      try {
        ImportTable(*cursor, options, {});
      } catch (const EVELTRAEngineError&) {
      }
    }
  }
}

// A missing file or directory comes out as kErrTableNotFound, an unknown export column as
// kErrInvalidField, and a value over the field's maximum as kErrAboveMaximum.
TEST_F(DelimitedText, ErrorsOfFilesColumnsAndRecordsPassThrough) {
  Create("every");
  std::unique_ptr<TDataCursor> cursor = Open("every");
  WriteFile("game.csv", "20\r\n");
  struct Case {
    const char* label;
    std::function<void()> action;
    TEngineCode code;
  };
  const Case cases[] = {
      {"importing a missing file", [&] { ImportTable(*cursor, {.file_name = "missing.csv"}, {}); },
       kErrTableNotFound},
      {"exporting into a missing directory",
       [&] { ExportTable(*cursor, {.file_name = "nowhere/out.csv"}, {}); }, kErrTableNotFound},
      {"exporting a column the table lacks",
       [&] { ExportTable(*cursor, {.file_name = "out.csv", .columns = {"Nope"}}, {}); },
       kErrInvalidField},
      {"importing a value above the field's maximum",
       [&] { ImportTable(*cursor, {.file_name = "game.csv", .columns = {"Game"}}, {}); },
       kErrAboveMaximum},
  };
  // CodeRaisedBy runs the action and returns the engine code it raised.
  for (const Case& c : cases) EXPECT_EQ(CodeRaisedBy(c.action), c.code) << c.label;
}

}  // namespace
}  // namespace veltra
