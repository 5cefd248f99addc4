#include "Platform/PlatformTime.h"

#include <stdlib.h>
#include <time.h>

namespace Quenor::Zolmar::Platform {

bool LocalTime(int64_t seconds, std::tm* out) {
  const __time64_t value = seconds;
  return _localtime64_s(out, &value) == 0;
}

void SetTimeZone(const char* tz) {
  // The runtime reads only the "CET-1CEST" part of a rule; its own dates of
  // the daylight-saving changes apply.
  _putenv_s("TZ", tz != nullptr ? tz : "");
  _tzset();
}

}  // namespace Quenor::Zolmar::Platform
