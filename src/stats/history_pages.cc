#include "stats/history_pages.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/error.h"
#include "base/memory_bound.h"
#include "stats/history_rating.h"
#include "stats/history_statement.h"
#include "stats/player_database.h"

namespace zelstat {

namespace {

// More wanted players than this (or than an eighth of all) and every game
// shown is held compactly, read in one pass over the tables; fewer, and
// each of their games is looked up by its key.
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

void FailReading(sqlite3* db, const std::string& /*shown*/, int /*code*/) { Fail(db); }

const std::string& Shown() {
  static const std::string shown(kHistoryFile);
  return shown;
}

// A prepared statement of the reading; its numbers in single precision, as
// the pages hold them (Double for the ratings').
class Query : public HistoryStatement {
 public:
  Query(sqlite3* db, const std::string& sql)
      : HistoryStatement(db, Shown(), &FailReading, sql.c_str()) {}
  float Real(int i) const { return static_cast<float>(HistoryStatement::Real(i)); }
  double Double(int i) const { return HistoryStatement::Real(i); }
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

// The sums a run's games add to the last days and the activity, kept in
// the history from run to run (history.h: page_runs, page_run_players) so
// that a run reads the sums of the runs before it instead of their score
// lines: each run's, made once from its score lines in one pass over
// game_players from its first game (the table's key begins with the game).
constexpr char kRunSumsTables[] =
    "CREATE TABLE IF NOT EXISTS page_runs(run INTEGER PRIMARY KEY, identity TEXT NOT NULL,"
    " shown INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS page_run_players(run INTEGER NOT NULL, player INTEGER NOT NULL,"
    " score REAL NOT NULL, wins REAL NOT NULL, losses REAL NOT NULL, allies_games REAL NOT NULL,"
    " axis_games REAL NOT NULL, PRIMARY KEY(run, player)) WITHOUT ROWID";

// What tells a run from another of its number (a run removed and its
// number taken again): its start, its end, its games and the identity of
// its last game (history.h: where it ends in its log and the digest of the
// log up to there, and its counting).
constexpr char kRunIdentity[] =
    "r.started || ' ' || r.ended || ' ' || r.games || ' ' || coalesce((SELECT h.end_offset || "
    "' ' || h.end_digest || ' ' || h.counting FROM games h WHERE h.run = r.id ORDER BY h.id DESC "
    "LIMIT 1), '')";

void Exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(db);
}

// Makes the sums of run `run` again: its games shown (by their latest
// counting) and each of its players' sums over them; gives the games shown.
std::int64_t SumRun(sqlite3* db, std::int64_t run, const std::string& identity) {
  Query gone(db, "DELETE FROM page_run_players WHERE run = ?1");
  gone.Bind(1, run);
  while (gone.Step()) {
  }
  std::vector<std::int64_t> shown;
  {
    Query ids(db, std::string("SELECT g.id FROM games g WHERE g.run = ?1 AND ") + kLatestCounting +
                      " ORDER BY g.id");
    ids.Bind(1, run);
    while (ids.Step()) shown.push_back(ids.Int(0));
  }
  std::unordered_map<std::int64_t, RecentSums> sums;
  if (!shown.empty()) {
    Query lines(db,
                "SELECT game, player, team, score, outcome FROM game_players WHERE game >= ?1 "
                "AND game <= ?2 ORDER BY game, line");
    lines.Bind(1, shown.front()).Bind(2, shown.back());
    size_t at = 0;
    while (lines.Step()) {
      const std::int64_t game = lines.Int(0);
      while (at < shown.size() && shown[at] < game) ++at;
      if (at == shown.size() || shown[at] != game) continue;
      RecentSums& sum = sums[lines.Int(1)];
      sum.player = lines.Int(1);
      sum.score += lines.Real(3);
      sum.wins += lines.Is(4, "win");
      sum.losses += lines.Is(4, "loss");
      sum.allies_games += lines.Is(2, "allies");
      sum.axis_games += lines.Is(2, "axis");
    }
  }
  Query put(db, "INSERT INTO page_run_players VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  for (const auto& [player, sum] : sums) {
    put.Bind(1, run)
        .Bind(2, player)
        .Bind(3, sum.score)
        .Bind(4, sum.wins)
        .Bind(5, sum.losses)
        .Bind(6, sum.allies_games)
        .Bind(7, sum.axis_games);
    while (put.Step()) {
    }
  }
  Query put_run(db, "INSERT OR REPLACE INTO page_runs VALUES(?1, ?2, ?3)");
  put_run.Bind(1, run).Bind(2, identity).Bind(3, static_cast<std::int64_t>(shown.size()));
  while (put_run.Step()) {
  }
  return static_cast<std::int64_t>(shown.size());
}

}  // namespace

// The window's runs, when they ended and their games shown, and their
// players' sums (by run, then player).
struct WindowSums {
  struct Run {
    std::int64_t id;
    std::string ended;
    std::int64_t shown;
  };
  struct Row {
    std::int64_t run;
    RecentSums sums;
  };
  std::vector<Run> runs;
  std::vector<Row> rows;
};

namespace {

// The sums of the runs numbered `first` and after, from the first one that
// ended at or after `from` (the runs are numbered in the order they ran),
// below `below` (0: all): a run's sums are made again where they are
// missing or were made for another run of its number (kRunIdentity). The
// tables of the sums are there (kRunSumsTables).
WindowSums ReadWindowSums(sqlite3* db, const std::string& from, std::int64_t first,
                          std::int64_t below) {
  WindowSums window;
  {
    Query runs(db, std::string("SELECT r.id, r.ended, ") + kRunIdentity +
                       ", s.identity, s.shown FROM runs r LEFT JOIN page_runs s ON s.run = "
                       "r.id WHERE r.id >= max(?2, (SELECT coalesce(min(id), 1 << 62) FROM runs "
                       "WHERE ended >= ?1)) AND (?3 = 0 OR r.id < ?3) ORDER BY r.id");
    runs.Bind(1, from).Bind(2, first).Bind(3, below);
    std::vector<std::pair<size_t, std::string>> stale;
    while (runs.Step()) {
      const std::string identity = runs.Text(2);
      if (runs.Null(3) || runs.Text(3) != identity)
        stale.emplace_back(window.runs.size(), identity);
      window.runs.push_back({runs.Int(0), runs.Text(1), runs.Int(4)});
    }
    for (const auto& [at, identity] : stale)
      window.runs[at].shown = SumRun(db, window.runs[at].id, identity);
  }
  if (window.runs.empty()) return window;
  Query rows(db,
             "SELECT run, player, score, wins, losses, allies_games, axis_games FROM "
             "page_run_players WHERE run >= ?1 AND run <= ?2 ORDER BY run, player");
  rows.Bind(1, window.runs.front().id).Bind(2, window.runs.back().id);
  while (rows.Step()) {
    WindowSums::Row& row = window.rows.emplace_back();
    row.run = rows.Int(0);
    row.sums = {rows.Int(1), rows.Real(2), rows.Real(3), rows.Real(4), rows.Real(5), rows.Real(6)};
  }
  return window;
}

// The days the pages count back from `now`: where the last `recent_days`
// days begin, and the first day of the activity's.
struct PageWindows {
  std::string recent_since;
  std::string activity_since;
  std::string from;  // the earlier of the two
};

PageWindows WindowsBefore(sqlite3* db, const std::string& now, int recent_days) {
  Query since(db, "SELECT datetime(?1, ?2), date(?1, ?3)");
  since.Bind(1, now)
      .Bind(2, "-" + std::to_string(recent_days) + " days")
      .Bind(3, "-" + std::to_string(kActivityDays - 1) + " days");
  PageWindows windows;
  if (since.Step()) {
    windows.recent_since = since.Text(0);
    windows.activity_since = since.Text(1);
  }
  while (since.Step()) {
  }
  windows.from = std::min(windows.recent_since, windows.activity_since);
  return windows;
}

// The sums of the last `recent_days` days and the activity of the last
// kActivityDays days, from the sums of the window's runs: those `past` read
// before the run's games (where it was read) and the run's own, or all of
// them read now; all made again where this run counted a game again (a
// recount takes the game from the sums of the run that counted it before).
void ReadLastDays(sqlite3* db, int recent_days, const PagesPast* past, PagesHistory& read) {
  const PageWindows windows = WindowsBefore(db, read.now, recent_days);
  read.recent_since = windows.recent_since;
  {
    // Every day of the activity's window, those without games too.
    Query days(db,
               "WITH RECURSIVE window_days(day) AS (SELECT ?1 UNION ALL SELECT date(day, "
               "'+1 day') FROM window_days WHERE day < date(?2)) SELECT day FROM window_days");
    days.Bind(1, windows.activity_since).Bind(2, read.now);
    while (days.Step()) read.days.push_back({days.Text(0), 0, 0});
  }
  const std::string& from = windows.from;
  Exec(db, kRunSumsTables);
  bool again = false;
  {
    Query recount(db,
                  "SELECT 1 FROM games WHERE run = (SELECT max(id) FROM runs) AND counting > 1 "
                  "LIMIT 1");
    while (recount.Step()) again = true;
    if (again) Exec(db, "DELETE FROM page_run_players; DELETE FROM page_runs");
  }
  WindowSums window;
  const WindowSums* earlier = nullptr;
  if (past != nullptr && past->read && past->window && !again) {
    // The runs before this one as they were read, from the first in the
    // window; then this run's own.
    earlier = past->window.get();
    window = ReadWindowSums(db, "", past->run, 0);
  } else {
    window = ReadWindowSums(db, from, 0, 0);
  }
  std::vector<const WindowSums::Run*> runs;
  if (earlier != nullptr) {
    auto in = std::find_if(earlier->runs.begin(), earlier->runs.end(),
                           [&](const WindowSums::Run& run) { return run.ended >= from; });
    for (; in != earlier->runs.end(); ++in) runs.push_back(&*in);
  }
  for (const WindowSums::Run& run : window.runs) runs.push_back(&run);
  if (runs.empty()) return;
  std::unordered_map<std::string, size_t> day_index;
  for (size_t d = 0; d < read.days.size(); ++d) day_index.emplace(read.days[d].day, d);
  std::vector<std::unordered_set<std::int64_t>> day_players(read.days.size());
  std::unordered_map<std::int64_t, size_t> run_index;
  std::vector<long> run_day(runs.size(), -1);
  std::vector<bool> recent(runs.size());
  for (size_t r = 0; r < runs.size(); ++r) {
    run_index.emplace(runs[r]->id, r);
    const std::string& when = runs[r]->ended;
    recent[r] = when >= read.recent_since;
    if (runs[r]->shown == 0) continue;
    const auto day = day_index.find(when.substr(0, 10));
    if (day == day_index.end()) continue;
    run_day[r] = static_cast<long>(day->second);
    read.days[day->second].games += static_cast<long>(runs[r]->shown);
    const int hour = std::atoi(when.substr(11, 2).c_str());
    if (hour >= 0 && hour < 24)
      read.hours[static_cast<size_t>(hour)] += static_cast<long>(runs[r]->shown);
  }
  std::unordered_map<std::int64_t, RecentSums> sums;
  const auto add = [&](const WindowSums::Row& row) {
    const auto run = run_index.find(row.run);
    if (run == run_index.end()) return;
    const std::int64_t player = row.sums.player;
    if (run_day[run->second] >= 0)
      day_players[static_cast<size_t>(run_day[run->second])].insert(player);
    if (!recent[run->second]) return;
    RecentSums& sum = sums[player];
    sum.player = player;
    sum.score += row.sums.score;
    sum.wins += row.sums.wins;
    sum.losses += row.sums.losses;
    sum.allies_games += row.sums.allies_games;
    sum.axis_games += row.sums.axis_games;
  };
  if (earlier != nullptr)
    for (const WindowSums::Row& row : earlier->rows) add(row);
  for (const WindowSums::Row& row : window.rows) add(row);
  for (size_t d = 0; d < read.days.size(); ++d)
    read.days[d].players = static_cast<long>(day_players[d].size());
  for (const auto& entry : sums) read.recent.push_back(entry.second);
  std::sort(read.recent.begin(), read.recent.end(),
            [](const RecentSums& a, const RecentSums& b) { return a.player < b.player; });
}

}  // namespace

PagesHistory ReadPagesHistory(sqlite3* db, int recent_days, PagesPast* past) {
  PagesHistory read;
  {
    Query now(db, "SELECT ended FROM runs ORDER BY id DESC LIMIT 1");
    if (now.Step()) read.now = now.Text(0);
    while (now.Step()) {
    }
  }
  // The players of the run's own games, and every player with a game
  // (each row of players has one: the names of a run taken out go with it).
  std::unordered_set<std::int64_t> in_run;
  {
    // The run's games are the last ones, their score lines a range of the
    // table's key, read through the key (the planner would take the index
    // by player for a DISTINCT, a pass over all of it).
    Query first(
        db, "SELECT coalesce(min(id), 1 << 62) FROM games WHERE run = (SELECT max(id) FROM runs)");
    const std::int64_t from = first.Step() ? first.Int(0) : std::int64_t{1} << 62;
    first.Reset();
    Query run(db, "SELECT player FROM game_players WHERE game >= ?1");
    run.Bind(1, from);
    while (run.Step()) in_run.insert(run.Int(0));
    // The players the past held, then those the run added.
    if (past != nullptr && past->read) read.players = std::move(past->players);
    Query players(db, "SELECT id, name FROM players WHERE id > ?1 ORDER BY id");
    players.Bind(1, read.players.empty() ? std::int64_t{0} : read.players.back().id);
    while (players.Step()) {
      PagePlayer& player = read.players.emplace_back();
      player.id = players.Int(0);
      player.name = players.Text(1);
    }
    for (const PagePlayer& player : read.players)
      if (in_run.count(player.id) > 0) read.in_run.push_back(player.id);
    read.wanted = read.in_run;
  }
  {
    std::vector<std::int64_t> ids;
    Query latest(db, std::string("SELECT g.id FROM games g WHERE ") + kLatestCounting +
                         " ORDER BY g.id DESC LIMIT " + std::to_string(kLatestGames));
    while (latest.Step()) ids.push_back(latest.Int(0));
    std::reverse(ids.begin(), ids.end());
    read.games = ReadGames(db, ids);
  }
  ReadLastDays(db, recent_days, past, read);
  return read;
}

PagesPast ReadPagesPast(sqlite3* db, int recent_days) {
  PagesPast past;
  {
    // The run being recorded (its row is in), and the sums of the runs
    // before it that the last days and the activity may take: the windows
    // counted back from its start hold those counted back from its end.
    Query run(db, "SELECT id, started FROM runs ORDER BY id DESC LIMIT 1");
    std::string started;
    if (run.Step()) {
      past.run = run.Int(0);
      started = run.Text(1);
    }
    run.Reset();
    Exec(db, kRunSumsTables);
    if (past.run > 0)
      past.window = std::make_shared<const WindowSums>(
          ReadWindowSums(db, WindowsBefore(db, started, recent_days).from, 0, past.run));
  }
  Query players(db, "SELECT id, name FROM players ORDER BY id");
  while (players.Step()) past.players.push_back({players.Int(0), players.Text(1)});
  past.skills = ReadRatedPlayers(db, kHistoryFile);
  std::stable_sort(past.skills.begin(), past.skills.end(),
                   [](const auto& a, const auto& b) { return SkillBefore(a.second, b.second); });
  past.read = true;
  return past;
}

RunSkills ReadRunSkills(sqlite3* db, const PagesPast& past, const PagesHistory& history) {
  RunSkills run;
  if (!past.read || history.in_run.size() > kLookUpEachUpTo || !HasRatings(db, kHistoryFile)) {
    run.all = ReadSkills(db, kHistoryFile);
    return run;
  }
  Query skill(db,
              "SELECT p.name, p.name_text, r.mean, r.sigma, r.games FROM ratings r JOIN players p "
              "ON p.id = r.player WHERE r.player = ?1");
  for (const std::int64_t player : history.in_run) {
    skill.Bind(1, player);
    std::optional<PlayerSkill>& row = run.changed.emplace_back(player, std::nullopt).second;
    if (skill.Step())
      row = PlayerSkill{
          skill.Text(0), skill.Text(1), {skill.Double(2), skill.Double(3)}, skill.Int(4)};
    skill.Reset();
  }
  return run;
}

std::vector<PlayerSkill> SkillsAfterRun(PagesPast& past, RunSkills run) {
  if (run.all) return std::move(*run.all);
  // The past's players in their order without the run's, and the run's
  // rows merged in.
  std::unordered_set<std::int64_t> changed;
  std::vector<PlayerSkill> now;
  for (auto& [player, row] : run.changed) {
    if (!changed.insert(player).second) continue;
    if (row) now.push_back(std::move(*row));
  }
  SortSkills(now);
  std::vector<PlayerSkill> kept;
  kept.reserve(past.skills.size());
  for (auto& [player, was] : past.skills)
    if (changed.count(player) == 0) kept.push_back(std::move(was));
  past.skills.clear();
  std::vector<PlayerSkill> skills;
  skills.reserve(kept.size() + now.size());
  std::merge(std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()),
             std::make_move_iterator(now.begin()), std::make_move_iterator(now.end()),
             std::back_inserter(skills), SkillBefore);
  return skills;
}

