/*
 * Checks conversions between calendar fields and time values, the adding of milliseconds to a
 * date, and the mapping of wave format tags and names to encode types. The time zone is
 * process-wide state that the local-time conversions depend on, so tests that set it save the
 * previous value and put it back. Conversions are compared with the C runtime in two zones and
 * also with fixed values. Date arithmetic and packed dates are checked by tables and bit patterns
 * that need no zone.
 */
#include "Tools/TimeInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "Platform/PlatformTime.h"
#include "Tools/WaveFormatTag.h"

namespace Quenor::Zolmar {
namespace {

constexpr const char* kUtc = "UTC0";
// POSIX notation: the sign is reversed, so CET-1 is one hour ahead of UTC. Summer time runs from
// the last Sunday in March to the last Sunday in October, ending at 03:00. Spelling out the rule
// avoids relying on an installed zone database.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

// Runs each test in a fixed time zone and gives the process its own back.
class TimeZoneTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // Copied into a string because the pointer from getenv may no longer be valid once the
    // environment changes. The optional keeps an unset TZ apart from an empty one.
    if (const char* tz = std::getenv("TZ")) m_SavedTz = tz;
    Platform::SetTimeZone(GetParam());
  }
  void TearDown() override { Platform::SetTimeZone(m_SavedTz ? m_SavedTz->c_str() : nullptr); }

 private:
  std::optional<std::string> m_SavedTz;
};

// The runtime counts years from 1900 and months from 0, hence the two corrections. Inputs are
// whole seconds, so the milliseconds must be 0.
void ExpectSameAsRuntime(int64_t seconds, const TimeInfo& got) {
  const std::time_t value = static_cast<std::time_t>(seconds);
  const std::tm* want = std::localtime(&value);
  ASSERT_NE(want, nullptr);
  EXPECT_EQ(got.year, static_cast<uint32_t>(want->tm_year + 1900)) << seconds;
  EXPECT_EQ(got.month, static_cast<uint32_t>(want->tm_mon + 1)) << seconds;
  EXPECT_EQ(got.day, static_cast<uint32_t>(want->tm_mday)) << seconds;
  EXPECT_EQ(got.hour, static_cast<uint32_t>(want->tm_hour)) << seconds;
  EXPECT_EQ(got.minute, static_cast<uint32_t>(want->tm_min)) << seconds;
  EXPECT_EQ(got.second, static_cast<uint32_t>(want->tm_sec)) << seconds;
  EXPECT_EQ(got.millisecond, 0u) << seconds;
}

// In Berlin the two neighbouring values are 01:59:59 and 03:00:00, one second apart. The last
// value, the start of 2100 in UTC, does not fit a signed 32-bit time.
TEST_P(TimeZoneTest, TimeValuesAgreeWithTheRuntime) {
  // Epoch, winter, summer, and both sides of the 2020 spring change in Europe.
  const int64_t values[] = {0, 1579089600, 1593561600, 1585443599, 1585443600, 4102444800};
  for (int64_t seconds : values) ExpectSameAsRuntime(seconds, Time64ToTimeInfo(seconds));
}

// The two epochs, 1904 and 1970, lie 2082844800 seconds apart. Values from that number up have it
// subtracted, and the smaller ones tried here are taken as seconds since 1970, so both forms of a
// date must give the same fields.
TEST_P(TimeZoneTest, Mp4TimesFromEitherEpoch) {
  ExpectSameAsRuntime(0, Mp4TimeToTimeInfo(2082844800u));
  ExpectSameAsRuntime(0, Mp4TimeToTimeInfo(0));
  ExpectSameAsRuntime(1593561600, Mp4TimeToTimeInfo(2082844800u + 1593561600u));
  ExpectSameAsRuntime(1593561600, Mp4TimeToTimeInfo(1593561600u));
}

