// A deliberate forward declaration of a class that a higher layer's header defines.
#pragma once
namespace veltra {
struct TTableCursor;
}  // namespace veltra