namespace {

// A game as PlayerGames holds it: its texts by number, its lines' players
// and teams a range of `lines`.
struct HeldGame {
  std::int64_t id = 0;
  std::int32_t when = 0, map = 0, server = 0;
  std::int32_t seconds = -1;  // -1: none (a length is never negative)
  float allies = 0, axis = 0;
  std::uint32_t begin = 0, end = 0;
};

// A score line of a player of the group PlayerGames holds, in 16 bytes:
// his game by its place among the held games, with his team and the
// outcome in its lowest four bits.
struct GroupLine {
  std::uint32_t game_team_outcome = 0;
  float score = 0;
  std::int32_t kills = 0;
  std::int32_t deaths = 0;
  std::uint32_t game() const { return game_team_outcome >> 4; }
  int team() const { return static_cast<int>(game_team_outcome >> 2 & 3); }
  char outcome() const { return "nwl"[game_team_outcome & 3]; }
};

std::uint32_t GameTeamOutcome(size_t game, int team, char outcome) {
  return static_cast<std::uint32_t>(game) << 4 | static_cast<std::uint32_t>(team & 3) << 2 |
         (outcome == 'w'   ? 1u
          : outcome == 'l' ? 2u
                           : 0u);
}

// A line's player and team in four bytes.
constexpr std::int64_t kHeldPlayers = std::int64_t{1} << 30;
constexpr std::int64_t kHeldGames = std::int64_t{1} << 28;
std::uint32_t Packed(std::int64_t player, int team) {
  return static_cast<std::uint32_t>(player) << 2 | static_cast<std::uint32_t>(team & 3);
}

// Of kHistoryPagesBytes, the held games take at most five eighths, the
// score lines of a group of players (each group a pass over the table) a
// quarter; the rest is for the pages being made, a player's games and page
// on each of a few threads.
constexpr size_t kHeldGamesBytes = kHistoryPagesBytes / 8 * 5;
constexpr size_t kGroupLinesBytes = kHistoryPagesBytes / 4;

PageLine OwnLine(std::int64_t player, int team, float score, char outcome, std::int64_t kills,
                 std::int64_t deaths) {
  PageLine own;
  own.player = player;
  own.team = static_cast<std::int8_t>(team);
  own.score = score;
  own.outcome = outcome;
  own.kills = static_cast<std::int32_t>(kills);
  own.deaths = static_cast<std::int32_t>(deaths);
  return own;
}

}  // namespace

