/*
 * Checks the player database from stored bytes to stored bytes: the tests put GAME.DAT and record
 * files in a scratch directory, record games and compare what the directory, or the database in
 * memory, then holds. GAME.DAT has players, games, Allies score and Axis score on its lines; a
 * record has name, total score, wins, losses, Allies games and Axis games. Blanks matter in the
 * expected texts: a number an update has just computed starts with a sign blank (" 5"), while a
 * line written back as it was read does not ("5"). Nothing reaches the disk until CommitFiles()
 * gets ChangedFiles().
 */
#include "stats/player_database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/folder.h"
#include "error_code.h"
#include "scratch_dir.h"
#include "stats/record_file.h"

namespace zelstat {
namespace {

using zelstat_test::ScratchDir;

namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;

// Players count 0, so the first player recorded makes record 1.
const char kEmptyTotals[] = " 0\r\n 0\r\n 0\r\n 0\r\n";

// team_miss keeps its default kFound even with kNoTeam; the expectations here rest on the team and
// the scores alone.
PlayerGame Game(const std::string& name, float score, int team, float allies, float axis) {
  PlayerGame game;
  game.name = name;
  game.score = score;
  game.team = team;
  game.allies_score = allies;
  game.axis_score = axis;
  return game;
}

// Runs `games` against a database made of `files`, commits, and returns
// what the directory then holds.
Files RunGames(const Files& files, const std::vector<PlayerGame>& games) {
  ScratchDir dir;
  for (const auto& [name, bytes] : files) dir.Put(name, bytes);
  {
    // The block ends the folder and the database before Snapshot() runs, so the result is what the
    // commit left on disk and owes nothing to records still held in memory.
    Folder folder(dir.path());
    // The empty index has no stamps to match, so the stored records come from their files.
    PlayerDatabase database(folder, ReadGameTotals(folder), RecordIndex());
    for (const PlayerGame& game : games) database.RecordPlayerGame(game);
    CommitFiles(folder, database.ChangedFiles());
  }
  return dir.Snapshot();
}

using zelstat_test::ErrorCodeOf;

// Record 1 of a database that began empty is stored as "1.dat", the next one as "2.DAT"; the
// snapshot keeps the spelling, so the expected names must too. With 15 to 3 Ann on the Allies wins
// and Bob on the Axis loses. In a new record only the score has a sign blank; the four counters
// are bare digits.
TEST(PlayerDatabaseTest, EmptyDatabaseGetsRecordsOneAndTwo) {
  ScratchDir dir;
  dir.Put("GAME.DAT", kEmptyTotals);
  {
    Folder folder(dir.path());
    PlayerDatabase database(folder, ReadGameTotals(folder), RecordIndex());
    database.CountGame();
    database.RecordPlayerGame(Game("Ann", 17, kAllies, 15, 3));
    database.RecordPlayerGame(Game("Bob", 4, kAxis, 15, 3));
    database.AddGameScores(15, 3);
    EXPECT_EQ(database.totals().players, 2);
    CommitFiles(folder, database.ChangedFiles());
  }
  const Files expected = {
      {"GAME.DAT", " 2\r\n 1\r\n 15\r\n 3\r\n"},
      {"1.dat", "Ann\r\n 17\r\n1\r\n0\r\n1\r\n0\r\n"},
      {"2.DAT", "Bob\r\n 4\r\n0\r\n1\r\n0\r\n1\r\n"},
  };
  EXPECT_EQ(dir.Snapshot(), expected);
}

// Ann's record is made by the first game and not yet on disk when her third line comes, so the
// lookup must find it in memory. Her score is 1 + 4 = 5, and wins and Allies games go from 1 to 2,
// now with a sign blank because an update computed them. Bob's counters keep the bare form of a
// new record.
TEST(PlayerDatabaseTest, FirstRecordOfAnEmptyDatabaseIsFoundAgainInTheSameRun) {
  const Files got = RunGames({{"GAME.DAT", kEmptyTotals}},
                             {Game("Ann", 1, kAllies, 15, 3), Game("Bob", 2, kAxis, 15, 3),
                              Game("Ann", 4, kAllies, 15, 3)});
  const Files expected = {
      {"GAME.DAT", " 2\r\n 0\r\n 0\r\n 0\r\n"},
      {"1.dat", "Ann\r\n 5\r\n 2\r\n0\r\n 2\r\n0\r\n"},
      {"2.DAT", "Bob\r\n 2\r\n0\r\n1\r\n0\r\n1\r\n"},
  };
  EXPECT_EQ(got, expected);
}

// Covers each pairing of team and result for a player without a record. A draw gives neither a win
// nor a loss but still counts the game for the team, and a player without a team gets zeros in all
// four counters. A negative score has its minus sign where the blank would be.
TEST(PlayerDatabaseTest, NewRecordLines) {
  const struct {
    const char* name;
    PlayerGame game;
    const char* record;
  } cases[] = {
      {"team 1 wins", Game("P", 17, kAllies, 15, 3), "P\r\n 17\r\n1\r\n0\r\n1\r\n0\r\n"},
      {"team 1 loses", Game("P", 17, kAllies, 3, 15), "P\r\n 17\r\n0\r\n1\r\n1\r\n0\r\n"},
      {"team 2 wins", Game("P", 17, kAxis, 3, 15), "P\r\n 17\r\n1\r\n0\r\n0\r\n1\r\n"},
      {"team 2 loses", Game("P", 17, kAxis, 15, 3), "P\r\n 17\r\n0\r\n1\r\n0\r\n1\r\n"},
      {"team 0", Game("P", 17, kNoTeam, 15, 3), "P\r\n 17\r\n0\r\n0\r\n0\r\n0\r\n"},
      {"draw on team 1", Game("P", 17, kAllies, 4, 4), "P\r\n 17\r\n0\r\n0\r\n1\r\n0\r\n"},
      {"draw on team 2", Game("P", 17, kAxis, 4, 4), "P\r\n 17\r\n0\r\n0\r\n0\r\n1\r\n"},
      {"negative score", Game("P", -3, kNoTeam, 0, 0), "P\r\n-3\r\n0\r\n0\r\n0\r\n0\r\n"},
  };
  for (const auto& c : cases) {
    const Files got = RunGames({{"GAME.DAT", kEmptyTotals}}, {c.game});
    // The size check catches a stray extra file. The count() test on the next line makes a missing
    // 1.dat show up as "(none)" instead of at() throwing and ending the loop.
    EXPECT_EQ(got.size(), 2u) << "case " << c.name;
    EXPECT_EQ(got.count("1.dat") ? got.at("1.dat") : "(none)", c.record) << "case " << c.name;
    EXPECT_EQ(got.at("GAME.DAT"), " 1\r\n 0\r\n 0\r\n 0\r\n") << "case " << c.name;
  }
}

// One stored record, "Bob", and the games of one run that update it.
TEST(PlayerDatabaseTest, UpdatesAStoredRecord) {
  // The score line is computed anew by every update, so it gets its sign blank even when 0 is
  // added; a counter gets one only when the game moves it. In the team 2 case the Axis lose 3 to
  // 15: losses go 0 to " 1", Axis games 4 to " 5", while wins and Allies games come back as "0"
  // and "9", without the blank they were stored with.
  const struct {
    const char* name;
    const char* stored;
    std::vector<PlayerGame> games;
    const char* record;  // what record 1 holds after the run
  } cases[] = {
      {"team 0 changes only the total score",
       "Bob\r\n 12\r\n 3\r\n 4\r\n 5\r\n 6\r\n",
       {Game("Bob", 5, kNoTeam, 15, 3)},
       "Bob\r\n 17\r\n3\r\n4\r\n5\r\n6\r\n"},
      {"total score without sign blank",
       "Bob\r\n12\r\n 3\r\n 4\r\n 5\r\n 6\r\n",
       {Game("Bob", 5, kNoTeam, 15, 3)},
       "Bob\r\n 17\r\n3\r\n4\r\n5\r\n6\r\n"},
      {"team 2 game: line 6 moves, line 5 stays",
       "Bob\r\n 0\r\n 0\r\n 0\r\n 9\r\n 4\r\n",
       {Game("Bob", 0, kAxis, 15, 3)},
       "Bob\r\n 0\r\n0\r\n 1\r\n9\r\n 5\r\n"},
      {"team 1 win: wins and Allies games move",
       "Bob\r\n 1\r\n 2\r\n 3\r\n 4\r\n 5\r\n",
       {Game("Bob", 2, kAllies, 15, 3)},
       "Bob\r\n 3\r\n 3\r\n3\r\n 5\r\n5\r\n"},
      {"draw: no win or loss, the team game counts",
       "Bob\r\n 1\r\n 2\r\n 3\r\n 4\r\n 5\r\n",
       {Game("Bob", 2, kAllies, 7, 7)},
       "Bob\r\n 3\r\n2\r\n3\r\n 5\r\n5\r\n"},
      {"an eight-line record is rewritten with six",
       "Bob\r\n 1\r\n 1\r\n 1\r\n 1\r\n 1\r\nextra\r\nmore\r\n",
       {Game("Bob", 1, kNoTeam, 0, 0)},
       "Bob\r\n 2\r\n1\r\n1\r\n1\r\n1\r\n"},
      {"lines holding no number count as 0",
       "Bob\r\nnone\r\nnone\r\n 0\r\n 0\r\n 0\r\n",
       {Game("Bob", 5, kAllies, 15, 3)},
       "Bob\r\n 5\r\n 1\r\n0\r\n 1\r\n0\r\n"},
      {"blanks around the stored name are not part of it",
       "   Bob   \r\n 0\r\n 0\r\n 0\r\n 0\r\n 0\r\n",
       {Game("Bob", 1, kNoTeam, 0, 0)},
       "Bob\r\n 1\r\n0\r\n0\r\n0\r\n0\r\n"},
      {"the same name twice in a game is updated twice",
       "Bob\r\n 0\r\n 0\r\n 0\r\n 0\r\n 0\r\n",
       {Game("Bob", 5, kAllies, 15, 3), Game("Bob", 5, kAllies, 15, 3)},
       "Bob\r\n 10\r\n 2\r\n0\r\n 2\r\n0\r\n"},
      // The first game leaves wins as " 1"; a reading of that file gives "1",
      // and the second game, which does not move wins, writes what it read.
      {"a line moved earlier in the run and not since loses its sign blank",
       "Bob\r\n 0\r\n 0\r\n 0\r\n 0\r\n 0\r\n",
       {Game("Bob", 5, kAllies, 15, 3), Game("Bob", 5, kNoTeam, 15, 3)},
       "Bob\r\n 10\r\n1\r\n0\r\n1\r\n0\r\n"},
      // Each stored value is held in single precision before anything is
      // added to it: 41.59 + 54.65 as singles is 96.24001 (96.24 when the
      // stored text is added as read), and 16777225 is held as 16777224, to
      // which 1 adds nothing (ties to even).
      {"the total score is a sum of singles",
       "Bob\r\n 41.59\r\n 0\r\n 0\r\n 0\r\n 0\r\n",
       {Game("Bob", 54.65f, kNoTeam, 15, 3)},
       "Bob\r\n 96.24001\r\n0\r\n0\r\n0\r\n0\r\n"},
      {"a total score beyond 2^24 is held as a single",
       "Bob\r\n 16777225\r\n 0\r\n 0\r\n 0\r\n 0\r\n",
       {Game("Bob", 1, kNoTeam, 15, 3)},
       "Bob\r\n 1.677722E+07\r\n0\r\n0\r\n0\r\n0\r\n"},
      {"counters beyond 2^24 are held as singles",
       "Bob\r\n 0\r\n 16777225\r\n 0\r\n 16777225\r\n 0\r\n",
       {Game("Bob", 0, kAllies, 15, 3)},
       "Bob\r\n 0\r\n 1.677722E+07\r\n0\r\n 1.677722E+07\r\n0\r\n"},
  };
  for (const auto& c : cases) {
    const Files got =
        RunGames({{"GAME.DAT", " 1\r\n 0\r\n 0\r\n 0\r\n"}, {"1.DAT", c.stored}}, c.games);
    // The whole directory is compared, so a case also fails if the run made a second record or
    // raised the players count instead of updating record 1.
    const Files expected = {{"GAME.DAT", " 1\r\n 0\r\n 0\r\n 0\r\n"}, {"1.DAT", c.record}};
    EXPECT_EQ(got, expected) << "case " << c.name;
  }
}

// A lookup does not stop at the first match: both records get the 10 points, 1 + 10 = 11 and 2 +
// 10 = 12, and the players count stays 2.
TEST(PlayerDatabaseTest, EveryRecordHoldingTheNameIsUpdated) {
  const Files got = RunGames({{"GAME.DAT", " 2\r\n 0\r\n 0\r\n 0\r\n"},
                              {"1.DAT", "Bob\r\n 1\r\n 0\r\n 0\r\n 0\r\n 0\r\n"},
                              {"2.DAT", "Bob\r\n 2\r\n 0\r\n 0\r\n 0\r\n 0\r\n"}},
                             {Game("Bob", 10, kNoTeam, 0, 0)});
  const Files expected = {{"GAME.DAT", " 2\r\n 0\r\n 0\r\n 0\r\n"},
                          {"1.DAT", "Bob\r\n 11\r\n0\r\n0\r\n0\r\n0\r\n"},
                          {"2.DAT", "Bob\r\n 12\r\n0\r\n0\r\n0\r\n0\r\n"}};
  EXPECT_EQ(got, expected);
}

// Names match by exact bytes. Neither "bob" nor "BOB" touches record 1, which keeps its stored
// bytes, sign blanks included, because an unchanged record is not rewritten. The count goes from 1
// to 3, and the new records take numbers 2 and 3.
TEST(PlayerDatabaseTest, NameDifferingOnlyInLetterCaseGetsItsOwnRecord) {
  const char kBob[] = "Bob\r\n 1\r\n 0\r\n 0\r\n 0\r\n 0\r\n";
  const Files got = RunGames({{"GAME.DAT", " 1\r\n 0\r\n 0\r\n 0\r\n"}, {"1.DAT", kBob}},
                             {Game("bob", 10, kNoTeam, 0, 0), Game("BOB", 20, kNoTeam, 0, 0)});
  const Files expected = {{"GAME.DAT", " 3\r\n 0\r\n 0\r\n 0\r\n"},
                          {"1.DAT", kBob},
                          {"2.DAT", "bob\r\n 10\r\n0\r\n0\r\n0\r\n0\r\n"},
                          {"3.DAT", "BOB\r\n 20\r\n0\r\n0\r\n0\r\n0\r\n"}};
  EXPECT_EQ(got, expected);
}

// A score line with nothing after its slot gives a player with an empty
// name: his record's first line is empty, reads back as the empty name, and
// his next game finds that record again.
TEST(PlayerDatabaseTest, PlayerWithAnEmptyNameHasARecordOfHisOwn) {
  // The second game adds to record 2, giving 5 + 2 = 7 and two wins, where a failed lookup of the
  // empty name would have made a record 3.
  const Files got = RunGames({{"GAME.DAT", " 1\r\n 0\r\n 0\r\n 0\r\n"},
                              {"1.DAT", "Bob\r\n 1\r\n 0\r\n 0\r\n 0\r\n 0\r\n"}},
                             {Game("", 5, kAllies, 3, 1), Game("", 2, kAllies, 3, 1)});
  const Files expected = {{"GAME.DAT", " 2\r\n 0\r\n 0\r\n 0\r\n"},
                          {"1.DAT", "Bob\r\n 1\r\n 0\r\n 0\r\n 0\r\n 0\r\n"},
                          {"2.DAT", "\r\n 7\r\n 2\r\n0\r\n 2\r\n0\r\n"}};
  EXPECT_EQ(got, expected);
}

// Names that text-item reading would cut or trim are stored so that they
// read back exactly, and a second run finds each player's own record.
TEST(PlayerDatabaseTest, NamesNeedingQuotesReadBackExactly) {
  // Several names would become one if a comma cut them or blanks were trimmed: "bob " and "bob",
  // "x,y" and "x", "a," and "a". In the stored form \x02 stands in the place of a double quote
  // inside the name. The literal for a,"b is split because a hex escape takes in every hex digit
  // after it, so \x01 followed directly by a, or \x02 by b, would be read as one longer escape.
  const struct {
    std::string name;
    std::string first_line;  // as stored
  } names[] = {
      {"bob ", "\"bob \""},
      {" Alice", "\" Alice\""},
      {"x,y", "\"x,y\""},
      {"\"q", "\"\x01\x02q\""},
      {"a,\"b",
       "\"\x01"
       "a,\x02"
       "b\""},
      {"a,", "\"a,\""},
      {"bob", "bob"},
      {"a", "a"},
      {"x", "x"},
  };
  ScratchDir dir;
  dir.Put("GAME.DAT", kEmptyTotals);
  // The first run makes a record for every name, the second finds them all.
  for (int run = 1; run <= 2; ++run) {
    // Each run has a folder and database of its own, so the second one knows the names only from
    // what the first one stored.
    Folder folder(dir.path());
    PlayerDatabase database(folder, ReadGameTotals(folder), RecordIndex());
    for (const auto& n : names) database.RecordPlayerGame(Game(n.name, 1, kNoTeam, 0, 0));
    CommitFiles(folder, database.ChangedFiles());
  }
  const Folder folder(dir.path());
  // A count equal to the number of names shows that the second run made no record; one name not
  // found again would raise it.
  EXPECT_EQ(ReadGameTotals(folder).players, std::size(names));
  for (size_t i = 0; i < std::size(names); ++i) {
    const std::string file = RecordFileName(static_cast<float>(i + 1));
    // Record 1 is stored as 1.dat and the later ones as n.DAT, so the spelling on disk is looked
    // up before the bytes are fetched. The score " 2" below is one point from each run.
    const std::string stored = dir.Get(folder.Spelling(file)).value_or("(none)");
    EXPECT_EQ(stored, names[i].first_line + "\r\n 2\r\n0\r\n0\r\n0\r\n0\r\n")
        << "case '" << names[i].name << "'";
    EXPECT_EQ(ReadRecord(folder, file)[0], names[i].name) << "case '" << names[i].name << "'";
  }
}

// The records are read at the first lookup, all of them, before anything is
// changed, and nothing reaches the disk before Commit(): a run that stops
// there leaves every file as it was.
TEST(PlayerDatabaseTest, MissingOrShortRecordStopsTheFirstLookupAndChangesNothing) {
  const char kAnn[] = "Ann\r\n 1\r\n 0\r\n 0\r\n 0\r\n 0\r\n";
  const struct {
    const char* name;
    Files files;
    int code;
  } cases[] = {
      {"record 2 of 3 missing",
       {{"GAME.DAT", " 3\r\n 5\r\n 7\r\n 9\r\n"}, {"1.DAT", kAnn}, {"3.DAT", kAnn}},
       kFileNotFound},
      {"record 3 of 3 missing",
       {{"GAME.DAT", " 3\r\n 5\r\n 7\r\n 9\r\n"}, {"1.DAT", kAnn}, {"2.DAT", kAnn}},
       kFileNotFound},
      {"record 2 has five lines",
       {{"GAME.DAT", " 2\r\n 5\r\n 7\r\n 9\r\n"},
        {"1.DAT", kAnn},
        {"2.DAT", "Cat\r\n 1\r\n 0\r\n 0\r\n 0\r\n"}},
       kInputPastEnd},
      {"record 1 is empty",
       {{"GAME.DAT", " 2\r\n 5\r\n 7\r\n 9\r\n"}, {"1.DAT", ""}, {"2.DAT", kAnn}},
       kInputPastEnd},
  };
  for (const auto& c : cases) {
    // Ann has a whole record in every case and Zed has none, yet both lookups must fail: the
    // records are all read before any name is answered.
    for (const char* player : {"Ann", "Zed"}) {
      ScratchDir dir;
      for (const auto& [name, bytes] : c.files) dir.Put(name, bytes);
      Folder folder(dir.path());
      PlayerDatabase database(folder, ReadGameTotals(folder), RecordIndex());
      // These change the totals in memory before the failing lookup, so the snapshot also shows
      // that they did not reach GAME.DAT.
      database.CountGame();
      database.AddGameScores(15, 3);
      EXPECT_EQ(ErrorCodeOf([&] { database.RecordPlayerGame(Game(player, 5, kAllies, 15, 3)); }),
                c.code)
          << "case " << c.name << ", player " << player;
      EXPECT_EQ(dir.Snapshot(), c.files) << "case " << c.name << ", player " << player;
    }
  }
}

// A database large enough to be read in several parts by several threads:
// the error is still the one of the first failing record in record order,
// and without a fault every name finds its own record.
TEST(PlayerDatabaseTest, LargeDatabaseFailsAtItsFirstBadRecordInOrder) {
  constexpr int kRecords = 9000;
  auto record = [](int n) {
    return "P" + std::to_string(n) + "\r\n 1\r\n 0\r\n 0\r\n 0\r\n 0\r\n";
  };
  ScratchDir dir;
  dir.Put("GAME.DAT", " " + std::to_string(kRecords) + "\r\n 5\r\n 7\r\n 9\r\n");
  for (int n = 1; n <= kRecords; ++n) dir.Put(std::to_string(n) + ".DAT", record(n));

  const char kShort[] = "Cat\r\n 1\r\n";
  // The error must name the lowest failing number, whatever its kind and its place in these lists:
  // with 4096 missing and 4097 and 20 short, it is 20.DAT with kInputPastEnd.
  const struct {
    const char* name;
    std::vector<int> missing, short_records;
    int code;
    const char* where;
  } cases[] = {
      {"a short record before a missing one", {8500}, {5000}, kInputPastEnd, "5000.DAT"},
      {"a missing record before a short one", {4096}, {4097, 20}, kInputPastEnd, "20.DAT"},
      {"two missing in the last part", {8999, 8193}, {}, kFileNotFound, "8193.DAT"},
      {"only the last missing", {kRecords}, {}, kFileNotFound, "9000.DAT"},
  };
  for (const auto& c : cases) {
    for (int n : c.missing) fs::remove(dir.path() / (std::to_string(n) + ".DAT"));
    for (int n : c.short_records) dir.Put(std::to_string(n) + ".DAT", kShort);
    {
      Folder folder(dir.path());
      PlayerDatabase database(folder, ReadGameTotals(folder), RecordIndex());
      // The error is caught by hand because its where() is checked as well as its code.
      // ADD_FAILURE() does not leave the test, so the files are still put back below.
      try {
        database.RecordPlayerGame(Game("P1", 5, kAllies, 15, 3));
        ADD_FAILURE() << "case " << c.name << ": no error";
      } catch (const RunError& error) {
        EXPECT_EQ(error.code(), c.code) << "case " << c.name;
        EXPECT_EQ(error.where(), c.where) << "case " << c.name;
      }
    }
    // Puts the damaged records back, so that each case, and the run without a fault after them,
    // starts from a whole database.
    for (int n : c.missing) dir.Put(std::to_string(n) + ".DAT", record(n));
    for (int n : c.short_records) dir.Put(std::to_string(n) + ".DAT", record(n));
  }

  Folder folder(dir.path());
  PlayerDatabase database(folder, ReadGameTotals(folder), RecordIndex());
  for (int n : {1, 4096, 4097, 8193, kRecords})
    database.RecordPlayerGame(Game("P" + std::to_string(n), 5, kAllies, 15, 3));
  RecordLines lines;
  for (int n : {1, 4096, 4097, 8193, kRecords}) {
    // Lines() leaves `lines` untouched when it returns false, so going on would compare the texts
    // of an earlier record; hence ASSERT.
    ASSERT_TRUE(database.Lines(n, lines)) << "record " << n;
    EXPECT_EQ(lines[0], "P" + std::to_string(n));
    // 1 stored plus 5 scored. Lines() gives the text as a reading would, without the sign blank.
    EXPECT_EQ(lines[1], "6") << "record " << n;
  }
  ASSERT_TRUE(database.Lines(2, lines));
  EXPECT_EQ(lines[1], "1");
  EXPECT_EQ(database.totals().players, kRecords);
}

// A short record is read only when a lookup needs it: a run whose games have
// no score line analysed commits the totals without an error.
TEST(PlayerDatabaseTest, RecordsAreReadOnlyWhenALookupNeedsThem) {
  // Three lines instead of six, and 2.DAT does not exist at all: any lookup would raise an error.
  // The totals still move, to 5 + 1 = 6 games, 7 + 15 = 22 and 9 + 3 = 12.
  const char kShort[] = "Cat\r\n 1\r\n 0\r\n";
  ScratchDir dir;
  dir.Put("GAME.DAT", " 2\r\n 5\r\n 7\r\n 9\r\n");
  dir.Put("1.DAT", kShort);
  {
    Folder folder(dir.path());
    PlayerDatabase database(folder, ReadGameTotals(folder), RecordIndex());
    database.CountGame();
    database.AddGameScores(15, 3);
    CommitFiles(folder, database.ChangedFiles());
  }
  const Files expected = {{"GAME.DAT", " 2\r\n 6\r\n 22\r\n 12\r\n"}, {"1.DAT", kShort}};
  EXPECT_EQ(dir.Snapshot(), expected);
}

// With a count below zero the database holds no records to add to: Bob is not updated although
// 1.DAT bears his name, Zed gets no record, and the count stays -1.
TEST(PlayerDatabaseTest, NegativePlayersCountChangesNoRecord) {
  const Files files = {{"GAME.DAT", "-1\r\n 5\r\n 7\r\n 9\r\n"},
                       {"1.DAT", "Bob\r\n 1\r\n 0\r\n 0\r\n 0\r\n 0\r\n"}};
  ScratchDir dir;
  for (const auto& [name, bytes] : files) dir.Put(name, bytes);
  {
    Folder folder(dir.path());
    PlayerDatabase database(folder, ReadGameTotals(folder), RecordIndex());
    database.RecordPlayerGame(Game("Bob", 5, kAllies, 15, 3));
    database.RecordPlayerGame(Game("Zed", 5, kAllies, 15, 3));
    EXPECT_EQ(database.totals().players, -1);
    CommitFiles(folder, database.ChangedFiles());
  }
  EXPECT_EQ(dir.Snapshot(), files);
}

// The totals start at 100 and 200, so 0.5 and 2.5 make 100.5 and 102.5, which go down to 100 and
// 102, while 1.5 makes 201.5, which goes up to 202. Rounding halves up would give 101 and 103 for
// the first two.
TEST(PlayerDatabaseTest, TeamScoreTotalsRoundHalvesToEven) {
  const struct {
    float allies, axis;
    std::int32_t allies_total, axis_total;
  } cases[] = {
      {15, 3, 115, 203},
      {0.5f, 1.5f, 100, 202},
      {2.5f, -0.5f, 102, 200},
      {-150, -3, -50, 197},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.Put("GAME.DAT", " 0\r\n 0\r\n 100\r\n 200\r\n");
    Folder folder(dir.path());
    PlayerDatabase database(folder, ReadGameTotals(folder), RecordIndex());
    database.AddGameScores(c.allies, c.axis);
    EXPECT_EQ(database.totals().allies, c.allies_total) << "case " << c.allies << "/" << c.axis;
    EXPECT_EQ(database.totals().axis, c.axis_total) << "case " << c.allies << "/" << c.axis;
  }
}

}  // namespace
}  // namespace zelstat
