// Saving a table to a stream and loading one from it: the table's files as they are on disk, in
// one self-checking stream.
//
// Stream layout (integers little-endian):
//    0   8  magic: "TBLSTRM" followed by the format number 1
//    8   1  flags: bit 0 set when the table has a BLOB file; the other bits are 0
//    9   8  data file length
//   17   8  index file length
//   25   8  BLOB file length (0 without a BLOB file)
//   33   …  the data file's bytes, the index file's bytes, the BLOB file's bytes
//    …  16  MD5 digest of every byte before it
// The stream may go on after the digest; loading reads nothing past it.
//
// Saving opens each file exclusively for the copy, so no one changes the table meanwhile. Loading
// trusts nothing it reads: the magic, the flags and every length are checked before a byte is
// copied (a length must lie between its file's header size and the engine's file size limit),
// the bytes are copied in pieces of a fixed size into a staging table of a unique name, and only
// when the digest matches and the staging table opens with its headers checked does it replace
// the table. Any failure deletes the staging files and leaves the table as it was.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "core/data_engine.h"
#include "core/error_codes.h"
#include "core/file_registry.h"
#include "crypto/md5.h"
#include "storage/cache/file_kind.h"
#include "storage/data/data_file_header.h"
#include "storage/index/index_format.h"
#include "tables/cursor/data_cursor.h"
#include "tables/maintenance/table_file_access.h"
#include "tables/maintenance/table_files.h"
#include "tables/sessions/data_directory.h"
#include "tables/table/data_table.h"

namespace veltra {

namespace {

constexpr std::array<uint8_t, 8> kStreamMagic = {'T', 'B', 'L', 'S', 'T', 'R', 'M', 1};
constexpr size_t kStreamFlagsOffset = 8;
constexpr size_t kStreamLengthsOffset = 9;
constexpr size_t kStreamHeaderSize = 33;
constexpr uint8_t kStreamHasBlobFile = 1;
constexpr size_t kStreamPieceSize = 65536;
constexpr size_t kFileCount = 3;  // data, index, BLOB

using StreamHeader = std::array<uint8_t, kStreamHeaderSize>;

std::array<const std::string*, kFileCount> InOrder(const TTableFileNames& names) {
  return {&names.data, &names.index, &names.blob};
}

[[noreturn]] void RaiseLoad(const TTableOpenRequest& request, std::string_view problem) {
  RaiseEngineError(kErrLoadStream, {.table = request.display_name, .message = problem});
}

// Reads exactly `bytes.size()` bytes, folding them into `digest`; 11312 when the stream ends.
void ReadStream(std::istream& in, std::span<uint8_t> bytes, crypto::Md5& digest,
                const TTableOpenRequest& request) {
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (static_cast<size_t>(in.gcount()) != bytes.size()) RaiseLoad(request, "the stream ends early");
  digest.Update(bytes);
}

// The file lengths of a stream header, each checked against its file's smallest and the
// engine's largest size; 11312 for anything else.
std::array<uint64_t, kFileCount> CheckedLengths(const StreamHeader& header,
                                                const TDataEngine& engine,
                                                const TTableOpenRequest& request) {
  if (!std::equal(kStreamMagic.begin(), kStreamMagic.end(), header.begin()) ||
      (header[kStreamFlagsOffset] & ~kStreamHasBlobFile) != 0) {
    RaiseLoad(request, "the stream holds no table");
  }
  const bool has_blob = (header[kStreamFlagsOffset] & kStreamHasBlobFile) != 0;
  const std::array<uint64_t, kFileCount> smallest = {kDataHeaderSize, kIndexFirstPageOffset,
                                                     has_blob ? kBlobFileHeaderSize : 0};
  std::array<uint64_t, kFileCount> lengths{};
  for (size_t file = 0; file < kFileCount; ++file) {
    lengths[file] = LoadU64Le(&header[kStreamLengthsOffset + 8 * file]);
    const uint64_t largest = file == 2 && !has_blob ? 0 : engine.Limits().MaxTableFileSize;
    if (lengths[file] < smallest[file] || lengths[file] > largest) {
      RaiseLoad(request, "the stream's file lengths are invalid");
    }
  }
  return lengths;
}

// The staging table of a load: a unique name in the table's directory, whose files are deleted
// unless Keep was called.
class StagingTable {
 public:
  StagingTable(TDataDirectory& directory, const TTableOpenRequest& target)
      : directory_(directory), reserved_(directory.UniqueTableName()) {
    const TEngineSettings& settings = directory.engine().Settings();
    std::string stem = reserved_;
    if (stem.ends_with(settings.TableDataTempExtension)) {
      stem.resize(stem.size() - settings.TableDataTempExtension.size());
    }
    request_ = {.name = stem + settings.TableDataExtension,
                .display_name = target.display_name,
                .exclusive = true};
    table_ = std::make_unique<TDataTable>(directory, request_);
  }
  ~StagingTable() {
    try {
      DeleteIfPresent(reserved_);
      if (!kept_) {
        const TTableFileNames names = Names();
        for (const std::string* name : InOrder(names)) DeleteIfPresent(*name);
      }
    } catch (...) {
      // Best effort: the load's own outcome is the one reported.
    }
  }
  StagingTable(const StagingTable&) = delete;
  StagingTable& operator=(const StagingTable&) = delete;

  TTableFileNames Names() const { return table_->files().Names(TTableFileKind::fkTable); }
  const TTableOpenRequest& request() const { return request_; }
  TDataTable& table() { return *table_; }
  void Keep() { kept_ = true; }

