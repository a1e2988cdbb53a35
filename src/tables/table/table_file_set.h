// The file set of one open table: its data, index and (when the table has BLOB fields) BLOB file,
// each an engine file with its storage and its buffered file, under the names composed from the
// directory, the table name and the engine's extensions. It opens, creates, closes, deletes and
// renames the three files together, reads and reloads their headers, and shows them to the table
// flush.
//
// The open table owns one file set; the lock state answers the buffered files' questions (the
// owners given to OpenFiles and Create). Errors carry the table's display name.
//
// Threads: as the open table, one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/blob/blob_file.h"
#include "storage/blob/blob_storage.h"
#include "storage/cache/table_flush.h"
#include "storage/data/data_file.h"
#include "storage/files/engine_file.h"
#include "storage/index/index_definition.h"
#include "storage/index/index_file.h"

namespace veltra {

class TDataEngine;

// Which extensions the names carry.
enum class TTableFileKind : uint8_t { fkTable, fkTemporary, fkBackup };

struct TTableFileNames {
  std::string data;
  std::string index;
  std::string blob;
};

// The names of table `table_name` in `directory_path` (empty or ending in '/'): the path, the
// name and the extensions of `kind`. A name that ends in the data extension (of `kind`, without
// regard to case) loses it first; any other extension the name has is replaced.
TTableFileNames ComposeTableFileNames(const TDataEngine& engine, std::string_view directory_path,
                                      std::string_view table_name, TTableFileKind kind);

// What a new table's files hold. The index definitions are checked by the index file.
struct TTableCreateSpec {
  std::vector<TFieldDefinition> fields;
  TTableProperties properties;  // its encrypted flag and check value are set by the caller
  std::optional<TIndexDefinition> primary;
  std::vector<TIndexDefinition> secondaries;
  TCipherContext* cipher = nullptr;  // the password's cipher of an encrypted table
};

// An engine file that reports the table's display name in its errors.
class TTableEngineFile final : public TEngineFile {
 public:
  TTableEngineFile(TDataEngine& engine, std::string file_name, bool in_memory,
                   const std::string& display_name)
      : TEngineFile(engine, std::move(file_name), in_memory), display_name_(display_name) {}
  std::string Name() const override { return display_name_; }

 private:
  const std::string& display_name_;
};

class TTableFileSet {
 public:
  // A closed file set for `table_name` (with or without the data extension) in `directory_path`.
  // REQUIRES: `engine` and `display_name` outlive the object.
  TTableFileSet(TDataEngine& engine, std::string directory_path, bool in_memory,
                std::string table_name, const std::string& display_name);
  ~TTableFileSet();
  TTableFileSet(const TTableFileSet&) = delete;
  TTableFileSet& operator=(const TTableFileSet&) = delete;

  // The names the next open or create uses.
  TTableFileNames Names(TTableFileKind kind) const;
  const std::string& table_name() const { return table_name_; }

  // ---- Opening and closing ---------------------------------------------------------------------
  // Opens the data file's engine file (exclusive as asked; a temporary table's files are deleted
  // when closed) and reads its header (kErrTableNotFound when missing, the data file's header
  // errors, kErrPasswordRequired from `data_owner`), then opens the index file and, when the
  // table has BLOB fields, the BLOB file, reading their headers. Returns false, with the data and
  // BLOB files open and no index file, when the index file does not exist; the caller decides
  // under its lock (OpenMissingIndex). Any failure closes what was opened and propagates.
  bool OpenFiles(bool exclusive, bool temporary, DataFileOwner& data_owner,
                 BufferedFileOwner& owner);
  // Tries the index file again after OpenFiles found it missing (another opener may have made
  // it): true when it is now open.
  bool OpenIndexIfPresent(BufferedFileOwner& owner);
  // Reads every header again (under the caller's read lock), checking them when `check` (the
  // index header against the data file's fields). REQUIRES: the index file is open.
  void ReadHeaders(bool check);
  // Closes the buffered files and the engine files; the first failure propagates after every
  // file was closed. A temporary table's files go with their last handle.
  void Close();
  bool is_open() const { return data_ != nullptr; }
  bool index_open() const { return index_ != nullptr; }
  // Any file was granted only read access.
  bool ReadOnly() const;
  // Any file lies on media that refuse writing.
  bool ReadOnlyMedia() const;

