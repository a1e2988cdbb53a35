// The custom functions between the engine core and the application: the core's function table
// built from the component's Functions when the engine starts, and one call of a custom function
// handed to the application's OnCustomFunction event.
//
// Called by the engine component; a call runs on the thread that evaluates the statement.
#pragma once

#include <vector>

#include "components/engine_events.h"
#include "components/variant.h"
#include "components/veltra_functions.h"
#include "components/veltra_params.h"
#include "core/custom_function_call.h"
#include "core/data_engine.h"

namespace veltra {

// The result a custom function may give as text: the engine's result buffer holds 512
// characters and a terminator.
inline constexpr size_t kMaxCustomFunctionTextResult = 512;

// The core's table of `functions`, in collection order: each name (its first 128 characters),
// the engine type of its result and of each parameter (field_type.h). Raises EDatabaseError "No
// function result type for function '%s'" for a result type without an engine type, and
// "Function parameter data type missing for function '%s'" for such a parameter. The bounds on
// the count of functions and parameters are the core's (TDataEngine::Start).
std::vector<TCustomFunctionDefinition> CustomFunctionTable(const TVELTRAFunctions& functions);

// The arguments of a call as a parameter collection named "Param1", "Param2", ...: each item has
// the field type of its engine type and its value read back (variant_values.h; a time as a
// date-time on 30 December 1899). Raises EDatabaseError "Field '%s' is of an unknown type" for an
// argument whose engine type no field type has.
TVELTRAParams ParamsOfArguments(const std::vector<TCustomFunctionValue>& arguments);

// The result bytes (custom_function_call.h) of the handler's `result` for a function declared
// with `definition`'s result type, or none for NULL: unassigned and null are NULL; a BLOB result
// is taken only from an 8-bit string (its bytes); otherwise a small integer or unsigned byte is
// taken as SmallInt, a Boolean as Boolean, a 32-bit integer as Integer, single and double as
// Float, currency as BCD, a date-time as Timestamp, an 8-bit string as String, and every other
// kind (wide strings, 64-bit and unsigned 16- and 32-bit integers among them) as NULL; the value
// is then converted to the declared type, a value that does not convert being NULL. An 8-bit
// string result longer than kMaxCustomFunctionTextResult characters raises engine error 11950
// naming the function, rather than being cut.
std::optional<std::vector<uint8_t>> ResultOfVariant(const TCustomFunctionDefinition& definition,
                                                    const TVariant& result);

// One call: the arguments as parameters, the event called with `sender`, the function's name,
// the parameters and an unassigned result, and the result converted into call.Result. An
// exception of the handler propagates to the statement.
void CallCustomFunctionEvent(TVELTRAEngine& sender, const TCustomFunctionEvent& event,
                             TCustomFunctionCall& call);

}  // namespace veltra
