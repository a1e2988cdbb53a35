// IMPORT: the lines of a delimited text file appended as records to the cursor's table.
//
// The file is read in chunks into a 65,529-byte buffer: each chunk fills the buffer to 65,528
// bytes after the unfinished line the previous chunk left, and is scanned up to the end of its
// last whole line; the chunk is the last one when the read gives fewer bytes than asked for, and
// its unfinished last line is taken as a line too. A line that does not fit the buffer is an
// error. Lines are counted through the whole file, so an error names the file's line.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/engine_error.h"
#include "core/error_codes.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "tables/cursor/data_cursor.h"
#include "tables/maintenance/delimited_layout.h"
#include "tables/maintenance/delimited_scanner.h"
#include "tables/maintenance/delimited_text.h"
#include "tables/maintenance/delimited_values.h"

namespace veltra {

namespace {

constexpr size_t kImportBufferSize = 65'529;
constexpr size_t kImportChunkSize = 65'528;

// The record being built from one line, and the columns the lines fill.
class TImportLines {
 public:
  TImportLines(TDataCursor& cursor, const TDelimitedTextOptions& options, TImportScanner& scanner)
      : cursor_(cursor),
        scanner_(scanner),
        values_(options, platform::CurrentLocalDateTime().year),
        header_pending_(options.with_headers),
        columns_(DelimitedColumns(cursor, options.columns)),
        record_(cursor.RecordSize()),
        value_(kMaxStoredSize) {
    if (columns_.empty() && !header_pending_) scanner_.ErrorMessage("No fields specified");
    StartLine();
  }

  uint32_t appended() const { return appended_; }

  // Takes the tokens of the scanner's text; `last`: the text ends the file.
  void Scan(bool last) {
    while (true) {
      switch (scanner_.Next()) {
        case TImportToken::itValue:
          TakeValue();
          break;
        case TImportToken::itDelimiter:
          ++column_;
          seen_ = true;
          break;
        case TImportToken::itLineEnd:
          EndLine();
          break;
        case TImportToken::itEnd:
          if (last) EndLine();
          return;
      }
    }
  }

 private:
  void StartLine() {
    column_ = 0;
    seen_ = false;
    std::fill(filled_.begin(), filled_.end(), false);
    if (header_pending_) {
      header_.clear();
      return;
    }
    // The listed columns hold exactly what the line gives them: an empty value is NULL.
    cursor_.InitRecord(record_);
    for (const TFieldDefinition* field : columns_) {
      if (field != nullptr) cursor_.SetField(field->number, record_, std::nullopt);
    }
  }

  void TakeValue() {
    seen_ = true;
    if (header_pending_) {
      TakeHeaderName();
      return;
    }
    if (column_ >= columns_.size()) scanner_.ErrorMessage("Invalid number of fields");
    if (filled_[column_]) scanner_.ErrorInvalidValue();
    filled_[column_] = true;
    const TFieldDefinition* field = columns_[column_];
    const std::string& text = scanner_.Value();
    if (field == nullptr || text.empty() || field->data_type == CodeOf(TDataType::dtBlob)) return;
    const std::span<uint8_t> value(value_.data(), field->stored_size);
    std::fill(value.begin(), value.end(), uint8_t{0});
    if (!values_.Read(*field, text, value)) scanner_.ErrorInvalidValue();
    cursor_.SetField(field->number, record_, value);
  }

  void TakeHeaderName() {
    const TFieldDefinition* field = FindFieldByName(cursor_, scanner_.Value());
    if (field == nullptr) scanner_.ErrorInvalidValue();
    if (header_.size() <= column_) header_.resize(column_ + 1, nullptr);
    if (header_[column_] != nullptr) scanner_.ErrorInvalidValue();
    header_[column_] = field;
  }

  void EndLine() {
    if (seen_) {
      if (header_pending_) {
        if (header_.empty()) scanner_.ErrorMessage("No fields specified");
        columns_ = std::move(header_);
        header_pending_ = false;
      } else {
        cursor_.InsertRecord(record_, {.reposition = false});
        ++appended_;
      }
    }
    filled_.assign(columns_.size(), false);
    StartLine();
  }

  TDataCursor& cursor_;
  TImportScanner& scanner_;
  const TDelimitedValues values_;
  bool header_pending_;
  std::vector<const TFieldDefinition*> columns_;  // null: a column the header left unnamed
  std::vector<const TFieldDefinition*> header_;
  std::vector<bool> filled_ = std::vector<bool>(columns_.size(), false);
  size_t column_ = 0;
  bool seen_ = false;  // a value or delimiter on the line
  std::vector<uint8_t> record_;
  std::vector<uint8_t> value_;
  uint32_t appended_ = 0;
};

}  // namespace

uint32_t ImportTable(TDataCursor& cursor, const TDelimitedTextOptions& options,
                     const TMaintenanceCallbacks& callbacks) {
  TImportScanner scanner(cursor.DisplayName(), options.delimiter);
  TImportLines lines(cursor, options, scanner);

  const std::string path = DelimitedFilePath(cursor, options.file_name);
  platform::FileResult<platform::File> opened = platform::File::Open(path, {.read_only = true});
  if (!opened) RaiseEngineError(opened.failure(), {.table = path});
  const platform::File file = std::move(*opened);
  const platform::FileResult<uint64_t> size = file.Size();
  if (!size) RaiseEngineError(size.failure(), {.table = path});

  TStepProgress progress(callbacks, "Importing data", cursor);
  std::vector<char> buffer(kImportBufferSize);
  size_t carried = 0;  // the unfinished line the previous chunk left at the buffer's start
  uint64_t offset = 0;
  int32_t line = 1;
  while (true) {
    const size_t wanted = kImportChunkSize - carried;
    const platform::FileResult<size_t> read = file.ReadAt(offset, buffer.data() + carried, wanted);
    if (!read) RaiseEngineError(read.failure(), {.table = path});
    offset += *read;
    const bool last = *read < wanted;
    const size_t length = carried + *read;
    size_t scanned = length;
    if (!last) {
      const size_t line_end = std::string_view(buffer.data(), length).rfind('\n');
      if (line_end == std::string_view::npos) {
        scanner.Reset(std::string_view(buffer.data(), length), line);
        scanner.ErrorMessage("Line longer than 65528 bytes");
      }
      scanned = line_end + 1;
    }
    scanner.Reset(std::string_view(buffer.data(), scanned), line);
    lines.Scan(last);
    line = scanner.Line();
    progress.ReportShare(offset, *size);
    if (last) break;
    carried = length - scanned;
    std::memmove(buffer.data(), buffer.data() + scanned, carried);
  }
  progress.Finish();
  return lines.appended();
}

}  // namespace veltra
