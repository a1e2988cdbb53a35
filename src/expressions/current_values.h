// The values of the CURRENT_* words: the local date and time now, and a new random GUID text. The
// built-in functions evaluate them, and a table's default values take them when a record is
// initialised.
//
// Threads: any; the GUID generator is per thread.
#pragma once

#include <string>

#include "core/date_time.h"

namespace veltra {

// The local date and time of day now.
struct TCurrentDateTime {
  TDate date = kMinDate;
  TTime time = 0;
};
TCurrentDateTime CurrentDateAndTime();

// A new random (version 4) GUID as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (kGuidStringSize
// characters).
std::string NewGuidText();

}  // namespace veltra
