#include "base/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "base/platform.h"

namespace zelstat {

namespace {

// Enough threads to keep a disk's queue full while some wait; more gain
// nothing on the file systems measured, one processor or fifteen.
constexpr unsigned kIoThreads = 8;
// More processor threads than this gain nothing on the work there is.
constexpr unsigned kMaxCpuThreads = 16;

}  // namespace

unsigned IoThreads() { return kIoThreads; }

unsigned CpuThreads() { return std::clamp(AvailableProcessors(), 1u, kMaxCpuThreads); }

void RunInParallel(size_t count, const std::function<void(size_t)>& work, unsigned threads) {
  std::vector<std::exception_ptr> errors(count);
  std::atomic<size_t> next{0};
  auto run = [&] {
    for (size_t i; (i = next++) < count;) {
      try {
        work(i);
      } catch (...) {
        errors[i] = std::current_exception();
      }
    }
  };
  const size_t wanted = std::min<size_t>(count, std::max(threads, 1u));
  std::vector<std::thread> helpers;
  try {
    while (helpers.size() + 1 < wanted) helpers.emplace_back(run);
  } catch (const std::system_error&) {
    // No more threads to be had: the ones started and this one do the work.
  }
  run();
  for (std::thread& helper : helpers) helper.join();
  for (const std::exception_ptr& error : errors)
    if (error) std::rethrow_exception(error);
}

void RunInParallel(size_t count, const std::function<void(size_t)>& work) {
  RunInParallel(count, work, IoThreads());
}

}  // namespace zelstat