TEST_P(TimeZoneTest, BackToTimeValueWithDaylightSavingOff) {
  const TimeInfo times[] = {
      {2020, 1, 15, 12, 0, 0, 0},
      {2020, 7, 1, 2, 0, 0, 999},
      {2020, 9, 7, 13, 5, 30, 0},
      {1970, 1, 1, 1, 0, 0, 0},
  };
  for (const TimeInfo& time : times) {
    std::tm fields{};
    fields.tm_year = static_cast<int>(time.year) - 1900;
    fields.tm_mon = static_cast<int>(time.month) - 1;
    fields.tm_mday = static_cast<int>(time.day);
    fields.tm_hour = static_cast<int>(time.hour);
    fields.tm_min = static_cast<int>(time.minute);
    fields.tm_sec = static_cast<int>(time.second);
    // Forces standard time even in July: in Berlin 02:00 on 1 July is then read as 01:00 UTC, not
    // 00:00. The 999 milliseconds of that row have no place in the result.
    fields.tm_isdst = 0;
    EXPECT_EQ(TimeInfoToTime64(&time), static_cast<int64_t>(std::mktime(&fields))) << time.month;
  }
}

// Runs each parameterised test once in a zone without summer time and once in a zone with it.
INSTANTIATE_TEST_SUITE_P(Zones, TimeZoneTest, ::testing::Values(kUtc, kBerlin));

// Fixed values, so that an error shared with the runtime cannot hide.
TEST(TimeInfo, KnownValuesInBerlin) {
  std::optional<std::string> saved;
  if (const char* tz = std::getenv("TZ")) saved = tz;
  Platform::SetTimeZone(kBerlin);
  const TimeInfo summer = Time64ToTimeInfo(1593561600);  // 2020-07-01 00:00 UTC
  const TimeInfo winter = Mp4TimeToTimeInfo(2082844800u + 1579089600u);  // 2020-01-15 12:00 UTC
  const TimeInfo noon = {2020, 1, 15, 13, 0, 0, 0};
  const TimeInfo summerNoon = {2020, 7, 1, 14, 0, 0, 0};
  const int64_t noonValue = TimeInfoToTime64(&noon);
  const int64_t summerValue = TimeInfoToTime64(&summerNoon);
  // The zone is restored after the last conversion and before the first check, so no check can
  // leave the process in the wrong zone.
  Platform::SetTimeZone(saved ? saved->c_str() : nullptr);

  EXPECT_EQ(summer.hour, 2u);
  EXPECT_EQ(summer.day, 1u);
  EXPECT_EQ(winter.hour, 13u);
  EXPECT_EQ(noonValue, 1579089600);
  // With daylight saving off, 14:00 in July is read as 13:00 UTC.
  EXPECT_EQ(summerValue, 1593561600 + 13 * 3600);
}

TEST(TimeInfo, PackedDateTime) {
  // From the top bit down: 6 bits of year counted from 2000, 4 of month, 5 each of day and hour, 6
  // each of minute and second, 32 in all.
  const uint32_t packed = (20u << 26) | (9u << 22) | (7u << 17) | (13u << 12) | (5u << 6) | 30u;
  const TimeInfo time = PackedTimeToTimeInfo(&packed);
  EXPECT_EQ(time.year, 2020u);
  EXPECT_EQ(time.month, 9u);
  EXPECT_EQ(time.day, 7u);
  EXPECT_EQ(time.hour, 13u);
  EXPECT_EQ(time.minute, 5u);
  EXPECT_EQ(time.second, 30u);
  EXPECT_EQ(time.millisecond, 0u);

  const uint32_t allOnes = 0xFFFFFFFFu;
  const TimeInfo top = PackedTimeToTimeInfo(&allOnes);
  // Fields are passed on without a range check, so six set bits give 2063 and four give month 15.
  // Later code has to cope with such dates.
  EXPECT_EQ(top.year, 2063u);
  EXPECT_EQ(top.month, 15u);
  EXPECT_EQ(top.second, 63u);
  EXPECT_EQ(PackedTimeToTimeInfo(nullptr).year, 0u);
}

