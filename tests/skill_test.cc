// The skill ratings of the game history from the outside: a simulated
// league with hidden skills that the ratings find, counted in one run and
// in fifty with the same bits, zelstat check's replay, a history of
// version 1 upgraded, a run taken out rated again, the page by skill and
// zelstat teams.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "history_query.h"
#include "program_run.h"
#include "rank_correlation.h"
#include "server_fixture.h"

namespace zelstat_test {
namespace {

// Every stored rating to the last bit: the players' rows, then the games'.
std::string RatingBits(const ScratchDir& dir) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2((dir.run() / "ZELHIST.DB").string().c_str(), &db, SQLITE_OPEN_READONLY,
                      nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return "(no history)";
  }
  std::string rows;
  auto bits = [](double value) {
    std::uint64_t word;
    std::memcpy(&word, &value, sizeof word);
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(word));
    return std::string(text);
  };
  for (const char* sql :
       {"SELECT p.name_text, r.mean, r.sigma, r.games, r.last FROM ratings r JOIN players p ON "
        "p.id = r.player ORDER BY p.name_text",
        "SELECT g.end_offset, r.seq, r.allies_chance, r.after, r.seq FROM game_ratings r JOIN "
        "games g ON g.id = r.game ORDER BY r.seq"}) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
      rows += std::string("(") + sqlite3_errmsg(db) + ")\n";
      continue;
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
      rows += reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      for (int i = 1; i < 3; ++i) rows += "|" + bits(sqlite3_column_double(statement, i));
      rows += "|" + std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, 3)));
      rows += "|" + std::to_string(sqlite3_column_int64(statement, 4)) + "\n";
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return rows;
}

// A league of 40 players with hidden true skills: each game two random
// teams of two to six, decided by the sums of the true skills and a
// spread of performance; the team scores (red: Axis, blue: Allies) say
// who won, a close game is a draw.
struct League {
  std::vector<double> truth;
  std::vector<std::string> games;  // the log of each game
};

League MakeLeague(int games, std::uint32_t seed) {
  constexpr size_t kPlayers = 40;
  std::mt19937 random(seed);
  auto uniform = [&] { return (random() + 0.5) / 4294967296.0; };
  auto normal = [&] {
    return std::sqrt(-2 * std::log(uniform())) * std::cos(6.283185307179586 * uniform());
  };
  League league;
  for (size_t i = 0; i < kPlayers; ++i) league.truth.push_back(25 + 8 * normal());
  for (int g = 0; g < games; ++g) {
    std::vector<size_t> order(kPlayers);
    std::iota(order.begin(), order.end(), size_t{0});
    for (size_t i = kPlayers - 1; i > 0; --i) std::swap(order[i], order[random() % (i + 1)]);
    const size_t side = 2 + random() % 5;
    double allies = 0, axis = 0;
    std::string lines = "  0:00 InitGame: \\sv_hostname\\league\\g_gametype\\5\\mapname\\m" +
                        std::to_string(g % 7) + "\n";
    std::string scores;
    for (size_t i = 0; i < 2 * side; ++i) {
      const size_t p = order[i];
      const bool on_allies = i < side;
      (on_allies ? allies : axis) += league.truth[p] + (25.0 / 6.0) * normal();
      char line[192];
      std::snprintf(line, sizeof line,
                    "  0:01 ClientUserinfoChanged: %zu n\\P%02zu\\t\\1\\model\\%s\n", i, p,
                    on_allies ? "multi/allied_1" : "multi_axis_1");
      lines += line;
      std::snprintf(line, sizeof line, "  5:00 score: %d  ping: 40  client: %zu P%02zu\n",
                    static_cast<int>(random() % 20), i, p);
      scores += line;
    }
    const int blue = std::fabs(allies - axis) < 1 ? 2 : allies > axis ? 3 : 1;
    lines += "  5:00 Exit: Timelimit hit.\n  5:00 red:2  blue:" + std::to_string(blue) + "\n" +
             scores + "  5:01 ShutdownGame:\n";
    league.games.push_back(lines);
  }
  return league;
}

