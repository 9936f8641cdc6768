#include "stats/history_pages.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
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
  // Whether column i holds the text `text`, without a copy of it.
  bool Is(int i, std::string_view text) const {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement_, i));
    return bytes != nullptr &&
           std::string_view(bytes, static_cast<size_t>(sqlite3_column_bytes(statement_, i))) ==
               text;
  }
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
  PageLine line;
  line.player = row.Int(1);
  line.team = static_cast<std::int8_t>(TeamOf(row.Text(2)));
  line.score = row.Real(3);
  line.outcome = OutcomeOf(row.Text(4));
  line.kills = static_cast<std::int32_t>(row.Int(5));
  line.deaths = static_cast<std::int32_t>(row.Int(6));
  return line;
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

// The sums of the last `recent_days` days and the activity of the last
// kActivityDays days: the games of the window (the runs are numbered in the
// order they ran, so its games are those of the runs from the first one
// that ended in it), then their score lines in one pass over game_players
// from the window's first game (the table's key begins with the game).
void ReadLastDays(sqlite3* db, int recent_days, PagesHistory& read) {
  {
    Query since(db, "SELECT datetime(?1, ?2), date(?1, ?3)");
    since.Bind(1, read.now)
        .Bind(2, "-" + std::to_string(recent_days) + " days")
        .Bind(3, "-" + std::to_string(kActivityDays - 1) + " days");
    std::string activity_since;
    if (since.Step()) {
      read.recent_since = since.Text(0);
      activity_since = since.Text(1);
    }
    while (since.Step()) {
    }
    // Every day of the activity's window, those without games too.
    Query days(db,
               "WITH RECURSIVE window_days(day) AS (SELECT ?1 UNION ALL SELECT date(day, "
               "'+1 day') FROM window_days WHERE day < date(?2)) SELECT day FROM window_days");
    days.Bind(1, activity_since).Bind(2, read.now);
    while (days.Step()) read.days.push_back({days.Text(0), 0, 0});
  }
  const std::string from =
      std::min(read.recent_since, read.days.empty() ? read.recent_since : read.days.front().day);
  // The window's games, in order: their ids and when they were counted.
  std::vector<std::pair<std::int64_t, std::string>> games;
  {
    Query window(db, std::string("SELECT g.id, r.ended FROM games g JOIN runs r ON r.id = g.run "
                                 "WHERE g.run >= (SELECT coalesce(min(id), 1 << 62) FROM runs "
                                 "WHERE ended >= ?1) AND ") +
                         kLatestCounting + " ORDER BY g.id");
    window.Bind(1, from);
    while (window.Step()) games.emplace_back(window.Int(0), window.Text(1));
  }
  if (games.empty()) return;
  std::unordered_map<std::string, size_t> day_index;
  for (size_t d = 0; d < read.days.size(); ++d) day_index.emplace(read.days[d].day, d);
  std::vector<std::unordered_set<std::int64_t>> day_players(read.days.size());
  std::vector<long> game_day(games.size(), -1);
  std::vector<bool> recent(games.size());
  for (size_t g = 0; g < games.size(); ++g) {
    const std::string& when = games[g].second;
    recent[g] = when >= read.recent_since;
    const auto day = day_index.find(when.substr(0, 10));
    if (day == day_index.end()) continue;
    game_day[g] = static_cast<long>(day->second);
    ++read.days[day->second].games;
    const int hour = std::atoi(when.substr(11, 2).c_str());
    if (hour >= 0 && hour < 24) ++read.hours[static_cast<size_t>(hour)];
  }
  std::unordered_map<std::int64_t, RecentSums> sums;
  Query lines(db,
              "SELECT game, player, team, score, outcome FROM game_players WHERE game >= ?1 "
              "ORDER BY game, line");
  lines.Bind(1, games.front().first);
  size_t at = 0;
  while (lines.Step()) {
    const std::int64_t game = lines.Int(0);
    while (at < games.size() && games[at].first < game) ++at;
    if (at == games.size()) break;
    if (games[at].first != game) continue;
    const std::int64_t player = lines.Int(1);
    if (game_day[at] >= 0) day_players[static_cast<size_t>(game_day[at])].insert(player);
    if (!recent[at]) continue;
    RecentSums& sum = sums[player];
    sum.player = player;
    sum.score += lines.Real(3);
    sum.wins += lines.Is(4, "win");
    sum.losses += lines.Is(4, "loss");
    sum.allies_games += lines.Is(2, "allies");
    sum.axis_games += lines.Is(2, "axis");
  }
  for (size_t d = 0; d < read.days.size(); ++d)
    read.days[d].players = static_cast<long>(day_players[d].size());
  for (const auto& entry : sums) read.recent.push_back(entry.second);
  std::sort(read.recent.begin(), read.recent.end(),
            [](const RecentSums& a, const RecentSums& b) { return a.player < b.player; });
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
    // The run's games are the last ones: their score lines a range of the
    // table's key.
    Query run(db,
              "SELECT DISTINCT player FROM game_players WHERE game >= (SELECT coalesce(min(id), "
              "1 << 62) FROM games WHERE run = (SELECT max(id) FROM runs))");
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
  ReadLastDays(db, recent_days, read);
  return read;
}

}  // namespace zelstat
