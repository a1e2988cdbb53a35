// Locale ids the tests use, by name, so that a test says which locale it means.
#pragma once

#include "platform/locale.h"

namespace veltra::testing {

// Polish (Poland): code page windows-1250, with letters such as "ą" (0xB9) that sort and change
// case by the locale, not by ASCII rules.
inline constexpr platform::LocaleId kPolishLocaleId = 0x0415;  // 1045

}  // namespace veltra::testing
