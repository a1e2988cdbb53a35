// Results of file operations, one kind through every layer that touches files: a value (or just
// success), or a failure that carries the engine code and the operating system's error number.
//
// Who fills what. The platform layer knows only the system: its failures carry the errno and
// engine code 0. The engine core maps the errno to its engine code once (MapOsError in
// core/os_error.h) and passes both on; a failure the core decides by itself (a handle that is not
// open, a share conflict it detects) carries its code and, unless it reports it like the system's,
// no error number. The layers above pass failures on untouched, and the layer that knows the
// table raises: the code, with the error number put into the error's context, where the message
// shows it.
//
// Where the platform itself refuses an operation it uses these numbers:
//
//   EBUSY   sharing violation: the file is open elsewhere in a way that excludes the request
//   EAGAIN  a byte-range lock is held by someone (EWOULDBLOCK is the same number on Linux)
//   ENOLCK  an unlock that does not name exactly a range this handle holds
//   EINVAL  a malformed request (a lock range of length 0 or past the lock space, a bad name)
//   EBADF   writing through a handle that was opened read-only
//
// A failure must carry a code or an error number (or both), and using value() or failure() on
// the wrong kind of result is a programming error: both abort.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>

namespace veltra::platform {

// Why a file operation failed.
struct FileFailure {
  uint16_t code = 0;     // the engine code; 0 while only the platform has seen the failure
  int32_t os_error = 0;  // the system's error number (errno); 0 when the system gave none
};

// A failure the operating system reported (or the platform decided) with `os_error`; the engine
// core adds the engine code.
constexpr FileFailure OsFailure(int os_error) { return FileFailure{.os_error = os_error}; }

// Success, or a failure.
class [[nodiscard]] FileStatus {
 public:
  FileStatus() = default;  // success
  FileStatus(FileFailure failure) : failure_(failure), failed_(true) {
    if (failure.code == 0 && failure.os_error == 0) std::abort();  // a failure says why
  }
  static FileStatus Ok() { return FileStatus(); }

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  // The engine code of a failure; 0 on success and for a failure the core has not mapped yet.
  uint16_t code() const { return failure_.code; }
  // The system's error number of a failure; 0 on success and when the system gave none.
  int32_t os_error() const { return failure_.os_error; }
  // REQUIRES: !ok().
  FileFailure failure() const {
    if (!failed_) std::abort();
    return failure_;
  }

 private:
  FileFailure failure_;
  bool failed_ = false;
};

// A value of type T, or a failure.
template <typename T>
class [[nodiscard]] FileResult {
 public:
  FileResult(T value) : value_(std::move(value)) {}
  FileResult(FileFailure failure) : status_(failure) {}

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  uint16_t code() const { return status_.code(); }
  int32_t os_error() const { return status_.os_error(); }
  // REQUIRES: !ok().
  FileFailure failure() const { return status_.failure(); }
  // The status alone, for callers that pass the failure on.
  const FileStatus& status() const { return status_; }

  // REQUIRES: ok().
  T& value() & { return Checked(); }
  const T& value() const& { return const_cast<FileResult*>(this)->Checked(); }
  T&& value() && { return std::move(Checked()); }
  T* operator->() { return &Checked(); }
  const T* operator->() const { return &const_cast<FileResult*>(this)->Checked(); }
  T& operator*() & { return Checked(); }
  const T& operator*() const& { return const_cast<FileResult*>(this)->Checked(); }
  // The value, or `fallback` after a failure.
  T value_or(T fallback) const& { return ok() ? *value_ : std::move(fallback); }

 private:
  T& Checked() {
    if (!value_) std::abort();
    return *value_;
  }

  std::optional<T> value_;
  FileStatus status_;
};

}  // namespace veltra::platform
