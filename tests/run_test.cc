// End-to-end tests of the run sequence on small server directories built
// here: the required-file check, a log without a completed game, the command
// line, a database the analysis refuses, and the real server logs of
// tests/real-logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/folder.h"
#include "program_run.h"
#include "server/number_text.h"
#include "server_fixture.h"
#include "stats/record_file.h"

namespace zelstat_test {
namespace {

// The names in `after` that `before` did not have.
std::set<std::string> Added(const std::map<std::string, std::string>& before,
                            const std::map<std::string, std::string>& after) {
  // A set keeps the names in byte order, capitals before small letters, so Joined gives one fixed
  // text for a given outcome: "ZELPOS.DAT" comes before "zelstat.htm" whatever order the directory
  // listing had.
  std::set<std::string> added;
  // Names are matched by exact spelling. A run that wrote "GAME.DAT" beside an existing "Game.dat"
  // would therefore show up here as an added file.
  for (const auto& [name, bytes] : after)
    if (before.count(name) == 0) added.insert(name);
  return added;
}

// The files of `before` whose bytes are different or gone in `after`.
std::set<std::string> Changed(const std::map<std::string, std::string>& before,
                              const std::map<std::string, std::string>& after) {
  std::set<std::string> changed;
  // Walks only the earlier names, so a new file is never reported here. A test that wants the
  // directory wholly accounted for has to check both Added and Changed.
  for (const auto& [name, bytes] : before) {
    const auto found = after.find(name);
    // The end() test must come first, since found->second may be read only when the name is still
    // there. A deleted file counts as changed, so "{}" also means that nothing was removed.
    if (found == after.end() || found->second != bytes) changed.insert(name);
  }
  return changed;
}

// Each case builds a directory, takes a snapshot, runs the program and compares screen, status and
// files. One case passes the check and has to go on to a full run; the others must stop with
// nothing but the list of absent files.
TEST(RunTest, RequiredFileCheckMatchesWholeNamesInAnyCase) {
  struct Case {
    const char* name;
    // Written in this order into an empty directory. The names are kept exactly as spelled,
    // because the spelling is what the cases are about.
    std::vector<std::pair<std::string, std::string>> files;
    const char* screen;  // the whole screen of a run stopped by the check; "" when it passes
  };
  // The expected screens also settle two details of the check. It goes on after the first absent
  // file, so an empty directory yields four messages, and it reports in a fixed order: log,
  // header, footer, totals. The last two cases extend the log's name at its end, which must not
  // count as a match.
  const Case cases[] = {
      {"names in other letter case",
       {{"zel.log", OneGameLog()},
        {"ZelHead.Dat", kStampFreeHeader},
        {"zelfoot.DAT", kFooter},
        {"Game.dat", kEmptyDatabase}},
       ""},
      {"header and totals missing",
       {{"ZEL.LOG", OneGameLog()}, {"ZELFOOT.DAT", kFooter}},
       "Checking files...\nZELHEAD.DAT is missing!\nGAME.DAT is missing!\n"},
      {"empty directory",
       {},
       "Checking files...\nZEL.LOG is missing!\nZELHEAD.DAT is missing!\n"
       "ZELFOOT.DAT is missing!\nGAME.DAT is missing!\n"},
      {"log name with a further extension",
       {{"ZEL.LOG.OLD", OneGameLog()},
        {"ZELHEAD.DAT", kStampFreeHeader},
        {"ZELFOOT.DAT", kFooter},
        {"GAME.DAT", kEmptyDatabase}},
       "Checking files...\nZEL.LOG is missing!\n"},
      {"log name with a letter more",
       {{"ZEL.LOGS", OneGameLog()},
        {"ZELHEAD.DAT", kStampFreeHeader},
        {"ZELFOOT.DAT", kFooter},
        {"GAME.DAT", kEmptyDatabase}},
       "Checking files...\nZEL.LOG is missing!\n"},
  };
  for (const Case& c : cases) {
    // A new directory for each case, removed at the end of the loop body, so that a file from one
    // case cannot satisfy the check in the next.
    ScratchDir dir;
    for (const auto& [name, bytes] : c.files) dir.Put(name, bytes);
    // Taken after the last Put and before the run; any other place would mix the test's own writes
    // with the program's.
    const auto before = Snapshot(dir.run());
    const ProgramRun run = RunProgram(dir);
    if (*c.screen == '\0') {
      const std::vector<std::string> rows = Lines(run.screen);
      // front() and back() below need at least one row. A failed ASSERT leaves the whole test
      // function, so the remaining cases are then not run.
      ASSERT_FALSE(rows.empty()) << "case " << c.name;
      // rfind with position 0 can match only at the very start, which makes it a prefix test. The
      // rest of the title row is left open.
      EXPECT_EQ(rows.front().rfind(kTitleStart, 0), 0u) << "case " << c.name << "\n" << run.screen;
      EXPECT_EQ(rows.back(), "Done.") << "case " << c.name << "\n" << run.screen;
      EXPECT_EQ(run.screen.find("missing"), std::string::npos) << "case " << c.name;
      EXPECT_EQ(run.status, 0) << "case " << c.name;
      const auto after = Snapshot(dir.run());
      // Exactly one old file may differ: the totals, rewritten under the name "Game.dat". The log
      // and both templates must keep their bytes.
      EXPECT_EQ(Joined(Changed(before, after)), "{Game.dat}")
          << "case " << c.name << ": the run reaches the files under their own spelling";
      // OneGameLog has two players, Alice and Bob, hence two record files, the first spelled
      // "1.dat" and the second "2.DAT". As the set is compared whole, a leftover zel.tmp or
      // data.tmp would fail here too.
      EXPECT_EQ(Joined(Added(before, after)),
                "{1.dat, 2.DAT, ZELPOS.DAT, zelstat.htm, zelstat2.htm}")
          << "case " << c.name;
    } else {
      // Compared whole, not by its start, so a title row or any further output after the messages
      // fails the case.
      EXPECT_EQ(run.screen, c.screen) << "case " << c.name;
      // Status 2 belongs to the start-up check; the tests below expect 1 for a run that stops with
      // an error later on and 64 for a bad command line.
      EXPECT_EQ(run.status, 2) << "case " << c.name;
      const auto after = Snapshot(dir.run());
      EXPECT_EQ(Joined(Added(before, after)), "{}")
          << "case " << c.name << ": files left behind (zel.chk must be gone)";
      EXPECT_EQ(Joined(Changed(before, after)), "{}") << "case " << c.name;
    }
  }
}

// The directory starts with a database and pages already in it, so that rewriting them, even with
// sensible new contents, would be noticed.
TEST(RunTest, LogWithoutCompletedGameLeavesDatabaseAndPagesUntouched) {
  struct Case {
    const char* name;
    const char* log;
    bool game_left_open;  // data.tmp stays with the game open at the end of the log
  };
  // A game counts only when its lines come in order: InitGame, the red: result, score lines,
  // ShutdownGame. In the last case the score line stands before the result, so the shutdown does
  // not complete the game and it is still open at the end of the log. In the fourth case the first
  // game has no result and the second no shutdown, which leaves the second one open.
  const Case cases[] = {
      {"empty log", "", false},
      {"lines outside any game",
       "  1:00 red:1  blue:2\n  1:00 score: 3  ping: 1  client: 0 A\n  1:01 ShutdownGame:\n",
       false},
      {"markers in other letter case",
       "  0:00 initgame: x\n  1:00 Red:1  blue:2\n  1:00 score: 3  ping: 1  client: 0 A\n"
       "  1:01 ShutdownGame:\n",
       false},
      {"game without team result, broken off by a game that stays open",
       "  0:00 InitGame: a\n  1:00 score: 3  ping: 1  client: 0 A\n  1:01 ShutdownGame:\n"
       "  2:00 InitGame: b\n  3:00 red:1  blue:2\n",
       true},
      {"log ends inside a game", "  0:00 InitGame: a\n  1:00 red:1  blue:2\n", true},
      {"score lines before the team result",
       "  0:00 InitGame: a\n  1:00 score: 3  ping: 1  client: 0 A\n  1:00 red:1  blue:2\n"
       "  1:01 ShutdownGame:\n",
       true},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    // Totals that agree with the record below: 1 player, 3 games, Allies score 10, Axis score 20.
    // None is zero, so a database started afresh would differ.
    PutServer(dir, c.log, " 1\r\n 3\r\n 10\r\n 20\r\n");
    // Lines three to six are wins, losses, games for the Allies and games for the Axis. Here 1 + 2
    // = 3 and 3 + 0 = 3, both within the 3 games of the totals.
    dir.Put("1.DAT", "Alice\r\n 10\r\n 1\r\n 2\r\n 3\r\n 0\r\n");
    dir.Put("zelstat.htm", "old page 1\r\n");
    dir.Put("zelstat2.htm", "old page 2\r\n");
    const auto before = Snapshot(dir.run());
    const ProgramRun run = RunProgram(dir);

    const std::vector<std::string> rows = Lines(run.screen);
    // The exact count guards the indexing up to rows[3] and also shows that no analysis rows were
    // printed between the games row and "Done.".
    ASSERT_EQ(rows.size(), 4u) << "case " << c.name << "\n" << run.screen;
    EXPECT_EQ(rows[0].rfind(kTitleStart, 0), 0u) << "case " << c.name;
    EXPECT_EQ(rows[1], "Parsing logfile for completed games...") << "case " << c.name;
    EXPECT_EQ(rows[2], "Games Played: 0") << "case " << c.name;
    EXPECT_EQ(rows[3], "Done.") << "case " << c.name;
    // Finding no completed game is a normal outcome, not an error.
    EXPECT_EQ(run.status, 0) << "case " << c.name;

    const auto after = Snapshot(dir.run());
    EXPECT_EQ(Joined(Changed(before, after)), "{}") << "case " << c.name;
    // zel.tmp stays behind in each of these cases, unlike after a run that counts a game; data.tmp
    // joins it only when a game is still open.
    EXPECT_EQ(Joined(Added(before, after)), c.game_left_open ? "{data.tmp, zel.tmp}" : "{zel.tmp}")
        << "case " << c.name;
    // The fallback text keeps at() from throwing when the file is absent and makes the failure
    // readable. The file must exist and be empty, as no game was completed.
    EXPECT_EQ(after.count("zel.tmp") ? after.at("zel.tmp") : "(missing)", "")
        << "case " << c.name << ": zel.tmp";
  }
}

// A run that counts no game names the team rule as a counting run's summary
// does, and leaves no empty scratch file, except where a first run in a
// bare directory always left them (zel.tmp empty, data.tmp with the game
// still open).
TEST(RunTest, RunWithoutNewGameNamesTheRuleAndLeavesNoEmptyScratchFile) {
  const std::string model =
      "zelstat: teams from the player models (multi/ Allies, multi_ Axis), zelstat's default\n";
  const std::string userinfo =
      "zelstat: teams from the userinfo's t\\ field (2 blue: Allies, 1 red: Axis), as "
      "ZELCONF.DAT says\n";
  const std::string open_game = "  0:00 InitGame: a\n  1:00 red:1  blue:2\n";
  const struct {
    const char* name;
    const char* settings;  // ZELCONF.DAT; nullptr for none
    bool counted_before;   // a run counted the log's game first
    std::string added;     // the log's end after that
    const std::string& rule;
    const char* left;  // the scratch files left
  } cases[] = {
      {"bare, first run", nullptr, false, "", model, "{zel.tmp}"},
      {"bare, first run, a game open", nullptr, false, open_game, model, "{data.tmp, zel.tmp}"},
      {"bare, resumed", nullptr, true, "", model, "{}"},
      {"bare, resumed, a game open", nullptr, true, open_game, model, "{data.tmp}"},
      {"set up, first run", "teams=userinfo\r\n", false, "", userinfo, "{}"},
      {"set up, resumed", "teams=model\r\n", true, "", model, "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    PutServer(dir, c.counted_before ? OneGameLog() : "");
    if (c.settings) dir.Put("ZELCONF.DAT", c.settings);
    if (c.counted_before) {
      ASSERT_EQ(RunProgram(dir).status, 0);
    }
    dir.Put("ZEL.LOG", dir.Get("ZEL.LOG").value_or("") + c.added);
    const auto before = Snapshot(dir.run());
    const ProgramRun run = RunProgram(dir);
    ASSERT_EQ(run.status, 0) << run.screen << run.errors;
    EXPECT_EQ(Lines(run.screen).at(2), "Games Played: 0") << run.screen;
    EXPECT_NE(run.errors.find(c.rule), std::string::npos) << run.errors;
    std::set<std::string> left;
    for (const std::string& name : Added(before, Snapshot(dir.run())))
      if (name == "zel.tmp" || name == "data.tmp") left.insert(name);
    EXPECT_EQ(Joined(left), c.left);
  }
}

TEST(RunTest, CommandLineIsAnsweredWithoutTouchingTheDirectory) {
  struct Case {
    const char* arguments;
    int status;
    const char* output_start;  // the start of standard output
    const char* errors_start;  // the start of standard error
  };
  const Case cases[] = {
      {"--help", 0, "usage: zelstat", ""},
      {"--version", 0, "zelstat ", ""},
      {"-h", 0, "usage: zelstat", ""},
      {"-V", 0, "zelstat ", ""},
      {"--bogus", 64, "", "zelstat: unknown option '--bogus'\nusage: zelstat"},
      {"a b", 64, "", "zelstat: unexpected argument 'a'\nusage: zelstat"},
      {"--whole-log junk", 64, "", "zelstat: unexpected argument 'junk'\nusage: zelstat"},
      {"junk --whole-log", 64, "", "zelstat: unexpected argument 'junk'\nusage: zelstat"},
      {"--from-log-end junk", 64, "", "zelstat: unexpected argument 'junk'\nusage: zelstat"},
      // The settings of --init given to a run point to --init.
      {"--teams=userinfo", 64, "",
       "zelstat: --teams=userinfo is a setting of --init: zelstat --init --teams=userinfo keeps "
       "it in ZELCONF.DAT"},
      {"--whole-log --change-teams", 64, "",
       "zelstat: --change-teams goes with --init: zelstat --init --teams=RULE --change-teams"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    PutServer(dir, OneGameLog());
    const auto before = Snapshot(dir.run());
    const ProgramRun run = RunProgram(dir, c.arguments);
    EXPECT_EQ(run.status, c.status) << "case " << c.arguments;
    if (*c.output_start == '\0') {
      EXPECT_EQ(run.screen, "") << "case " << c.arguments;
    } else {
      EXPECT_EQ(run.screen.rfind(c.output_start, 0), 0u)
          << "case " << c.arguments << ": standard output\n"
          << run.screen;
      EXPECT_GT(run.screen.size(), std::string(c.output_start).size() + 1)
          << "case " << c.arguments;
    }
    if (*c.errors_start == '\0') {
      EXPECT_EQ(run.errors, "") << "case " << c.arguments;
    } else {
      EXPECT_EQ(run.errors.rfind(c.errors_start, 0), 0u)
          << "case " << c.arguments << ": standard error\n"
          << run.errors;
    }
    EXPECT_EQ(Snapshot(dir.run()), before) << "case " << c.arguments << ": the directory";
  }
}

// When GAME.DAT cannot be used, the run must stop with status 1 before it writes to the database
// or the pages.
TEST(RunTest, RefusedDatabaseIsLeftAsItWas) {
  struct Case {
    const char* name;
    const char* game;
    const char* last_row;     // the screen's last row; "" for any message ending in "!"
    const char* errors_line;  // a line standard error must hold; "" for none
  };
  // In the first case the file ends before the fourth total is read. In the second all four lines
  // are there, but 2.5 is no possible number of players.
  const Case cases[] = {
      {"totals file with three lines", " 2\r\n 3\r\n 10\r\n", "Error 62",
       "zelstat: Input past end of file (GAME.DAT)"},
      {"players count 2.5", " 2.5\r\n 3\r\n 10\r\n 20\r\n", "", ""},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    PutServer(dir, OneGameLog(), c.game);
    // Two records to go with the players count of 2, so that a run which did go on would have
    // files to overwrite.
    dir.Put("1.DAT", "Alice\r\n 10\r\n 1\r\n 2\r\n 3\r\n 0\r\n");
    dir.Put("2.DAT", "Carol\r\n 4\r\n 0\r\n 1\r\n 0\r\n 1\r\n");
    const auto before = Snapshot(dir.run());
    const ProgramRun run = RunProgram(dir);

    const std::vector<std::string> rows = Lines(run.screen);
    ASSERT_FALSE(rows.empty()) << "case " << c.name;
    if (*c.last_row != '\0') {
      EXPECT_EQ(rows.back(), c.last_row) << "case " << c.name << "\n" << run.screen;
    } else {
      // The wording of this message is left open; only its closing "!" is required, and "Done."
      // must not appear anywhere on the screen.
      EXPECT_EQ(rows.back().back(), '!') << "case " << c.name << "\n" << run.screen;
      EXPECT_EQ(run.screen.find("Done."), std::string::npos) << "case " << c.name;
    }
    EXPECT_EQ(run.status, 1) << "case " << c.name;
    if (*c.errors_line != '\0') {
      std::vector<std::string> lines = Lines(run.errors);
      // Changes the lines in place. For this same failure the full line goes on after "(GAME.DAT)"
      // with a reason and a remedy, which ShortGameTotalsSayWhatToDo checks; here only the message
      // itself is compared.
      for (std::string& line : lines) line = WithoutAdvice(line);
      // The line may stand anywhere in standard error, so other messages beside it do not fail the
      // case.
      EXPECT_NE(std::find(lines.begin(), lines.end(), c.errors_line), lines.end())
          << "case " << c.name << ": standard error holds\n"
          << run.errors;
    }
    const auto after = Snapshot(dir.run());
    EXPECT_EQ(Joined(Changed(before, after)), "{}") << "case " << c.name;
    // The log is gone through before the totals are refused, which is why zel.tmp exists by then.
    // The exact set also rules out new pages and further record files.
    EXPECT_EQ(Joined(Added(before, after)), "{zel.tmp}")
        << "case " << c.name << ": only the completed games stay behind";
  }
}

// Every entry of `dir` with its bytes, as Snapshot gives them, but a link
// left out (the log may link to a file that cannot be read).
std::map<std::string, std::string> WithoutLinks(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_symlink()) continue;
    files[entry.path().filename().string()] =
        entry.is_regular_file() ? ReadBytes(entry.path()) : "<directory>";
  }
  return files;
}

// A log that cannot be read stops the run on row 3: the games row is shown
// only after a read of the log, so the error takes its place. A look-alike
// name ("  ZEL.LOG") passes the listing check, but there is no ZEL.LOG to
// open: error 53, and no empty log is made in its place. (A log that is a
// directory is refused by the start-up check: see fault_test.cc.)
TEST(RunTest, UnreadableLogStopsTheRunOnTheGamesRow) {
  struct Case {
    const char* name;
    void (*put_log)(const ScratchDir& dir);
    const char* error_row;
    const char* errors_line;
  };
  const Case cases[] = {
      {"only a look-alike name with leading blanks",
       [](const ScratchDir& dir) { dir.Put("  ZEL.LOG", OneGameLog()); }, "Error 53",
       "zelstat: File not found (ZEL.LOG)"},
      // A file that opens but whose first read fails (Linux's memory file
      // of a process reads nothing at offset 0): the error row follows the
      // parsing row, no games row before it.
      {"a log whose first read fails",
       [](const ScratchDir& dir) { fs::create_symlink("/proc/self/mem", dir.run() / "ZEL.LOG"); },
       "Error 75", "zelstat: Path/File access error (ZEL.LOG)"},
  };
  for (const Case& c : cases) {
    if (std::string(c.name) == "a log whose first read fails" && !fs::exists("/proc/self/mem"))
      continue;
    ScratchDir dir;
    dir.Put("ZELHEAD.DAT", kStampFreeHeader);
    dir.Put("ZELFOOT.DAT", kFooter);
    dir.Put("GAME.DAT", kEmptyDatabase);
    c.put_log(dir);
    const auto before = WithoutLinks(dir.run());
    const ProgramRun run = RunProgram(dir);

    const std::vector<std::string> rows = Lines(run.screen);
    ASSERT_EQ(rows.size(), 3u) << "case " << c.name << "\n" << run.screen;
    EXPECT_EQ(rows[0].rfind(kTitleStart, 0), 0u) << "case " << c.name;
    EXPECT_EQ(rows[1], "Parsing logfile for completed games...") << "case " << c.name;
    EXPECT_EQ(rows[2], c.error_row) << "case " << c.name;
    EXPECT_EQ(run.status, 1) << "case " << c.name;
    const std::vector<std::string> errors = Lines(ErrorLines(run.errors));
    ASSERT_EQ(errors.size(), 1u) << "case " << c.name << "\n" << run.errors;
    EXPECT_EQ(WithoutAdvice(errors[0]), c.errors_line)
        << "case " << c.name << ": standard error holds\n"
        << run.errors;
    const auto after = WithoutLinks(dir.run());
    EXPECT_EQ(Joined(Changed(before, after)), "{}") << "case " << c.name;
    EXPECT_EQ(Joined(Added(before, after)), "{zel.tmp}")
        << "case " << c.name << ": only the empty completed-games file is made";
  }
}

// GAME.DAT written the natural way on a POSIX system (an empty file, or
// lines ended by LF alone) stops the run with Error 62; its error line says
// why and what to do.
TEST(RunTest, ShortGameTotalsSayWhatToDo) {
  struct Case {
    const char* name;
    const char* game;
    const char* why;     // the advice's first words
    const char* remedy;  // the advice ends with this
  };
  // Shared by the two cases that have no totals worth keeping, an empty file and four zeros. The
  // doubled backslashes put a literal \r\n into the message, so that an operator can paste the
  // command and let printf turn it into line ends.
  const char* const kFresh =
      "for a new database run zelstat --init in a directory without GAME.DAT, or write it with "
      "printf ' 0\\r\\n 0\\r\\n 0\\r\\n 0\\r\\n' >GAME.DAT";
  // The two LF cases fail for the same reason but get different remedies. A file of zeros can
  // simply be made again, while 2, 3, 10 and 20 are real totals and are to be kept by converting
  // the line ends.
  const Case cases[] = {
      {"made by touch", "", "GAME.DAT is empty", kFresh},
      {"zeros with LF line ends", "0\n0\n0\n0\n",
       "GAME.DAT's lines end in LF alone, which zelstat reads as one line", kFresh},
      {"totals with LF line ends", " 2\n 3\n 10\n 20\n",
       "GAME.DAT's lines end in LF alone, which zelstat reads as one line",
       "save it with CR LF line ends (unix2dos GAME.DAT does that)"},
      {"three lines of totals", " 2\r\n 3\r\n 10\r\n", "GAME.DAT has fewer than four lines",
       "put it back from a backup"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    PutServer(dir, OneGameLog(), c.game);
    const ProgramRun run = RunProgram(dir);
    EXPECT_EQ(Lines(run.screen).back(), "Error 62") << "case " << c.name << "\n" << run.screen;
    EXPECT_EQ(run.status, 1) << "case " << c.name;
    // Standard error is compared whole, with the reason and the remedy set around a fixed middle
    // part. Any second line, or a change in the wording, fails the case.
    EXPECT_EQ(run.errors, std::string("zelstat: Input past end of file (GAME.DAT): ") + c.why +
                              "; it needs four lines (players, games played, Allies score, "
                              "Axis score), each ended by CR LF: " +
                              c.remedy + "\n")
        << "case " << c.name;
  }
}

// An operator starts the database afresh with a GAME.DAT that counts 0
// players and leaves the old record files there: the run writes its records
// over them from 1.DAT on, exactly as into a directory without them.
TEST(RunTest, PlayersCountOfZeroStartsTheDatabaseAfresh) {
  // The yardstick: the same log run in a directory that has totals of zero and no record files.
  // What it leaves is compared with each run below.
  ScratchDir empty;
  PutServer(empty, OneGameLog());
  ASSERT_EQ(RunProgram(empty).status, 0);
  const auto fresh = Snapshot(empty.run());
  // The log has only two players, so a run that starts from zero writes records 1 and 2 and has no
  // reason to touch a third.
  const char kOldRecord3[] = "Dave\r\n 1\r\n 0\r\n 1\r\n 1\r\n 0\r\n";

  // Four spellings that must all be read as 0 players.
  for (const char* players : {" 0", "0", "  .0", " &H0"}) {
    ScratchDir dir;
    // Only the players line varies; the other totals are 0, as in the reference run, so GAME.DAT
    // must come out identical whichever spelling went in.
    PutServer(dir, OneGameLog(), std::string(players) + "\r\n 0\r\n 0\r\n 0\r\n");
    // Carol and Erin do not play in the log. If anything of their old records were carried over,
    // the files would differ from the reference.
    dir.Put("1.DAT", "Carol\r\n 4\r\n 0\r\n 1\r\n 0\r\n 1\r\n");
    dir.Put("2.DAT", "Erin\r\n 9\r\n 2\r\n 0\r\n 2\r\n 0\r\n");
    dir.Put("3.DAT", kOldRecord3);
    const ProgramRun run = RunProgram(dir);
    EXPECT_EQ(Lines(run.screen).back(), "Done.") << "players line \"" << players << "\"\n"
                                                 << run.screen;
    EXPECT_EQ(run.status, 0) << "players line \"" << players << "\"";
    const auto after = Snapshot(dir.run());
    // The names differ in case on purpose. The reference run had to create the file and spelled it
    // "1.dat", while here the run writes into the "1.DAT" that was already there.
    EXPECT_EQ(after.at("1.DAT"), fresh.at("1.dat")) << "players line \"" << players << "\"";
    EXPECT_EQ(after.at("2.DAT"), fresh.at("2.DAT")) << "players line \"" << players << "\"";
    EXPECT_EQ(after.at("GAME.DAT"), fresh.at("GAME.DAT")) << "players line \"" << players << "\"";
    EXPECT_EQ(after.at("3.DAT"), kOldRecord3) << "players line \"" << players << "\"";
  }
}

TEST(RunTest, RealServerLogsRunToTheEnd) {
  // The 'complete' column of tests/real-logs/PROVENANCE.md.
  const std::map<std::string, float> complete = {
      {"urt434-public-server.log", 14}, {"ut41-marvin-lan.log", 1}, {"q3-berserker-engine.log", 1},
      {"q3-ctf-bots-qconsole.log", 0},  {"q3-llm-bots.log", 0},     {"ja-basejka-games.log", 0},
      {"ja-japlus-console.log", 0},     {"wop-games.log", 0},
  };
  // A line standard error holds for each log: why no game completed, or that
  // the players of the counted games got no team.
  const std::map<std::string, std::string> explained = {
      {"urt434-public-server.log", "zelstat: 21 players got no team in all 135 score lines"},
      {"ut41-marvin-lan.log", "zelstat: 6 players got no team in all 12 score lines"},
      {"q3-berserker-engine.log", "zelstat: 4 players got no team in all 6 score lines"},
      {"q3-ctf-bots-qconsole.log",
       "zelstat: no game completed: the log has 1 InitGame line, none at column 8: this log's "
       "lines start with the event, with no clock in front"},
      {"q3-llm-bots.log",
       "zelstat: no game completed: 31 games ended without a `red:` team result line"},
      {"ja-basejka-games.log",
       "zelstat: no game completed: 14 games ended without a `red:` team result line"},
      {"ja-japlus-console.log",
       "zelstat: no game completed: the log has 311 InitGame lines, none at column 8: this "
       "log's lines start with a 24-character clock"},
      {"wop-games.log",
       "zelstat: no game completed: 7 games ended without a `red:` team result line"},
  };
  // ZELSTAT_SOURCE_DIR has to come from the build as a string literal; with it the logs are found
  // from whatever directory the tests are started in.
  const fs::path logs = fs::path(ZELSTAT_SOURCE_DIR) / "tests" / "real-logs";
  std::set<std::string> found;
  // Only names ending in .log count, so notes such as PROVENANCE.md can lie beside them.
  for (const auto& entry : fs::directory_iterator(logs))
    if (entry.path().extension() == ".log") found.insert(entry.path().filename().string());
  std::set<std::string> listed;
  for (const auto& [log, games] : complete) listed.insert(log);
  // Works in both directions: a log added without a count fails, and so does a count whose log is
  // gone. It stops the test here because ReadBytes would throw on an absent log.
  ASSERT_EQ(Joined(found), Joined(listed)) << "every log in " << logs << " has its count here";

  for (const auto& [log, games] : complete) {
    ScratchDir dir;
    // Every log starts from an empty database, so the counts do not depend on the order of the
    // logs.
    PutServer(dir, ReadBytes(logs / log));
    const ProgramRun run = RunProgram(dir);
    const std::vector<std::string> rows = Lines(run.screen);
    EXPECT_EQ(run.status, 0) << "log " << log << "\n" << run.screen << run.errors;
    EXPECT_EQ(run.screen.find("Error"), std::string::npos) << "log " << log << "\n" << run.screen;
    ASSERT_GE(rows.size(), 4u) << "log " << log << "\n" << run.screen;
    // Must hold before the cut below: "Games Played:" is 13 characters long, so substr(13) leaves
    // the number with its leading blank, such as " 14".
    ASSERT_EQ(rows[2].rfind("Games Played:", 0), 0u) << "log " << log << ": row 3";
    EXPECT_EQ(zelstat::ReadNumber(rows[2].substr(13)), games) << "log " << log << ": row 3";
    EXPECT_EQ(rows.back(), "Done.") << "log " << log;
    bool said = false;
    // Only the start of a line has to match, so the program may add to it. Each log in `complete`
    // needs an entry in `explained`, or at() throws.
    for (const std::string& line : Lines(run.errors))
      said = said || line.rfind(explained.at(log), 0) == 0;
    EXPECT_TRUE(said) << "log " << log << ": standard error lacks \"" << explained.at(log)
                      << "\"; it holds\n"
                      << run.errors;
    // Without a completed game the run ends after four rows and makes no pages, so the checks
    // below do not apply.
    if (games == 0) {
      EXPECT_EQ(rows.size(), 4u) << "log " << log << "\n" << run.screen;
      continue;
    }
    EXPECT_EQ(rows.size(), 12u) << "log " << log << "\n" << run.screen;
    EXPECT_EQ(DatabaseFault(dir.run()), "") << "log " << log;
    EXPECT_NE(EntryNamed(dir.run(), "zelstat.htm"), "") << "log " << log;
    EXPECT_NE(EntryNamed(dir.run(), "zelstat2.htm"), "") << "log " << log;
    // Once a game has been counted the scratch files must be gone; they may stay only after a run
    // without a completed game.
    EXPECT_EQ(EntryNamed(dir.run(), "zel.tmp"), "") << "log " << log << ": scratch file left";
    EXPECT_EQ(EntryNamed(dir.run(), "data.tmp"), "") << "log " << log << ": scratch file left";
  }
}

}  // namespace
}  // namespace zelstat_test

namespace zelstat_test {
namespace {

// The example server directory runs from its empty database to a database
// that holds together: every record's wins and losses, and its games for
// either team, stay within the games played, and a win needs a team.
TEST(RunTest, ExampleServerBuildsASoundDatabase) {
  ScratchDir dir;
  // Works on a copy, so the example in the source tree keeps its empty database. CopyIn also adds
  // write permission, which the run needs to rewrite GAME.DAT.
  dir.CopyIn(fs::path(ZELSTAT_SOURCE_DIR) / "examples" / "server");
  const ProgramRun run = RunProgram(dir);
  const std::vector<std::string> rows = Lines(run.screen);
  ASSERT_EQ(run.status, 0) << run.screen << run.errors;
  // Guards rows[8] and rows[11]; twelve rows is also what RealServerLogsRunToTheEnd expects of a
  // run that counts games.
  ASSERT_EQ(rows.size(), 12u) << run.screen;
  EXPECT_EQ(rows[8], "Process completed.");
  EXPECT_EQ(rows[11], "Done.");
  // An ASSERT, because the record files are read one after another below and that makes sense only
  // when the database is whole.
  ASSERT_EQ(DatabaseFault(dir.run()), "");

  zelstat::Folder folder(dir.run());
  const zelstat::GameTotals totals = zelstat::ReadGameTotals(folder);
  // An example that counted no game could leave the loop below with no records, and the test would
  // then pass without checking anything.
  EXPECT_GT(totals.games, 0);
  // Records are numbered from 1, so the last one carries the number of players itself.
  for (long n = 1; n <= static_cast<long>(totals.players); ++n) {
    const std::string name = zelstat::RecordFileName(static_cast<float>(n));
    const zelstat::RecordLines record = zelstat::ReadRecord(folder, name);
    const double wins = zelstat::ReadNumber(record[2]), losses = zelstat::ReadNumber(record[3]);
    const double allies = zelstat::ReadNumber(record[4]), axis = zelstat::ReadNumber(record[5]);
    EXPECT_LE(wins + losses, totals.games) << name;
    EXPECT_LE(allies + axis, totals.games) << name;
    // The reverse is allowed: a game may count for a team without a win or a loss. With wins 1,
    // losses 2, Allies 3 and Axis 0 both sides are 3, which passes; one more win would not.
    EXPECT_LE(wins + losses, allies + axis) << name << ": a result without a team";
    EXPECT_FALSE(record[0].empty()) << name;
  }
  EXPECT_NE(EntryNamed(dir.run(), "zelstat.htm"), "");
  EXPECT_NE(EntryNamed(dir.run(), "zelstat2.htm"), "");
}

// A game whose team result line is its marker alone ("red" ending at the
// tenth character, as the capture reads it) has its result and is counted;
// one character less is no marker, and the game is not.
TEST(RunTest, ResultLineOfTheMarkerAloneCompletesTheGame) {
  const struct {
    const char* result;  // the game's result line
    const char* played;  // the screen's games row
  } cases[] = {
      {"  0:00 red", "Games Played: 1"},
      {"  0:00 red\r", "Games Played: 1"},
      {"  0:00 red:", "Games Played: 1"},
      {"  0:00 re", "Games Played: 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    ScratchDir dir;
    PutServer(dir,
              std::string("  0:00 InitGame: x\n"
                          "  0:01 ClientUserinfoChanged: 0 n\\Ann\\t\\1\\model\\multi/allied_1\n") +
                  c.result + "\n  5:00 score: 2  ping: 50  client: 0 Ann\n  5:01 ShutdownGame:\n");
    const ProgramRun run = RunProgram(dir);
    ASSERT_EQ(run.status, 0) << run.screen << run.errors;
    EXPECT_EQ(Lines(run.screen).at(2), c.played);
  }
}

// The summary's counts, each singular or plural as it falls: one score
// line without a team is "1 of 1 score line", never "all"; a run that adds
// no player says so.
TEST(RunTest, SummaryCountsAreSingularOrPlural) {
  auto game = [](const std::string& model_a, const std::string& model_b) {
    return "  0:00 InitGame: x\n"
           "  0:01 ClientUserinfoChanged: 0 n\\Ann\\t\\1\\model\\" +
           model_a +
           "\n"
           "  0:01 ClientUserinfoChanged: 1 n\\Bob\\t\\1\\model\\" +
           model_b +
           "\n"
           "  5:00 red:1  blue:3\n"
           "  5:00 score: 2  ping: 50  client: 0 Ann\n" +
           (model_b.empty() ? "" : "  5:00 score: 4  ping: 50  client: 1 Bob\n") +
           "  5:01 ShutdownGame:\n";
  };
  const std::string why =
      " (no multi/ or multi_ model in the userinfo, which names the team in its t\\ field: "
      "zelstat --init --teams=userinfo takes it from there (README: Teams)): those games are "
      "neither won nor lost, and nobody is listed before his games won or lost reach 10";
  const struct {
    const char* name;
    std::vector<std::string> logs;  // what each run adds to the log
    std::string no_team;            // the last run's line on score lines without a team
    std::string counted;            // and its count of games and players
  } cases[] = {
      {"one score line, without a team",
       {game("allied_1", "")},
       "zelstat: 1 player got no team in 1 of 1 score line" + why,
       "zelstat: counted 1 game; 1 player added, 1 in the database"},
      {"two score lines, both without a team",
       {game("allied_1", "axis_1")},
       "zelstat: 2 players got no team in all 2 score lines" + why,
       "zelstat: counted 1 game; 2 players added, 2 in the database"},
      {"one of two without a team",
       {game("multi/allied_1", "axis_1")},
       "zelstat: 1 player got no team in 1 of 2 score lines" + why,
       "zelstat: counted 1 game; 2 players added, 2 in the database"},
      {"no player added",
       {game("multi/allied_1", "multi_axis_1"), game("multi/allied_1", "multi_axis_1")},
       "",
       "zelstat: counted 1 game; 0 players added, 2 in the database"},
      {"two games, no player added",
       {game("multi/allied_1", "multi_axis_1"),
        game("multi/allied_1", "multi_axis_1") + game("multi_axis_1", "multi/allied_1")},
       "",
       "zelstat: counted 2 games; 0 players added, 2 in the database"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    PutServer(dir, "");
    ProgramRun run;
    std::string log;
    for (const std::string& more : c.logs) {
      log += more;
      dir.Put("ZEL.LOG", log);
      run = RunProgram(dir);
      ASSERT_EQ(run.status, 0) << run.screen << run.errors;
    }
    std::string no_team;
    for (const std::string& line : Lines(run.errors))
      if (line.find(" got no team in ") != std::string::npos) no_team = line;
    EXPECT_EQ(no_team, c.no_team);
    const std::vector<std::string> lines = Lines(run.errors);
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), c.counted) != lines.end())
        << "no line \"" << c.counted << "\" in:\n"
        << run.errors;
  }
}

// What standard error says of the games a run did not count, from the
// log itself: each reason alone and together, a game open at the end as
// the only one; and for a log that holds no completed game, the survey's
// reasons instead of a summary.
TEST(RunTest, UncountedGamesAreNamedByReason) {
  const std::string game = OneGameLog();
  const std::string shut_down = "  0:00 InitGame: a\n  1:00 ShutdownGame:\n";
  const std::string broken_off = "  0:00 InitGame: b\n  1:00 red:1  blue:2\n";
  const std::string open = "  0:00 InitGame: c\n  1:00 red:1  blue:2\n";
  const std::string broken = "1 game broken off by a new start line";
  const std::string down =
      "1 game shut down without a team result line or without a score line after it";
  const std::string open_end =
      "1 game still open at the end of the log (a later run counts it once it completes)";
  const struct {
    const char* name;
    std::string log;
    std::vector<std::string> notes;  // the lines of standard error that say why
  } cases[] = {
      {"every game counted", game + game, {}},
      {"shut down before its result line", shut_down + game, {"zelstat: not counted: " + down}},
      {"shut down after its result line, before a score line",
       "  0:00 InitGame: d\n  1:00 red:1  blue:2\n  1:01 ShutdownGame:\n" + game,
       {"zelstat: not counted: " + down}},
      {"broken off", broken_off + game, {"zelstat: not counted: " + broken}},
      {"broken off before its result line",
       "  0:00 InitGame: e\n" + game,
       {"zelstat: not counted: " + broken}},
      {"two broken off",
       broken_off + broken_off + game,
       {"zelstat: not counted: 2 games broken off by a new start line"}},
      {"open at the end, the only one", game + open, {"zelstat: not counted: " + open_end}},
      {"all three",
       shut_down + broken_off + game + open,
       {"zelstat: not counted: " + broken + ", " + down + " and " + open_end}},
      {"no completed game",
       shut_down + broken_off + open,
       {"zelstat: no game completed: 3 games started, but none completed",
        "zelstat: no game completed: 1 game ended without a `red:` team result line",
        "zelstat: no game completed: 2 games had a team result line but no `score:` line after "
        "it",
        "zelstat: no game completed: the log ends inside a game; data.tmp keeps its lines"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    PutServer(dir, c.log);
    const ProgramRun run = RunProgram(dir);
    ASSERT_EQ(run.status, 0) << run.screen << run.errors;
    std::vector<std::string> notes;
    for (const std::string& line : Lines(run.errors))
      if (line.rfind("zelstat: not counted:", 0) == 0 ||
          line.rfind("zelstat: no game completed:", 0) == 0)
        notes.push_back(line);
    EXPECT_EQ(notes, c.notes) << run.errors;
  }
}

}  // namespace
}  // namespace zelstat_test