struct PlayerGames::Held {
  explicit Held(sqlite3* db)
      : own(db,
            "SELECT game, team, score, outcome, kills, deaths FROM game_players WHERE player = ?1 "
            "ORDER BY game, line"),
        game(db, std::string(kGameColumns) + " WHERE g.id = ?1 AND " + kLatestCounting),
        roster(db, "SELECT player, team FROM game_players WHERE game = ?1 ORDER BY line"),
        group_lines(db,
                    "SELECT player, count(*) FROM game_players WHERE player >= ?1 GROUP BY "
                    "player ORDER BY player"),
        group(db,
              "SELECT game, player, team, score, outcome, kills, deaths FROM game_players WHERE "
              "+player >= ?1 AND +player < ?2 ORDER BY game, line") {}

  std::int32_t TextNumber(std::string text) {
    const auto found =
        text_numbers.emplace(std::move(text), static_cast<std::int32_t>(texts.size()));
    if (found.second) texts.push_back(found.first->first);
    return found.first->second;
  }

  // Every game shown and its lines' players and teams, where they fit.
  void HoldAll(sqlite3* db) {
    std::int64_t games_count = 0, lines_count = 0, last_player = 0;
    {
      Query count(db,
                  "SELECT (SELECT count(*) FROM games), (SELECT count(*) FROM game_players), "
                  "(SELECT coalesce(max(id), 0) FROM players)");
      if (count.Step()) {
        games_count = count.Int(0);
        lines_count = count.Int(1);
        last_player = count.Int(2);
      }
      while (count.Step()) {
      }
    }
    const double bytes = static_cast<double>(games_count) * sizeof(HeldGame) +
                         static_cast<double>(lines_count) * sizeof(std::uint32_t);
    if (bytes > static_cast<double>(kHeldGamesBytes) || last_player >= kHeldPlayers ||
        games_count >= kHeldGames)
      return;
    games.reserve(static_cast<size_t>(games_count));
    lines.reserve(static_cast<size_t>(lines_count));
    Query rows(db, std::string(kGameColumns) + " WHERE " + kLatestCounting + " ORDER BY g.id");
    while (rows.Step()) {
      HeldGame& held = games.emplace_back();
      held.id = rows.Int(0);
      held.when = TextNumber(rows.Text(1));
      held.map = TextNumber(rows.Text(2));
      if (!rows.Null(3)) held.seconds = static_cast<std::int32_t>(rows.Int(3));
      held.allies = rows.Real(4);
      held.axis = rows.Real(5);
      held.server = TextNumber(rows.Text(6));
    }
    // Each game's lines from where the last one's end.
    Query all_lines(db, "SELECT game, player, team FROM game_players ORDER BY game, line");
    size_t at = 0;
    const auto next_game = [&] {
      games[at].end = static_cast<std::uint32_t>(lines.size());
      if (++at < games.size()) games[at].begin = games[at - 1].end;
    };
    while (at < games.size() && all_lines.Step()) {
      const std::int64_t id = all_lines.Int(0);
      while (at < games.size() && games[at].id < id) next_game();
      if (at < games.size() && games[at].id == id)
        lines.push_back(Packed(all_lines.Int(1), TeamOf(all_lines.Text(2))));
    }
    while (at < games.size()) next_game();
    all = true;
  }

