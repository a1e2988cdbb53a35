// EXPORT: the cursor's visible records, in its current order, written as lines of delimited
// text through a 65,529-byte output buffer.
#include "tables/maintenance/delimited_text.h"

#include <string>
#include <vector>

#include "core/engine_error.h"
#include "core/error_codes.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "tables/cursor/data_cursor.h"
#include "tables/maintenance/delimited_layout.h"
#include "tables/maintenance/delimited_values.h"

namespace veltra {

namespace {

// The output buffer, and the most it holds before it is written: a piece that would make it
// longer is preceded by a write.
constexpr size_t kExportBufferSize = 65'529;
constexpr size_t kExportBufferFill = 65'527;
constexpr std::string_view kLineEnd = "\r\n";

// The export file: created (an existing file of the name is replaced once nobody has it open)
// and filled piece by piece through the buffer.
class TExportFile {
 public:
  explicit TExportFile(std::string path) : path_(std::move(path)) {
    platform::FileResult<platform::File> created = platform::File::CreateOrReplace(path_);
    if (!created) RaiseEngineError(created.failure(), {.table = path_});
    file_ = std::move(*created);
    buffer_.reserve(kExportBufferSize);
  }

  void Add(std::string_view piece) {
    if (buffer_.size() + piece.size() > kExportBufferFill) WriteBuffer();
    if (piece.size() > kExportBufferFill) {
      Write(piece);
    } else {
      buffer_ += piece;
    }
  }

  // Writes what the buffer holds and closes the file.
  void Finish() {
    WriteBuffer();
    const platform::FileStatus closed = file_.Close();
    if (!closed) RaiseEngineError(closed.failure(), {.table = path_});
  }

 private:
  void WriteBuffer() {
    Write(buffer_);
    buffer_.clear();
  }
  void Write(std::string_view bytes) {
    if (bytes.empty()) return;
    const platform::FileStatus written = file_.WriteAt(offset_, bytes.data(), bytes.size());
    if (!written) RaiseEngineError(written.failure(), {.table = path_});
    offset_ += bytes.size();
  }

  std::string path_;
  platform::File file_;
  std::string buffer_;
  uint64_t offset_ = 0;
};

}  // namespace

uint32_t ExportTable(TDataCursor& cursor, const TDelimitedTextOptions& options,
                     const TMaintenanceCallbacks& callbacks) {
  const std::string& table = cursor.DisplayName();
  const std::vector<const TFieldDefinition*> columns = DelimitedColumns(cursor, options.columns);
  if (columns.empty()) {
    RaiseEngineError(kErrExport,
                     {.table = table, .message = "No fields specified for export data"});
  }
  const TDelimitedValues values(options, platform::CurrentLocalDateTime().year);
  TExportFile file(DelimitedFilePath(cursor, options.file_name));
  std::string piece;
  const auto end_piece = [&](size_t column) {
    if (column + 1 < columns.size()) {
      piece += options.delimiter;
    } else {
      piece += kLineEnd;
    }
    file.Add(piece);
    piece.clear();
  };

  if (options.with_headers) {
    for (size_t column = 0; column < columns.size(); ++column) {
      piece = columns[column]->name;
      end_piece(column);
    }
  }

  TStepProgress progress(callbacks, "Exporting data", cursor);
  const uint32_t total = cursor.GetRecordCount();
  std::vector<uint8_t> record(cursor.RecordSize());
  std::vector<uint8_t> value(kMaxStoredSize);
  uint32_t written = 0;
  cursor.FirstRecord();
  while (cursor.GetNextRecord(record) == 0) {
    for (size_t column = 0; column < columns.size(); ++column) {
      const TFieldDefinition& field = *columns[column];
      const bool null = cursor.GetField(field.number, record, value);
      if (!null && !values.Append(field, value, piece)) {
        RaiseEngineError(
            kErrExport,
            {.table = table, .field = field.name, .message = "Error exporting data value"});
      }
      end_piece(column);
    }
    ++written;
    progress.ReportShare(written, total);
  }
  file.Finish();
  progress.Finish();
  return written;
}

}  // namespace veltra
