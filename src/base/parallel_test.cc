#include "base/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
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

}  // namespace
}  // namespace zelstat