 private:
  void DeleteIfPresent(const std::string& name) {
    TDataEngine& engine = directory_.engine();
    if (engine.FileRegistry().Exists(name, directory_.in_memory())) {
      TEngineFile(engine, name, directory_.in_memory()).Delete();
    }
  }

  TDataDirectory& directory_;
  std::string reserved_;
  TTableOpenRequest request_;
  std::unique_ptr<TDataTable> table_;
  bool kept_ = false;
};

// Copies `length` bytes of the stream into the new file `name`.
void CopyIntoFile(std::istream& in, TDataDirectory& directory, const std::string& name,
                  uint64_t length, crypto::Md5& digest, const TTableOpenRequest& request) {
  TTableEngineFile file(directory.engine(), name, directory.in_memory(), request.display_name);
  file.Create();
  std::vector<uint8_t> piece(kStreamPieceSize);
  for (uint64_t done = 0; done < length;) {
    const size_t count = static_cast<size_t>(std::min<uint64_t>(length - done, piece.size()));
    ReadStream(in, std::span(piece).first(count), digest, request);
    file.WriteAt(done, piece.data(), count);
    done += count;
  }
  file.Close();
}

void WriteStream(std::ostream& out, std::span<const uint8_t> bytes, crypto::Md5& digest,
                 const TTableOpenRequest& request) {
  digest.Update(bytes);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    RaiseEngineError(kErrSaveStream,
                     {.table = request.display_name, .message = "the stream refused the bytes"});
  }
}

}  // namespace

void SaveTableToStream(TDataCursor& cursor, std::ostream& out) {
  CheckMaintenance(cursor, {.closed = true, .commit_first = true});
  TDataDirectory& directory = cursor.directory();
  const TTableOpenRequest request = TableRequest(cursor);
  ReleaseHeldTable(directory, request);
  TDataTable table(directory, request);
  const TTableFileNames names = table.files().Names(TTableFileKind::fkTable);

  // Every file stays open exclusively until the last byte is written.
  std::vector<std::unique_ptr<TTableEngineFile>> files;
  StreamHeader header{};
  std::copy(kStreamMagic.begin(), kStreamMagic.end(), header.begin());
  for (size_t at = 0; const std::string* name : InOrder(names)) {
    const bool blob = name == &names.blob;
    if (blob && !directory.engine().FileRegistry().Exists(*name, directory.in_memory())) break;
    auto file = std::make_unique<TTableEngineFile>(directory.engine(), *name, directory.in_memory(),
                                                   table.display_name());
    file->set_exclusive(true);
    file->set_read_only(true);
    file->Open();
    if (blob) header[kStreamFlagsOffset] = kStreamHasBlobFile;
    StoreU64Le(&header[kStreamLengthsOffset + 8 * at++], file->Size());
    files.push_back(std::move(file));
  }

  crypto::Md5 digest;
  WriteStream(out, header, digest, request);
  std::vector<uint8_t> piece(kStreamPieceSize);
  for (const auto& file : files) {
    const uint64_t length = file->Size();
    for (uint64_t done = 0; done < length;) {
      const size_t count = static_cast<size_t>(std::min<uint64_t>(length - done, piece.size()));
      file->ReadAt(done, piece.data(), count, false);
      WriteStream(out, std::span(piece).first(count), digest, request);
      done += count;
    }
  }
  const crypto::TDigest sum = digest.Final();
  out.write(reinterpret_cast<const char*>(sum.data()), static_cast<std::streamsize>(sum.size()));
  if (!out) {
    RaiseEngineError(kErrSaveStream,
                     {.table = request.display_name, .message = "the stream refused the bytes"});
  }
  for (const auto& file : files) file->Close();
}

void LoadTableFromStream(TDataCursor& cursor, std::istream& in) {
  CheckMaintenance(cursor,
                   {.closed = true, .exclusive = true, .writable = true, .commit_first = true});
  TDataDirectory& directory = cursor.directory();
  const TTableOpenRequest request = TableRequest(cursor);
  RequireTableChanges(directory, request);

  crypto::Md5 digest;
  StreamHeader header{};
  ReadStream(in, header, digest, request);
  const std::array<uint64_t, kFileCount> lengths =
      CheckedLengths(header, directory.engine(), request);

  StagingTable staging(directory, request);
  const TTableFileNames names = staging.Names();
  for (size_t file = 0; const std::string* name : InOrder(names)) {
    if (name != &names.blob || lengths[file] > 0) {
      CopyIntoFile(in, directory, *name, lengths[file], digest, request);
    }
    ++file;
  }
  crypto::TDigest stored{};
  in.read(reinterpret_cast<char*>(stored.data()), static_cast<std::streamsize>(stored.size()));
  if (static_cast<size_t>(in.gcount()) != stored.size())
    RaiseLoad(request, "the stream ends early");
  if (stored != digest.Final()) RaiseLoad(request, "the stream's digest does not match its bytes");

  // The staging table must open with its headers checked before it replaces anything.
  staging.table().OpenTable(false, true);
  staging.table().CloseTable(false, true);

  ReleaseHeldTable(directory, request);
  TDataTable target(directory, request);
  if (directory.TableExists(request.name, false, false)) {
    RequireNoOtherUser(directory, target);
    target.DeleteTableFiles();
  }
  staging.table().RenameTableFiles(directory.path(), request.name, false);
  staging.Keep();
}

}  // namespace veltra
