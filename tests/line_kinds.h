// The kinds of line the game analysis reads that the program asks of the
// game rule only as a set (extract/game_rule.h, KindsOf), one by one for
// the tests.
#ifndef ZELSTAT_TESTS_LINE_KINDS_H_
#define ZELSTAT_TESTS_LINE_KINDS_H_

#include <string_view>

#include "extract/game_rule.h"

namespace zelstat_test {

inline bool IsUserinfoLine(std::string_view line) {
  return (zelstat::KindsOf(line) & zelstat::kUserinfoLine) != 0;
}

inline bool IsResultLine(std::string_view line) {
  return (zelstat::KindsOf(line) & zelstat::kResultLine) != 0;
}

}  // namespace zelstat_test

#endif  // ZELSTAT_TESTS_LINE_KINDS_H_
