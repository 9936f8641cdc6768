#include "run/error_trap.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <sstream>
#include <string>

#include "base/error.h"
#include "run/run.h"

namespace zelstat {
namespace {

// Whatever the work raises ends as exit status 1 and one error line with
// its advice, after the failure was shown; work that ends on its own keeps its status and
// writes nothing.
TEST(ErrorTrapTest, EveryFailureBecomesOneLineAndStatusOne) {
  const struct {
    const char* name;
    std::function<int()> work;
    int status;
    const char* line;
    int shown_code;  // the code the screen was given; -1: not shown
  } cases[] = {
      {"work that ends", [] { return 2; }, 2, "", -1},
      {"an error code on a file", []() -> int { throw RunError(kFileNotFound, "7.DAT"); },
       kExitFailed,
       "zelstat: File not found (7.DAT): GAME.DAT counts this player, but his record is not "
       "there; put it back from a backup\n",
       kFileNotFound},
      {"a refusal", []() -> int { throw Refusal("Busy!", "another run holds the lock"); },
       kExitFailed, "zelstat: another run holds the lock\n", 0},
      {"memory running out", []() -> int { throw std::bad_alloc(); }, kExitFailed,
       "zelstat: Out of memory (memory)\n", kOutOfMemory},
  };
  for (const auto& c : cases) {
    std::ostringstream errors;
    int shown = -1;
    const int status = TrapFailures(".", errors, c.work, [&](const RunFailure& failure) {
      EXPECT_EQ(errors.str(), "") << "case " << c.name << ": shown after the line";
      shown = failure.code();
    });
    EXPECT_EQ(status, c.status) << "case " << c.name;
    EXPECT_EQ(errors.str(), c.line) << "case " << c.name;
    EXPECT_EQ(shown, c.shown_code) << "case " << c.name;
  }
}

}  // namespace
}  // namespace zelstat
