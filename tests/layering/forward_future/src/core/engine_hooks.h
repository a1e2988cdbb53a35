// A deliberate forward declaration of a class of a layer not written yet: the core must not know
// the table layer's cursor.
#pragma once
namespace veltra {
class TDataCursor;
}  // namespace veltra