TEST(TimeInfo, AddedMillisecondsCarryIntoEveryField) {
  // The 64-bit type matters: 3650000 days in milliseconds is far beyond 32 bits.
  constexpr uint64_t kDay = 86400000;
  // In the rows below, 1900 is no leap year, so 28 February is followed by 1 March. Day 0 counts
  // as the day before the first, so 30 days later is 30 April. Gregorian dates repeat after 146097
  // days, so that many and one millisecond turn the end of 1999 into the start of 2400.
  const struct {
    const char* name;
    TimeInfo base;
    uint64_t ms;
    TimeInfo want;
  } cases[] = {
      {"within the second", {2020, 9, 7, 13, 5, 30, 500}, 499, {2020, 9, 7, 13, 5, 30, 999}},
      {"into the next year", {2020, 12, 31, 23, 59, 59, 999}, 1, {2021, 1, 1, 0, 0, 0, 0}},
      {"leap February", {2020, 2, 28, 12, 0, 0, 0}, kDay, {2020, 2, 29, 12, 0, 0, 0}},
      {"February of a century", {1900, 2, 28, 12, 0, 0, 0}, kDay, {1900, 3, 1, 12, 0, 0, 0}},
      {"over two months", {2021, 1, 31, 0, 0, 0, 0}, 29 * kDay, {2021, 3, 1, 0, 0, 0, 0}},
      // Dates from damaged streams: a day the month does not have moves on
      // to the next month's first, a month out of range counts 31 days.
      {"31 February", {2021, 2, 31, 23, 0, 0, 0}, 3600000, {2021, 3, 1, 0, 0, 0, 0}},
      {"day 200", {2021, 4, 200, 23, 0, 0, 0}, kDay, {2021, 5, 1, 23, 0, 0, 0}},
      {"month 15", {2063, 15, 31, 23, 0, 0, 0}, 3600000, {2064, 1, 1, 0, 0, 0, 0}},
      {"no day", {2021, 4, 0, 0, 0, 0, 0}, 30 * kDay, {2021, 4, 30, 0, 0, 0, 0}},
      // Time stamps of a damaged stream may add thousands of years.
      {"400 years", {1999, 12, 31, 23, 59, 59, 999}, 146097 * kDay + 1, {2400, 1, 1, 0, 0, 0, 0}},
      {"ten thousand years", {2024, 2, 29, 6, 30, 0, 250}, 3650000 * kDay + 123456789, {12017, 7, 11, 16, 47, 37, 39}},
      {"the most that can be added", {2000, 1, 1, 0, 0, 0, 0}, UINT64_MAX, {584556049, 4, 2, 14, 25, 51, 615}},
  };
  for (const auto& c : cases) {
    const TimeInfo got = AddMilliseconds(c.base, c.ms);
    const uint32_t gotFields[] = {got.year, got.month, got.day, got.hour, got.minute, got.second, got.millisecond};
    const uint32_t wantFields[] = {c.want.year,   c.want.month,  c.want.day,        c.want.hour,
                                   c.want.minute, c.want.second, c.want.millisecond};
    // The index in a failure message follows the struct's order, from 0 for the year to 6 for the
    // millisecond.
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(gotFields[i], wantFields[i]) << c.name << ", field " << i;
  }
}

TEST(TimeInfo, UnrepresentableInputs) {
  EXPECT_EQ(TimeInfoToTime64(nullptr), -1);
  const TimeInfo huge = {0xFFFFFFFFu, 0xFFFFFFFFu, 1, 0, 0, 0, 0};
  EXPECT_EQ(TimeInfoToTime64(&huge), -1);
  // The year of this value does not fit the runtime's calendar fields, and the result is then all
  // zeros rather than a partly filled date.
  const TimeInfo far = Time64ToTimeInfo(INT64_MAX);
  EXPECT_EQ(far.year, 0u);
  EXPECT_EQ(far.second, 0u);
}

// Several tags may share one encode type, as 2 and 17 do with 13; unknown tags, including negative
// ones, give 0.
TEST(WaveFormatTag, TagsAndNames) {
  struct Case {
    int32_t tag;
    int32_t encodeType;
  } cases[] = {{1, 16}, {2, 13},  {3, 0},   {6, 14},   {7, 10},   {17, 13},     {20, 25}, {64, 11},
               {68, 8}, {80, 31}, {85, 33}, {101, 34}, {255, 26}, {0x4201, 15}, {0, 0},   {-1, 0}};
  for (const Case& c : cases) EXPECT_EQ(WaveFormatTagToEncodeType(c.tag), c.encodeType) << c.tag;

  EXPECT_EQ(WaveTagNameToEncodeType("G711A", 5), 14);
  EXPECT_EQ(WaveTagNameToEncodeType("g711", 4), 14);
  // The length argument limits what is compared: three characters leave "G71", which matches
  // nothing. Case does not matter, as the lower-case name above shows.
  EXPECT_EQ(WaveTagNameToEncodeType("G711", 3), 0);
  EXPECT_EQ(WaveTagNameToEncodeType("G722", 4), 0);
  EXPECT_EQ(WaveTagNameToEncodeType(nullptr, 4), 0);
}

}  // namespace
}  // namespace Quenor::Zolmar
