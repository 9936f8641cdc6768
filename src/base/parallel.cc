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

void RunInOrder(size_t count, size_t ahead, unsigned threads,
                const std::function<void(size_t)>& take, const std::function<void(size_t)>& work,
                const std::function<bool(size_t)>& hand) {
  ahead = std::max<size_t>(ahead, 1);
  // One helper takes at a time, holding `take_mutex` (and, while it waits
  // for room, no other helper gets that far). The fields after `mutex` are
  // read and changed under it only. Index i's place in the ring is
  // i % ahead: index i + ahead is taken only once i is handed, so no two
  // indexes taken hold the same place. A thread is woken only when it waits
  // for what changed: the calling thread for the index it is to hand next,
  // a helper for room.
  std::mutex take_mutex;
  std::mutex mutex;
  std::condition_variable ready;  // the awaited index is done
  std::condition_variable room;   // an index was handed, or the work stops
  size_t next = 0;                // the next index to take
  size_t handed = 0;              // the indexes handed so far
  size_t awaited = count;         // the index the calling thread waits for, if it waits
  bool room_awaited = false;      // a helper waits for room
  bool stop = false;              // nothing more is taken
  std::vector<char> done(ahead, 0);
  std::vector<std::exception_ptr> errors(ahead);

  auto helper = [&] {
    for (;;) {
      std::unique_lock<std::mutex> taking(take_mutex);
      size_t i;
      {
        std::unique_lock<std::mutex> lock(mutex);
        while (!stop && next < count && next >= handed + ahead) {
          room_awaited = true;
          room.wait(lock);
        }
        room_awaited = false;
        if (stop || next >= count) return;
        i = next++;
      }
      std::exception_ptr error;
      try {
        take(i);
      } catch (...) {
        error = std::current_exception();
      }
      taking.unlock();
      if (!error) {
        try {
          work(i);
        } catch (...) {
          error = std::current_exception();
        }
      }
      bool wake;
      {
        std::lock_guard<std::mutex> lock(mutex);
        done[i % ahead] = 1;
        errors[i % ahead] = error;
        wake = awaited == i;
      }
      if (wake) ready.notify_one();
    }
  };
  std::vector<std::thread> helpers;
  try {
    while (helpers.size() < std::min<size_t>(count, threads)) helpers.emplace_back(helper);
  } catch (const std::system_error&) {
    // No more threads to be had: the ones started do the work.
  }
  if (helpers.empty()) {
    for (size_t i = 0; i < count; ++i) {
      take(i);
      work(i);
      if (!hand(i)) return;
    }
    return;
  }
  // Stops the helpers and waits for them, on every way out.
  auto finish = [&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    room.notify_all();
    for (std::thread& thread : helpers) thread.join();
  };
  try {
    for (size_t i = 0; i < count; ++i) {
      std::exception_ptr error;
      {
        std::unique_lock<std::mutex> lock(mutex);
        awaited = i;
        while (!done[i % ahead]) ready.wait(lock);
        awaited = count;
        done[i % ahead] = 0;
        error = errors[i % ahead];
        errors[i % ahead] = nullptr;
      }
      if (error) std::rethrow_exception(error);
      const bool go_on = hand(i);
      bool wake;
      {
        std::lock_guard<std::mutex> lock(mutex);
        handed = i + 1;
        stop = !go_on;
        wake = room_awaited || stop;
      }
      if (wake) room.notify_all();
      if (!go_on) break;
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

void MakeInOrder(size_t count, unsigned threads, size_t window,
                 const std::function<void(size_t, std::string&)>& make,
                 const std::function<void(const std::string&)>& take) {
  window = std::max<size_t>(window, 1);
  // Piece i is made into slot i % window: piece i + window is begun only
  // once piece i was taken, so no two pieces in the making share a slot.
  std::vector<std::string> slots(window);
  RunInOrder(
      count, window, std::max(threads, 1u), [](size_t) {},
      [&](size_t i) {
        std::string& piece = slots[i % window];
        piece.clear();
        make(i, piece);
      },
      [&](size_t i) {
        take(slots[i % window]);
        return true;
      });
}

}  // namespace zelstat