  // ---- Creating, deleting, renaming ------------------------------------------------------------
  // Creates the three files (BLOB only with BLOB fields) from `spec`, writes their headers and
  // definitions, and leaves them open. Any failure closes and deletes every file it created and
  // propagates.
  void Create(const TTableCreateSpec& spec, DataFileOwner& data_owner, BufferedFileOwner& owner);
  // Deletes the data, index and (when present) BLOB file. REQUIRES: closed.
  void DeleteFiles(TTableFileKind kind = TTableFileKind::fkTable);
  // Renames the files to `new_name` in `target_directory` (empty or ending in '/'); with `backup`
  // the targets carry the backup extensions and backup files of that name are deleted first.
  // A missing BLOB file is skipped. REQUIRES: closed.
  void RenameFiles(std::string_view target_directory, std::string_view new_name, bool backup);

  // The data file's fields as the index definition checks see them. REQUIRES: the data file is
  // open.
  std::vector<TKeyFieldType> KeyFieldTypes() const;

  // ---- Headers and caches ---------------------------------------------------------------------
  // Re-reads the data header; when its change counter moved, drops the data buffers and reloads
  // the index and BLOB headers, dropping their buffers. Whether the counter moved.
  bool ReloadHeaders();
  // Asks the operating system to write the data of every open file to the disk.
  void FlushToDisk();
  // Drops every cached buffer unwritten, reloading the headers when `reload_headers`.
  void DiscardBuffers(bool reload_headers);

  // ---- The files ------------------------------------------------------------------------------
  // REQUIRES for each: the file is open.
  TDataFile& Data() const { return *data_; }
  TIndexFile& Index() const { return *index_; }
  TBlobFile* Blob() const { return blob_.get(); }
  TEngineFile& DataEngineFile() const { return *data_handle_; }
  TableFlushFile& DataFlush() { return *data_; }
  TableFlushFile& IndexFlush() { return *index_flush_; }
  TableFlushFile* BlobFlush() { return blob_flush_.get(); }

 private:
  class IndexFlushFile;
  class BlobFlushFile;

  TIndexFileConfig IndexConfig(uint32_t page_size, TCipherContext* cipher) const;
  void MakeIndexFile(BufferedFileOwner& owner, uint32_t page_size, TCipherContext* cipher);
  void MakeBlobFile(BufferedFileOwner& owner);
  // Closes every file that is open; the first failure is rethrown at the end.
  void CloseAll();
  bool Exists(const std::string& name) const;

  TDataEngine& engine_;
  std::string directory_path_;
  bool in_memory_;
  std::string table_name_;  // without the data extension
  const std::string& display_name_;
  bool temporary_ = false;
  TCipherContext* cipher_ = nullptr;  // the table password's, null for a plain table

  std::unique_ptr<TTableEngineFile> data_handle_;
  std::unique_ptr<TTableEngineFile> index_handle_;
  std::unique_ptr<TTableEngineFile> blob_handle_;
  std::unique_ptr<EngineDataFileStorage> data_storage_;
  std::unique_ptr<EngineFileBlockStorage> index_storage_;
  std::unique_ptr<EngineBlobStorage> blob_storage_;
  std::unique_ptr<TDataFile> data_;
  std::unique_ptr<TIndexFile> index_;
  std::unique_ptr<TBlobFile> blob_;
  std::unique_ptr<TableFlushFile> index_flush_;
  std::unique_ptr<TableFlushFile> blob_flush_;
};

}  // namespace veltra
