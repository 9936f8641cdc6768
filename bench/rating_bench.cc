// The cost of the skill rating: one game's update (the model alone, and
// with the history's book: the players' states and the row's JSON), the
// ratings of 50,000 games as a first run adds them to the history's
// transaction (rated and inserted into an in-memory ZELHIST.DB's tables),
// and the fair-teams search for 16 players (every split) and for 32 (the
// heuristic).
//
//   zelstat_bench_rating [GAMES]
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "stats/history_rating.h"
#include "stats/player_database.h"
#include "stats/rating.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Games of five against five from a pool of 300 players.
std::vector<std::vector<zelstat::RatedLine>> MakeGames(size_t count) {
  std::mt19937 random(1);
  std::vector<std::vector<zelstat::RatedLine>> games(count);
  for (auto& lines : games)
    for (std::int64_t line = 1; line <= 10; ++line)
      lines.push_back({line, static_cast<std::int64_t>(random() % 300) + 1,
                       line <= 5 ? zelstat::kAllies : zelstat::kAxis});
  return games;
}

const char* ResultOf(size_t g) { return g % 7 == 0 ? "draw" : g % 2 ? "allies" : "axis"; }

}  // namespace

int main(int argc, char** argv) {
  const size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50000;
  const auto games = MakeGames(count);

  // The model alone.
  std::vector<zelstat::Rating> ratings(301);
  auto start = Clock::now();
  double sink = 0;
  for (size_t g = 0; g < count; ++g) {
    std::vector<zelstat::Rating> a, b;
    for (const auto& line : games[g])
      (line.team == zelstat::kAllies ? a : b)
          .push_back(zelstat::BeforeGame(ratings[line.player], 3));
    sink += zelstat::ChanceToWin(a, b);
    zelstat::RateGame(a, b, g % 2 ? zelstat::TeamResult::kWin : zelstat::TeamResult::kLoss);
    for (size_t i = 0; i < 5; ++i) {
      ratings[games[g][i].player] = a[i];
      ratings[games[g][i + 5].player] = b[i];
    }
  }
  const double model = Seconds(start);

  // The history's book.
  zelstat::RatingBook book(0, nullptr);
  start = Clock::now();
  size_t bytes = 0;
  for (size_t g = 0; g < count; ++g) bytes += book.Rate(games[g], ResultOf(g))->after.size();
  const double booked = Seconds(start);

  // Into the tables, in one transaction, as a first run adds them.
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db,
               "CREATE TABLE zelstat_history(version INTEGER); INSERT INTO zelstat_history "
               "VALUES(2); BEGIN",
               nullptr, nullptr, nullptr);
  sqlite3_exec(db, zelstat::kRatingSchema, nullptr, nullptr, nullptr);
  start = Clock::now();
  {
    zelstat::HistoryRatings history(db, "ZELHIST.DB");
    for (size_t g = 0; g < count; ++g)
      history.Rate(static_cast<std::int64_t>(g + 1), games[g], ResultOf(g));
    history.Save();
  }
  const double stored = Seconds(start);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);

  // Fair teams.
  std::vector<zelstat::Rating> group(ratings.begin() + 1, ratings.begin() + 17);
  start = Clock::now();
  const zelstat::TeamSplit split16 = zelstat::FairestSplit(group);
  const double search16 = Seconds(start);
  std::vector<zelstat::Rating> crowd(ratings.begin() + 1, ratings.begin() + 33);
  start = Clock::now();
  const zelstat::TeamSplit split32 = zelstat::FairestSplit(crowd);
  const double search32 = Seconds(start);

  std::printf("games: %zu (5 against 5, 300 players)\n", count);
  std::printf("model: %.3f s, %.2f us a game\n", model, 1e6 * model / count);
  std::printf("book (states, JSON): %.3f s, %.2f us a game, %zu bytes of JSON a game\n", booked,
              1e6 * booked / count, bytes / count);
  std::printf("rated into the history's tables: %.3f s, %.2f us a game\n", stored,
              1e6 * stored / count);
  std::printf("fair teams, 16 players (every split): %.4f s, chance %.4f\n", search16,
              split16.chance);
  std::printf("fair teams, 32 players (swaps): %.4f s, chance %.4f\n", search32, split32.chance);
  return sink > 0 ? 0 : 1;
}
