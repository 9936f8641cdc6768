// The game history ZELHIST.DB from the outside: what a run with history=on
// keeps, that the records stay the baseline plus the history through the
// situations an operator meets (zelstat check says so), and that a history
// that cannot be used stops the run before anything changes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "history_query.h"
#include "program_run.h"
#include "server_fixture.h"

namespace zelstat_test {
namespace {

std::string Query(const ScratchDir& dir, const std::string& sql) { return HistoryRows(dir, sql); }

void Change(const ScratchDir& dir, const std::string& sql) { ChangeHistory(dir, sql); }

ProgramRun Check(const ScratchDir& dir) { return RunProgram(dir, "check"); }

// Every situation ends with zelstat check's verdict, the games the history
// holds (their identities counted once each, and the most a game was
// counted) and the baselines taken.
TEST(HistoryTest, EachSituationLeavesTheRecordsAsBaselinePlusHistory) {
  struct Case {
    const char* name;
    std::function<void(const ScratchDir&)> steps;
    int check_status;
    std::string games;      // count(*) | count of distinct identities | max(counting)
    std::string baselines;  // the baselines' games totals, in order
  };
  const std::vector<Case> cases = {
      {"a fresh directory",
       [](const ScratchDir& dir) {
         PutHistoryServer(dir, Games(0, 3));
         EXPECT_EQ(RunProgram(dir).status, 0);
       },
       0, "3|3|1\n", "0.0\n"},
      {"the history switched on for a directory with records",
       [](const ScratchDir& dir) {
         PutServer(dir, Games(0, 2));
         EXPECT_EQ(RunProgram(dir).status, 0);
         dir.Put("ZELCONF.DAT", "history=on\r\n");
         Append(dir, "ZEL.LOG", Game(2));
         EXPECT_EQ(RunProgram(dir).status, 0);
       },
       0, "1|1|1\n", "2.0\n"},
      {"--whole-log counts again, as a recount",
       [](const ScratchDir& dir) {
         PutHistoryServer(dir, Games(0, 2));
         EXPECT_EQ(RunProgram(dir).status, 0);
         EXPECT_EQ(RunProgram(dir, "--whole-log").status, 0);
       },
       0, "4|2|2\n", "0.0\n"},
      {"--keep-position takes a total fixed by hand as a new baseline",
       [](const ScratchDir& dir) {
         PutHistoryServer(dir, Games(0, 2));
         EXPECT_EQ(RunProgram(dir).status, 0);
         dir.Put("GAME.DAT", " 4\r\n 2\r\n 100\r\n 7\r\n");
         Append(dir, "ZEL.LOG", Game(2));
         EXPECT_EQ(RunProgram(dir, "--keep-position").status, 0);
       },
       0, "3|3|1\n", "0.0\n2.0\n"},
      {"--keep-position without a game",
       [](const ScratchDir& dir) {
         PutHistoryServer(dir, Games(0, 2));
         EXPECT_EQ(RunProgram(dir).status, 0);
         dir.Put("GAME.DAT", " 4\r\n 2\r\n 100\r\n 7\r\n");
         EXPECT_EQ(RunProgram(dir, "--keep-position").status, 0);
       },
       0, "2|2|1\n", "0.0\n2.0\n"},
      {"--keep-position over a rotation that moves the position without a game",
       [](const ScratchDir& dir) {
         PutHistoryServer(dir, Games(0, 2));
         EXPECT_EQ(RunProgram(dir).status, 0);
         dir.Put("GAME.DAT", " 4\r\n 2\r\n 100\r\n 7\r\n");
         fs::rename(dir.run() / "ZEL.LOG", dir.run() / "ZEL.LOG.1");
         dir.Put("ZEL.LOG",
                 "  0:00 ------------------------------------------------------------\n");
         EXPECT_EQ(RunProgram(dir, "--keep-position").status, 0);
       },
       0, "2|2|1\n", "0.0\n2.0\n"},
      {"a rotation between runs",
       [](const ScratchDir& dir) {
         PutHistoryServer(dir, Games(0, 2));
         EXPECT_EQ(RunProgram(dir).status, 0);
         Append(dir, "ZEL.LOG", Game(2));
         fs::rename(dir.run() / "ZEL.LOG", dir.run() / "ZEL.LOG.1");
         dir.Put("ZEL.LOG", Games(3, 5));
         EXPECT_EQ(RunProgram(dir).status, 0);
       },
       0, "5|5|1\n", "0.0\n"},
      {"a GAME.DAT edited by hand is refused",
       [](const ScratchDir& dir) {
         PutHistoryServer(dir, Games(0, 2));
         EXPECT_EQ(RunProgram(dir).status, 0);
         dir.Put("GAME.DAT", " 4\r\n 2\r\n 100\r\n 7\r\n");
         Append(dir, "ZEL.LOG", Game(2));
         EXPECT_EQ(RunProgram(dir).status, 1);
       },
       1, "2|2|1\n", "0.0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    c.steps(dir);
    const ProgramRun check = Check(dir);
    EXPECT_EQ(check.status, c.check_status) << check.screen << check.errors;
    EXPECT_EQ(Query(dir,
                    "SELECT count(*), count(DISTINCT end_offset || end_digest), max(counting) "
                    "FROM games"),
              c.games);
    EXPECT_EQ(Query(dir, "SELECT games FROM baseline_totals ORDER BY run"), c.baselines);
  }
}

TEST(HistoryTest, CheckNamesARecordThatDiffers) {
  ScratchDir dir;
  PutHistoryServer(dir, Games(0, 2));
  ASSERT_EQ(RunProgram(dir).status, 0);
  ASSERT_EQ(Check(dir).status, 0);
  // Ann's wins (line 3 of her record) raised by hand.
  ASSERT_EQ(dir.Get("1.dat").value_or(""), "Ann\r\n 21\r\n 1\r\n0\r\n 2\r\n0\r\n");
  dir.Put("1.dat", "Ann\r\n 21\r\n 9\r\n0\r\n 2\r\n0\r\n");
  const ProgramRun check = Check(dir);
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.errors.find("1.dat line 3 holds \"9\" where the baseline and the history give 1"),
            std::string::npos)
      << check.errors;
}

TEST(HistoryTest, GameRowsHoldWhatTheFullLinesAndTheAnalysisGive) {
  ScratchDir dir;
  std::string log = Game(0);
  // The world and oneself: neither is a kill, each counted apart.
  log.insert(log.find("  5:00 Exit"),
             "  3:10 Kill: 1022 2 22: <world> killed New0 by MOD_FALLING\n"
             "  3:20 Kill: 1 1 7: Bob killed Bob by MOD_SUICIDE\n"
             "  3:30 Kill: 0 1 16: Ann killed Bob by MOD_KNIFE\n"
             "  3:40 Kill: 1 0 38:\n");
  PutHistoryServer(dir, log);
  ASSERT_EQ(RunProgram(dir).status, 0);
  EXPECT_EQ(Query(dir,
                  "SELECT seq, map, game_type, server, seconds, allies_score, axis_score, "
                  "result FROM games"),
            "1|map0|5|test|301|0.0|0.0|draw\n");
  EXPECT_EQ(Query(dir,
                  "SELECT line, pl.name, pl.name_text, team, score, ping, slot, outcome, "
                  "new_record FROM game_players JOIN players pl ON pl.id = player ORDER BY line"),
            "1|Ann|Ann|allies|10.0|50|0|none|1\n"
            "2|Bob|Bob|axis|7.0|50|1|none|1\n"
            "3|New0|New0|allies|0.0|50|2|none|1\n");
  EXPECT_EQ(Query(dir,
                  "SELECT slot, kills, deaths, suicides, world_deaths, weapons FROM "
                  "game_players ORDER BY slot"),
            "0|2|1|0|0|{\"16\":2}\n1|1|2|1|0|{\"38\":1}\n2|0|0|0|1|NULL\n");
  EXPECT_EQ(Query(dir, "SELECT number, name FROM weapons ORDER BY number"),
            "16|MOD_KNIFE\n38|NULL\n");
  // The weapons read back with SQLite's json_each.
  EXPECT_EQ(Query(dir,
                  "SELECT w.key, sum(w.value) FROM game_players, json_each(weapons) w GROUP BY "
                  "w.key ORDER BY w.key"),
            "16|2\n38|1\n");
}

TEST(HistoryTest, ResultsAndWinsAreWhatTheRecordsCount) {
  ScratchDir dir;
  // Game 1: red 1 blue 3: Allies win; Ann (Allies) wins, Bob and New1 (Axis) lose.
  PutHistoryServer(dir, Game(1));
  ASSERT_EQ(RunProgram(dir).status, 0);
  EXPECT_EQ(Query(dir, "SELECT result FROM games"), "allies\n");
  EXPECT_EQ(Query(dir,
                  "SELECT pl.name, outcome FROM game_players JOIN players pl ON pl.id = player "
                  "ORDER BY line"),
            "Ann|win\nBob|loss\nNew1|loss\n");
  EXPECT_EQ(Query(dir, "SELECT games, log_bytes = " + std::to_string(Game(1).size()) +
                           ", whole_log, settled FROM runs"),
            "1|1|0|1\n");
}

// A game whose marked lines are more than the early analysis holds (here
// 5 MB of userinfo lines) makes the run analyse zel.tmp again from the
// first game, after the history took the games before it: the history is
// the one the same games give without it, each game once.
TEST(HistoryTest, GameTooLargeToHoldLeavesTheSameHistory) {
  const std::string userinfo =
      "  0:01 ClientUserinfoChanged: 0 n\\Ann\\t\\1\\model\\multi/allied_1\n";
  std::string large = Game(2);
  std::string padding;
  while (padding.size() < (size_t{5} << 20)) padding += userinfo;
  large.insert(large.find(userinfo) + userinfo.size(), padding);
  const std::string rows =
      "SELECT g.seq, g.map, g.allies_score, g.axis_score, g.result, pl.name, p.team, p.score, "
      "p.outcome, p.new_record, p.kills, p.deaths FROM games g JOIN game_players p ON p.game = "
      "g.id JOIN players pl ON pl.id = p.player ORDER BY g.seq, p.line";
  ScratchDir plain, padded;
  PutHistoryServer(plain, Games(0, 5));
  PutHistoryServer(padded, Games(0, 2) + large + Games(3, 5));
  for (const ScratchDir* dir : {&plain, &padded}) {
    const ProgramRun run = RunProgram(*dir);
    ASSERT_EQ(run.status, 0) << run.errors;
    const ProgramRun check = Check(*dir);
    EXPECT_EQ(check.status, 0) << check.errors;
  }
  EXPECT_EQ(Query(padded, "SELECT count(*), count(DISTINCT seq), max(seq) FROM games"), "5|5|5\n");
  EXPECT_EQ(Query(padded, rows), Query(plain, rows));
  EXPECT_EQ(Query(padded, "SELECT games FROM runs"), "5\n");
}

// A game too large for the early analysis, then many games whose facts
// are more than the history's queue holds: the analysis of them waits for
// the end of the reading, and the run does not wait for it (it ends, each
// game counted once, the records baseline plus history).
TEST(HistoryTest, ManyGamesAfterOneTooLargeToHoldAreAllCounted) {
  const std::string userinfo =
      "  0:01 ClientUserinfoChanged: 0 n\\Ann\\t\\1\\model\\multi/allied_1\n";
  std::string large = Game(0);
  std::string padding;
  while (padding.size() < (size_t{5} << 20)) padding += userinfo;
  large.insert(large.find(userinfo) + userinfo.size(), padding);
  constexpr int kGamesAfter = 20000;
  ScratchDir dir;
  PutHistoryServer(dir, large + Games(1, 1 + kGamesAfter));
  const ProgramRun run = RunProgram(dir);
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(Query(dir, "SELECT count(*), count(DISTINCT seq), max(seq) FROM games"),
            std::to_string(kGamesAfter + 1) + "|" + std::to_string(kGamesAfter + 1) + "|" +
                std::to_string(kGamesAfter + 1) + "\n");
  const ProgramRun check = Check(dir);
  EXPECT_EQ(check.status, 0) << check.screen << check.errors;
  // A run of more games than the history held makes the index by player
  // again after its games.
  EXPECT_EQ(Query(dir,
                  "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = "
                  "'game_players' AND sql IS NOT NULL"),
            "game_players_player\n");
}

// A game's Kill: lines are read a piece of the log at a time: the kills of
// a game longer than a piece, and of a game broken off before it, are
// what the lines give wherever the pieces cut them (the bytes before the
// games move every cut), and the lines between a game's end and the next
// start line belong to no game.
TEST(HistoryTest, KillsAreTheSameWhereverThePiecesOfTheLogCutTheGames) {
  const std::string ann = "  3:00 Kill: 0 1 16: Ann killed Bob by MOD_KNIFE\n";
  const std::string bob = "  3:01 Kill: 1 0 38: Bob killed Ann by MOD_PISTOL\n";
  const std::string world = "  3:02 Kill: 1022 2 22: <world> killed New0 by MOD_FALLING\n";
  // Broken off by the next start line: none of its kills count.
  std::string broken = "  0:00 InitGame: \\mapname\\gone\n";
  while (broken.size() < (size_t{3} << 19)) broken += ann + world;
  std::string kills;
  int ann_kills = 1, bob_kills = 0, world_kills = 0;  // the game's own kill and these
  while (kills.size() < (size_t{5} << 19)) {
    kills += ann + ann + bob + world;
    ann_kills += 2;
    bob_kills += 1;
    world_kills += 1;
  }
  std::string long_game = Game(0);
  long_game.insert(long_game.find("  5:00 Exit"), kills);
  const std::string after_end = bob + bob + world;
  const std::string log = broken + long_game + after_end + Game(1);
  const std::string expected =
      "1|0|" + std::to_string(ann_kills) + "|" + std::to_string(bob_kills) +
      "|0|0|{\"16\":" + std::to_string(ann_kills) + "}\n" + "1|1|" + std::to_string(bob_kills) +
      "|" + std::to_string(ann_kills) + "|0|0|{\"38\":" + std::to_string(bob_kills) + "}\n" +
      "1|2|0|0|0|" + std::to_string(world_kills) + "|NULL\n" +
      "2|0|1|0|0|0|{\"16\":1}\n2|1|0|1|0|0|NULL\n2|2|0|0|0|0|NULL\n";
  for (const size_t before : {size_t{0}, size_t{333}, size_t{1} << 19, (size_t{1} << 20) - 20}) {
    SCOPED_TRACE("bytes before the games: " + std::to_string(before));
    ScratchDir dir;
    std::string lines;
    while (lines.size() < before) lines += "  0:00 say: hello\n";
    PutHistoryServer(dir, lines.substr(0, before) + log);
    const ProgramRun run = RunProgram(dir);
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(Query(dir,
                    "SELECT g.seq, p.slot, p.kills, p.deaths, p.suicides, p.world_deaths, "
                    "p.weapons FROM games g JOIN game_players p ON p.game = g.id ORDER BY g.seq, "
                    "p.slot"),
              expected);
    EXPECT_EQ(Query(dir, "SELECT seq, map, seconds FROM games ORDER BY seq"),
              "1|map0|301\n2|map1|301\n");
    EXPECT_EQ(Query(dir, "SELECT number, name FROM weapons ORDER BY number"),
              "16|MOD_KNIFE\n38|MOD_PISTOL\n");
  }
}

// The real log of a public server: 14 games counted, each with its map,
// and the kills of each player of the first two.
TEST(HistoryTest, RealLogGivesItsGamesWithMapsAndKills) {
  ScratchDir dir;
  PutHistoryServer(
      dir, ReadBytes(fs::path(ZELSTAT_SOURCE_DIR) / "tests/real-logs/urt434-public-server.log"));
  ASSERT_EQ(RunProgram(dir).status, 0);
  EXPECT_EQ(Query(dir, "SELECT group_concat(map, ' ') FROM (SELECT map FROM games ORDER BY seq)"),
            "sr8prac ut4_dust2 ut4_iceworld ut4_dust2 ut4_iceworld ut_office ut_train "
            "ut4_turnpike ut4_dust2 ut4_algiers ut4_bohemia ut4_dust2 ut4_algiers ut4_bohemia\n");
  EXPECT_EQ(Query(dir,
                  "SELECT g.seq, pl.name, p.kills, p.deaths, p.suicides FROM game_players p "
                  "JOIN players pl ON pl.id = p.player JOIN games g ON g.id = p.game WHERE "
                  "g.seq <= 2 ORDER BY g.seq, p.line"),
            "1|thaycafe|4|1|1\n1|JBoss380|1|4|0\n2|thaycafe|5|0|0\n2|JBoss380|0|5|0\n");
  const ProgramRun check = Check(dir);
  EXPECT_EQ(check.status, 0) << check.errors;
}

// A run whose history transaction went in but whose commit did not become
// whole (the old database stands), and one whose commit went through but
// which was stopped before it settled its run: the next run removes the
// first and keeps the second, so that each game is counted once.
TEST(HistoryTest, AnUnsettledRunCountsExactlyWhenItsCommitIsInPlace) {
  for (const bool commit_in_place : {false, true}) {
    SCOPED_TRACE(commit_in_place ? "commit in place" : "commit never whole");
    ScratchDir dir;
    PutHistoryServer(dir, Games(0, 2));
    ASSERT_EQ(RunProgram(dir).status, 0);
    const auto before = Snapshot(dir.run());
    const auto player_pages_before = Snapshot(dir.run() / "players");
    Append(dir, "ZEL.LOG", Game(2));
    ASSERT_EQ(RunProgram(dir).status, 0);
    Change(dir, "UPDATE runs SET settled = 0 WHERE id = 2");
    if (!commit_in_place) {
      // The database, the pages (the player pages too) and ZELPOS.DAT as
      // before the second run.
      for (const auto& [name, bytes] : before)
        if (name != "ZELHIST.DB" && name != "ZEL.LOG" && bytes != "<directory>")
          dir.Put(name, bytes);
      fs::remove_all(dir.run() / "players");
      fs::create_directory(dir.run() / "players");
      for (const auto& [name, bytes] : player_pages_before) dir.Put("players/" + name, bytes);
    }
    ProgramRun check = Check(dir);
    EXPECT_EQ(check.status, 0) << check.errors;
    EXPECT_NE(check.screen.find(commit_in_place ? "3 games in 2 runs" : "2 games in 1 run"),
              std::string::npos)
        << check.screen;
    ASSERT_EQ(RunProgram(dir).status, 0);
    check = Check(dir);
    EXPECT_EQ(check.status, 0) << check.errors;
    EXPECT_EQ(Query(dir, "SELECT count(*), count(DISTINCT end_offset) FROM games"), "3|3\n");
    EXPECT_EQ(Query(dir, "SELECT count(*) FROM runs WHERE settled = 0"), "0\n");
  }
}

// A damaged, locked or foreign ZELHIST.DB: the run stops before it changes
// anything, naming the file and what to do.
TEST(HistoryTest, UnusableHistoryStopsTheRunBeforeAnythingChanges) {
  struct Case {
    const char* name;
    std::function<void(const ScratchDir&)> make;
    const char* says;
  };
  sqlite3* holder = nullptr;
  const std::vector<Case> cases = {
      {"damaged", [](const ScratchDir& dir) { dir.Put("ZELHIST.DB", std::string(4096, 'x')); },
       "ZELHIST.DB is damaged"},
      {"foreign",
       [](const ScratchDir& dir) {
         sqlite3* db = nullptr;
         sqlite3_open((dir.run() / "ZELHIST.DB").string().c_str(), &db);
         sqlite3_exec(db, "CREATE TABLE notes(text TEXT)", nullptr, nullptr, nullptr);
         sqlite3_close(db);
       },
       "ZELHIST.DB is no game history of this zelstat"},
      {"a later version",
       [](const ScratchDir& dir) {
         ASSERT_EQ(RunProgram(dir, "--from-log-end").status, 0);
         Change(dir, "UPDATE zelstat_history SET version = 3");
       },
       "ZELHIST.DB has schema version 3"},
      {"locked",
       [](const ScratchDir& dir) { ASSERT_EQ(RunProgram(dir, "--from-log-end").status, 0); },
       "ZELHIST.DB is locked by another program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    PutHistoryServer(dir, "");
    c.make(dir);
    dir.Put("ZEL.LOG", Games(0, 2));
    auto before = Snapshot(dir.run());
    // Held by another program (after the snapshot: closing any descriptor of
    // the file would give this process's locks up).
    if (std::string(c.name) == "locked") {
      ASSERT_EQ(sqlite3_open((dir.run() / "ZELHIST.DB").string().c_str(), &holder), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    const ProgramRun run = RunProgram(dir);
    EXPECT_EQ(run.status, 1) << run.errors;
    EXPECT_NE(run.errors.find(c.says), std::string::npos) << run.errors;
    auto after = Snapshot(dir.run());
    for (auto* files : {&before, &after}) files->erase("zelstat-status.json");
    EXPECT_EQ(before, after);
    if (holder != nullptr) {
      sqlite3_close(holder);
      holder = nullptr;
    }
  }
}

// A history readable but held for writing by another program: the
// history's thread meets the lock as it begins the run's transaction, and
// the run stops where it would commit it, before the commit: the database,
// the pages, ZELPOS.DAT and the history are as they were (the scratch files
// and the staged ZELPOS.DAT of the run stay, as after any run stopped
// there), and the run after the lock is gone counts every game once.
TEST(HistoryTest, HistoryLockedForWritingStopsTheRunBeforeTheCommit) {
  ScratchDir dir;
  PutHistoryServer(dir, "");
  ASSERT_EQ(RunProgram(dir, "--from-log-end").status, 0);
  dir.Put("ZEL.LOG", Games(0, 2));
  auto before = Snapshot(dir.run());
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open((dir.run() / "ZELHIST.DB").string().c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  const ProgramRun run = RunProgram(dir);
  sqlite3_close(holder);
  EXPECT_EQ(run.status, 1) << run.errors;
  EXPECT_NE(run.errors.find("ZELHIST.DB is locked by another program"), std::string::npos)
      << run.errors;
  auto after = Snapshot(dir.run());
  for (auto* files : {&before, &after})
    for (auto it = files->begin(); it != files->end();)
      it = it->first == "zel.tmp" || it->first == "data.tmp" || it->first.front() == '.' ||
                   it->first == "zelstat-status.json"
               ? files->erase(it)
               : std::next(it);
  EXPECT_EQ(before, after);
  ASSERT_EQ(RunProgram(dir).status, 0);
  const ProgramRun check = Check(dir);
  EXPECT_EQ(check.status, 0) << check.errors;
  EXPECT_EQ(Query(dir, "SELECT count(*), count(DISTINCT end_offset) FROM games"), "2|2\n");
}

TEST(HistoryTest, BareDirectoryAndHistoryOffKeepNoHistory) {
  for (const char* settings : {"", "history=off\r\n"}) {
    ScratchDir dir;
    PutServer(dir, Games(0, 2));
    if (*settings != '\0') dir.Put("ZELCONF.DAT", settings);
    ASSERT_EQ(RunProgram(dir).status, 0);
    EXPECT_FALSE(dir.Get("ZELHIST.DB").has_value());
    const ProgramRun check = Check(dir);
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.errors.find("ZELHIST.DB"), std::string::npos) << check.errors;
  }
}

TEST(HistoryTest, ExportGivesTheGamesAndTheScoreLinesAsCsv) {
  ScratchDir dir;
  PutHistoryServer(dir, Games(0, 2));
  ASSERT_EQ(RunProgram(dir).status, 0);
  const ProgramRun games = RunProgram(dir, "export --csv games");
  EXPECT_EQ(games.status, 0) << games.errors;
  const std::vector<std::string> rows = Lines(games.screen);
  ASSERT_EQ(rows.size(), 3u) << games.screen;
  EXPECT_EQ(rows[0],
            "game,run,counted,seq,end_offset,end_digest,counting,map,game_type,server,seconds,"
            "allies_score,axis_score,result,allies_chance\r");
  EXPECT_NE(rows[2].find(",map1,5,test,301,"), std::string::npos) << rows[2];
  const ProgramRun players = RunProgram(dir, "export --csv game-players");
  EXPECT_EQ(players.status, 0) << players.errors;
  EXPECT_EQ(Lines(players.screen).size(), 7u) << players.screen;
  EXPECT_EQ(Lines(players.screen)[1],
            "1,1,Ann,allies,10.0,50,0,none,1,1,0,0,0,\"{\"\"16\"\":1}\",17.87,7.38\r");
}

TEST(HistoryTest, InitSwitchesTheHistoryOnOrLeavesItOut) {
  {
    ScratchDir dir;
    ASSERT_EQ(RunProgram(dir, "--init --teams=model .").status, 0);
    EXPECT_NE(dir.Get("ZELCONF.DAT")->find("history=on\r\n"), std::string::npos);
  }
  {
    ScratchDir dir;
    ASSERT_EQ(RunProgram(dir, "--init --teams=model --history=off .").status, 0);
    EXPECT_EQ(dir.Get("ZELCONF.DAT")->find("history="), std::string::npos);
  }
  {
    // An existing directory with records: switched on, the next run takes
    // them as the baseline.
    ScratchDir dir;
    PutServer(dir, Games(0, 2));
    ASSERT_EQ(RunProgram(dir).status, 0);
    const ProgramRun init = RunProgram(dir, "--init --history=on .");
    ASSERT_EQ(init.status, 0) << init.screen;
    EXPECT_NE(dir.Get("ZELCONF.DAT")->find("history=on\r\n"), std::string::npos);
    Append(dir, "ZEL.LOG", Game(2));
    ASSERT_EQ(RunProgram(dir).status, 0);
    EXPECT_EQ(Query(dir, "SELECT players, games FROM baseline_totals"), "4.0|2.0\n");
    EXPECT_EQ(Check(dir).status, 0);
  }
}

// README's three sqlite3 queries, run as written on the history of the real
// log: each gives rows, and the games per day are the 14 games.
TEST(HistoryTest, ReadmeQueriesRunAsWritten) {
  if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sqlite3";
  const std::string readme = ReadBytes(fs::path(ZELSTAT_SOURCE_DIR) / "README.md");
  const size_t from = readme.find("## The game history");
  const size_t to = readme.find("\n## ", from + 1);
  ASSERT_NE(from, std::string::npos);
  std::vector<std::string> queries;
  for (size_t at = readme.find("    sqlite3 ZELHIST.DB \"", from); at < to;
       at = readme.find("    sqlite3 ZELHIST.DB \"", at + 1)) {
    const size_t open = readme.find('"', at);
    queries.push_back(readme.substr(at + 4, readme.find('"', open + 1) + 1 - at - 4));
  }
  ASSERT_EQ(queries.size(), 3u);
  ScratchDir dir;
  PutHistoryServer(
      dir, ReadBytes(fs::path(ZELSTAT_SOURCE_DIR) / "tests/real-logs/urt434-public-server.log"));
  ASSERT_EQ(RunProgram(dir).status, 0);
  std::vector<std::string> outputs;
  for (const std::string& query : queries) {
    const fs::path out = dir.root() / "query.out";
    const std::string command = "cd " + ShellQuoted(dir.run().string()) + " && " + query + " >" +
                                ShellQuoted(out.string()) + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << query;
    outputs.push_back(ReadBytes(out));
  }
  EXPECT_EQ(Lines(outputs[0]).size(), 10u) << outputs[0];
  // thaycafe played 10 of them (the first query says so too).
  EXPECT_EQ(Lines(outputs[1]).size(), 10u) << outputs[1];
  EXPECT_NE(outputs[0].find("thaycafe|0|10\n"), std::string::npos) << outputs[0];
  EXPECT_NE(outputs[2].find("|14"), std::string::npos) << outputs[2];
}

}  // namespace
}  // namespace zelstat_test
