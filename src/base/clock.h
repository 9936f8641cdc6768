// The system clock as the program shows it: the date text mm-dd-yyyy, the
// time text hh:mm:ss and the update stamp yyyy-mm-dd hh:mm:ss of the pages.
// Tests hand in a fixed reading instead of the system's.
#ifndef ZELSTAT_BASE_CLOCK_H_
#define ZELSTAT_BASE_CLOCK_H_

#include <functional>
#include <string>

namespace zelstat {

struct ClockReading {
  int year = 2000, month = 1, day = 1;
  int hours = 0, minutes = 0, seconds = 0, hundredths = 0;
};

using Clock = std::function<ClockReading()>;

// The local time of the system clock.
ClockReading SystemClock();

// "07-04-2003".
std::string DateText(const ClockReading& reading);

// "21:05:09": 50 hundredths or more add a second, carrying into minutes and
// hours, and 24 hours become 00 (the date is not changed by this carry).
std::string TimeText(const ClockReading& reading);

// The update stamp: "2003-07-04 21:05:09".
std::string UpdateStamp(const ClockReading& reading);

}  // namespace zelstat

#endif  // ZELSTAT_BASE_CLOCK_H_
