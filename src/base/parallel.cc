#include "base/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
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

void MakeInOrder(size_t count, unsigned threads, size_t window,
                 const std::function<void(size_t, std::string&)>& make,
                 const std::function<void(const std::string&)>& take) {
  if (count == 0) return;
  window = std::max<size_t>(window, 1);
  // Guarded by `mutex`: the slots of the pieces made and not yet taken
  // (piece i in slot i % window), the next piece to claim, the next to
  // take, the first piece whose making failed (count when none has) and
  // who waits. A maker waits for room (`room`), the taker for the piece it
  // takes next (`ready`); each is woken only when that changes for it.
  std::mutex mutex;
  std::condition_variable room, ready;
  std::vector<std::string> slots(window);
  std::vector<bool> made(window, false);
  size_t next_to_make = 0, next_to_take = 0, failed_at = count;
  std::exception_ptr make_error;
  bool stopped = false;  // the taker is done, or failed: nothing more is made
  int makers_waiting = 0;
  bool taker_waiting = false;

  auto maker = [&] {
    std::string piece;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      while (!stopped && next_to_make < failed_at && next_to_make >= next_to_take + window) {
        ++makers_waiting;
        room.wait(lock);
        --makers_waiting;
      }
      if (stopped || next_to_make >= failed_at) return;
      const size_t i = next_to_make++;
      lock.unlock();
      piece.clear();
      std::exception_ptr error;
      try {
        make(i, piece);
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      if (error) {
        // Pieces are claimed in order: every piece before this one is made
        // or being made, and a failure before it takes its place.
        if (i < failed_at) {
          failed_at = i;
          make_error = error;
        }
      } else {
        slots[i % window].swap(piece);
        made[i % window] = true;
      }
      if (taker_waiting && i == next_to_take) ready.notify_one();
    }
  };

  const size_t wanted = std::min<size_t>(count, std::max(threads, 1u));
  std::vector<std::thread> makers;
  auto stop_and_join = [&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopped = true;
    }
    room.notify_all();
    for (std::thread& thread : makers) thread.join();
  };
  try {
    while (makers.size() < wanted) makers.emplace_back(maker);
  } catch (const std::system_error&) {
    // No more threads to be had: those started do the work.
  }
  if (makers.empty()) {
    // Not one thread: the pieces are made here, one after the other.
    std::string piece;
    for (size_t i = 0; i < count; ++i) {
      piece.clear();
      make(i, piece);
      take(piece);
    }
    return;
  }
  std::string taken;
  try {
    for (size_t i = 0; i < count; ++i) {
      bool wake;
      {
        std::unique_lock<std::mutex> lock(mutex);
        while (!made[i % window] && failed_at != i) {
          taker_waiting = true;
          ready.wait(lock);
          taker_waiting = false;
        }
        if (!made[i % window]) std::rethrow_exception(make_error);
        slots[i % window].swap(taken);
        made[i % window] = false;
        ++next_to_take;
        wake = makers_waiting > 0;
      }
      if (wake) room.notify_one();
      take(taken);
    }
  } catch (...) {
    stop_and_join();
    throw;
  }
  stop_and_join();
}

}  // namespace zelstat
