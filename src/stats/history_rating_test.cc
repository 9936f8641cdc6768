#include "stats/history_rating.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "stats/game_analysis.h"

namespace zelstat {
namespace {

RatedLine Line(std::int64_t line, std::int64_t player, int team) { return {line, player, team}; }

// Who a game rates: each player once, by his first line with a team; the
// lines without a team left out; no game without both teams.
TEST(RatingBookTest, RatesEachPlayerWithATeamOnceAndNeedsBothTeams) {
  RatingBook book(0, nullptr);
  // Player 1 again on the other side, player 3 without a team.
  const std::optional<RatingBook::Rated> rated = book.Rate(
      {Line(1, 1, kAllies), Line(2, 2, kAxis), Line(3, 1, kAxis), Line(4, 3, kNoTeam)}, "allies");
  ASSERT_TRUE(rated);
  EXPECT_EQ(rated->seq, 1);
  std::vector<Rating> a = {Rating{}}, b = {Rating{}};
  const double chance = ChanceToWin(a, b);
  RateGame(a, b, TeamResult::kWin);
  EXPECT_EQ(rated->allies_chance, chance);
  ASSERT_EQ(book.changed().size(), 2u);
  EXPECT_EQ(book.changed().at(1).rating, a[0]);
  EXPECT_EQ(book.changed().at(2).rating, b[0]);
  EXPECT_EQ(book.changed().at(1).games, 1);
  EXPECT_EQ(rated->after, "{\"1\":[29.46,7.61],\"2\":[20.54,7.61]}");

  EXPECT_FALSE(book.Rate({Line(1, 1, kAllies), Line(2, 4, kAllies)}, "allies"));
  EXPECT_FALSE(book.Rate({Line(1, 1, kAxis), Line(2, 4, kNoTeam)}, "draw"));
  // The games not rated take no number.
  EXPECT_EQ(book.Rate({Line(1, 4, kAllies), Line(2, 5, kAxis)}, "draw")->seq, 2);
}

// A book that goes on from the states another left (a later run) gives
// the same bits as one book over all the games; the games a player was
// away from grow his uncertainty.
TEST(RatingBookTest, GoingOnFromStoredStatesGivesTheSameBits) {
  std::vector<std::vector<RatedLine>> games;
  for (std::int64_t g = 0; g < 12; ++g)
    games.push_back({Line(1, 1 + g % 4, kAllies), Line(2, 5 + g % 3, kAxis),
                     Line(3, 9 + (g * 5) % 7, g % 2 ? kAllies : kAxis)});
  const char* results[] = {"allies", "axis", "draw"};
  RatingBook whole(0, nullptr);
  for (size_t g = 0; g < games.size(); ++g) whole.Rate(games[g], results[g % 3]);

  RatingBook first(0, nullptr);
  for (size_t g = 0; g < 5; ++g) first.Rate(games[g], results[g % 3]);
  const std::map<std::int64_t, RatingBook::State> stored = first.changed();
  RatingBook second(5, [&](std::int64_t player) -> std::optional<RatingBook::State> {
    const auto found = stored.find(player);
    if (found == stored.end()) return std::nullopt;
    return found->second;
  });
  for (size_t g = 5; g < games.size(); ++g) second.Rate(games[g], results[g % 3]);
  for (const auto& [player, state] : whole.changed()) {
    SCOPED_TRACE(player);
    const auto& later = second.changed();
    const RatingBook::State& got = later.count(player) != 0 ? later.at(player) : stored.at(player);
    EXPECT_EQ(got.rating, state.rating);
    EXPECT_EQ(got.games, state.games);
    EXPECT_EQ(got.last, state.last);
  }

  // Player 1 plays games 1 and 5 (seq): three games away before the second.
  RatingBook away(0, nullptr);
  away.Rate({Line(1, 1, kAllies), Line(2, 2, kAxis)}, "draw");
  const Rating after_first = away.changed().at(1).rating;
  for (int g = 0; g < 3; ++g) away.Rate({Line(1, 3, kAllies), Line(2, 2, kAxis)}, "draw");
  const Rating two = away.changed().at(2).rating;
  away.Rate({Line(1, 1, kAllies), Line(2, 2, kAxis)}, "allies");
  std::vector<Rating> a = {BeforeGame(after_first, 3)}, b = {BeforeGame(two, 0)};
  RateGame(a, b, TeamResult::kWin);
  EXPECT_EQ(away.changed().at(1).rating, a[0]);
  EXPECT_EQ(away.changed().at(1).last, 5);
}

}  // namespace
}  // namespace zelstat
