// The signature-tagged base of the engine's long-lived objects (directories, open tables): the
// constructor stamps "VELTRA_SIG" into the object and the destructor clears the stamp's length
// byte, so a handle that an application keeps after the object went, or one that never named
// such an object, is recognised by IsValidObject instead of being used.
//
// Threads: the stamp is written only by the constructor and the destructor; reading it is safe
// whenever the object may be read at all.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace veltra {

// The stamp's text and the bytes it occupies: one length byte, then the text.
inline constexpr std::string_view kSafeObjectSignature = "VELTRA_SIG";
inline constexpr size_t kSafeObjectStampSize = 1 + kSafeObjectSignature.size();

class TSafeObject {
 public:
  TSafeObject() {
    stamp_[0] = static_cast<uint8_t>(kSafeObjectSignature.size());
    std::copy(kSafeObjectSignature.begin(), kSafeObjectSignature.end(), stamp_.begin() + 1);
  }
  TSafeObject(const TSafeObject&) = delete;
  TSafeObject& operator=(const TSafeObject&) = delete;

  // Whether `object` is non-null and carries the stamp.
  static bool IsValidObject(const TSafeObject* object) {
    return object != nullptr && object->HasStamp();
  }

 protected:
  // Clears the length byte: the stamp no longer matches. Not virtual: the stamp is read without
  // a virtual call, so a handle to an object that went is answered, never dispatched through.
  // The store is volatile: an optimiser may otherwise drop a store into an object whose life
  // ends with it.
  ~TSafeObject() { *static_cast<volatile uint8_t*>(stamp_.data()) = 0; }

 private:
  // Reads the stamp through volatile loads: it is asked of objects that may have gone, whose
  // bytes the optimiser would otherwise take as undefined.
  bool HasStamp() const {
    const volatile uint8_t* stamp = stamp_.data();
    if (stamp[0] != kSafeObjectSignature.size()) return false;
    for (size_t i = 0; i < kSafeObjectSignature.size(); ++i) {
      if (stamp[i + 1] != static_cast<uint8_t>(kSafeObjectSignature[i])) return false;
    }
    return true;
  }

  std::array<uint8_t, kSafeObjectStampSize> stamp_{};
};

}  // namespace veltra
