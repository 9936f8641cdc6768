#include "stats/rating.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace zelstat {

namespace {

constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kInvSqrt2Pi = 0.3989422804014327;

double Density(double x) { return kInvSqrt2Pi * std::exp(-0.5 * x * x); }
double Cumulative(double x) { return 0.5 * std::erfc(-x / kSqrt2); }

// The mean's and the variance's factors of a won comparison whose
// difference of means over c is `d` less the margin: v = phi/Phi and
// w = v (v + d); far beyond the normal's reach v is -d, its limit.
void WinFactors(double d, double& v, double& w) {
  const double below = Cumulative(d);
  v = below > 1e-300 ? Density(d) / below : -d;
  w = v * (v + d);
}

// The same for a draw at `t` (difference of means over c) within the
// margin `e` (over c): the truncation of the normal to [-e, e].
void DrawFactors(double t, double e, double& v, double& w) {
  const double inside = Cumulative(e - t) - Cumulative(-e - t);
  if (inside < 1e-300) {
    v = t < 0 ? -t - e : -t + e;
    w = 1;
    return;
  }
  v = (Density(-e - t) - Density(e - t)) / inside;
  w = v * v + ((e - t) * Density(e - t) + (e + t) * Density(e + t)) / inside;
}

struct TeamSums {
  double mean = 0;
  double variance = 0;
};

TeamSums SumsOf(const std::vector<Rating>& team) {
  TeamSums sums;
  for (const Rating& r : team) {
    sums.mean += r.mean;
    sums.variance += r.sigma * r.sigma;
  }
  return sums;
}

// Moves the players of `team` by the team's factors.
void Apply(std::vector<Rating>& team, const TeamSums& sums, double omega, double delta) {
  for (Rating& r : team) {
    const double variance = r.sigma * r.sigma;
    const double share = variance / sums.variance;
    r.mean += share * omega;
    r.sigma = std::sqrt(variance * std::max(1 - share * delta, kShrinkFloor));
  }
}

double Chance(double mean_difference, double variance_sum) {
  return Cumulative(mean_difference / std::sqrt(variance_sum + 2 * kBeta * kBeta));
}

}  // namespace

Rating BeforeGame(const Rating& rating, std::int64_t away) {
  const double grown =
      rating.sigma * rating.sigma + kPlayedGrowth * kPlayedGrowth +
      kAwayGrowth * kAwayGrowth * static_cast<double>(std::max<std::int64_t>(away, 0));
  return {rating.mean, std::min(std::sqrt(grown), kStartSigma)};
}

void RateGame(std::vector<Rating>& first, std::vector<Rating>& second, TeamResult result) {
  if (first.empty() || second.empty()) return;
  const TeamSums a = SumsOf(first);
  const TeamSums b = SumsOf(second);
  const double c = std::sqrt(a.variance + b.variance + 2 * kBeta * kBeta);
  const double t = (a.mean - b.mean) / c;
  const double e = kDrawMargin / c;
  // The factors for the first team (v, w) and for the second (its own
  // view of the same comparison).
  double v1, w1, v2, w2;
  if (result == TeamResult::kDraw) {
    DrawFactors(t, e, v1, w1);
    DrawFactors(-t, e, v2, w2);
  } else {
    const double sign = result == TeamResult::kWin ? 1 : -1;
    WinFactors(sign * t - e, v1, w1);
    v2 = v1;
    w2 = w1;
    v1 *= sign;
    v2 *= -sign;
  }
  // gamma = sigma_team / c damps the shrinking of the variance.
  const double omega1 = a.variance / c * v1;
  const double delta1 = std::sqrt(a.variance) / c * a.variance / (c * c) * w1;
  const double omega2 = b.variance / c * v2;
  const double delta2 = std::sqrt(b.variance) / c * b.variance / (c * c) * w2;
  Apply(first, a, omega1, delta1);
  Apply(second, b, omega2, delta2);
}