  // The held game `id`, or none (a game shown by a later counting).
  const HeldGame* Game(std::int64_t id) const {
    const auto found =
        std::lower_bound(games.begin(), games.end(), id,
                         [](const HeldGame& g, std::int64_t key) { return g.id < key; });
    return found == games.end() || found->id != id ? nullptr : &*found;
  }

  // The score lines of the players from `first` on, as many as fit in
  // kGroupLinesBytes (one player at least): one pass over the table, in
  // the order of its key, instead of a lookup a line through the index.
  void HoldGroup(std::int64_t first) {
    group_from = first;
    group_to = first + 1;
    group_players.clear();
    std::uint32_t count = 0;
    group_lines.Bind(1, first);
    while (group_lines.Step()) {
      const auto more = static_cast<std::uint32_t>(group_lines.Int(1));
      if (count > 0 && (size_t{count} + more) * sizeof(GroupLine) > kGroupLinesBytes) break;
      group_players.push_back({group_lines.Int(0), count, count});
      count += more;
      group_to = group_lines.Int(0) + 1;
    }
    group_lines.Reset();
    // Each player's lines in their place, in the order of his games (the
    // pass's order): a line's place is his next one.
    held_group.assign(count, GroupLine());
    held_group.shrink_to_fit();
    group.Bind(1, group_from).Bind(2, group_to);
    while (group.Step()) {
      const HeldGame* game = Game(group.Int(0));
      if (game == nullptr) continue;
      GroupPlayer* player = GroupPlayerOf(group.Int(1));
      if (player == nullptr) continue;
      GroupLine& line = held_group[player->end++];
      line.game_team_outcome = GameTeamOutcome(static_cast<size_t>(game - games.data()),
                                               TeamOf(group.Text(2)), OutcomeOf(group.Text(4)));
      line.score = group.Real(3);
      line.kills = static_cast<std::int32_t>(group.Int(5));
      line.deaths = static_cast<std::int32_t>(group.Int(6));
    }
  }

