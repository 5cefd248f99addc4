#include "Tools/TimeInfo.h"

#include <cstring>
#include <ctime>

#include "Platform/PlatformTime.h"

namespace Quenor::Zolmar {
namespace {

// Seconds from 1904-01-01 to 1970-01-01.
constexpr uint32_t kMp4EpochOffset = 2082844800u;
constexpr uint32_t kLargestField = 0x3FFFFFFF;

uint32_t DaysInMonth(uint32_t year, uint32_t month) {
  static constexpr uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2) {
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap ? 29 : 28;
  }
  return month >= 1 && month <= 12 ? kDays[month - 1] : 31;
}

// Days in the year from its first January on.
uint32_t DaysInYear(uint32_t year) { return DaysInMonth(year, 2) == 29 ? 366 : 365; }

// Called on 1 January of year: steps over the whole years that days holds
// and returns the days left, fewer than the year reached has. Any 400
// years in a row have 146097 days.
uint64_t SkipWholeYears(uint32_t* year, uint64_t days) {
  constexpr uint64_t kDaysIn400Years = 146097;
  *year += static_cast<uint32_t>(days / kDaysIn400Years * 400);
  days %= kDaysIn400Years;
  while (days >= DaysInYear(*year)) days -= DaysInYear((*year)++);
  return days;
}

}  // namespace

TimeInfo Time64ToTimeInfo(int64_t seconds) {
  std::tm local{};
  if (!Platform::LocalTime(seconds, &local)) return TimeInfo{};
  return TimeInfo{static_cast<uint32_t>(local.tm_year + 1900),
                  static_cast<uint32_t>(local.tm_mon + 1),
                  static_cast<uint32_t>(local.tm_mday),
                  static_cast<uint32_t>(local.tm_hour),
                  static_cast<uint32_t>(local.tm_min),
                  static_cast<uint32_t>(local.tm_sec),
                  0};
}

TimeInfo UtcTimeToTimeInfo(int64_t seconds) {
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  return DaysToTimeInfo(days, static_cast<uint32_t>(rest));
}

// Days since 1970-01-01 to the civil date of the proleptic Gregorian
// calendar, in whole 400-year eras so that no runtime table or zone is
// involved.
TimeInfo DaysToTimeInfo(int64_t days, uint32_t secondsOfDay) {
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t dayOfEra = z - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  return TimeInfo{static_cast<uint32_t>(year), static_cast<uint32_t>(month), static_cast<uint32_t>(day),
                  secondsOfDay / 3600, secondsOfDay / 60 % 60, secondsOfDay % 60, 0};
}

TimeInfo Mp4TimeToTimeInfo(uint32_t seconds) {
  if (seconds >= kMp4EpochOffset) seconds -= kMp4EpochOffset;
  return Time64ToTimeInfo(seconds);
}

TimeInfo PackedTimeToTimeInfo(const uint32_t* packed) {
  if (packed == nullptr) return TimeInfo{};
  uint32_t value;
  std::memcpy(&value, packed, sizeof value);  // stream data need not be aligned
  return TimeInfo{(value >> 26) + 2000,
                  (value >> 22) & 0x0F,
                  (value >> 17) & 0x1F,
                  (value >> 12) & 0x1F,
                  (value >> 6) & 0x3F,
                  value & 0x3F,
                  0};
}

int64_t TimeInfoToTime64(const TimeInfo* time) {
  if (time == nullptr) return -1;
  // Fields come from streams; out-of-range values are left to mktime to
  // normalise, but must first fit its int fields.
  const uint32_t parts[] = {time->year, time->month, time->day, time->hour, time->minute, time->second};
  for (uint32_t part : parts) {
    if (part > kLargestField) return -1;
  }
  std::tm fields{};
  fields.tm_sec = static_cast<int>(time->second);
  fields.tm_min = static_cast<int>(time->minute);
  fields.tm_hour = static_cast<int>(time->hour);
  fields.tm_mday = static_cast<int>(time->day);
  fields.tm_mon = static_cast<int>(time->month) - 1;
  fields.tm_year = static_cast<int>(time->year) - 1900;
  fields.tm_isdst = 0;
  return static_cast<int64_t>(std::mktime(&fields));
}

TimeInfo AddMilliseconds(TimeInfo base, uint64_t ms) {
  uint64_t total = base.millisecond + ms;
  base.millisecond = static_cast<uint32_t>(total % 1000);
  total = base.second + total / 1000;
  base.second = static_cast<uint32_t>(total % 60);
  total = base.minute + total / 60;
  base.minute = static_cast<uint32_t>(total % 60);
  total = base.hour + total / 60;
  base.hour = static_cast<uint32_t>(total % 24);
  uint64_t days = total / 24;
  // Month by month; from a new year's day on, whole 400-year cycles and
  // years at once, as the time stamps of a damaged stream may add many
  // thousands of years.
  while (days > 0) {
    if (base.month == 1 && base.day == 1) days = SkipWholeYears(&base.year, days);
    const uint32_t inMonth = DaysInMonth(base.year, base.month);
    if (base.day + days <= inMonth) {
      base.day += static_cast<uint32_t>(days);
      break;
    }
    // A day the month does not have (a damaged date) moves on to the
    // first of the next month, as every day past the month's end does.
    days -= base.day <= inMonth ? inMonth - base.day + 1 : 1;
    base.day = 1;
    if (++base.month > 12) {
      base.month = 1;
      ++base.year;
    }
  }
  return base;
}

void SetFrameDateTime(FrameInfo* frame, const TimeInfo& time) {
  frame->year = time.year;
  frame->month = time.month;
  frame->day = time.day;
  frame->hour = time.hour;
  frame->minute = time.minute;
  frame->second = time.second;
  frame->millisecond = time.millisecond;
}

}  // namespace Quenor::Zolmar