std::string LeagueLog(const League& league, size_t from, size_t to) {
  std::string log;
  for (size_t g = from; g < to; ++g) log += league.games[g];
  return log;
}

// The operator's promise: the ratings after a log are the same to the
// last bit however the runs split it, and zelstat check's replay of the
// history agrees with them; and they find the league's hidden skills.
TEST(SkillTest, LeagueInOneRunAndInFiftyGivesTheSameBitsAndFindsTheSkills) {
  const League league = MakeLeague(2000, 5);
  ScratchDir one;
  PutHistoryServer(one, LeagueLog(league, 0, league.games.size()));
  const ProgramRun whole = RunProgram(one);
  ASSERT_EQ(whole.status, 0) << whole.errors;

  ScratchDir fifty;
  PutHistoryServer(fifty, "");
  for (size_t run = 0; run < 50; ++run) {
    Append(fifty, "ZEL.LOG", LeagueLog(league, run * 40, run * 40 + 40));
    const ProgramRun part = RunProgram(fifty);
    ASSERT_EQ(part.status, 0) << part.errors;
  }
  const std::string bits = RatingBits(one);
  EXPECT_EQ(HistoryRows(one, "SELECT count(*) FROM game_ratings"), "2000\n");
  EXPECT_EQ(bits, RatingBits(fifty));
  for (const ScratchDir* dir : {&one, &fifty}) {
    const ProgramRun check = RunProgram(*dir, "check");
    EXPECT_EQ(check.status, 0) << check.errors;
    EXPECT_NE(check.screen.find("the ratings of 2000 games and 40 players checked"),
              std::string::npos)
        << check.screen;
  }
  std::vector<double> truth, means;
  for (size_t p = 0; p < league.truth.size(); ++p) {
    char name[32];
    std::snprintf(name, sizeof name, "P%02zu", p);
    const std::string mean = HistoryRows(
        one, std::string("SELECT r.mean FROM ratings r JOIN players p ON p.id = r.player WHERE "
                         "p.name_text = '") +
                 name + "'");
    ASSERT_FALSE(mean.empty()) << name;
    truth.push_back(league.truth[p]);
    means.push_back(std::stod(mean));
  }
  EXPECT_GE(Spearman(truth, means), 0.8);
}

// zelstat check replays the history and names a stored rating that
// differs from the replay, to the last bit.
TEST(SkillTest, CheckNamesARatingThatDiffersFromTheReplay) {
  struct Case {
    const char* change;
    const char* named;
  };
  const Case cases[] = {
      {"UPDATE ratings SET mean = mean * (1 + 1e-15) WHERE player = (SELECT id FROM players "
       "WHERE name_text = 'Bob')",
       "the rating of Bob is"},
      {"UPDATE ratings SET games = games + 1 WHERE player = 1", "the rating of Ann is"},
      {"UPDATE game_ratings SET allies_chance = 0.25 WHERE game = 2", "the ratings of game 2 are"},
      {"DELETE FROM game_ratings WHERE game = 3", "the ratings of game 3 are missing"},
      {"DELETE FROM ratings WHERE player = 1", "ratings holds 5 players where the replay rates 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    ScratchDir dir;
    PutHistoryServer(dir, Games(0, 4));
    ASSERT_EQ(RunProgram(dir).status, 0);
    ASSERT_EQ(RunProgram(dir, "check").status, 0);
    ChangeHistory(dir, c.change);
    const ProgramRun check = RunProgram(dir, "check");
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.errors.find(c.named), std::string::npos) << check.errors;
  }
}

