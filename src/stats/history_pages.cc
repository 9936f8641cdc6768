#include "stats/history_pages.h"

#include <sqlite3.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/error.h"
#include "stats/player_database.h"

namespace zelstat {

namespace {

// More wanted players than this (or than an eighth of all) and every game
// is read in one pass over the tables; fewer, and each one's games are
// looked up through the index of game_players by player.
constexpr size_t kLookUpEachUpTo = 2000;

// A game is shown by its latest counting (history.h: `counting`).
constexpr char kLatestCounting[] =
    "g.counting = (SELECT max(h.counting) FROM games h WHERE h.end_offset = g.end_offset AND "
    "h.end_digest = g.end_digest)";

[[noreturn]] void Fail(sqlite3* db) {
  throw Refusal(std::string(kHistoryFile) + " could not be read for the pages!",
                std::string(kHistoryFile) + ": " + sqlite3_errmsg(db) +
                    " (reading it for the pages); nothing was changed");
}

// A prepared statement of the reading.
class Query {
 public:
  Query(sqlite3* db, const std::string& sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement_, nullptr) != SQLITE_OK) Fail(db);
  }
  ~Query() { sqlite3_finalize(statement_); }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  Query& Bind(int i, std::int64_t value) {
    if (sqlite3_bind_int64(statement_, i, value) != SQLITE_OK) Fail(db_);
    return *this;
  }
  Query& Bind(int i, const std::string& text) {
    if (sqlite3_bind_text(statement_, i, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK)
      Fail(db_);
    return *this;
  }
  // Steps once: true with a row, false when done (and reset for the next use).
  bool Step() {
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW) return true;
    sqlite3_reset(statement_);
    if (code != SQLITE_DONE) Fail(db_);
    return false;
  }
  bool Null(int i) const { return sqlite3_column_type(statement_, i) == SQLITE_NULL; }
  std::int64_t Int(int i) const { return sqlite3_column_int64(statement_, i); }
  float Real(int i) const { return static_cast<float>(sqlite3_column_double(statement_, i)); }
  std::string Text(int i) const {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement_, i));
    return bytes == nullptr
               ? std::string()
               : std::string(bytes, static_cast<size_t>(sqlite3_column_bytes(statement_, i)));
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
};

int TeamOf(const std::string& team) {
  return team == "allies" ? kAllies : team == "axis" ? kAxis : kNoTeam;
}

char OutcomeOf(const std::string& outcome) {
  return outcome == "win" ? 'w' : outcome == "loss" ? 'l' : 'n';
}

constexpr char kGameColumns[] =
    "SELECT g.id, r.ended, g.map, g.seconds, g.allies_score, g.axis_score, g.server FROM games g "
    "JOIN runs r ON r.id = g.run";
constexpr char kLineColumns[] =
    "SELECT game, player, team, score, outcome, kills, deaths FROM game_players";

PageGame GameOf(const Query& row) {
  PageGame game;
  game.id = row.Int(0);
  game.when = row.Text(1);
  game.map = row.Text(2);
  if (!row.Null(3)) game.seconds = static_cast<long>(row.Int(3));
  game.allies = row.Real(4);
  game.axis = row.Real(5);
  game.server = row.Text(6);
  return game;
}

PageLine LineOf(const Query& row) {
  return {row.Int(1),
          TeamOf(row.Text(2)),
          row.Real(3),
          OutcomeOf(row.Text(4)),
          static_cast<long>(row.Int(5)),
          static_cast<long>(row.Int(6))};
}

// Every game shown, with its lines: one pass over each table in game order.
std::vector<PageGame> ReadAllGames(sqlite3* db) {
  std::vector<PageGame> games;
  Query rows(db, std::string(kGameColumns) + " WHERE " + kLatestCounting + " ORDER BY g.id");
  while (rows.Step()) games.push_back(GameOf(rows));
  Query lines(db, std::string(kLineColumns) + " ORDER BY game, line");
  size_t at = 0;
  while (lines.Step()) {
    const std::int64_t game = lines.Int(0);
    while (at < games.size() && games[at].id < game) ++at;
    if (at < games.size() && games[at].id == game) games[at].lines.push_back(LineOf(lines));
  }
  return games;
}

// The games `ids` (ascending), each shown one with its lines.
std::vector<PageGame> ReadGames(sqlite3* db, const std::vector<std::int64_t>& ids) {
  std::vector<PageGame> games;
  Query game(db, std::string(kGameColumns) + " WHERE g.id = ?1 AND " + kLatestCounting);
  Query lines(db, std::string(kLineColumns) + " WHERE game = ?1 ORDER BY line");
  for (std::int64_t id : ids) {
    game.Bind(1, id);
    if (!game.Step()) continue;
    PageGame read = GameOf(game);
    while (game.Step()) {
    }
    lines.Bind(1, id);
    while (lines.Step()) read.lines.push_back(LineOf(lines));
    games.push_back(std::move(read));
  }
  return games;
}

}  // namespace

