/*
 * Converts UTC seconds to local time by the process-wide TZ setting, which SetTimeZone replaces.
 */
#include "Platform/PlatformTime.h"

#include <stdlib.h>
#include <time.h>

namespace Quenor::Zolmar::Platform {

bool LocalTime(int64_t seconds, std::tm* out) {
  const time_t value = static_cast<time_t>(seconds);
  // With a 32-bit time_t, a value that does not fit is refused, not wrapped to a wrong date.
  if (static_cast<int64_t>(value) != seconds) return false;
  return localtime_r(&value, out) != nullptr;
}

void SetTimeZone(const char* tz) {
  if (tz != nullptr) {
    setenv("TZ", tz, 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace Quenor::Zolmar::Platform
