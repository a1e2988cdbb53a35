/*
 * Routes a lock retry's sleep to the caller's sleeper, or the platform's sleep when none is given.
 */
#include "storage/locks/lock_retry.h"

#include "platform/clock.h"

namespace veltra {

void SleepFor(const TLockSleeper& sleeper, uint32_t milliseconds) {
  if (sleeper) {
    sleeper(milliseconds);
  } else {
    platform::SleepMilliseconds(milliseconds);
  }
}

}  // namespace veltra
