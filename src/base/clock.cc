/*
 * Takes one local reading as plain numbers and turns readings into text. The stamp is cut from the
 * other two texts, so a change to their layouts changes it too.
 */
#include "base/clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "base/platform.h"

namespace zelstat {

ClockReading SystemClock() {
  using namespace std::chrono;
  // One instant serves both the seconds and the hundredths; two calls could fall on either side of
  // a second.
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  const std::tm local = LocalTime(seconds);
  ClockReading reading;
  reading.year = local.tm_year + 1900;
  reading.month = local.tm_mon + 1;
  reading.day = local.tm_mday;
  reading.hours = local.tm_hour;
  reading.minutes = local.tm_min;
  reading.seconds = local.tm_sec;
  // The milliseconds within the second, cut down to hundredths: 567 ms gives 56.
  reading.hundredths =
      static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000 / 10);
  return reading;
}

std::string DateText(const ClockReading& r) {
  char text[64];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", r.month, r.day, r.year);
  return text;
}

std::string TimeText(const ClockReading& r) {
  int h = r.hours, m = r.minutes, s = r.seconds;
  if (r.hundredths >= 50) ++s;
  if (s >= 60) {
    s -= 60;
    ++m;
  }
  if (m >= 60) {
    m -= 60;
    ++h;
  }
  if (h >= 24) h -= 24;
  char text[64];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", h, m, s);
  return text;
}

std::string UpdateStamp(const ClockReading& reading) {
  const std::string date = DateText(reading);
  // From "07-04-2003" the last four characters give the year and the first five "07-04".
  return date.substr(date.size() - 4) + "-" + date.substr(0, 5) + " " + TimeText(reading);
}

}  // namespace zelstat
