/*
 * Defines the table layer's cursor, which a lower storage header forward-declares.
 */
#pragma once
namespace veltra {
class TTableCursor final : public TCursorBase {
 public:
  int position = 0;
};
}  // namespace veltra
