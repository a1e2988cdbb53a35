/*
 * Manages the data, index and optional BLOB files of one table, each as a stack of objects: an
 * engine file handle, a storage adapter over it and the file object. The index and BLOB files also
 * get a flush adapter that the table flush uses. The data file is opened or created first, because
 * its header decides encryption, whether a BLOB file exists, and the page size and field types the
 * index needs. CloseAll tears the stacks down in reverse and is the cleanup for every failed open
 * or create. File names join the directory path, the table name stripped of its extension, and
 * extensions chosen by kind.
 */
#include "tables/table/table_file_set.h"

#include <exception>
#include <utility>

#include "core/data_engine.h"
#include "core/engine_error.h"
#include "core/file_registry.h"
#include "core/first_error.h"
#include "platform/ascii_text.h"

namespace veltra {

namespace {

struct TExtensions {
  std::string_view data;
  std::string_view index;
  std::string_view blob;
};

// Temporary and backup kinds have their own three extensions; fkTable, and any other value, gets
// the ordinary ones.
TExtensions ExtensionsOf(const TEngineSettings& settings, TTableFileKind kind) {
  switch (kind) {
    case TTableFileKind::fkTemporary:
      return {settings.TableDataTempExtension, settings.TableIndexTempExtension,
              settings.TableBlobTempExtension};
    case TTableFileKind::fkBackup:
      return {settings.TableDataBackupExtension, settings.TableIndexBackupExtension,
              settings.TableBlobBackupExtension};
    case TTableFileKind::fkTable:
      break;
  }
  return {settings.TableDataExtension, settings.TableIndexExtension, settings.TableBlobExtension};
}

// `name` without its extension: the data extension when it ends in it, else whatever follows its
// last '.'.
std::string_view BaseName(std::string_view name, std::string_view data_extension) {
  // Example: with a data extension of ".dat", "Orders.DAT" matches ignoring case and gives
  // "Orders"; "Orders.tmp" does not match and loses its last dot and what follows, also giving
  // "Orders"; "Orders" has no dot and stays whole. An empty data extension goes straight to the
  // dot rule.
  if (name.size() >= data_extension.size() && !data_extension.empty() &&
      platform::EqualsIgnoringAsciiCase(name.substr(name.size() - data_extension.size()),
                                        data_extension)) {
    return name.substr(0, name.size() - data_extension.size());
  }
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

// The index and BLOB files as the table flush sees them.
template <typename File>
class FlushAdapter : public TableFlushFile {
 public:
  // handle_ starts null; each subclass sets it in its constructor, and FlushToDisk dereferences
  // it.
  explicit FlushAdapter(File& file) : file_(file) {}
  bool WriteBackAll() override { return file_.WriteBack(false); }
  bool HeaderChanged() const override { return file_.HeaderChanged(); }
  void Trim() override { file_.Trim(); }
  void FlushToDisk() override { handle_->Flush(); }
  void SetHandle(TEngineFile& handle) { handle_ = &handle; }

 protected:
  File& file_;
  TEngineFile* handle_ = nullptr;
};

}  // namespace

class TTableFileSet::IndexFlushFile final : public FlushAdapter<TIndexFile> {
 public:
  // Adds the index definitions to what the flush can write; the BLOB adapter below does not
  // override these.
  IndexFlushFile(TIndexFile& file, TEngineFile& handle) : FlushAdapter(file) { SetHandle(handle); }
  void MarkHeaderChanged() override { file_.SetHeaderChanged(true); }
  void WriteHeader() override { file_.WriteHeader(); }
  bool DefinitionsChanged() const override { return file_.DefinitionsChanged(); }
  void WriteDefinitions() override { file_.WriteDefinitions(true); }
};

class TTableFileSet::BlobFlushFile final : public FlushAdapter<TBlobFile> {
 public:
  BlobFlushFile(TBlobFile& file, TEngineFile& handle) : FlushAdapter(file) { SetHandle(handle); }
  void MarkHeaderChanged() override { file_.MarkHeaderChanged(); }
  void WriteHeader() override { file_.WriteHeader(); }
};

TTableFileNames ComposeTableFileNames(const TDataEngine& engine, std::string_view directory_path,
                                      std::string_view table_name, TTableFileKind kind) {
  const TExtensions extensions = ExtensionsOf(engine.Settings(), kind);
  // The name may carry the ordinary data extension whatever kind of names is asked for.
  std::string_view base = BaseName(table_name, extensions.data);
  // Equal sizes mean the first try stripped nothing, so the ordinary data extension is tried; a
  // name with any dot is always shortened by the first try.
  if (base.size() == table_name.size()) {
    base = BaseName(table_name, engine.Settings().TableDataExtension);
  }
  // Path and base are joined as they are, so directory_path must already end in a separator or be
  // empty.
  std::string stem = std::string(directory_path) + std::string(base);
  return {stem + std::string(extensions.data), stem + std::string(extensions.index),
          stem + std::string(extensions.blob)};
}

// The stored table name never keeps its extension, so Names can append the extensions of any kind
// to it.
TTableFileSet::TTableFileSet(TDataEngine& engine, std::string directory_path, bool in_memory,
                             std::string table_name, const std::string& display_name)
    : engine_(engine),
      directory_path_(std::move(directory_path)),
      in_memory_(in_memory),
      table_name_(BaseName(table_name, engine.Settings().TableDataExtension)),
      display_name_(display_name) {}

TTableFileSet::~TTableFileSet() {
  try {
    CloseAll();
  } catch (...) {
    // A destructor reports nothing; Close shows the failure to a caller that asks.
  }
}

TTableFileNames TTableFileSet::Names(TTableFileKind kind) const {
  return ComposeTableFileNames(engine_, directory_path_, table_name_, kind);
}

bool TTableFileSet::Exists(const std::string& name) const {
  return engine_.FileRegistry().Exists(name, in_memory_);
}

TIndexFileConfig TTableFileSet::IndexConfig(uint32_t page_size, TCipherContext* cipher) const {
  TIndexFileConfig config;
  config.page_size = page_size;
  config.signature = engine_.SignatureDigest();
  config.cipher = cipher;
  config.budget = {.max_bytes = engine_.MaxTableIndexBufferSize(),
                   .max_count = engine_.MaxTableIndexBufferCount()};
  config.max_file_size = engine_.Limits().MaxTableFileSize;
  // The truncate callback keeps the raw index handle, so index_handle_ must exist before the index
  // file is made and outlive it; CloseAll destroys the index file before the handle.
  TEngineFile* handle = index_handle_.get();
  config.truncate = [handle](uint64_t size) { handle->SetEnd(size); };
  return config;
}

std::vector<TKeyFieldType> TTableFileSet::KeyFieldTypes() const {
  std::vector<TKeyFieldType> types;
  // One entry per field definition, in order; a type code with no known data type becomes
  // dtUnknown instead of failing.
  for (const TFieldDefinition& field : data_->Definitions()) {
    types.push_back({.type = DataTypeOfCode(field.data_type).value_or(TDataType::dtUnknown),
                     .sub_type = static_cast<TDataSubType>(field.sub_type),
                     .stored_size = field.stored_size});
  }
  return types;
}

void TTableFileSet::MakeIndexFile(BufferedFileOwner& owner, uint32_t page_size,
                                  TCipherContext* cipher) {
  // Each object refers to the one made just before it, which is why CloseAll destroys them in the
  // opposite order.
  index_storage_ = std::make_unique<EngineFileBlockStorage>(*index_handle_);
  index_ = std::make_unique<TIndexFile>(*index_storage_, owner, IndexConfig(page_size, cipher));
  index_flush_ = std::make_unique<IndexFlushFile>(*index_, *index_handle_);
}

void TTableFileSet::MakeBlobFile(BufferedFileOwner& owner) {
  blob_storage_ = std::make_unique<EngineBlobStorage>(*blob_handle_);
  blob_ = std::make_unique<TBlobFile>(engine_, *blob_storage_, owner);
  blob_flush_ = std::make_unique<BlobFlushFile>(*blob_, *blob_handle_);
}

bool TTableFileSet::OpenFiles(bool exclusive, bool temporary, DataFileOwner& data_owner,
                              BufferedFileOwner& owner) {
  temporary_ = temporary;
  // Cleared so a reopen of a plain table keeps no cipher from an earlier encrypted open.
  cipher_ = nullptr;
  const TTableFileNames names =
      Names(temporary ? TTableFileKind::fkTemporary : TTableFileKind::fkTable);
  auto make_handle = [&](const std::string& name) {
    auto handle = std::make_unique<TTableEngineFile>(engine_, name, in_memory_, display_name_);
    handle->set_exclusive(exclusive);
    handle->set_temporary(temporary);
    return handle;
  };
  try {
    // The data file is opened first because its header tells whether the table is encrypted,
    // whether it has BLOB fields and what index page size to use.
    data_handle_ = make_handle(names.data);
    data_handle_->Open();
    data_storage_ = std::make_unique<EngineDataFileStorage>(*data_handle_);
    data_ = std::make_unique<TDataFile>(engine_, *data_storage_, data_owner);
    data_->Open(false);
    // The owner supplies the cipher matching the stored check value and may ask the session for a
    // password; if that fails, the cleanup below runs.
    if (data_->Encrypted()) cipher_ = &data_owner.PasswordFor(data_->Header().check_value);
    // The BLOB file is opened only for a table with BLOB fields; otherwise blob_ stays null and
    // later steps skip it.
    if (data_->BlobFieldCount() > 0) {
      blob_handle_ = make_handle(names.blob);
      blob_handle_->Open();
      MakeBlobFile(owner);
    }
    // The index handle is made here but opened by OpenIndexIfPresent, so a missing index returns
    // false with the data and BLOB files still open.
    index_handle_ = make_handle(names.index);
    return OpenIndexIfPresent(owner);
  } catch (...) {
    try {
      // Any failure closes whatever was opened so far; CloseAll checks every pointer and handles a
      // partly opened set.
      CloseAll();
    } catch (...) {
      // The open's failure is the one reported.
    }
    throw;
  }
}

bool TTableFileSet::OpenIndexIfPresent(BufferedFileOwner& owner) {
  // A handle that is already open, as after an earlier call, is not opened again.
  if (!index_handle_->is_open()) {
    try {
      index_handle_->Open();
    } catch (const EVELTRAEngineError& error) {
      // Only a not-found error means the file is absent; every other open failure propagates.
      if (error.EngineCode() == kErrTableNotFound) return false;
      throw;
    }
  }
  MakeIndexFile(owner, data_->IndexPageSize(), cipher_);
  return true;
}

void TTableFileSet::ReadHeaders(bool check) {
  // The data header is reread first because the index check and the BLOB header take values from
  // it; index_ must exist, so this follows a true result from OpenIndexIfPresent.
  data_->RereadHeader();
  if (check) data_->CheckHeader();
  index_->Open();
  if (check) {
    const std::vector<TKeyFieldType> types = KeyFieldTypes();
    index_->CheckHeader({.fields = types, .page_size = index_->PageSize()});
  }
  if (blob_) {
    blob_->ReadHeader({.block_size = data_->BlobBlockSize(), .cipher = cipher_});
    if (check) blob_->CheckBlobHeader();
  }
}

bool TTableFileSet::ReadOnly() const {
  // One read-only open handle makes the whole set read-only; handles that are missing or not open
  // are ignored.
  for (const auto* handle : {data_handle_.get(), index_handle_.get(), blob_handle_.get()}) {
    if (handle != nullptr && handle->is_open() && handle->read_only()) return true;
  }
  return false;
}

bool TTableFileSet::ReadOnlyMedia() const {
  for (const auto* handle : {data_handle_.get(), index_handle_.get(), blob_handle_.get()}) {
    if (handle != nullptr && handle->is_open() && handle->forced_read_only()) return true;
  }
  return false;
}

void TTableFileSet::CloseAll() {
  FirstError cleanup;
  // Only the data file is closed explicitly; the index and BLOB file objects are just destroyed.
  if (data_) cleanup.Run([&] { data_->Close(); });
  // Flush adapters go first, then the file objects, then their storages, each before what it
  // points to.
  index_flush_.reset();
  blob_flush_.reset();
  index_.reset();
  blob_.reset();
  data_.reset();
  index_storage_.reset();
  blob_storage_.reset();
  data_storage_.reset();
  // Each handle is reset even when its Close throws, so the set ends empty whatever fails; the
  // first error is rethrown at the end.
  for (auto* handle : {&index_handle_, &blob_handle_, &data_handle_}) {
    if (*handle) cleanup.Run([&] { (*handle)->Close(); });
    handle->reset();
  }
  cleanup.Rethrow();
}

void TTableFileSet::Close() {
  // A temporary table's files were opened as temporary: the registry deletes them with their
  // last handle.
  CloseAll();
}

void TTableFileSet::Create(const TTableCreateSpec& spec, DataFileOwner& data_owner,
                           BufferedFileOwner& owner) {
  temporary_ = false;
  // The set's cipher comes from the spec and is null for a plain table.
  cipher_ = spec.cipher;
  const TTableFileNames names = Names(TTableFileKind::fkTable);
  try {
    data_handle_ =
        std::make_unique<TTableEngineFile>(engine_, names.data, in_memory_, display_name_);
    data_handle_->Create();
    data_storage_ = std::make_unique<EngineDataFileStorage>(*data_handle_);
    data_ = std::make_unique<TDataFile>(engine_, *data_storage_, data_owner);
    // The data header and definitions are written before the index is made, because the index page
    // size and key field types are read back from the data file.
    data_->CreateHeader();
    data_->SetCipher(spec.cipher);
    data_->SetTableProperties(spec.properties);
    data_->SetFieldDefinitions(spec.fields);
    data_->WriteHeader(true);
    data_->WriteDefinitions(true);

    index_handle_ =
        std::make_unique<TTableEngineFile>(engine_, names.index, in_memory_, display_name_);
    index_handle_->Create();
    MakeIndexFile(owner, data_->IndexPageSize(), spec.cipher);
    index_->CreateHeader();
    const std::vector<TKeyFieldType> types = KeyFieldTypes();
    const TIndexTableShape shape{.fields = types, .page_size = index_->PageSize()};
    // The primary is optional, and secondaries are added in the spec's order against the same
    // table shape.
    if (spec.primary) index_->SetPrimary(*spec.primary, shape);
    for (const TIndexDefinition& secondary : spec.secondaries)
      index_->AddSecondary(secondary, shape);
    index_->WriteHeader();
    index_->WriteDefinitions(true);

    // A BLOB file is created only when the definitions include BLOB fields.
    if (data_->BlobFieldCount() > 0) {
      blob_handle_ =
          std::make_unique<TTableEngineFile>(engine_, names.blob, in_memory_, display_name_);
      blob_handle_->Create();
      MakeBlobFile(owner);
      blob_->CreateHeader({.block_size = data_->BlobBlockSize(), .cipher = spec.cipher});
    }
  } catch (...) {
    try {
      CloseAll();
    } catch (...) {
      // The create's failure is the one reported.
    }
    // After a failure, each of the three names that exists is deleted in its own try, so one
    // failing delete does not stop the others.
    for (const std::string* name : {&names.data, &names.index, &names.blob}) {
      TTableEngineFile file(engine_, *name, in_memory_, display_name_);
      try {
        if (Exists(*name)) file.Delete();
      } catch (...) {
        // Best effort: the create's failure is the one reported.
      }
    }
    throw;
  }
}

void TTableFileSet::DeleteFiles(TTableFileKind kind) {
  const TTableFileNames names = Names(kind);
  for (const std::string* name : {&names.data, &names.index, &names.blob}) {
    // A table without BLOB fields has no BLOB file, so a missing one is skipped; the data and
    // index deletes always run, in that order, and a failure stops the rest.
    if (name == &names.blob && !Exists(*name)) continue;
    TTableEngineFile(engine_, *name, in_memory_, display_name_).Delete();
  }
}

void TTableFileSet::RenameFiles(std::string_view target_directory, std::string_view new_name,
                                bool backup) {
  const TTableFileNames from = Names(TTableFileKind::fkTable);
  const TTableFileNames to =
      ComposeTableFileNames(engine_, target_directory, new_name,
                            backup ? TTableFileKind::fkBackup : TTableFileKind::fkTable);
  const std::pair<const std::string*, const std::string*> moves[] = {
      {&from.data, &to.data}, {&from.index, &to.index}, {&from.blob, &to.blob}};
  for (const auto& [source, target] : moves) {
    // A missing BLOB file is skipped. With backup the targets take backup extensions and an
    // existing target is deleted before each move; without backup no target is deleted first.
    if (source == &from.blob && !Exists(*source)) continue;
    if (backup && Exists(*target)) {
      TTableEngineFile(engine_, *target, in_memory_, display_name_).Delete();
    }
    TTableEngineFile(engine_, *source, in_memory_, display_name_).Rename(*target);
  }
  // The set takes its new name and directory only after every move has succeeded; a failure midway
  // leaves the earlier files moved and the old name in place.
  table_name_ = std::string(BaseName(new_name, engine_.Settings().TableDataExtension));
  directory_path_ = std::string(target_directory);
}

bool TTableFileSet::ReloadHeaders() {
  // When RereadHeader reports false nothing is discarded and false is returned; otherwise every
  // buffer is dropped and the index and BLOB headers are read again.
  if (!data_->RereadHeader()) return false;
  data_->DiscardAll();
  if (index_) {
    index_->DiscardAll();
    index_->ReadHeader();
    index_->ReadDefinitions();
  }
  if (blob_) {
    blob_->ReloadHeader();
    blob_->DiscardAll();
  }
  return true;
}

void TTableFileSet::FlushToDisk() {
  for (TTableEngineFile* handle : {data_handle_.get(), index_handle_.get(), blob_handle_.get()}) {
    // Only open handles are flushed, so a table without a BLOB file, or one whose index is still
    // missing, flushes the rest.
    if (handle != nullptr && handle->is_open()) handle->Flush();
  }
}

void TTableFileSet::DiscardBuffers(bool reload_headers) {
  // Buffers of all files are dropped first, and the headers are reread only when asked, in the
  // same file order.
  data_->DiscardAll();
  if (index_) index_->DiscardAll();
  if (blob_) blob_->DiscardAll();
  if (!reload_headers) return;
  data_->RereadHeader();
  if (index_) {
    index_->ReadHeader();
    index_->ReadDefinitions();
  }
  if (blob_) blob_->ReloadHeader();
}

}  // namespace veltra