  // A player of the held group: his lines' place in held_group.
  struct GroupPlayer {
    std::int64_t player;
    std::uint32_t begin, end;
  };
  const GroupPlayer* GroupPlayerOf(std::int64_t player) const {
    const auto found =
        std::lower_bound(group_players.begin(), group_players.end(), player,
                         [](const GroupPlayer& p, std::int64_t key) { return p.player < key; });
    return found == group_players.end() || found->player != player ? nullptr : &*found;
  }
  GroupPlayer* GroupPlayerOf(std::int64_t player) {
    return const_cast<GroupPlayer*>(std::as_const(*this).GroupPlayerOf(player));
  }

  // Game `id` as a page shows it, its lines' players and teams.
  PageGame ShownGame(const HeldGame& held) const {
    PageGame game;
    game.id = held.id;
    game.when = texts[static_cast<size_t>(held.when)];
    game.map = texts[static_cast<size_t>(held.map)];
    game.server = texts[static_cast<size_t>(held.server)];
    if (held.seconds >= 0) game.seconds = held.seconds;
    game.allies = held.allies;
    game.axis = held.axis;
    game.lines.reserve(held.end - held.begin);
    for (std::uint32_t i = held.begin; i < held.end; ++i) {
      PageLine& line = game.lines.emplace_back();
      line.player = static_cast<std::int64_t>(lines[i] >> 2);
      line.team = static_cast<std::int8_t>(lines[i] & 3);
    }
    return game;
  }

