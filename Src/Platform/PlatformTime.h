// Local-time services the runtime library offers only in a thread-unsafe
// form, kept beside the other operating-system calls.
#pragma once

#include <cstdint>
#include <ctime>

namespace Quenor::Zolmar::Platform {

// Breaks seconds since 1970-01-01 UTC into local calendar time; false when
// the runtime cannot represent it. Safe to call from several threads.
bool LocalTime(int64_t seconds, std::tm* out);

// Sets the process time zone (a POSIX TZ rule such as "CET-1CEST,M3.5.0,M10.5.0/3")
// and makes the runtime reread it; null returns to the system's zone.
// Not safe while other threads convert times.
void SetTimeZone(const char* tz);

}  // namespace Quenor::Zolmar::Platform
