// A deliberate forward declaration of the SQL layer's query, inside a one-line namespace.
#pragma once
#include <cstdint>
namespace veltra { class TExpToken; class TDataQuery; }  // namespace veltra