// A directory whose history is of version 1 (kept before the ratings): the
// reading commands take it as it is, and the next run upgrades it in its
// transaction, rating the games it holds in their order first: the same
// ratings as a history that had them from the start.
TEST(SkillTest, HistoryOfVersionOneIsUpgradedAndRatedInItsOrder) {
  ScratchDir rated, upgraded;
  for (const ScratchDir* dir : {&rated, &upgraded}) {
    PutHistoryServer(*dir, Games(0, 3));
    ASSERT_EQ(RunProgram(*dir).status, 0);
  }
  ChangeHistory(upgraded,
                "DROP TABLE ratings; DROP TABLE game_ratings; UPDATE zelstat_history SET "
                "version = 1");
  const ProgramRun check = RunProgram(upgraded, "check");
  EXPECT_EQ(check.status, 0) << check.errors;
  EXPECT_NE(check.screen.find("holds no ratings yet"), std::string::npos) << check.screen;
  const ProgramRun games = RunProgram(upgraded, "export --csv games");
  EXPECT_EQ(games.status, 0) << games.errors;
  EXPECT_EQ(Lines(games.screen).size(), 4u) << games.screen;
  const ProgramRun none = RunProgram(upgraded, "export --csv ratings");
  EXPECT_EQ(none.status, 0) << none.errors;
  EXPECT_EQ(none.screen, "name,score,mean,sigma,games\r\n");
  // A run that fails after its transaction began (a page it cannot write:
  // a directory in its place) leaves it at version 1, without the tables.
  fs::remove(upgraded.run() / "zelstat2.htm");
  fs::create_directory(upgraded.run() / "zelstat2.htm");
  Append(upgraded, "ZEL.LOG", Game(3));
  const ProgramRun failed = RunProgram(upgraded);
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.errors.find("zelstat2.htm"), std::string::npos) << failed.errors;
  EXPECT_EQ(HistoryRows(upgraded, "SELECT version FROM zelstat_history"), "1\n");
  EXPECT_EQ(HistoryRows(upgraded, "SELECT count(*) FROM sqlite_master WHERE name LIKE '%rating%'"),
            "0\n");
  fs::remove(upgraded.run() / "zelstat2.htm");
  ASSERT_EQ(RunProgram(upgraded).status, 0);
  Append(rated, "ZEL.LOG", Game(3));
  ASSERT_EQ(RunProgram(rated).status, 0);
  EXPECT_EQ(HistoryRows(upgraded, "SELECT version FROM zelstat_history"), "2\n");
  EXPECT_EQ(RatingBits(upgraded), RatingBits(rated));
  EXPECT_EQ(RunProgram(upgraded, "check").status, 0);
}

// A run whose commit never was whole is taken out of the history by the
// next run: the ratings its games made go with it, as if it had never been.
// A recount (--whole-log) is not rated again.
TEST(SkillTest, RunTakenOutAndRecountLeaveTheRatingsOfTheGamesCountedOnce) {
  ScratchDir plain;
  PutHistoryServer(plain, Games(0, 4));
  ASSERT_EQ(RunProgram(plain).status, 0);

  ScratchDir dir;
  PutHistoryServer(dir, Games(0, 2));
  ASSERT_EQ(RunProgram(dir).status, 0);
  const auto before = dir.Snapshot();
  const auto player_pages_before = Snapshot(dir.run() / "players");
  Append(dir, "ZEL.LOG", Game(2));
  ASSERT_EQ(RunProgram(dir).status, 0);
  // Its commit never whole: the files as before the second run.
  ChangeHistory(dir, "UPDATE runs SET settled = 0 WHERE id = 2");
  for (const auto& [name, bytes] : before)
    if (name != "ZELHIST.DB" && name != "ZEL.LOG" && name != "players") dir.Put(name, bytes);
  fs::remove_all(dir.run() / "players");
  fs::create_directory(dir.run() / "players");
  for (const auto& [name, bytes] : player_pages_before) dir.Put("players/" + name, bytes);
  Append(dir, "ZEL.LOG", Game(3));
  ASSERT_EQ(RunProgram(dir).status, 0);
  EXPECT_EQ(RatingBits(dir), RatingBits(plain));
  ASSERT_EQ(RunProgram(dir, "--whole-log").status, 0);
  EXPECT_EQ(HistoryRows(dir, "SELECT count(*), max(counting) FROM games"), "8|2\n");
  EXPECT_EQ(RatingBits(dir), RatingBits(plain));
  EXPECT_EQ(RunProgram(dir, "check").status, 0);
}

