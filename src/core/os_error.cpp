/*
 * Maps operating-system error numbers to engine codes by a linear search of a fixed table, and
 * keeps per-thread pending OS and socket error numbers. The int overload of MapOsError and
 * MapLastOsError record the number as pending before mapping it, while the FileFailure overload
 * only fills in a missing code. The Take functions read a pending value and reset it, so each
 * recorded number is handed out once.
 */
#include "core/os_error.h"

#include <array>
#include <cerrno>

namespace veltra {
namespace {

struct TOsErrorCode {
  int os_error;
  TEngineCode code;
};

constexpr auto kOsErrorCodes = std::to_array<TOsErrorCode>({
    {ENOENT, kErrTableNotFound},
    {ENOTDIR, kErrTableNotFound},
    {ENAMETOOLONG, kErrTableNotFound},
    {ELOOP, kErrTableNotFound},
    {EMFILE, kErrTooManyFiles},
    {ENFILE, kErrTooManyFiles},
    {EACCES, kErrAccessDenied},
    {EPERM, kErrAccessDenied},
    {EROFS, kErrAccessDenied},
    {EISDIR, kErrAccessDenied},
    {EEXIST, kErrAccessDenied},
    {EBUSY, kErrAccessDenied},
    {ETXTBSY, kErrAccessDenied},
    {EBADF, kErrInvalidFileHandle},
    {ENOMEM, kErrOutOfMemory},
    {ENODEV, kErrDeviceAccessDenied},
    {ENXIO, kErrDeviceAccessDenied},
    {EXDEV, kErrTableMoved},
});

// Per thread, so that one thread's failure never lands in another thread's error.
thread_local int32_t pending_os_error = 0;
thread_local int32_t pending_socket_error = 0;

}  // namespace

TEngineCode EngineCodeOfOsError(int os_error) {
  for (const TOsErrorCode& entry : kOsErrorCodes) {
    if (entry.os_error == os_error) return entry.code;
  }
  // Any number not in the table, including 0, falls through to here.
  return kErrUnknownOsError;
}

platform::FileFailure MapOsError(platform::FileFailure failure) {
  // A code of 0 means the failure is not yet mapped; a failure that already carries a code keeps
  // it.
  if (failure.code == 0) failure.code = EngineCodeOfOsError(failure.os_error);
  return failure;
}

TEngineCode MapOsError(int os_error) {
  pending_os_error = os_error;
  return EngineCodeOfOsError(os_error);
}

TEngineCode MapLastOsError() { return MapOsError(errno); }

int32_t PendingOsError() { return pending_os_error; }

int32_t TakePendingOsError() {
  int32_t taken = pending_os_error;
  pending_os_error = 0;
  return taken;
}

void SetPendingSocketError(int32_t socket_error) { pending_socket_error = socket_error; }

int32_t TakePendingSocketError() {
  int32_t taken = pending_socket_error;
  pending_socket_error = 0;
  return taken;
}

}  // namespace veltra
