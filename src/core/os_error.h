// Operating system errors as engine codes, and the errors waiting to be reported.
//
// File operations carry their error number in their result (platform/file_result.h): the engine
// core maps it to an engine code once (MapOsError of a FileFailure) and passes both on, and the
// layer that raises puts the number into the error's context. Nothing is left pending for them.
//
// Failures that are not a file operation's result (a name the directory layer refuses, a system
// call of the engine core whose caller raises at once) map their number with MapOsError of an int
// or MapLastOsError instead, which leave it pending: the next RaiseEngineError of the same thread
// stores it in the error's ContextOsError and clears it. The pending values are kept per thread:
// a number mapped by one thread never shows in an error raised by another, however the threads
// interleave. The socket error of the remote layer is kept the same way.
//
// Error numbers and engine codes:
//
//   ENOENT, ENOTDIR, ENAMETOOLONG, ELOOP      kErrTableNotFound       (the path does not lead
//                                                                     to a file)
//   EMFILE, ENFILE                            kErrTooManyFiles
//   EACCES, EPERM, EROFS, EISDIR, EEXIST,     kErrAccessDenied        (EBUSY is what the file
//   EBUSY, ETXTBSY                                                    layer reports for a file
//                                                                     another handle has open
//                                                                     exclusively)
//   EBADF                                     kErrInvalidFileHandle
//   ENOMEM                                    kErrOutOfMemory
//   ENODEV, ENXIO                             kErrDeviceAccessDenied
//   EXDEV                                     kErrTableMoved
//   any other (EIO, ENOSPC, EAGAIN, 0, ...)   kErrUnknownOsError      (its message shows the
//                                                                     number)
#pragma once

#include <cstdint>

#include "core/error_codes.h"
#include "platform/file_result.h"

namespace veltra {

// The engine code for the error number `os_error`, by the table above. Stores nothing.
TEngineCode EngineCodeOfOsError(int os_error);

// `failure` with its engine code filled in from its error number by the table above; a failure
// that has its code already comes back unchanged. Stores nothing.
platform::FileFailure MapOsError(platform::FileFailure failure);

// Stores `os_error` as the calling thread's pending OS error and returns its engine code.
TEngineCode MapOsError(int os_error);

// MapOsError of the calling thread's errno, read before anything else can change it.
TEngineCode MapLastOsError();

// The calling thread's pending OS error, 0 when none.
int32_t PendingOsError();

// Returns the calling thread's pending OS error and sets it to 0.
int32_t TakePendingOsError();

// Sets the calling thread's pending socket error; the remote layer reports its failures so.
void SetPendingSocketError(int32_t socket_error);

// Returns the calling thread's pending socket error and sets it to 0.
int32_t TakePendingSocketError();

}  // namespace veltra
