/*
 * Reads the local clock into the engine's date and time encodings, and builds random version-4
 * GUID texts from two 64-bit draws of a per-thread generator.
 */
#include "expressions/current_values.h"

#include <cstdint>
#include <cstdio>
#include <random>

#include "core/data_types.h"
#include "platform/clock.h"

namespace veltra {

TCurrentDateTime CurrentDateAndTime() {
  const platform::LocalDateTime now = platform::CurrentLocalDateTime();
  // If the encoders reject a clock value, the result falls back to kMinDate and time 0 instead of
  // failing.
  return {.date = EncodeDate(now.year, now.month, now.day).value_or(kMinDate),
          .time = EncodeTime(now.hour, now.minute, now.second, now.millisecond).value_or(0)};
}

std::string NewGuidText() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  uint64_t high = generator();
  uint64_t low = generator();
  high = (high & ~0xF000ull) | 0x4000ull;                // version 4
  low = (low & ~(0xC000ull << 48)) | (0x8000ull << 48);  // the RFC 4122 variant
  char text[kGuidStringSize + 1];
  // The five groups come from high's top 32 bits, its next 16, its low 16 (which hold the
  // version), low's top 16 (which hold the variant) and low's last 48.
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%04X-%012llX}",
                static_cast<unsigned>(high >> 32), static_cast<unsigned>((high >> 16) & 0xFFFF),
                static_cast<unsigned>(high & 0xFFFF), static_cast<unsigned>(low >> 48),
                static_cast<unsigned long long>(low & 0xFFFF'FFFF'FFFFull));
  return std::string(text, kGuidStringSize);
}

}  // namespace veltra
