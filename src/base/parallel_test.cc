#include "base/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zelstat {
namespace {

TEST(RunInParallelTest, RunsEveryIndexOnce) {
  for (size_t count : {0, 1, 2, 7, 1000}) {
    std::vector<std::atomic<int>> runs(count);
    RunInParallel(count, [&](size_t i) { ++runs[i]; });
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i], 1) << "index " << i << " of " << count;
  }
}

// However the threads meet the failing indexes, the lowest one's error is
// the one raised, and every other index has still run.
TEST(RunInParallelTest, RaisesTheErrorOfTheLowestFailingIndex) {
  const struct {
    std::vector<size_t> failing;
    size_t expected;
  } cases[] = {{{0}, 0}, {{999}, 999}, {{999, 500, 3}, 3}, {{17, 18}, 17}};
  for (const auto& c : cases) {
    std::vector<std::atomic<int>> runs(1000);
    try {
      RunInParallel(runs.size(), [&](size_t i) {
        ++runs[i];
        for (size_t f : c.failing)
          if (i == f) throw std::runtime_error(std::to_string(i));
      });
      ADD_FAILURE() << "no error for " << c.expected;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(error.what(), std::to_string(c.expected));
    }
    for (size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i], 1) << "index " << i;
  }
}

// What RunInOrder did: the order of the takes and the hands, and the most
// indexes taken at once beyond the last one handed.
struct Pipeline {
  std::vector<size_t> taken, handed;
  std::vector<std::atomic<int>> worked;
  std::atomic<size_t> handed_count{0};
  size_t most_ahead = 0;
  explicit Pipeline(size_t count) : worked(count) {}
};

// Every index is taken and handed once, both in index order, whatever the
// threads; no more than `ahead` are taken beyond the last one handed; and
// with no helper thread (0) the calling thread does it all.
TEST(RunInOrderTest, TakesAndHandsEveryIndexInOrderWithinTheBound) {
  const struct {
    size_t count, ahead;
    unsigned threads;
  } cases[] = {{0, 4, 4}, {1, 1, 4}, {7, 1, 3}, {1000, 3, 8}, {1000, 64, 15}, {100, 8, 0}};
  for (const auto& c : cases) {
    Pipeline p(c.count);
    RunInOrder(
        c.count, c.ahead, c.threads,
        [&](size_t i) {
          p.taken.push_back(i);  // takes are one at a time
          p.most_ahead = std::max(p.most_ahead, i + 1 - p.handed_count);
        },
        [&](size_t i) {
          // Late work on some indexes, so that later ones finish first.
          if (i % 5 == 0) std::this_thread::yield();
          ++p.worked[i];
        },
        [&](size_t i) {
          EXPECT_EQ(p.worked[i], 1) << "index " << i << " handed before its work was done";
          p.handed.push_back(i);
          ++p.handed_count;
          return true;
        });
    std::vector<size_t> all(c.count);
    for (size_t i = 0; i < c.count; ++i) all[i] = i;
    const std::string where = "count " + std::to_string(c.count) + ", ahead " +
                              std::to_string(c.ahead) + ", threads " + std::to_string(c.threads);
    EXPECT_EQ(p.taken, all) << where;
    EXPECT_EQ(p.handed, all) << where;
    for (size_t i = 0; i < c.count; ++i) EXPECT_EQ(p.worked[i], 1) << where << ", index " << i;
    EXPECT_LE(p.most_ahead, c.ahead) << where;
  }
}

// A hand that says stop, or a take, work or hand that fails at index k:
// nothing after k is handed, no more than `ahead` indexes are taken beyond
// the last one handed, and the failure is raised on the calling thread.
TEST(RunInOrderTest, StopsAtTheFirstIndexThatStopsOrFails) {
  enum Step { kHandStops, kTakeFails, kWorkFails, kHandFails };
  const struct {
    Step step;
    size_t at;
    unsigned threads;
  } cases[] = {{kHandStops, 0, 4},   {kHandStops, 500, 4}, {kTakeFails, 0, 4},
               {kTakeFails, 300, 8}, {kWorkFails, 1, 8},   {kWorkFails, 999, 4},
               {kHandFails, 42, 4},  {kWorkFails, 7, 0},   {kHandStops, 7, 0}};
  constexpr size_t kCount = 1000, kAhead = 6;
  for (const auto& c : cases) {
    Pipeline p(kCount);
    const std::string where = "step " + std::to_string(c.step) + " at " + std::to_string(c.at) +
                              ", threads " + std::to_string(c.threads);
    auto fail_at = [&](Step step, size_t i) {
      if (c.step == step && i == c.at) throw std::runtime_error(std::to_string(i));
    };
    std::string raised;
    try {
      RunInOrder(
          kCount, kAhead, c.threads,
          [&](size_t i) {
            p.taken.push_back(i);
            fail_at(kTakeFails, i);
          },
          [&](size_t i) {
            ++p.worked[i];
            fail_at(kWorkFails, i);
          },
          [&](size_t i) {
            fail_at(kHandFails, i);
            p.handed.push_back(i);
            return !(c.step == kHandStops && i == c.at);
          });
    } catch (const std::runtime_error& error) {
      raised = error.what();
    }
    EXPECT_EQ(raised, c.step == kHandStops ? "" : std::to_string(c.at)) << where;
    const size_t handed = c.step == kHandStops ? c.at + 1 : c.at;
    ASSERT_EQ(p.handed.size(), handed) << where;
    for (size_t i = 0; i < handed; ++i) EXPECT_EQ(p.handed[i], i) << where;
    EXPECT_LE(p.taken.size(), std::min(kCount, c.at + kAhead + 1)) << where;
  }
}

}  // namespace
}  // namespace zelstat
