#include "base/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "hang_bound.h"

namespace zelstat {
namespace {

TEST(RunInParallelTest, RunsEveryIndexOnce) {
  zelstat_test::WithinHangBound("the test", [&] {
    for (size_t count : {0, 1, 2, 7, 1000}) {
      std::vector<std::atomic<int>> runs(count);
      RunInParallel(count, [&](size_t i) { ++runs[i]; });
      for (size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i], 1) << "index " << i << " of " << count;
    }
  });
}

// However the threads meet the failing indexes, the lowest one's error is
// the one raised, and every other index has still run.
TEST(RunInParallelTest, RaisesTheErrorOfTheLowestFailingIndex) {
  zelstat_test::WithinHangBound("the test", [&] {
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
  });
}

// Piece i of a stream: its number, and more bytes for some pieces than the
// buffer they are made in held before.
std::string Piece(size_t i) { return std::to_string(i) + std::string(i % 7 * 100, 'x') + ";"; }

// Every piece reaches the taker once and in order, however many threads
// make them and however few may wait; no more pieces are in hand (made or
// being made, and not yet taken) than the window and the one being taken.
TEST(MakeInOrderTest, TakesEveryPieceInOrderWithinTheWindow) {
  zelstat_test::WithinHangBound("the test", [&] {
    for (size_t count : {0, 1, 3, 200}) {
      for (unsigned threads : {0u, 1u, 2u, 8u}) {
        for (size_t window : {1, 2, 5}) {
          std::atomic<size_t> in_hand{0}, most_in_hand{0};
          std::string stream;
          MakeInOrder(
              count, threads, window,
              [&](size_t i, std::string& piece) {
                EXPECT_TRUE(piece.empty()) << "piece " << i << " given a string not emptied";
                const size_t now = ++in_hand;
                size_t most = most_in_hand;
                while (now > most && !most_in_hand.compare_exchange_weak(most, now)) {
                }
                // The pieces come out of order when the threads are many.
                if (i % 3 == 0) std::this_thread::yield();
                piece = Piece(i);
              },
              [&](const std::string& piece) {
                // A slow taker: the makers run ahead as far as they may.
                for (int k = 0; k < 20; ++k) std::this_thread::yield();
                stream += piece;
                --in_hand;
              });
          std::string expected;
          for (size_t i = 0; i < count; ++i) expected += Piece(i);
          const std::string where = "count " + std::to_string(count) + ", threads " +
                                    std::to_string(threads) + ", window " + std::to_string(window);
          EXPECT_EQ(stream, expected) << where;
          EXPECT_LE(most_in_hand, window + 1) << where;
        }
      }
    }
  });
}

// A failure stops the stream where running the pieces one after the other
// would stop it: the pieces before the failing one are taken, nothing
// after it, and the failure of the lowest piece is raised.
TEST(MakeInOrderTest, FailureStopsTheStreamWhereASequentialRunWould) {
  zelstat_test::WithinHangBound(
      "MakeInOrderTest.FailureStopsTheStreamWhereASequentialRunWould", [&] {
        const struct {
          const char* name;
          std::vector<size_t> failing_makes;
          std::vector<size_t> failing_takes;
          std::string raised;
          size_t taken;  // pieces taken before it
        } cases[] = {
            {"the first piece not made", {0}, {}, "make 0", 0},
            {"a middle piece not made", {57}, {}, "make 57", 57},
            {"two pieces not made", {90, 40}, {}, "make 40", 40},
            {"the last piece not made", {99}, {}, "make 99", 99},
            {"a piece not taken", {}, {33}, "take 33", 33},
            {"a piece not taken before one not made", {60}, {33}, "take 33", 33},
            {"a piece not made before one not taken", {20}, {33}, "make 20", 20},
        };
        for (const auto& c : cases) {
          for (unsigned threads : {1u, 4u}) {
            size_t taken = 0;
            std::atomic<bool> thrown{false};
            try {
              size_t next = 0;
              MakeInOrder(
                  100, threads, 3,
                  [&](size_t i, std::string& piece) {
                    if (std::count(c.failing_makes.begin(), c.failing_makes.end(), i) > 0) {
                      thrown = true;
                      throw std::runtime_error("make " + std::to_string(i));
                    }
                    // The piece before a failing one is made last, when another
                    // thread can make the failing one meanwhile (a while at
                    // most: one thread makes them in order).
                    if (std::count(c.failing_makes.begin(), c.failing_makes.end(), i + 1) > 0)
                      for (int k = 0; k < 100000 && !thrown; ++k) std::this_thread::yield();
                    piece = std::to_string(i);
                  },
                  [&](const std::string& piece) {
                    // And the taker comes to it only once the failure is known.
                    if (std::count(c.failing_makes.begin(), c.failing_makes.end(), next + 2) > 0)
                      for (int k = 0; k < 100000 && !thrown; ++k) std::this_thread::yield();
                    if (std::count(c.failing_takes.begin(), c.failing_takes.end(), next) > 0)
                      throw std::runtime_error("take " + std::to_string(next));
                    EXPECT_EQ(piece, std::to_string(next)) << c.name;
                    ++next;
                    ++taken;
                  });
              ADD_FAILURE() << c.name << ": nothing raised";
            } catch (const std::runtime_error& error) {
              EXPECT_EQ(error.what(), c.raised) << c.name << ", threads " << threads;
            }
            EXPECT_EQ(taken, c.taken) << c.name << ", threads " << threads;
          }
        }
      });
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
  zelstat_test::WithinHangBound("the test", [&] {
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
  });
}

// A hand that says stop, or a take, work or hand that fails at index k:
// nothing after k is handed, no more than `ahead` indexes are taken beyond
// the last one handed, and the failure is raised on the calling thread.
TEST(RunInOrderTest, StopsAtTheFirstIndexThatStopsOrFails) {
  zelstat_test::WithinHangBound("the test", [&] {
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
  });
}

}  // namespace
}  // namespace zelstat
