// A bounded hand-over of work from one thread to another, the bound given in
// bytes: what the items handed over hold until the taker releases them. A
// thread hands an item over with Push, which waits while the queue holds its
// cap or more; the taker takes every item queued at once and releases their
// bytes when it is done with them (or at once, when it keeps no hold on
// them). An item larger than the cap is taken in when the queue holds less
// than the cap, so nothing waits for ever; the queue then holds at most the
// cap plus one item.
//
// Close says no more items come: the taker gets those queued, then the end.
// Fail says nothing more is taken (the taker met an error, or the work is
// given up): the items queued are dropped, and so is every item pushed
// after; no Push waits any more. The threads are woken only when they wait,
// so that a busy taker costs its pusher no wake-up per item.
//
// Who owns what: an item is the pusher's until Push, then the queue's, then
// the taker's from TakeAll on; one thread takes. The queue's own fields are
// read and changed under its mutex only.
#ifndef ZELSTAT_BASE_WORK_QUEUE_H_
#define ZELSTAT_BASE_WORK_QUEUE_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

namespace zelstat {

template <class Item>
class WorkQueue {
 public:
  explicit WorkQueue(size_t cap_bytes) : cap_(cap_bytes) {}
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  // Hands `item`, which holds `bytes`, over; waits while the queue holds its
  // cap or more. False when the queue failed: the item is dropped.
  bool Push(Item item, size_t bytes) { return Hand(std::move(item), bytes, true); }
  // Hands `item` over at once, whatever the queue holds (an item that lets
  // the taker release what waits for it).
  bool PushNow(Item item, size_t bytes) { return Hand(std::move(item), bytes, false); }

  // Push waits no more (those waiting go on): what is held can no longer
  // be released before the pushing ends.
  void Uncap() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      uncapped_ = true;
    }
    changed_.notify_all();
  }

  // Moves every item queued to `batch` (which the taker has emptied),
  // waiting until there is one. False at the end: the queue was closed and
  // is empty, or it failed. The taker is busy from a true return until its
  // next call (see WaitIdle).
  bool TakeAll(std::deque<Item>& batch) {
    std::unique_lock<std::mutex> lock(mutex_);
    taker_busy_ = false;
    while (items_.empty() && !closed_ && !failed_) {
      if (idle_waits_ > 0) changed_.notify_all();
      Wait(lock, taker_waits_);
    }
    if (items_.empty() || failed_) {
      if (idle_waits_ > 0) changed_.notify_all();
      return false;
    }
    batch.swap(items_);
    taker_busy_ = true;
    return true;
  }

  // The taker is done with `bytes` of the items it took (nothing is held
  // any more once the queue failed).
  void Release(size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_) return;
    held_ -= bytes;
    if (pusher_waits_ > 0) changed_.notify_all();
  }

  // No more items come.
  void Close() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
  }

  // Nothing more is taken: the items queued are dropped, and every Push
  // after is.
  void Fail() {
    std::deque<Item> dropped;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      failed_ = true;
      dropped.swap(items_);
      held_ = 0;
    }
    changed_.notify_all();
  }

  bool failed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
  }

  // Waits until the taker has done with every item handed over: nothing is
  // queued and the taker is not in a batch (it waits for more, or ended).
  void WaitIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (taker_busy_ || (!items_.empty() && !failed_)) Wait(lock, idle_waits_);
  }

 private:
  bool Hand(Item item, size_t bytes, bool capped) {
    bool wake;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      while (capped && held_ >= cap_ && !failed_ && !closed_ && !uncapped_)
        Wait(lock, pusher_waits_);
      if (failed_) return false;
      held_ += bytes;
      items_.push_back(std::move(item));
      wake = taker_waits_ > 0;
    }
    if (wake) changed_.notify_all();
    return true;
  }

  // Waits on the one condition, counted in `waiting` meanwhile.
  void Wait(std::unique_lock<std::mutex>& lock, int& waiting) {
    ++waiting;
    changed_.wait(lock);
    --waiting;
  }

  const size_t cap_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> items_;
  size_t held_ = 0;  // the bytes of the items pushed and not yet released
  bool closed_ = false;
  bool failed_ = false;
  bool uncapped_ = false;
  bool taker_busy_ = false;
  int pusher_waits_ = 0, taker_waits_ = 0, idle_waits_ = 0;  // threads waiting, by what for
};

}  // namespace zelstat

#endif  // ZELSTAT_BASE_WORK_QUEUE_H_