// The page by skill: the players with five rated games and more ranked by
// their score, the others apart as provisional; each row his score, mean,
// uncertainty and rated games. None without the history.
TEST(SkillTest, SkillPageRanksByScoreAndListsTheFewGamesApart) {
  ScratchDir dir;
  PutHistoryServer(dir, Games(0, 5));
  ASSERT_EQ(RunProgram(dir).status, 0);
  const std::string page = dir.Get("skill.htm").value_or("");
  ASSERT_FALSE(page.empty());
  EXPECT_EQ(page.find('\n'), page.find("\r\n") + 1);
  const size_t ranked = page.find("<table id=\"skill-table\"");
  const size_t provisional = page.find("<table id=\"provisional-table\"");
  ASSERT_NE(ranked, std::string::npos);
  ASSERT_NE(provisional, std::string::npos);
  // Ann and Bob played all five games, just enough; each newcomer one.
  const std::string ranked_rows = page.substr(ranked, provisional - ranked);
  EXPECT_NE(ranked_rows.find(">Ann</td>"), std::string::npos);
  EXPECT_NE(ranked_rows.find(">Bob</td>"), std::string::npos);
  EXPECT_EQ(ranked_rows.find(">New"), std::string::npos);
  const std::string rest = page.substr(provisional);
  for (int i = 0; i < 5; ++i)
    EXPECT_NE(rest.find(">New" + std::to_string(i) + "</td>"), std::string::npos) << i;
  // The order is the scores', as the history holds them.
  const std::string scores = HistoryRows(
      dir,
      "SELECT p.name_text, printf('%.2f', r.mean - 3 * r.sigma), printf('%.2f', r.mean), "
      "printf('%.2f', r.sigma), r.games FROM ratings r JOIN players p ON p.id = r.player WHERE "
      "r.games >= 5 ORDER BY r.mean - 3 * r.sigma DESC");
  const std::vector<std::string> rows = Lines(scores);
  ASSERT_EQ(rows.size(), 2u) << scores;
  size_t at = 0;
  for (const std::string& row : rows) {
    std::vector<std::string> f;
    size_t start = 0;
    for (size_t bar = row.find('|'); bar != std::string::npos; bar = row.find('|', start)) {
      f.push_back(row.substr(start, bar - start));
      start = bar + 1;
    }
    f.push_back(row.substr(start));
    const std::string cells = ">" + f[0] + "</td><td class=\"key\">" + f[1] + "</td><td>" + f[2] +
                              "</td><td>" + f[3] + "</td><td>" + f[4] + "</td>";
    const size_t found = ranked_rows.find(cells);
    EXPECT_NE(found, std::string::npos) << cells << "\n" << ranked_rows;
    EXPECT_GE(found, at);
    at = found;
  }
  EXPECT_NE(page.find("The skill rating is each player's skill"), std::string::npos);

  ScratchDir off;
  PutServer(off, Games(0, 6));
  ASSERT_EQ(RunProgram(off).status, 0);
  EXPECT_FALSE(off.Get("skill.htm"));
}

