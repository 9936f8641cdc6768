#include "base/work_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hang_bound.h"

namespace zelstat {
namespace {

// Items come out in the order they went in, and a closed queue gives what
// it holds before it says it is at the end.
TEST(WorkQueueTest, GivesItemsInOrderAndEndsAfterClose) {
  zelstat_test::WithinHangBound("the test", [&] {
    WorkQueue<int> queue(100);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(queue.Push(i, 1));
    queue.Close();
    std::deque<int> batch;
    ASSERT_TRUE(queue.TakeAll(batch));
    EXPECT_EQ(std::vector<int>(batch.begin(), batch.end()), (std::vector<int>{0, 1, 2, 3, 4}));
    batch.clear();
    EXPECT_FALSE(queue.TakeAll(batch));
    EXPECT_TRUE(batch.empty());
  });
}

// A pusher that runs ahead of its taker waits at the cap: the bytes the
// taker has received and not released never pass the cap by more than one
// item, however far ahead the pusher would run; with items larger than the
// cap, that is one item at a time.
TEST(WorkQueueTest, PusherWaitsAtTheCap) {
  zelstat_test::WithinHangBound("the test", [&] {
    struct Case {
      size_t cap, item;
    };
    for (const Case c : {Case{10, 4}, Case{8, 100}}) {
      constexpr size_t kItems = 2000;
      WorkQueue<size_t> queue(c.cap);
      std::thread pusher([&] {
        for (size_t i = 0; i < kItems; ++i) queue.Push(i, c.item);
        queue.Close();
      });
      size_t received = 0, unreleased = 0, most = 0;
      std::deque<size_t> batch;
      while (queue.TakeAll(batch)) {
        for (const size_t item : batch) EXPECT_EQ(item, received++);
        unreleased += batch.size() * c.item;
        batch.clear();
        most = std::max(most, unreleased);
        // Released only once the queue must be full, so that the pusher has
        // every chance to run ahead.
        if (unreleased >= c.cap) {
          queue.Release(unreleased);
          unreleased = 0;
        }
      }
      pusher.join();
      EXPECT_EQ(received, kItems) << "cap " << c.cap << ", items of " << c.item;
      EXPECT_LT(most, c.cap + c.item) << "cap " << c.cap << ", items of " << c.item;
    }
  });
}

// An item larger than the cap goes in when the queue holds less than the
// cap (nothing waits for ever), and the next one waits for its release.
TEST(WorkQueueTest, ItemLargerThanTheCapGoesIn) {
  zelstat_test::WithinHangBound("the test", [&] {
    WorkQueue<std::string> queue(8);
    ASSERT_TRUE(queue.Push(std::string(100, 'x'), 100));
    std::atomic<bool> second_in{false};
    std::thread pusher([&] {
      queue.Push("second", 6);
      second_in = true;
    });
    std::deque<std::string> batch;
    ASSERT_TRUE(queue.TakeAll(batch));
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_EQ(batch.front().size(), 100u);
    // Nothing was released: the second item cannot be in.
    EXPECT_FALSE(second_in);
    batch.clear();
    queue.Release(100);
    ASSERT_TRUE(queue.TakeAll(batch));
    EXPECT_EQ(batch, std::deque<std::string>{"second"});
    pusher.join();
    EXPECT_TRUE(second_in);
  });
}

// What TakeAll on another thread returns on an empty queue when this thread
// calls `wake`.
bool TakeWhile(void (WorkQueue<int>::*wake)()) {
  WorkQueue<int> queue(4);
  std::deque<int> batch;
  bool got = true;
  std::thread taker([&] { got = queue.TakeAll(batch); });
  (queue.*wake)();
  taker.join();
  return got;
}

// Close wakes a taker waiting for items; Fail wakes a pusher waiting at the
// cap, drops what is queued and every item pushed after.
TEST(WorkQueueTest, CloseAndFailWakeTheWaitingThreads) {
  zelstat_test::WithinHangBound("the test", [&] {
    EXPECT_FALSE(TakeWhile(&WorkQueue<int>::Close)) << "a taker waiting for items, then Close";
    EXPECT_FALSE(TakeWhile(&WorkQueue<int>::Fail)) << "a taker waiting for items, then Fail";
    {
      // The items hold what the taker would have used (the pieces of the log):
      // dropped, they let it go at once.
      WorkQueue<std::shared_ptr<int>> queue(4);
      const auto held = std::make_shared<int>(1);
      ASSERT_TRUE(queue.Push(held, 4));
      bool second = true;
      std::thread pusher([&] { second = queue.Push(held, 4); });
      queue.Fail();
      pusher.join();
      EXPECT_FALSE(second);
      EXPECT_TRUE(queue.failed());
      EXPECT_EQ(held.use_count(), 1) << "the items queued are dropped";
      EXPECT_FALSE(queue.Push(held, 0));
      EXPECT_EQ(held.use_count(), 1) << "an item pushed after is dropped";
      std::deque<std::shared_ptr<int>> batch;
      EXPECT_FALSE(queue.TakeAll(batch));
      EXPECT_TRUE(batch.empty());
    }
  });
}

// PushNow hands over past the cap without waiting (the item that lets the
// taker release what it holds), and Uncap lets a pusher waiting at the cap
// go on, and every Push after, while nothing is released.
TEST(WorkQueueTest, PushNowAndUncapDoNotWaitAtTheCap) {
  zelstat_test::WithinHangBound("the test", [&] {
    WorkQueue<int> queue(4);
    ASSERT_TRUE(queue.Push(1, 4));
    ASSERT_TRUE(queue.PushNow(2, 4));
    bool pushed = false;
    std::thread pusher([&] {
      pushed = queue.Push(3, 4);
      pushed = pushed && queue.Push(4, 4);
    });
    queue.Uncap();
    pusher.join();
    EXPECT_TRUE(pushed);
    queue.Close();
    std::deque<int> batch;
    ASSERT_TRUE(queue.TakeAll(batch));
    EXPECT_EQ(std::vector<int>(batch.begin(), batch.end()), (std::vector<int>{1, 2, 3, 4}));
  });
}

// WaitIdle returns only once the taker is done with every item handed over
// (back in TakeAll), not when it has merely taken them.
TEST(WorkQueueTest, WaitIdleWaitsForTheTakersBatch) {
  zelstat_test::WithinHangBound("the test", [&] {
    WorkQueue<int> queue(100);
    std::atomic<int> done{0};
    std::thread taker([&] {
      std::deque<int> batch;
      while (queue.TakeAll(batch)) {
        for (const int item : batch) done += item;
        batch.clear();
      }
    });
    for (int round = 1; round <= 50; ++round) {
      queue.Push(1, 1);
      queue.WaitIdle();
      EXPECT_EQ(done, round);
    }
    queue.Close();
    taker.join();
  });
}

}  // namespace
}  // namespace zelstat