PagesHistory ReadPagesHistory(sqlite3* db, int recent_days, const PageWanted& wanted) {
  PagesHistory read;
  {
    Query now(db, "SELECT ended FROM runs ORDER BY id DESC LIMIT 1");
    if (now.Step()) read.now = now.Text(0);
    while (now.Step()) {
    }
  }
  // The players of the run's own games, and every player with a game (a
  // name whose games were all removed with an unsettled run has none).
  std::unordered_set<std::int64_t> in_run;
  {
    Query run(db,
              "SELECT DISTINCT p.player FROM game_players p JOIN games g ON g.id = p.game WHERE "
              "g.run = (SELECT max(id) FROM runs)");
    while (run.Step()) in_run.insert(run.Int(0));
    Query players(db,
                  "SELECT id, name FROM players WHERE EXISTS (SELECT 1 FROM game_players p WHERE "
                  "p.player = players.id) ORDER BY id");
    while (players.Step()) {
      PagePlayer& player = read.players.emplace_back();
      player.id = players.Int(0);
      player.name = players.Text(1);
      if (wanted(player, in_run.count(player.id) > 0)) read.wanted.push_back(player.id);
    }
  }
  if (read.wanted.size() > kLookUpEachUpTo || read.wanted.size() > read.players.size() / 8) {
    read.games = ReadAllGames(db);
  } else {
    std::vector<std::int64_t> ids;
    Query latest(db, std::string("SELECT g.id FROM games g WHERE ") + kLatestCounting +
                         " ORDER BY g.id DESC LIMIT " + std::to_string(kLatestGames));
    while (latest.Step()) ids.push_back(latest.Int(0));
    Query of_player(db, "SELECT game FROM game_players WHERE player = ?1");
    for (std::int64_t player : read.wanted) {
      of_player.Bind(1, player);
      while (of_player.Step()) ids.push_back(of_player.Int(0));
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    read.games = ReadGames(db, ids);
  }
  // The last days: the runs are numbered in the order they ran, so the
  // window is the runs from the first one that ended in it.
  const std::string first_run =
      "(SELECT coalesce(min(id), 1 << 62) FROM runs WHERE ended >= datetime(?1, ?2))";
  {
    Query recent(db,
                 "SELECT p.player, total(p.score), total(p.outcome = 'win'), "
                 "total(p.outcome = 'loss'), total(p.team = 'allies'), total(p.team = 'axis') "
                 "FROM game_players p JOIN games g ON g.id = p.game WHERE g.run >= " +
                     first_run + " AND " + kLatestCounting +
                     " GROUP BY p.player ORDER BY p.player");
    const std::string days = "-" + std::to_string(recent_days) + " days";
    recent.Bind(1, read.now).Bind(2, days);
    Query since(db, "SELECT datetime(?1, ?2)");
    since.Bind(1, read.now).Bind(2, days);
    if (since.Step()) read.recent_since = since.Text(0);
    while (since.Step()) {
    }
    while (recent.Step())
      read.recent.push_back({recent.Int(0), recent.Real(1), recent.Real(2), recent.Real(3),
                             recent.Real(4), recent.Real(5)});
  }
  {
    const std::string window = "-" + std::to_string(kActivityDays - 1) + " days";
    // Every day of the window, those without games too.
    Query days(db,
               "WITH RECURSIVE window_days(day) AS (SELECT date(?1, ?2) UNION ALL SELECT "
               "date(day, '+1 day') FROM window_days WHERE day < date(?1)), counted AS (SELECT "
               "substr(r.ended, 1, 10) AS day, count(DISTINCT g.id) AS games, count(DISTINCT "
               "p.player) AS players FROM games g JOIN runs r ON r.id = g.run JOIN game_players p "
               "ON p.game = g.id WHERE g.run >= " +
                   first_run + " AND " + kLatestCounting +
                   " GROUP BY 1) SELECT w.day, coalesce(c.games, 0), coalesce(c.players, 0) FROM "
                   "window_days w LEFT JOIN counted c ON c.day = w.day ORDER BY w.day");
    // From the start of the first day of the window.
    days.Bind(1, read.now.substr(0, 10)).Bind(2, window);
    while (days.Step())
      read.days.push_back(
          {days.Text(0), static_cast<long>(days.Int(1)), static_cast<long>(days.Int(2))});
    Query hours(db,
                "SELECT CAST(substr(r.ended, 12, 2) AS INTEGER) AS hour, count(*) FROM games g "
                "JOIN runs r ON r.id = g.run WHERE g.run >= " +
                    first_run + " AND " + kLatestCounting + " GROUP BY hour");
    hours.Bind(1, read.now.substr(0, 10)).Bind(2, window);
    while (hours.Step()) {
      const std::int64_t hour = hours.Int(0);
      if (hour >= 0 && hour < 24) read.hours[static_cast<size_t>(hour)] += hours.Int(1);
    }
  }
  return read;
}

}  // namespace zelstat