// The real log of a public server (teams from the userinfo): its players
// are rated, and zelstat teams splits the players of its last game.
TEST(SkillTest, RealLogRatesItsPlayersAndTeamsSplitsItsLastGame) {
  ScratchDir dir;
  PutServer(dir,
            ReadBytes(fs::path(ZELSTAT_SOURCE_DIR) / "tests/real-logs/urt434-public-server.log"));
  dir.Put("ZELCONF.DAT", "teams=userinfo\r\nhistory=on\r\n");
  ASSERT_EQ(RunProgram(dir).status, 0);
  EXPECT_EQ(HistoryRows(dir, "SELECT count(*) FROM game_ratings"),
            HistoryRows(dir,
                        "SELECT count(*) FROM games WHERE id IN (SELECT game FROM "
                        "game_players WHERE team = 'allies') AND id IN (SELECT game FROM "
                        "game_players WHERE team = 'axis')"));
  EXPECT_EQ(HistoryRows(dir, "SELECT count(*) FROM ratings"),
            HistoryRows(dir,
                        "SELECT count(DISTINCT player) FROM game_players WHERE team IS NOT "
                        "NULL"));
  const std::string last = HistoryRows(
      dir,
      "SELECT DISTINCT p.name_text FROM game_players gp JOIN players p ON p.id = gp.player "
      "WHERE gp.game = (SELECT max(id) FROM games)");
  // The export's ratings: every rated player, best score first.
  const ProgramRun ratings = RunProgram(dir, "export --csv ratings");
  EXPECT_EQ(ratings.status, 0) << ratings.errors;
  const std::vector<std::string> rated = Lines(ratings.screen);
  EXPECT_EQ(std::to_string(rated.size() - 1) + "\n",
            HistoryRows(dir, "SELECT count(*) FROM ratings"));
  for (size_t i = 2; i < rated.size(); ++i) {
    const auto score = [](const std::string& row) {
      return std::stod(row.substr(row.find(',') + 1));
    };
    EXPECT_GE(score(rated[i - 1]), score(rated[i])) << rated[i];
  }
  const ProgramRun teams = RunProgram(dir, "teams");
  ASSERT_EQ(teams.status, 0) << teams.errors;
  const std::vector<std::string> lines = Lines(teams.screen);
  ASSERT_GE(lines.size(), 3u) << teams.screen;
  ASSERT_EQ(lines[0].rfind("Team 1 (", 0), 0u) << teams.screen;
  ASSERT_EQ(lines[1].rfind("Team 2 (", 0), 0u) << teams.screen;
  const double first = std::stod(lines[0].substr(8)), second = std::stod(lines[1].substr(8));
  EXPECT_NEAR(first + second, 100, 0.11);
  EXPECT_NEAR(first, 50, 5) << teams.screen;
  const std::string both =
      lines[0].substr(lines[0].find(": ") + 2) + ", " + lines[1].substr(lines[1].find(": ") + 2);
  size_t named = 0;
  for (const std::string& name : Lines(last)) {
    ++named;
    EXPECT_NE((", " + both + ",").find(" " + name + ","), std::string::npos) << name;
  }
  EXPECT_EQ(static_cast<size_t>(std::count(both.begin(), both.end(), ',')) + 1, named) << both;
}

TEST(SkillTest, TeamsNamesTheUnknownAndRefusesWhatItCannotSplit) {
  struct Case {
    const char* arguments;
    int status;
    const char* shown;  // on standard output, or standard error for a failure
  };
  const Case cases[] = {
      {"teams Ann Bob Zed Cy", 0, "Not rated yet, taken at the start rating: Zed, Cy\n"},
      {"teams Ann Ann Bob", 0, "Team 2 ("},
      {"teams Ann", 1, "two players at least"},
      {"teams --bogus Ann Bob", 64, "unknown option '--bogus'"},
      {"teams -- --odd Ann", 0, "Not rated yet, taken at the start rating: --odd\n"},
  };
  ScratchDir dir;
  PutHistoryServer(dir, Games(0, 3));
  ASSERT_EQ(RunProgram(dir).status, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ProgramRun run = RunProgram(dir, c.arguments);
    EXPECT_EQ(run.status, c.status) << run.errors;
    EXPECT_NE((c.status == 0 ? run.screen : run.errors).find(c.shown), std::string::npos)
        << run.screen << run.errors;
  }
  // Ann twice is one player: one split of two.
  const ProgramRun twice = RunProgram(dir, "teams Ann Ann Bob");
  EXPECT_EQ(Lines(twice.screen).size(), 5u) << twice.screen;
  // Without a history: named, exit status 1.
  ScratchDir bare;
  PutServer(bare, Games(0, 1));
  const ProgramRun none = RunProgram(bare, "teams Ann Bob");
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.errors.find("no game history"), std::string::npos) << none.errors;
}

}  // namespace
}  // namespace zelstat_test
