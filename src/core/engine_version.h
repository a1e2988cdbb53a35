// The engine's version as the engine component reports it and the SQL plans name it.
#pragma once

#include <string_view>

namespace veltra {

inline constexpr std::string_view kEngineVersion = "4.22 Build 1";

}  // namespace veltra
