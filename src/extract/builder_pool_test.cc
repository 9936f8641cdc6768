#include "extract/builder_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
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

// Pieces built at once by the builders' jobs, and built again once they came
// back, hold the stored lines a building on the calling thread gives.
TEST(PiecePoolTest, PiecesBuiltAtOnceHoldWhatABuildingOnTheCallingThreadGives) {
  zelstat_test::WithinHangBound("the test", [&] {
    constexpr size_t kPieces = 4;
    PiecePool pool(kPieces);
    Builders build(2, LinesReader());
    for (int round = 0; round < 2; ++round) {
      std::vector<std::shared_ptr<Piece>> pieces;
      std::vector<std::string> logs;
      for (size_t i = 0; i < kPieces; ++i) {
        std::string log;
        for (int line = 0; line < 200; ++line)
          log += " 12:4" + std::to_string(line % 10) + " score: " + std::to_string(round) +
                 "  ping: 50  client: " + std::to_string(i) + " Player" + std::to_string(line) +
                 "\n";
        std::shared_ptr<Piece> piece = pool.Take();
        std::memcpy(piece->raw.get(), log.data(), log.size());
        std::memset(piece->raw.get() + log.size(), 0, kLinePadding);
        piece->lines_size = log.size();
        build.Build(*piece);
        pieces.push_back(std::move(piece));
        logs.push_back(std::move(log));
      }
      for (size_t i = 0; i < kPieces; ++i) {
        WaitBuilt(*pieces[i]);
        StoredLines alone(logs[i].size());
        std::string padded = logs[i] + std::string(kLinePadding, '\0');
        alone.Build(padded.data(), logs[i].size());
        EXPECT_EQ(pieces[i]->stored.bytes(), alone.bytes()) << "round " << round << ", piece " << i;
        EXPECT_EQ(pieces[i]->stored.marked().size(), alone.marked().size())
            << "round " << round << ", piece " << i;
      }
    }
  });
}

}  // namespace
}  // namespace zelstat
