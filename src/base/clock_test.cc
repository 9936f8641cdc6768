/*
 * Checks the texts against fixed readings, so that those results do not depend on when the tests
 * run. Only the last test asks the system's clock, and it can therefore check ranges and text
 * lengths but no exact values.
 */
#include "base/clock.h"

#include <gtest/gtest.h>

#include <string>

namespace zelstat {
namespace {

// The arguments run from the year down to the hundredths; all are ints, so two swapped ones would
// compile unnoticed.
ClockReading At(int year, int month, int day, int hours, int minutes, int seconds, int hundredths) {
  ClockReading reading;
  reading.year = year;
  reading.month = month;
  reading.day = day;
  reading.hours = hours;
  reading.minutes = minutes;
  reading.seconds = seconds;
  reading.hundredths = hundredths;
  return reading;
}

// The hundredths round the seconds, carrying as far as the hours; the date
// never moves with that carry.
TEST(ClockTest, TimeTextRoundsHundredthsAndCarries) {
  struct Case {
    int hours, minutes, seconds, hundredths;
    const char* time;
  };
  // 49 and 50 hundredths stand on either side of the rounding limit. 23:59:58.50 rounds up without
  // a carry, while 23:59:59.60 carries through all three fields.
  const Case cases[] = {
      {21, 5, 9, 0, "21:05:09"},    {0, 0, 0, 0, "00:00:00"},     {12, 0, 59, 49, "12:00:59"},
      {12, 0, 59, 50, "12:01:00"},  {12, 0, 10, 99, "12:00:11"},  {9, 59, 59, 50, "10:00:00"},
      {23, 59, 59, 49, "23:59:59"}, {23, 59, 59, 60, "00:00:00"}, {23, 59, 58, 50, "23:59:59"},
  };
  for (const Case& c : cases) {
    const ClockReading reading = At(2003, 12, 31, c.hours, c.minutes, c.seconds, c.hundredths);
    EXPECT_EQ(TimeText(reading), c.time)
        << "case " << c.hours << ":" << c.minutes << ":" << c.seconds << "." << c.hundredths;
    EXPECT_EQ(DateText(reading), "12-31-2003")
        << "case " << c.hours << ":" << c.minutes << ":" << c.seconds << "." << c.hundredths;
  }
}

TEST(ClockTest, DateTextAndUpdateStampHaveFixedWidths) {
  struct Case {
    ClockReading reading;
    const char* date;
    const char* stamp;
  };
  // The third stamp falls back to the start of its own day: the time wraps to 00:00:00 while the
  // date stays 12-31.
  const Case cases[] = {
      {At(2003, 7, 4, 21, 5, 9, 0), "07-04-2003", "2003-07-04 21:05:09"},
      {At(1999, 12, 31, 0, 0, 0, 0), "12-31-1999", "1999-12-31 00:00:00"},
      {At(2003, 12, 31, 23, 59, 59, 60), "12-31-2003", "2003-12-31 00:00:00"},
      {At(2024, 2, 29, 8, 7, 6, 50), "02-29-2024", "2024-02-29 08:07:07"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DateText(c.reading), c.date) << "case " << c.stamp;
    EXPECT_EQ(UpdateStamp(c.reading), c.stamp) << "case " << c.stamp;
  }
}

TEST(ClockTest, SystemClockGivesAPlausibleReading) {
  const ClockReading now = SystemClock();
  // Fails on a machine whose clock is set before 2000.
  EXPECT_GE(now.year, 2000);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_GE(now.day, 1);
  EXPECT_LE(now.day, 31);
  EXPECT_GE(now.hours, 0);
  EXPECT_LE(now.hours, 23);
  EXPECT_GE(now.minutes, 0);
  EXPECT_LE(now.minutes, 59);
  EXPECT_GE(now.seconds, 0);
  // The C library allows 60 here for a leap second, so a limit of 59 would be too strict.
  EXPECT_LE(now.seconds, 60);
  EXPECT_GE(now.hundredths, 0);
  EXPECT_LE(now.hundredths, 99);
  EXPECT_EQ(DateText(now).size(), 10u);
  EXPECT_EQ(TimeText(now).size(), 8u);
}

}  // namespace
}  // namespace zelstat
