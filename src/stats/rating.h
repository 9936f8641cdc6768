// The skill rating: a Bayesian rating of each player, a mean and an
// uncertainty (the standard deviation of a normal belief about his skill),
// updated from each team game by the approximate Bayesian method of Weng and
// Lin for team games, in its Thurstone-Mosteller form with the full pairing
// of the two teams and a draw margin.
//
// A team's performance is the sum of its players' skills and a spread of
// kBeta (the comparison of two teams has 2 kBeta^2 of variance besides the
// players' uncertainties); a game's result (win, loss or draw) is what
// the two performances gave, a difference within kDrawMargin being a draw.
// After each game every player moves toward what the result says in
// proportion to his share of his team's uncertainty, and his uncertainty
// shrinks; before each game it grows a little (kPlayedGrowth), and more for
// the games he was away (kAwayGrowth per rated game played without him), up
// to the start value.
//
// Everything here is plain IEEE double arithmetic in a fixed order, so that
// the same games in the same order give the same bits on every run.
#ifndef ZELSTAT_STATS_RATING_H_
#define ZELSTAT_STATS_RATING_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelstat {

// The start of a newcomer: mean 25 and uncertainty 25/3, so that his
// conservative score (mean - 3 uncertainties) starts at 0.
inline constexpr double kStartMean = 25.0;
inline constexpr double kStartSigma = 25.0 / 3.0;
// The spread of a team's performance around its skill in one game.
inline constexpr double kBeta = 25.0 / 6.0;
// The uncertainty added (as a variance, squared) before every game a
// player plays, so that a rating keeps following a player who changes.
inline constexpr double kPlayedGrowth = 25.0 / 300.0;
// The uncertainty added (squared) for each rated game played while the
// player was away: some 900 games (a month of a busy server) take an
// uncertainty of 2 to about 2.5.
inline constexpr double kAwayGrowth = 0.05;
// Two team performances this close are a draw.
inline constexpr double kDrawMargin = 1.0;
// How much one game may shrink a variance at most (its factor's floor).
inline constexpr double kShrinkFloor = 0.0001;
// The conservative score: the mean less this many uncertainties.
inline constexpr double kConservativeSigmas = 3.0;
// Rated games below this are provisional: the skill page lists the others.
inline constexpr std::int64_t kProvisionalGames = 5;

struct Rating {
  double mean = kStartMean;
  double sigma = kStartSigma;
};

inline bool operator==(const Rating& a, const Rating& b) {
  return a.mean == b.mean && a.sigma == b.sigma;
}

// The result of a game for the first team.
enum class TeamResult { kWin, kLoss, kDraw };

// The rating before a game of a player last rated `away` rated games ago
// (0: in the game just before): the growth of his uncertainty.
Rating BeforeGame(const Rating& rating, std::int64_t away);

// Updates the ratings of both teams' players (each team at least one) for
// `result`, the first team's result. The growth of BeforeGame is not applied.
void RateGame(std::vector<Rating>& first, std::vector<Rating>& second, TeamResult result);

// The chance that the first team performs better than the second (draws
// shared evenly), from their players' ratings.
double ChanceToWin(const std::vector<Rating>& first, const std::vector<Rating>& second);

// mean - kConservativeSigmas * sigma: the skill the player has at least,
// nearly surely.
double ConservativeScore(const Rating& rating);

// A split of players into two teams: indexes into the players given, each
// team in ascending order, the first team holding player 0.
struct TeamSplit {
  std::vector<size_t> first, second;
  double chance = 0.5;  // the first team's ChanceToWin
  bool exact = true;    // every split was tried
};

// Up to this many players every split is tried.
inline constexpr size_t kExactSplitPlayers = 16;

// The split of `players` (at least two) into two teams of equal size (one
// more in one of them for an odd number) whose chance to win is closest to
// even: every split up to kExactSplitPlayers, above it a greedy split
// improved by swaps of two players while one brings the chance closer.
// Ties go to the split met first, so the answer is always the same.
TeamSplit FairestSplit(const std::vector<Rating>& players);

}  // namespace zelstat

#endif  // ZELSTAT_STATS_RATING_H_
