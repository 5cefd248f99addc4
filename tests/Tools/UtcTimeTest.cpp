// Seconds since 1970 broken down in UTC without the runtime's zone: the
// calendar's edges (leap days, century years, times before 1970) in any
// local zone.
#include <gtest/gtest.h>

#include "Platform/PlatformTime.h"
#include "Tools/TimeInfo.h"

namespace {

using Quenor::Zolmar::TimeInfo;
using Quenor::Zolmar::UtcTimeToTimeInfo;

struct UtcCase {
  int64_t seconds;
  TimeInfo expected;
};

TEST(UtcTime, BreaksDownAcrossTheCalendarWhateverTheLocalZone) {
  const UtcCase cases[] = {
      {0, {1970, 1, 1, 0, 0, 0, 0}},
      {-1, {1969, 12, 31, 23, 59, 59, 0}},
      {951868799, {2000, 2, 29, 23, 59, 59, 0}},
      {951868800, {2000, 3, 1, 0, 0, 0, 0}},
      {1577836800, {2020, 1, 1, 0, 0, 0, 0}},
      {4107542399, {2100, 2, 28, 23, 59, 59, 0}},
      {4294967295, {2106, 2, 7, 6, 28, 15, 0}},
  };
  for (const char* zone : {"CET-1", "EST5EDT,M3.2.0,M11.1.0", "UTC0"}) {
    Quenor::Zolmar::Platform::SetTimeZone(zone);
    for (const UtcCase& c : cases) {
      const TimeInfo t = UtcTimeToTimeInfo(c.seconds);
      SCOPED_TRACE(std::to_string(c.seconds) + " in " + zone);
      EXPECT_EQ(t.year, c.expected.year);
      EXPECT_EQ(t.month, c.expected.month);
      EXPECT_EQ(t.day, c.expected.day);
      EXPECT_EQ(t.hour, c.expected.hour);
      EXPECT_EQ(t.minute, c.expected.minute);
      EXPECT_EQ(t.second, c.expected.second);
      EXPECT_EQ(t.millisecond, 0u);
    }
  }
  Quenor::Zolmar::Platform::SetTimeZone(nullptr);
}

}  // namespace
