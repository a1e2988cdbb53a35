// A deliberate forward declaration of the SQL layer's query, inside a one-line namespace.
#pragma once
// clang-format off
namespace veltra { class TExpToken; class TDataQuery; }  // namespace veltra
