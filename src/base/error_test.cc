#include "base/error.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "base/platform.h"

namespace zelstat {
namespace {

// A blocking call a signal cuts short is taken up again, and one that fails
// with EINTR all the same ends the run as the signal asked, not with a file
// error. In a child process: the signal stays recorded.
TEST(ErrorDeathTest, CallCutShortBySignalIsTheSignalsStop) {
  EXPECT_EXIT(
      {
        PrepareProcess();
        struct sigaction action {};
        sigaction(SIGTERM, nullptr, &action);
        if ((action.sa_flags & SA_RESTART) == 0) std::_Exit(1);
        std::raise(SIGTERM);
        errno = EINTR;
        try {
          ThrowErrno("ZEL.LOG");
        } catch (const Interruption& stop) {
          std::_Exit(stop.signal() == SIGTERM ? 0 : 2);
        } catch (const RunError&) {
          std::_Exit(3);
        }
        std::_Exit(4);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zelstat
