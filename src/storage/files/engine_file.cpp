/*
 * Wraps a registry-opened base file and turns each failed operation into a raised engine error
 * that carries Name() and the system error number. Open and Create get the base file and logical
 * handle from the engine's file registry and record them with TakeOpened. Close and the destructor
 * hand them back. Positional I/O goes straight to the base file through the handle. The copy
 * operations build a second engine file for the other name and hand both to WriteCopy or ReadCopy.
 */
#include "storage/files/engine_file.h"

#include <exception>
#include <utility>

#include "core/data_engine.h"
#include "core/file_registry.h"
#include "core/os_error.h"
#include "storage/files/file_copy.h"

namespace veltra {

TEngineFile::TEngineFile(TDataEngine& engine, std::string file_name, bool in_memory)
    : engine_(engine), file_name_(std::move(file_name)), in_memory_(in_memory) {}

// A destructor must not raise, so the registry's status is dropped here.
TEngineFile::~TEngineFile() {
  if (base_file_ != nullptr) {
    (void)engine_.FileRegistry().Close(base_file_, handle_, in_memory_);
  }
}

std::string TEngineFile::Name() const { return file_name_; }

void TEngineFile::set_file_name(std::string file_name) { file_name_ = std::move(file_name); }

// Name() is virtual, so a table's files put the table's name into the context rather than the file
// name.
void TEngineFile::RaiseFileError(TEngineCode code, int32_t os_error) const {
  const std::string name = Name();
  engine_.RaiseEngineError(code, {.os_error = os_error, .table = name});
}

void TEngineFile::RaiseFileError(const FileFailure& failure) const {
  RaiseFileError(MapOsError(failure).code, failure.os_error);
}

// The value is moved out only on success; a failure raises and never returns.
template <typename T>
T TEngineFile::Checked(FileResult<T> result) const {
  if (!result) RaiseFileError(result.failure());
  return std::move(*result);
}

void TEngineFile::Checked(const FileStatus& status) const {
  if (!status) RaiseFileError(status.failure());
}

// Stores the read-only modes the registry granted, which can differ from those asked for.
void TEngineFile::TakeOpened(TBaseFile* file, TFileHandle handle, bool read_only,
                             bool forced_read_only) {
  base_file_ = file;
  handle_ = handle;
  read_only_ = read_only;
  forced_read_only_ = forced_read_only;
}

void TEngineFile::Open() {
  const TOpenedFile opened = engine_.FileRegistry().Open(file_name_, in_memory_,
                                                         TFileFlags{.exclusive = exclusive_,
                                                                    .read_only = read_only_,
                                                                    .temporary = temporary_,
                                                                    .hidden = hidden_});
  // RaiseFileError never returns, so TakeOpened below runs only for an opened file.
  if (!opened.ok()) RaiseFileError(opened.status.failure());
  TakeOpened(opened.file, opened.handle, opened.read_only, opened.forced_read_only);
}

void TEngineFile::Close() {
  if (base_file_ == nullptr) return;
  // The fields are cleared before the status is checked, so a failed close still leaves the object
  // closed and the destructor does not close it a second time.
  const FileStatus closed = engine_.FileRegistry().Close(base_file_, handle_, in_memory_);
  base_file_ = nullptr;
  handle_ = 0;
  Checked(closed);
}

void TEngineFile::Create() {
  const TOpenedFile created =
      engine_.FileRegistry().Create(file_name_, in_memory_, hidden_, temporary_);
  if (!created.ok()) RaiseFileError(created.status.failure());
  // A created file is read-write, so neither read-only mode is granted.
  TakeOpened(created.file, created.handle, false, false);
}

void TEngineFile::Delete() { Checked(engine_.FileRegistry().Delete(file_name_, in_memory_)); }

void TEngineFile::Rename(const std::string& new_name) {
  Checked(engine_.FileRegistry().Rename(file_name_, new_name, in_memory_));
  // The name changes only after the registry succeeded; a failure raises first and keeps the old
  // name.
  file_name_ = new_name;
}

void TEngineFile::CopyToFile(const std::string& target_name, const TCopyOptions& options) {
  // The target lives only in this call; if anything raises, its destructor still returns it to the
  // registry.
  TEngineFile target(engine_, target_name, in_memory_);
  target.Create();
  try {
    WriteCopy(*this, target, options);
    target.Close();
  } catch (...) {
    // A partial copy would read back as a whole one (a copy ends where its file ends), so it is
    // not left behind.
    try {
      // Delete requires a closed file, so Close comes first. A failure of either is swallowed so
      // that the copy's own error is the one rethrown.
      target.Close();
      target.Delete();
    } catch (...) {
    }
    throw;
  }
}

void TEngineFile::ReplaceFromFile(const std::string& source_name, const TCopyOptions& options) {
  // The source is opened read-only; if ReadCopy raises, its destructor closes it.
  TEngineFile source(engine_, source_name, in_memory_);
  source.set_read_only(true);
  source.Open();
  ReadCopy(source, this, std::nullopt, options);
  source.Close();
}

void TEngineFile::AppendToFile(TEngineFile& target, const TCopyOptions& options) {
  WriteCopy(*this, target, options);
}

void TEngineFile::ReadFromFile(TEngineFile& source, uint64_t byte_count,
                               const TCopyOptions& options) {
  ReadCopy(source, this, byte_count, options);
}

void TEngineFile::SkipInFile(TEngineFile& source, uint64_t byte_count) {
  // A null target means nothing is written; only the source's position moves. Default options give
  // no progress.
  ReadCopy(source, nullptr, byte_count, TCopyOptions{});
}

namespace {

// A read that failed, or ended short where that is not accepted, is a read error; a write that
// failed or stored fewer bytes is a write error. Either reports the system's error number, if any.
struct TTransferProblem {
  bool failed;
  int32_t os_error;
};

// For example, a count of 100 that returns 60 with accept_short false fails with os_error 0,
// because the system reported no error.
TTransferProblem ReadProblem(const FileResult<size_t>& read, size_t count, bool accept_short) {
  if (!read) return {true, read.os_error()};
  return {!accept_short && *read < count, 0};
}

TTransferProblem WriteProblem(const FileResult<size_t>& written, size_t count) {
  if (!written) return {true, written.os_error()};
  // Any count other than the one asked for is a failure, including a partial write.
  return {*written != count, 0};
}

}  // namespace

size_t TEngineFile::Read(void* buffer, size_t count, bool accept_short) {
  const FileResult<size_t> read = base_file_->Read(handle_, buffer, count);
  const TTransferProblem problem = ReadProblem(read, count, accept_short);
  if (problem.failed) RaiseFileError(kErrReadError, problem.os_error);
  // Dereferencing is valid here because every failed read has raised above.
  return *read;
}

void TEngineFile::Write(const void* buffer, size_t count) {
  const TTransferProblem problem = WriteProblem(base_file_->Write(handle_, buffer, count), count);
  if (problem.failed) RaiseFileError(kErrWriteError, problem.os_error);
}

size_t TEngineFile::ReadAt(uint64_t offset, void* buffer, size_t count, bool accept_short) {
  const FileResult<size_t> read = base_file_->ReadAt(handle_, offset, buffer, count);
  const TTransferProblem problem = ReadProblem(read, count, accept_short);
  if (problem.failed) RaiseFileError(kErrReadError, problem.os_error);
  // Same checks as Read, but the base file positions and transfers in one call.
  return *read;
}

void TEngineFile::WriteAt(uint64_t offset, const void* buffer, size_t count) {
  const TTransferProblem problem =
      WriteProblem(base_file_->WriteAt(handle_, offset, buffer, count), count);
  if (problem.failed) RaiseFileError(kErrWriteError, problem.os_error);
}

void TEngineFile::Flush() { Checked(base_file_->Flush(handle_)); }

uint64_t TEngineFile::Seek(TSeekOrigin origin, int64_t offset) {
  return Checked(base_file_->Seek(handle_, origin, offset));
}

uint64_t TEngineFile::Size() { return Checked(base_file_->Size()); }

void TEngineFile::SetEnd(uint64_t size) {
  // The position is shared by every handle of the file: the seek and the write that sets the end
  // must not be split by another user.
  ScopedEngineFileGuard guard(*this);
  // The zero-count Write at this position is what cuts or extends the file.
  Seek(TSeekOrigin::soBeginning, static_cast<int64_t>(size));
  Write(nullptr, 0);
}

bool TEngineFile::LockRange(uint64_t offset, uint64_t length) {
  // Passes straight to the base file; a refused lock is answered as false, not raised.
  return base_file_->LockRange(offset, length);
}

bool TEngineFile::UnlockRange(uint64_t offset, uint64_t length) {
  return base_file_->UnlockRange(offset, length);
}

}  // namespace veltra
