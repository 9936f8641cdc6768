// The skill ratings of the game history (stats/rating.h gives the model):
// the tables version 2 of ZELHIST.DB added, kept by the history's thread
// in the run's transaction as each game is inserted, so that they are the
// games' ratings exactly after a crash and a retry.
//
//   ratings(player INTEGER PRIMARY KEY, mean REAL, sigma REAL,
//           games INTEGER, last INTEGER)
//        a rated player's rating after his last game, the games it rests on
//        and the rated game he last played (game_ratings.seq)
//   game_ratings(game INTEGER PRIMARY KEY, seq INTEGER, allies_chance REAL,
//                after TEXT)
//        one row a rated game: its order among the rated games (1, 2, ...),
//        the chance the Allies had by the ratings before it, and each rated
//        line's rating after it as a JSON object by line number
//        ({"1":[27.65,6.92],"3":[...]}, to the hundredth: the exact values
//        are the players' rows, these the chart of each player's games)
//
// A game is rated the first time it is counted (counting 1; a recount by
// --whole-log or a database started again is not rated again), when both
// teams have a player; each player is rated once in it, by the first of his
// score lines with a team, and the lines without a team are left out. The
// ratings are a function of those games in the order of their rows alone:
// a replay of them gives the same bits (RebuildRatings, CheckRatings).
//
// For history.cc and its tests only: it speaks SQLite.
#ifndef ZELSTAT_STATS_HISTORY_RATING_H_
#define ZELSTAT_STATS_HISTORY_RATING_H_

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "stats/player_skill.h"
#include "stats/rating.h"

namespace zelstat {

// The version of the history this program writes: it holds the ratings.
inline constexpr int kHistoryVersion = 2;
// The version whose history holds no ratings: a file of it is upgraded in
// the first run's transaction.
inline constexpr int kUnratedHistoryVersion = 1;

// The tables of the ratings, for a new history's schema.
extern const char kRatingSchema[];

// A score line of a game, as the rating takes it.
struct RatedLine {
  std::int64_t line = 0;
  std::int64_t player = 0;
  int team = 0;  // kAllies, kAxis or kNoTeam
};

// The ratings as the games make them, one game after the other. `load`
// gives a player's state before the first game that names him (nothing:
// a newcomer).
class RatingBook {
 public:
  struct State {
    Rating rating;
    std::int64_t games = 0;
    std::int64_t last = 0;  // the seq of his last rated game, 0 for none
  };
  struct Rated {
    std::int64_t seq = 0;
    double allies_chance = 0.5;
    std::string after;  // the JSON of game_ratings.after
  };
  using Loader = std::function<std::optional<State>(std::int64_t player)>;

  RatingBook(std::int64_t seq, Loader load) : seq_(seq), load_(std::move(load)) {}

  // Rates a game by its lines and result ('allies', 'axis' or 'draw');
  // nothing when it is not rated.
  std::optional<Rated> Rate(const std::vector<RatedLine>& lines, std::string_view result);

  // The players rated since the book began, by player id.
  const std::map<std::int64_t, State>& changed() const { return changed_; }

 private:
  State& StateOf(std::int64_t player);
  std::int64_t seq_;
  Loader load_;
  std::map<std::int64_t, State> changed_;
};

// The ratings of the history's games as they are inserted, over the
// connection of the run's transaction (begun): a history of version 1 gets
// the tables and the ratings of the games it holds, in their order, and
// version 2.
class HistoryRatings {
 public:
  HistoryRatings(sqlite3* db, std::string shown);
  ~HistoryRatings();
  HistoryRatings(const HistoryRatings&) = delete;
  HistoryRatings& operator=(const HistoryRatings&) = delete;

  // Rates the game `game` just inserted (its first counting).
  void Rate(std::int64_t game, const std::vector<RatedLine>& lines, std::string_view result);
  // Writes the ratings of the players rated.
  void Save();

 private:
  struct Statements;
  sqlite3* db_;
  std::string shown_;
  std::unique_ptr<Statements> statements_;
  std::unique_ptr<RatingBook> book_;
};

// Whether the history holds the ratings' tables (version 2).
bool HasRatings(sqlite3* db, const std::string& shown);

// Rates every game of the history again from the start, in its order,
// replacing the ratings' rows (after runs were taken out); nothing for a
// history without the tables. In a write transaction.
void RebuildRatings(sqlite3* db, const std::string& shown);

// zelstat check's part: replays the games and compares every stored row;
// each difference goes to `differs`. Says on `out` what was checked.
void CheckRatings(sqlite3* db, const std::string& shown, std::ostream& out,
                  const std::function<void(const std::string&)>& differs);

// Every rated player, best conservative score first (equal ones by name).
std::vector<PlayerSkill> ReadSkills(sqlite3* db, const std::string& shown);
// Every rated player with his id, in the order of the ids (none for a
// history without the ratings' tables).
std::vector<std::pair<std::int64_t, PlayerSkill>> ReadRatedPlayers(sqlite3* db,
                                                                   const std::string& shown);
// Puts rated players in that order; whether `a` comes before `b` in it.
void SortSkills(std::vector<PlayerSkill>& skills);
bool SkillBefore(const PlayerSkill& a, const PlayerSkill& b);

// The names of the last game's players (the stored bytes), in line order,
// each once.
std::vector<std::string> ReadLastGamePlayers(sqlite3* db, const std::string& shown);

}  // namespace zelstat

#endif  // ZELSTAT_STATS_HISTORY_RATING_H_
