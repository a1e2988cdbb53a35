/*
 * Builds and throws the engine exception from the process-wide error context, and maps exceptions
 * back to engine codes. Raise clears the guarded fields, fills them from the caller's context and
 * the thread's pending OS and socket errors, cuts each text, then throws an exception built from
 * those fields, whose message is formed from them. Both RaiseEngineError overloads go through
 * ProcessErrorContext; the file-failure one substitutes the failure's OS error and mapped code.
 * CodeOfError answers kErrUnknownOsError for anything that is not an engine error.
 */
#include "core/engine_error.h"

#include "core/os_error.h"

namespace veltra {
namespace {

std::string EngineErrorMessage(const TErrorContextFields& fields) {
  std::string text(kEngineErrorPrefix);
  text += std::to_string(fields.engine_code);
  text += ' ';
  text += MessageOfCode(fields.engine_code, fields);
  return text;
}

// substr clamps the count to the text's length, so shorter texts come back whole.
std::string CutText(std::string_view text) {
  return std::string(text.substr(0, kMaxContextTextLength));
}

}  // namespace

EVELTRAEngineError::EVELTRAEngineError(const TErrorContextFields& fields)
    : EDatabaseError(EngineErrorMessage(fields)), fields_(fields) {}

void TErrorContext::Raise(TEngineCode code, const EngineErrorContext& context) {
  std::lock_guard guard(lock_);
  fields_ = TErrorContextFields{};
  fields_.engine_code = code;
  // The pending OS error is taken even when the context supplies one, so every raise leaves the
  // thread's pending value cleared.
  const int32_t pending_os_error = TakePendingOsError();
  fields_.os_error = context.os_error != 0 ? context.os_error : pending_os_error;
  fields_.socket_error = TakePendingSocketError();
  fields_.remote = CutText(context.remote);
  fields_.user = CutText(context.user);
  fields_.database = CutText(context.database);
  fields_.table = CutText(context.table);
  fields_.field = CutText(context.field);
  fields_.index = CutText(context.index);
  fields_.message = CutText(context.message);
  fields_.procedure = CutText(context.procedure);
  fields_.event = CutText(context.event);
  fields_.line = context.line;
  fields_.column = context.column;
  // The exception copies the context before the guard is released by the unwinding.
  throw EVELTRAEngineError(fields_);
}

std::string TErrorContext::MessageOfCode(TEngineCode code) const {
  std::lock_guard guard(lock_);
  return veltra::MessageOfCode(code, fields_);
}

TErrorContext& ProcessErrorContext() {
  static TErrorContext context;
  return context;
}

void RaiseEngineError(TEngineCode code, const EngineErrorContext& context) {
  ProcessErrorContext().Raise(code, context);
}

void RaiseEngineError(const platform::FileFailure& failure, const EngineErrorContext& context) {
  EngineErrorContext with_os_error = context;
  with_os_error.os_error = failure.os_error;
  ProcessErrorContext().Raise(MapOsError(failure).code, with_os_error);
}

std::string MessageOfCode(TEngineCode code) { return ProcessErrorContext().MessageOfCode(code); }

TEngineCode CodeOfError(const std::exception& error) {
  if (const auto* engine_error = dynamic_cast<const EVELTRAEngineError*>(&error)) {
    return engine_error->EngineCode();
  }
  return kErrUnknownOsError;
}

TEngineCode CodeOfError(const std::exception_ptr& error) {
  if (!error) return kErrUnknownOsError;
  // Rethrowing is the only way to inspect the stored exception's type; one that is no
  // std::exception lands in the catch-all.
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& caught) {
    return CodeOfError(caught);
  } catch (...) {
    return kErrUnknownOsError;
  }
}

}  // namespace veltra