  bool all = false;
  std::vector<std::string> texts;
  std::unordered_map<std::string, std::int32_t> text_numbers;
  std::vector<HeldGame> games;  // by id
  std::vector<std::uint32_t> lines;
  std::int64_t group_from = 0, group_to = 0;  // the held group's players
  std::vector<GroupPlayer> group_players;     // by player
  std::vector<GroupLine> held_group;
  // Not held: the games of the players readied, handed over by Of.
  mutable std::unordered_map<std::int64_t, std::vector<PageGame>> ready;
  std::vector<PageGame> Read(std::int64_t player);
  Query own, game, roster, group_lines, group;
};

namespace {

// His own line put in place of his first line of `game`.
void PutOwnLine(PageGame& game, const PageLine& own) {
  for (PageLine& line : game.lines)
    if (line.player == own.player) {
      line = own;
      return;
    }
}

}  // namespace

// The games of `player` looked up one by one.
std::vector<PageGame> PlayerGames::Held::Read(std::int64_t player) {
  std::vector<PageGame> games;
  own.Bind(1, player);
  while (own.Step()) {
    const std::int64_t id = own.Int(0);
    // A second line of his in one game: the first one counts.
    if (!games.empty() && games.back().id == id) continue;
    const PageLine line = OwnLine(player, TeamOf(own.Text(1)), own.Real(2), OutcomeOf(own.Text(3)),
                                  own.Int(4), own.Int(5));
    game.Bind(1, id);
    if (!game.Step()) continue;  // an earlier counting
    PageGame read = GameOf(game);
    while (game.Step()) {
    }
    roster.Bind(1, id);
    while (roster.Step()) {
      PageLine& other = read.lines.emplace_back();
      other.player = roster.Int(0);
      other.team = static_cast<std::int8_t>(TeamOf(roster.Text(1)));
    }
    PutOwnLine(read, line);
    games.push_back(std::move(read));
  }
  return games;
}

