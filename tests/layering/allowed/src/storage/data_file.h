#pragma once
#include "core/data_engine.h"
namespace veltra {
class TDataEngine;  // the core's, a lower layer
class TFileRecord;  // defined here too, and lower
struct TFileRecord {
  int offset = 0;
};
// clang-format off
class TDataFile
    : public TFileRecord {
  // clang-format on
  friend class TDataCursor;  // a friend is no declaration of the class
};
}  // namespace veltra
