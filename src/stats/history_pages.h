// What the pages of the game history show (pages/history_pages.h), read
// from ZELHIST.DB (history.h gives its schema): the players, the latest
// games, the last days' sums of each player and the server's activity in
// one reading, then the games of the players whose pages are made, a
// bounded group of them at a time (PlayerGames).
//
// The reading is done on the history's own thread through its connection,
// as a HistoryReading handed to GameHistory::EndGames: the run's rows are
// inserted in a transaction that is committed only at FinishRecording
// (commit.h gives the order), so another connection would not see the
// run's own games, and the pages made in the same run would be one run
// behind. On that connection every run in the file counts: the runs a
// killed run left unsettled were settled or removed when the history was
// opened, and the one unsettled run is this one, whose commit carries the
// pages too. What the runs before left (every player, every rating, the
// window's sums) is read on the same thread and connection before the run's
// first game goes in (PagesPast), while the log is read, so that the reading
// after the run's games reads only what they changed.
//
// A game counted again (a recount, history.h's `counting`) is shown once,
// by its latest counting. A game's time is that of the run that counted it
// (runs.ended, UTC): the log's lines carry no date.
#ifndef ZELSTAT_STATS_HISTORY_PAGES_H_
#define ZELSTAT_STATS_HISTORY_PAGES_H_

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "stats/history.h"
#include "stats/player_skill.h"

namespace zelstat {

// Days the activity page shows, today the last of them.
inline constexpr int kActivityDays = 90;
// Games the page of the latest games lists.
inline constexpr size_t kLatestGames = 50;

// One score line of a game, held small.
struct PageLine {
  std::int64_t player = 0;
  float score = 0;
  std::int32_t kills = 0;
  std::int32_t deaths = 0;
  std::int8_t team = 0;  // kAllies, kAxis or kNoTeam (player_database.h)
  char outcome = 'n';    // 'w' win, 'l' loss, 'n' neither
};

struct PageGame {
  std::int64_t id = 0;
  std::string when;    // "YYYY-MM-DD HH:MM:SS", UTC
  std::string map;     // empty when the start line gave none
  std::string server;  // the same
  std::optional<long> seconds;
  float allies = 0;
  float axis = 0;
  std::vector<PageLine> lines;  // in the order of the game's score lines
};

struct PagePlayer {
  std::int64_t id = 0;
  std::string name;  // the bytes the records hold
};

// A player's sums over the last days, as the records would count them.
struct RecentSums {
  std::int64_t player = 0;
  float score = 0;
  float wins = 0;
  float losses = 0;
  float allies_games = 0;
  float axis_games = 0;
};

struct DayActivity {
  std::string day;  // "YYYY-MM-DD"
  long games = 0;
  long players = 0;
};

struct PagesHistory {
  std::string now;                   // when the run counted its games (UTC)
  std::string recent_since;          // where the last days begin (UTC)
  std::vector<PagePlayer> players;   // every player with a game, by id
  std::vector<std::int64_t> in_run;  // the players of the run's own games, by id
  std::vector<std::int64_t> wanted;  // the players whose pages are made, by id: in_run, and
                                     // StageHistoryPages adds those whose pages are missing
  std::vector<PageGame> games;       // the latest kLatestGames games, oldest first
  std::vector<RecentSums> recent;    // the last days' players, by id
  std::vector<DayActivity> days;     // the activity's days, oldest first
  std::array<long, 24> hours{};      // the activity's games by the hour (UTC) they were counted
};

// What the pages read of the history before the run's first game goes in
// (through a HistoryReading given to StartRecording, on the history's
// thread while the log is read), so that the reading after the run's games
// reads only what they changed: every player, and every rated player's
// skill, and the last days' and the activity's sums of the runs before.
struct WindowSums;
struct PagesPast {
  bool read = false;
  std::vector<PagePlayer> players;                           // by id
  std::vector<std::pair<std::int64_t, PlayerSkill>> skills;  // best first, with their ids
  std::int64_t run = 0;                                      // the run being recorded
  std::shared_ptr<const WindowSums> window;                  // the runs before it
};
PagesPast ReadPagesPast(sqlite3* connection, int recent_days);

// Reads what the pages need through `connection` (see above): the players
// (`past`'s, taken from it where it was read, and those after them), those
// of the run's own games wanted, the latest kLatestGames games, the sums of
// the last `recent_days` days and the activity of the last kActivityDays.
// Raises a Refusal, naming the history, where SQLite fails.
PagesHistory ReadPagesHistory(sqlite3* connection, int recent_days, PagesPast* past = nullptr);

// The ratings as the run's games leave them, read through `connection`:
// the rows of the players of the run's games (`history.in_run`; none for
// one not rated), or every row where `past` was not read or the run's
// players are many.
struct RunSkills {
  std::optional<std::vector<PlayerSkill>> all;  // best conservative score first
  std::vector<std::pair<std::int64_t, std::optional<PlayerSkill>>> changed;
};
RunSkills ReadRunSkills(sqlite3* connection, const PagesPast& past, const PagesHistory& history);

// Every rated player as the run's games leave the ratings, best
// conservative score first (as GameHistory::Skills gives them): `past`'s,
// taken from it, with `run`'s rows in place of theirs. Reads nothing: any
// thread.
std::vector<PlayerSkill> SkillsAfterRun(PagesPast& past, RunSkills run);

// The games of one player after another, a bounded group of players at a
// time (asked for in the order of their numbers), for their pages, read through `connection` as
// ReadPagesHistory reads; a game's lines other than the player's own hold only their player and
// team, all a page shows of them. Made for many of `read`'s wanted players (a first run: every
// one), it holds every game shown compactly, read in one pass over the tables, and the score lines
// of a group of players at a time, each group read in one pass over game_players: within
// kHistoryPagesBytes (base/memory_bound.h) whatever the history's size (a
// history whose games would not fit is read as for a few players). For a
// few players, it reads a player's lines through the index of game_players
// by player and looks each of his games up by its key.
class PlayerGames {
 public:
  PlayerGames(sqlite3* connection, const PagesHistory& read);
  ~PlayerGames();
  PlayerGames(const PlayerGames&) = delete;
  PlayerGames& operator=(const PlayerGames&) = delete;

  // Readies the games of players[from], players[from + 1], ... (`players`
  // ascending) up to the one it returns (more than `from` where `from` is
  // not the end): Of may be asked for each of them, from any thread, until
  // the next Ready.
  size_t Ready(const std::vector<std::int64_t>& players, size_t from);

  // The games of a player readied, oldest first, each shown once (by its
  // latest counting); his own line whole, the others' player and team.
  // Asked once a player.
  std::vector<PageGame> Of(std::int64_t player) const;

 private:
  struct Held;
  sqlite3* db_;
  std::unique_ptr<Held> held_;
};

}  // namespace zelstat

#endif  // ZELSTAT_STATS_HISTORY_PAGES_H_
