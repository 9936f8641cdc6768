/*
 * Rates the history's games one after another and keeps the outcome in two tables, a row per rated
 * game and a row per player. The arithmetic runs in memory in a RatingBook, which takes a game's
 * lines and result, moves its players' states and returns the game's row. HistoryRatings carries
 * on from the stored rows during a run: Rate writes each game's row at once, while the players'
 * rows wait in the book until Save, which therefore has to follow the last Rate. Upgrading,
 * rebuilding and checking replay the history from an empty book through the same code, so a replay
 * can be compared with the stored rows exactly. The remaining functions read the tables back for
 * display.
 */
#include "stats/history_rating.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "base/error.h"
#include "stats/game_analysis.h"
#include "stats/history_statement.h"

namespace zelstat {

// A player's last is the seq of his latest rated game, from which the games he missed are counted.
// A game's allies_chance is the one before it was played, and after is JSON text from line number
// to mean and sigma, such as {"3":[26.10,7.95]}.
const char kRatingSchema[] =
    "CREATE TABLE ratings(player INTEGER PRIMARY KEY REFERENCES players(id),"
    " mean REAL NOT NULL, sigma REAL NOT NULL, games INTEGER NOT NULL, last INTEGER NOT NULL);"
    "CREATE TABLE game_ratings(game INTEGER PRIMARY KEY REFERENCES games(id),"
    " seq INTEGER NOT NULL, allies_chance REAL NOT NULL, after TEXT NOT NULL);";

namespace {

// The message comes from the connection, which keeps that of its latest call, so this has to run
// before anything else uses the connection.
[[noreturn]] void Fail(sqlite3* db, const std::string& shown) {
  throw Refusal(shown + " could not be used!",
                shown + ": " + sqlite3_errmsg(db) + "; nothing was changed");
}

// Gives Fail the signature HistoryStatement calls on an error; the code is dropped because the
// connection's own message says more.
void FailRatingCall(sqlite3* db, const std::string& shown, int /*code*/) { Fail(db, shown); }

// Takes several statements in one text, as the schema and the double DELETE need. It opens no
// transaction, so what ran before a failing statement is undone by the caller's rollback.
void Exec(sqlite3* db, const std::string& shown, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(db, shown);
}

// A prepared statement of the ratings.
class Query : public HistoryStatement {
 public:
  Query(sqlite3* db, const std::string& shown, const char* sql)
      : HistoryStatement(db, shown, &FailRatingCall, sql) {}
};

// Appends a double the shortest way that reads back the same bits (for
// the messages of zelstat check).
void AppendDigits(std::string& out, double value) {
  // The shortest form of a double takes at most 24 characters, so 32 are enough.
  char text[32];
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
  out.append(text, written.ptr);
}

// Appends a rating's number as the after column keeps it: to the
// hundredth, as the pages show it (the exact values are the players' rows);
// a game's row is some 16 bytes a player so.
void AppendHundredths(std::string& out, double value) {
  char text[32];
  const std::to_chars_result written =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
  const std::string_view digits(text, static_cast<size_t>(written.ptr - text));
  // A small negative value such as -0.004 rounds to "-0.00"; it is written without the sign.
  out += digits == "-0.00" ? std::string_view("0.00") : digits;
}

std::string Digits(double value) {
  std::string text;
  AppendDigits(text, value);
  return text;
}

// Any other text, the empty one included, gives kNoTeam, and RatingBook::Rate passes over such
// lines.
int TeamOf(const std::string& team) {
  return team == "allies" ? kAllies : team == "axis" ? kAxis : kNoTeam;
}

// The games to rate, in their order, each with its lines: handed to `each`.
void ForEachRatedGame(sqlite3* db, const std::string& shown,
                      const std::function<void(std::int64_t game, const std::vector<RatedLine>&,
                                               std::string_view)>& each) {
  // The order by id matters: each game starts from the ratings the games before it left, so
  // another order would give other numbers. Rows with another counting are left out.
  Query games(db, shown, "SELECT id, result FROM games WHERE counting = 1 ORDER BY id");
  Query lines(db, shown,
              "SELECT line, player, team FROM game_players WHERE game = ?1 ORDER BY line");
  // One buffer serves all games; the lines and the result passed to the callback hold until it
  // returns.
  std::vector<RatedLine> rated;
  while (games.Step()) {
    const std::int64_t game = games.Int(0);
    const std::string result = games.Text(1);
    rated.clear();
    lines.Bind(1, game);
    while (lines.Step()) rated.push_back({lines.Int(0), lines.Int(1), TeamOf(lines.Text(2))});
    each(game, rated, result);
  }
}

}  // namespace

// --- The book ------------------------------------------------------------

RatingBook::State& RatingBook::StateOf(std::int64_t player) {
  // A player is loaded at his first game and found in the map afterwards, so later games build on
  // the state in memory and not on the stored row. One without a stored row starts from a default
  // State. Rate holds pointers to several of these states while it adds others, which works
  // because changed_ is a std::map, whose entries stay in place.
  const auto found = changed_.find(player);
  if (found != changed_.end()) return found->second;
  const std::optional<State> loaded = load_ ? load_(player) : std::nullopt;
  return changed_.emplace(player, loaded.value_or(State())).first->second;
}

// Picks the players, reads their states, computes the chance, updates the ratings and writes them
// back to the states. The result is empty when the game cannot be rated.
std::optional<RatingBook::Rated> RatingBook::Rate(const std::vector<RatedLine>& lines,
                                                  std::string_view result) {
  // Each player once, by his first line with a team (a game has a few
  // dozen lines at most: a scan of those taken is quickest).
  std::vector<const RatedLine*> allies, axis;
  auto taken = [&](std::int64_t player) {
    for (const auto* team : {&allies, &axis})
      for (const RatedLine* line : *team)
        if (line->player == player) return true;
    return false;
  };
  for (const RatedLine& line : lines) {
    if (line.team != kAllies && line.team != kAxis) continue;
    if (taken(line.player)) continue;
    (line.team == kAllies ? allies : axis).push_back(&line);
  }
  // Leaves before seq_ is raised or a state is touched, so a game without players on both sides
  // takes no number and does not count as a game missed.
  if (allies.empty() || axis.empty()) return std::nullopt;
  Rated rated;
  // Numbers start at 1 in an empty history, which leaves 0 free to mean "no game yet" in
  // State::last.
  rated.seq = ++seq_;
  // The states of the game's players, looked up once.
  std::vector<State*> allies_states, axis_states;
  std::vector<Rating> allies_ratings, axis_ratings;
  auto before = [&](const std::vector<const RatedLine*>& team, std::vector<State*>& states,
                    std::vector<Rating>& ratings) {
    for (const RatedLine* line : team) {
      State& state = StateOf(line->player);
      states.push_back(&state);
      // The second argument is the number of rated games he missed: last at 10 and now at 14 gives
      // 14 - 10 - 1 = 3, two games in a row give 0, and so does a first game.
      ratings.push_back(BeforeGame(state.rating, state.last == 0 ? 0 : rated.seq - state.last - 1));
    }
  };
  before(allies, allies_states, allies_ratings);
  before(axis, axis_states, axis_ratings);
  // Has to come before RateGame, which replaces the ratings in these vectors with those after the
  // game.
  rated.allies_chance = ChanceToWin(allies_ratings, axis_ratings);
  // The result is seen from the allies' side; anything but "allies" or "axis", an empty text
  // included, is rated as a draw.
  RateGame(allies_ratings, axis_ratings,
           result == "allies" ? TeamResult::kWin
           : result == "axis" ? TeamResult::kLoss
                              : TeamResult::kDraw);
  // The lines' ratings after the game, in line order.
  std::vector<std::pair<std::int64_t, Rating>> after;
  auto keep = [&](const std::vector<const RatedLine*>& team, const std::vector<State*>& states,
                  const std::vector<Rating>& ratings) {
    // team, states and ratings run in parallel: index i is the same player in all three.
    for (size_t i = 0; i < team.size(); ++i) {
      State& state = *states[i];
      state.rating = ratings[i];
      ++state.games;
      state.last = rated.seq;
      after.emplace_back(team[i]->line, ratings[i]);
    }
  };
  keep(allies, allies_states, allies_ratings);
  keep(axis, axis_states, axis_ratings);
  // The entries were gathered allies first, then axis. CheckRatings compares this text byte for
  // byte, so a change to its order or format makes every row stored before differ.
  std::sort(after.begin(), after.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  rated.after.reserve(after.size() * 20 + 2);
  rated.after += '{';
  for (const auto& [line, rating] : after) {
    // The opening brace is the first byte, so a size above 1 means an entry is already there.
    if (rated.after.size() > 1) rated.after += ',';
    rated.after += '"';
    rated.after += std::to_string(line);
    rated.after += "\":[";
    AppendHundredths(rated.after, rating.mean);
    rated.after += ',';
    AppendHundredths(rated.after, rating.sigma);
    rated.after += ']';
  }
  rated.after += '}';
  return rated;
}

// --- The history's ratings ------------------------------------------------

struct HistoryRatings::Statements {
  // Prepared once for the whole run. A player may have a row from earlier runs, hence OR REPLACE;
  // a game is inserted plainly, so rating it twice fails on the primary key.
  Statements(sqlite3* db, const std::string& shown)
      : load(db, shown, "SELECT mean, sigma, games, last FROM ratings WHERE player = ?1"),
        put_game(db, shown, "INSERT INTO game_ratings VALUES(?1, ?2, ?3, ?4)"),
        put_player(db, shown, "INSERT OR REPLACE INTO ratings VALUES(?1, ?2, ?3, ?4, ?5)") {}
  Query load, put_game, put_player;
};

// Asks for game_ratings alone, as kRatingSchema creates both tables together.
bool HasRatings(sqlite3* db, const std::string& shown) {
  Query tables(db, shown,
               "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'game_ratings'");
  const bool has = tables.Step() && tables.Int(0) > 0;
  tables.Run();
  return has;
}

namespace {

void PutRated(Query& put_game, std::int64_t game, const RatingBook::Rated& rated) {
  put_game.Bind(1, game)
      .Bind(2, rated.seq)
      .Bind(3, rated.allies_chance)
      .Bind(4, std::string_view(rated.after))
      .Run();
}

// Writes the states the book touched with their exact doubles, unlike the rounded after text: the
// next run continues from these rows.
void PutPlayers(Query& put_player, const RatingBook& book) {
  for (const auto& [player, state] : book.changed())
    put_player.Bind(1, player)
        .Bind(2, state.rating.mean)
        .Bind(3, state.rating.sigma)
        .Bind(4, state.games)
        .Bind(5, state.last)
        .Run();
}

// Rates every game from the start into the (empty) tables.
void RateAll(sqlite3* db, const std::string& shown) {
  // Without a loader every player starts from the default state, whatever the ratings table holds.
  RatingBook book(0, nullptr);
  Query put_game(db, shown, "INSERT INTO game_ratings VALUES(?1, ?2, ?3, ?4)");
  ForEachRatedGame(
      db, shown,
      [&](std::int64_t game, const std::vector<RatedLine>& lines, std::string_view result) {
        const std::optional<RatingBook::Rated> rated = book.Rate(lines, result);
        if (rated) PutRated(put_game, game, *rated);
      });
  // Each player is written once, after the last game, so a plain INSERT is enough for an empty
  // table.
  Query put_player(db, shown, "INSERT INTO ratings VALUES(?1, ?2, ?3, ?4, ?5)");
  PutPlayers(put_player, book);
}

}  // namespace

HistoryRatings::HistoryRatings(sqlite3* db, std::string shown) : db_(db), shown_(std::move(shown)) {
  if (!HasRatings(db_, shown_)) {
    // A history of version 1: its games are rated in their order, in the
    // run's transaction, and it becomes version 2 with it.
    Exec(db_, shown_, kRatingSchema);
    RateAll(db_, shown_);
    Exec(db_, shown_,
         ("UPDATE zelstat_history SET version = " + std::to_string(kHistoryVersion)).c_str());
  }
  // Has to follow the upgrade above: SQLite does not prepare a statement that names a table not
  // yet created.
  statements_ = std::make_unique<Statements>(db_, shown_);
  // The rated games are numbered in the order of their games: the last
  // one's number is the greatest, found through the key instead of a pass
  // over the table.
  Query last(db_, shown_,
             "SELECT coalesce((SELECT seq FROM game_ratings ORDER BY game DESC LIMIT 1), 0)");
  // An empty game_ratings gives 0, so the first rated game gets number 1.
  const std::int64_t seq = last.Step() ? last.Int(0) : 0;
  last.Run();
  // The loader captures this and reads through statements_, so the object must stay where it is
  // while the book is in use.
  book_ = std::make_unique<RatingBook>(
      seq, [this](std::int64_t player) -> std::optional<RatingBook::State> {
        Query& load = statements_->load;
        load.Bind(1, player);
        std::optional<RatingBook::State> state;
        if (load.Step())
          state = RatingBook::State{{load.Real(0), load.Real(1)}, load.Int(2), load.Int(3)};
        // Ends the lookup, because the same statement is bound again for the next player.
        load.Run();
        return state;
      });
}

HistoryRatings::~HistoryRatings() = default;

// A game that cannot be rated leaves no row. The players' new states stay in the book until Save.
void HistoryRatings::Rate(std::int64_t game, const std::vector<RatedLine>& lines,
                          std::string_view result) {
  const std::optional<RatingBook::Rated> rated = book_->Rate(lines, result);
  if (rated) PutRated(statements_->put_game, game, *rated);
}

void HistoryRatings::Save() { PutPlayers(statements_->put_player, *book_); }

// Empties both tables and replays every game. It relies on the caller's transaction, without which
// a failure midway would leave the tables partly filled. A history without the tables is left
// alone, since the HistoryRatings constructor creates and fills them.
void RebuildRatings(sqlite3* db, const std::string& shown) {
  if (!HasRatings(db, shown)) return;
  Exec(db, shown, "DELETE FROM ratings; DELETE FROM game_ratings");
  RateAll(db, shown);
}

// Replays the history in memory and compares it with both tables, writing nothing to them. Each
// difference goes to differs and the check carries on. Numbers are compared for exact equality,
// which holds because SQLite stores a REAL as the same 8-byte double.
void CheckRatings(sqlite3* db, const std::string& shown, std::ostream& out,
                  const std::function<void(const std::string&)>& differs) {
  if (!HasRatings(db, shown)) {
    out << shown << " holds no ratings yet (a history of version " << kUnratedHistoryVersion
        << "): the next run rates its games\n";
    return;
  }
  RatingBook book(0, nullptr);
  Query stored(db, shown, "SELECT seq, allies_chance, after FROM game_ratings WHERE game = ?1");
  size_t games = 0;
  std::set<std::int64_t> replayed;
  ForEachRatedGame(
      db, shown,
      [&](std::int64_t game, const std::vector<RatedLine>& lines, std::string_view result) {
        const std::optional<RatingBook::Rated> rated = book.Rate(lines, result);
        stored.Bind(1, game);
        const bool there = stored.Step();
        const std::string what = "the ratings of game " + std::to_string(game);
        if (rated) {
          ++games;
          replayed.insert(game);
          if (!there)
            differs(what + " are missing");
          else if (stored.Int(0) != rated->seq || stored.Real(1) != rated->allies_chance ||
                   stored.Text(2) != rated->after)
            differs(what + " are \"" + stored.Text(2) +
                    "\" where the replay of the history gives \"" + rated->after + "\"");
        } else if (there) {
          differs(what + " are there though the game is not rated");
        }
        stored.Run();
      });
  // Finds rows of games the replay does not visit, such as one whose counting is not 1.
  Query extra(db, shown, "SELECT game FROM game_ratings ORDER BY game");
  while (extra.Step())
    if (replayed.count(extra.Int(0)) == 0)
      differs("game_ratings holds game " + std::to_string(extra.Int(0)) +
              ", which the history does not rate");
  // The LEFT JOIN keeps a rating whose player has no row in players, so that it is compared too.
  Query players(db, shown,
                "SELECT r.player, r.mean, r.sigma, r.games, r.last, p.name_text FROM ratings r "
                "LEFT JOIN players p ON p.id = r.player ORDER BY r.player");
  // The book began empty, so its changed states are all the players the replay rated.
  const std::map<std::int64_t, RatingBook::State>& expected = book.changed();
  size_t rated_players = 0;
  while (players.Step()) {
    ++rated_players;
    const auto found = expected.find(players.Int(0));
    const std::string who = "the rating of " + players.Text(5);
    if (found == expected.end()) {
      differs(who + " is there though the history rates none of his games");
      continue;
    }
    const RatingBook::State& state = found->second;
    if (players.Real(1) != state.rating.mean || players.Real(2) != state.rating.sigma ||
        players.Int(3) != state.games || players.Int(4) != state.last)
      differs(who + " is " + Digits(players.Real(1)) + " +- " + Digits(players.Real(2)) + " in " +
              std::to_string(players.Int(3)) + " games where the replay gives " +
              Digits(state.rating.mean) + " +- " + Digits(state.rating.sigma) + " in " +
              std::to_string(state.games));
  }
  if (rated_players != expected.size())
    differs("ratings holds " + std::to_string(rated_players) + " players where the replay rates " +
            std::to_string(expected.size()));
  out << shown << ": the ratings of " << games << (games == 1 ? " game" : " games") << " and "
      << expected.size() << (expected.size() == 1 ? " player" : " players")
      << " checked against a replay of the history\n";
}

// Gives the players in the order of their ids, each with his id, which ReadSkills drops. Without
// the rating tables the list is empty.
std::vector<std::pair<std::int64_t, PlayerSkill>> ReadRatedPlayers(sqlite3* db,
                                                                   const std::string& shown) {
  std::vector<std::pair<std::int64_t, PlayerSkill>> rated;
  if (!HasRatings(db, shown)) return rated;
  Query rows(db, shown,
             "SELECT r.player, p.name, p.name_text, r.mean, r.sigma, r.games FROM ratings r JOIN "
             "players p ON p.id = r.player ORDER BY r.player");
  while (rows.Step())
    rated.push_back(
        {rows.Int(0), {rows.Text(1), rows.Text(2), {rows.Real(3), rows.Real(4)}, rows.Int(5)}});
  return rated;
}

std::vector<PlayerSkill> ReadSkills(sqlite3* db, const std::string& shown) {
  std::vector<PlayerSkill> skills;
  for (auto& [player, skill] : ReadRatedPlayers(db, shown)) skills.push_back(std::move(skill));
  SortSkills(skills);
  return skills;
}

// The higher conservative score goes first; equal scores are ordered by the name's bytes, so the
// order does not depend on how the rows were read.
bool SkillBefore(const PlayerSkill& a, const PlayerSkill& b) {
  const double x = ConservativeScore(a.rating), y = ConservativeScore(b.rating);
  return x != y ? x > y : a.name < b.name;
}

// Being stable, it leaves players equal in both score and name in the order they came, which is by
// id from ReadSkills.
void SortSkills(std::vector<PlayerSkill>& skills) {
  std::stable_sort(skills.begin(), skills.end(), SkillBefore);
}

// Takes the game with the greatest id, whatever its counting. In an empty history max(id) is NULL,
// which equals no game, so the list comes back empty.
std::vector<std::string> ReadLastGamePlayers(sqlite3* db, const std::string& shown) {
  Query rows(db, shown,
             "SELECT p.name FROM game_players gp JOIN players p ON p.id = gp.player WHERE "
             "gp.game = (SELECT max(id) FROM games) ORDER BY gp.line");
  std::vector<std::string> names;
  while (rows.Step()) {
    const std::string name = rows.Text(0);
    // A player with several lines is named once, at the place of his first.
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

}  // namespace zelstat