PlayerGames::PlayerGames(sqlite3* db, const PagesHistory& read)
    : db_(db), held_(std::make_unique<Held>(db)) {
  if (read.wanted.size() > kLookUpEachUpTo || read.wanted.size() > read.players.size() / 8)
    held_->HoldAll(db);
}

PlayerGames::~PlayerGames() = default;

size_t PlayerGames::Ready(const std::vector<std::int64_t>& players, size_t from) {
  Held& held = *held_;
  size_t to = from;
  if (held.all) {
    if (from < players.size() &&
        (players[from] < held.group_from || players[from] >= held.group_to))
      held.HoldGroup(players[from]);
    while (to < players.size() && players[to] >= held.group_from && players[to] < held.group_to)
      ++to;
    return to;
  }
  held.ready.clear();
  size_t bytes = 0;
  while (to < players.size() && (to == from || bytes < kGroupLinesBytes)) {
    std::vector<PageGame>& games = held.ready[players[to]];
    games = held.Read(players[to++]);
    for (const PageGame& game : games) bytes += sizeof game + game.lines.size() * sizeof(PageLine);
  }
  return to;
}

std::vector<PageGame> PlayerGames::Of(std::int64_t player) const {
  const Held& held = *held_;
  if (!held.all) {
    const auto found = held.ready.find(player);
    return found == held.ready.end() ? std::vector<PageGame>() : std::move(found->second);
  }
  std::vector<PageGame> games;
  const Held::GroupPlayer* lines = held.GroupPlayerOf(player);
  if (lines == nullptr) return games;
  for (auto line = held.held_group.begin() + lines->begin;
       line != held.held_group.begin() + lines->end; ++line) {
    const HeldGame& game = held.games[line->game()];
    // A second line of his in one game: the first one counts.
    if (!games.empty() && games.back().id == game.id) continue;
    games.push_back(held.ShownGame(game));
    PutOwnLine(games.back(), OwnLine(player, line->team(), line->score, line->outcome(),
                                     line->kills, line->deaths));
  }
  return games;
}

}  // namespace zelstat
