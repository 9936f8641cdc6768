#include "stats/rating.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "rank_correlation.h"

namespace zelstat {
namespace {

using zelstat_test::Spearman;

// Two against two, worked by hand from the update's formulas (c, t, the
// factors v and w of a win and of a draw, each player's share of his
// team's variance): the favourites win and move little, or draw and lose
// ground to the underdogs.
TEST(RatingTest, TwoAgainstTwoMovesEachPlayerByHisShare) {
  struct Case {
    TeamResult result;
    Rating expected[4];
  };
  const Case cases[] = {
      {TeamResult::kWin,
       {{27.646235067530124, 7.646159599483742},
        {30.60969255955894, 3.9264614362882013},
        {25.628191740992385, 5.829317927760228},
        {19.847576860110266, 1.9937586177774411}}},
      {TeamResult::kDraw,
       {{21.538602456583828, 6.891912351324609},
        {29.202494005996915, 3.8516250635981035},
        {28.794388486506943, 5.653735426388707},
        {20.199376498500772, 1.9875064229156336}}},
  };
  for (const Case& c : cases) {
    std::vector<Rating> first = {{25, 25.0 / 3.0}, {30, 4}};
    std::vector<Rating> second = {{27, 6}, {20, 2}};
    RateGame(first, second, c.result);
    const Rating got[4] = {first[0], first[1], second[0], second[1]};
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(got[i].mean, c.expected[i].mean, 1e-12);
      EXPECT_NEAR(got[i].sigma, c.expected[i].sigma, 1e-12);
    }
  }
}

// A loss is a win seen from the other side: the same bits, the teams
// swapped.
TEST(RatingTest, LossIsTheOtherTeamsWin) {
  std::vector<Rating> a = {{25, 25.0 / 3.0}, {30, 4}}, b = {{27, 6}, {20, 2}};
  std::vector<Rating> a2 = a, b2 = b;
  RateGame(a, b, TeamResult::kLoss);
  RateGame(b2, a2, TeamResult::kWin);
  EXPECT_EQ(a, a2);
  EXPECT_EQ(b, b2);
}

// Far beyond the normal's reach (an upset of a hopeless mismatch, a draw
// of one) the update stays a finite move, and the uncertainty never grows.
TEST(RatingTest, MismatchesStayFinite) {
  for (const TeamResult result : {TeamResult::kLoss, TeamResult::kDraw, TeamResult::kWin}) {
    std::vector<Rating> strong = {{5000, 1}}, weak = {{-5000, 1}};
    RateGame(strong, weak, result);
    for (const Rating& r : {strong[0], weak[0]}) {
      EXPECT_TRUE(std::isfinite(r.mean));
      EXPECT_TRUE(std::isfinite(r.sigma));
      EXPECT_LE(r.sigma, 1.0);
      EXPECT_GT(r.sigma, 0.0);
    }
  }
}

TEST(RatingTest, UncertaintyGrowsWhileAwayUpToTheStart) {
  const Rating settled{30, 2};
  EXPECT_NEAR(BeforeGame(settled, 0).sigma, std::sqrt(4 + kPlayedGrowth * kPlayedGrowth), 1e-15);
  EXPECT_GT(BeforeGame(settled, 900).sigma, 2.4);
  EXPECT_LT(BeforeGame(settled, 900).sigma, 2.6);
  EXPECT_EQ(BeforeGame(settled, 10000000).sigma, kStartSigma);
  EXPECT_EQ(BeforeGame(settled, 900).mean, 30.0);
}

// The league of the tests: players with hidden true skills, random teams
// of two to six a side, each game decided by the sums of the true skills
// and a spread of performance.
struct League {
  std::vector<double> truth;
  std::vector<Rating> ratings;
};

League PlayLeague(size_t players, int games, std::uint32_t seed) {
  std::mt19937 random(seed);
  auto uniform = [&] { return (random() + 0.5) / 4294967296.0; };
  auto normal = [&] {
    return std::sqrt(-2 * std::log(uniform())) * std::cos(6.283185307179586 * uniform());
  };
  League league;
  for (size_t i = 0; i < players; ++i) league.truth.push_back(25 + 8 * normal());
  league.ratings.assign(players, Rating{});
  std::vector<std::int64_t> last(players, -1);
  for (int g = 0; g < games; ++g) {
    std::vector<size_t> order(players);
    std::iota(order.begin(), order.end(), size_t{0});
    for (size_t i = players - 1; i > 0; --i) std::swap(order[i], order[random() % (i + 1)]);
    const size_t side = 2 + random() % 5;
    std::vector<Rating> a, b;
    double perf_a = 0, perf_b = 0;
    for (size_t i = 0; i < 2 * side; ++i) {
      const size_t p = order[i];
      const Rating before = BeforeGame(league.ratings[p], last[p] < 0 ? 0 : g - last[p] - 1);
      (i < side ? a : b).push_back(before);
      (i < side ? perf_a : perf_b) += league.truth[p] + kBeta * normal();
    }
    const double margin = perf_a - perf_b;
    RateGame(a, b,
             std::fabs(margin) < kDrawMargin ? TeamResult::kDraw
             : margin > 0                    ? TeamResult::kWin
                                             : TeamResult::kLoss);
    for (size_t i = 0; i < 2 * side; ++i) {
      league.ratings[order[i]] = i < side ? a[i] : b[i - side];
      last[order[i]] = g;
    }
  }
  return league;
}

TEST(RatingTest, SimulatedLeagueRanksThePlayersByTheirTrueSkill) {
  for (const std::uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    const League league = PlayLeague(40, 2000, seed);
    std::vector<double> means;
    for (const Rating& r : league.ratings) means.push_back(r.mean);
    EXPECT_GE(Spearman(league.truth, means), 0.8);
  }
}

// The fair split of random groups of the league's players: nearly even in
// most cases, and the exact search never worse than the heuristic.
TEST(RatingTest, FairestSplitOfRandomGroupsIsNearlyEven) {
  const League league = PlayLeague(40, 2000, 7);
  std::mt19937 random(11);
  // Four or five players leave few splits: most, not all, come that close.
  int even = 0, groups = 0, large_even = 0, large = 0;
  for (int g = 0; g < 200; ++g) {
    const size_t size = 4 + random() % 13;  // 4 to 16
    std::vector<size_t> order(league.ratings.size());
    std::iota(order.begin(), order.end(), size_t{0});
    for (size_t i = order.size() - 1; i > 0; --i) std::swap(order[i], order[random() % (i + 1)]);
    std::vector<Rating> group;
    for (size_t i = 0; i < size; ++i) group.push_back(league.ratings[order[i]]);
    const TeamSplit split = FairestSplit(group);
    ASSERT_TRUE(split.exact);
    ASSERT_EQ(split.first.size() + split.second.size(), size);
    ASSERT_LE(split.first.size() - split.second.size() + 1, 2u);
    const bool close = std::fabs(split.chance - 0.5) <= 0.05;
    ++groups;
    even += close;
    if (size >= 8) {
      ++large;
      large_even += close;
    }
  }
  EXPECT_GE(even * 4, groups * 3);
  EXPECT_GE(large_even * 20, large * 19);
}

TEST(RatingTest, FairestSplitTakesEveryPlayerOnceAndPlayerZeroFirst) {
  struct Case {
    std::vector<Rating> players;
    std::vector<size_t> first, second;
    bool exact;
  };
  const Case cases[] = {
      {{{10, 1}, {20, 1}}, {0}, {1}, true},
      {{{40, 1}, {10, 1}, {20, 1}, {30, 1}}, {0, 1}, {2, 3}, true},
      {{{30, 1}, {10, 1}, {20, 1}}, {0}, {1, 2}, true},
  };
  for (const Case& c : cases) {
    const TeamSplit split = FairestSplit(c.players);
    EXPECT_EQ(split.first, c.first);
    EXPECT_EQ(split.second, c.second);
    EXPECT_EQ(split.exact, c.exact);
  }
  // Above the exact search: 30 players, a heuristic split of 15 and 15.
  std::vector<Rating> many;
  for (int i = 0; i < 30; ++i) many.push_back({20.0 + (i * 7) % 13, 2});
  const TeamSplit split = FairestSplit(many);
  EXPECT_FALSE(split.exact);
  EXPECT_EQ(split.first.size(), 15u);
  EXPECT_EQ(split.first.front(), 0u);
  std::vector<size_t> all = split.first;
  all.insert(all.end(), split.second.begin(), split.second.end());
  std::sort(all.begin(), all.end());
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], i);
  EXPECT_NEAR(split.chance, 0.5, 0.01);
}

}  // namespace
}  // namespace zelstat