double ChanceToWin(const std::vector<Rating>& first, const std::vector<Rating>& second) {
  const TeamSums a = SumsOf(first);
  const TeamSums b = SumsOf(second);
  return Chance(a.mean - b.mean, a.variance + b.variance);
}

double ConservativeScore(const Rating& rating) {
  return rating.mean - kConservativeSigmas * rating.sigma;
}

namespace {

std::vector<Rating> Pick(const std::vector<Rating>& players, const std::vector<size_t>& team) {
  std::vector<Rating> picked;
  picked.reserve(team.size());
  for (size_t i : team) picked.push_back(players[i]);
  return picked;
}

void Finish(const std::vector<Rating>& players, TeamSplit& split) {
  std::sort(split.first.begin(), split.first.end());
  std::sort(split.second.begin(), split.second.end());
  if (!split.first.empty() && split.first.front() != 0) std::swap(split.first, split.second);
  split.chance = ChanceToWin(Pick(players, split.first), Pick(players, split.second));
}

TeamSplit ExactSplit(const std::vector<Rating>& players) {
  const size_t n = players.size();
  const double variance = SumsOf(players).variance;
  TeamSplit best;
  double best_distance = 2;
  std::uint32_t best_mask = 1;
  // Player 0 is in the first team; the others by the bits of `mask`.
  for (std::uint32_t rest = 0; rest < (std::uint32_t{1} << (n - 1)); ++rest) {
    const std::uint32_t mask = (rest << 1) | 1;
    const size_t size = static_cast<size_t>(__builtin_popcount(mask));
    if (size != n / 2 && size != (n + 1) / 2) continue;
    double first = 0, second = 0;
    for (size_t i = 0; i < n; ++i) ((mask >> i) & 1 ? first : second) += players[i].mean;
    const double distance = std::fabs(Chance(first - second, variance) - 0.5);
    if (distance < best_distance) {
      best_distance = distance;
      best_mask = mask;
    }
  }
  for (size_t i = 0; i < n; ++i) ((best_mask >> i) & 1 ? best.first : best.second).push_back(i);
  best.exact = true;
  return best;
}

TeamSplit HeuristicSplit(const std::vector<Rating>& players) {
  const size_t n = players.size();
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t x, size_t y) { return players[x].mean > players[y].mean; });
  TeamSplit split;
  double first = 0, second = 0;
  const size_t room = (n + 1) / 2;
  for (size_t i : order) {
    const bool to_first =
        split.second.size() >= room || (split.first.size() < room && first <= second);
    (to_first ? split.first : split.second).push_back(i);
    (to_first ? first : second) += players[i].mean;
  }
  // Swaps of one player of each team while the best of them brings the
  // means closer.
  for (int round = 0; round < 1000; ++round) {
    const double now = std::fabs(first - second);
    double best = now;
    size_t best_a = 0, best_b = 0;
    for (size_t a = 0; a < split.first.size(); ++a)
      for (size_t b = 0; b < split.second.size(); ++b) {
        const double moved = players[split.first[a]].mean - players[split.second[b]].mean;
        const double after = std::fabs(first - second - 2 * moved);
        if (after < best) {
          best = after;
          best_a = a;
          best_b = b;
        }
      }
    if (!(best < now)) break;
    const double moved = players[split.first[best_a]].mean - players[split.second[best_b]].mean;
    first -= moved;
    second += moved;
    std::swap(split.first[best_a], split.second[best_b]);
  }
  split.exact = false;
  return split;
}

}  // namespace

TeamSplit FairestSplit(const std::vector<Rating>& players) {
  if (players.size() < 2) {
    TeamSplit split;
    if (!players.empty()) split.first.push_back(0);
    return split;
  }
  TeamSplit split =
      players.size() <= kExactSplitPlayers ? ExactSplit(players) : HeuristicSplit(players);
  Finish(players, split);
  return split;
}

}  // namespace zelstat
