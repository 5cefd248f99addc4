// The calendar date-time every frame record carries, and its conversions
// from the forms the sources give it in.
#pragma once

#include <cstdint>

#include "FrameInfo.h"

namespace Quenor::Zolmar {

struct TimeInfo {
  uint32_t year;  // full, e.g. 2020
  uint32_t month;  // 1 to 12
  uint32_t day;
  uint32_t hour;
  uint32_t minute;
  uint32_t second;
  uint32_t millisecond;
};

// Seconds since 1904 (values from 2082844800 on) or, for smaller values,
// since 1970, as local time. All fields 0 when the conversion fails.
TimeInfo Mp4TimeToTimeInfo(uint32_t seconds);
// Seconds since 1970 as local time; all fields 0 when the conversion fails.
TimeInfo Time64ToTimeInfo(int64_t seconds);
// Seconds since 1970 broken down in UTC, whatever the local zone;
// millisecond 0. Exact for every 64-bit value whose year fits 32 bits.
TimeInfo UtcTimeToTimeInfo(int64_t seconds);
// Days since 1970-01-01 and the seconds into that day (below 86400) as UTC
// fields; millisecond 0.
TimeInfo DaysToTimeInfo(int64_t days, uint32_t secondsOfDay);
// The maker's packed 32-bit date-time (seconds in the low bits, years since
// 2000 in the top six). Null gives all fields 0.
TimeInfo PackedTimeToTimeInfo(const uint32_t* packed);
// Back to seconds since 1970, read as local time with daylight saving off;
// the millisecond is ignored. -1 when the time cannot be represented.
int64_t TimeInfoToTime64(const TimeInfo* time);
// base moved on by ms milliseconds, every field carried into the next
// (February has 29 days in Gregorian leap years); a day past its month's
// end, also one the base already had, becomes the first of the next month.
TimeInfo AddMilliseconds(TimeInfo base, uint64_t ms);
// The seven date-time fields of a frame record, year to millisecond.
void SetFrameDateTime(FrameInfo* frame, const TimeInfo& time);

}  // namespace Quenor::Zolmar
