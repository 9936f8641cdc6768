// A bound of its own for a test step that waits on other threads: when the
// step hangs (a wake-up lost, a thread never joined), the test fails within
// seconds and says which step, instead of waiting for CTest's timeout of the
// whole test binary's case. The bound is far above what the step takes
// (a few milliseconds), so only a hang reaches it.
#ifndef ZELSTAT_TESTS_HANG_BOUND_H_
#define ZELSTAT_TESTS_HANG_BOUND_H_

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <utility>

namespace zelstat_test {

// The bound of one step, longer under the sanitizers, which slow threads
// down many times.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr int kHangBoundSeconds = 60;
#else
inline constexpr int kHangBoundSeconds = 15;
#endif

// Runs `step` on a thread of its own and waits for it at most
// kHangBoundSeconds; a step still running then is a hang: it is named on
// standard error ("HANG: <where> of <test> ...") and the test binary ends at
// once (the hung thread cannot be stopped). An exception of the step reaches
// the caller.
template <typename Step>
void WithinHangBound(const char* where, Step&& step) {
  std::future<void> done = std::async(std::launch::async, std::forward<Step>(step));
  if (done.wait_for(std::chrono::seconds(kHangBoundSeconds)) != std::future_status::ready) {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string name =
        test == nullptr ? "" : std::string(test->test_suite_name()) + "." + test->name();
    std::fprintf(stderr, "HANG: %s of %s did not finish within %d s\n", where, name.c_str(),
                 kHangBoundSeconds);
    std::fflush(stderr);
    std::_Exit(3);
  }
  done.get();
}

}  // namespace zelstat_test

#endif  // ZELSTAT_TESTS_HANG_BOUND_H_
