#include "extract/builder_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "hang_bound.h"

namespace zelstat {
namespace {

// While every piece is out, Take waits; a piece let go on another thread
// comes back to it, and it returns that piece.
TEST(PiecePoolTest, TakeWaitsWhileEveryPieceIsOutAndReturnsWhenOneIsLetGo) {
  zelstat_test::WithinHangBound("the test", [&] {
    PiecePool pool(2);
    std::shared_ptr<Piece> first = pool.Take();
    std::shared_ptr<Piece> second = pool.Take();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first->raw.get(), second->raw.get());
    const char* const first_raw = first->raw.get();
    std::atomic<bool> returned{false};
    std::shared_ptr<Piece> third;
    std::thread taker([&] {
      third = pool.Take();
      returned = true;
    });
    // Whatever the taker has done meanwhile, it cannot have a piece.
    for (int i = 0; i < 1000; ++i) std::this_thread::yield();
    EXPECT_FALSE(returned) << "Take returned while every piece was out";
    std::thread letting_go([&] { first.reset(); });
    letting_go.join();
    taker.join();
    EXPECT_TRUE(returned);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->raw.get(), first_raw) << "the piece let go is the one taken";
  });
}

}  // namespace
}  // namespace zelstat
