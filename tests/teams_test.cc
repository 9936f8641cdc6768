// The team rule of a statistics directory, end to end: chosen with
// zelstat --init --teams=, kept in ZELCONF.DAT, used by every run, named in
// the run's summary and in the export, and changed on a directory with
// counted games only when asked for.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "program_run.h"

namespace zelstat_test {
namespace {

constexpr char kHeader[] = "<table>\r\n";
constexpr char kFooter[] = "</table>\r\n";

// A game of the log family that names the team in the userinfo's t\ field:
// slot 0 (Ann) first on blue, then on red; slot 1 (Bob) on blue; slot 2
// (Cy) a spectator. Red (Axis) wins 5 to 2.
std::string TeamGame() {
  return "  0:00 InitGame: \\sv_hostname\\test\r\n"
         "  0:01 ClientUserinfoChanged: 0 n\\Ann\\t\\2\\r\\1\\tl\\0\\f0\\\\f1\\\\f2\\\\a0\\0\n"
         "  0:02 ClientUserinfoChanged: 1 n\\Bob\\t\\2\\r\\1\\tl\\0\\f0\\\\f1\\\\f2\\\\a0\\0\n"
         "  0:03 ClientUserinfoChanged: 2 n\\Cy\\t\\3\\r\\1\\tl\\0\\f0\\\\f1\\\\f2\\\\a0\\0\n"
         "  0:04 ClientUserinfoChanged: 0 n\\Ann\\t\\1\\r\\1\\tl\\0\\f0\\\\f1\\\\f2\\\\a0\\0\n"
         "  9:00 red:5  blue:2\n"
         "  9:00 score: 30  ping: 5  client: 0 Ann\n"
         "  9:00 score: 20  ping: 5  client: 1 Bob\n"
         "  9:00 score: 0  ping: 5  client: 2 Cy\n"
         "  9:01 Shutdown\n";
}

std::string Repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

ProgramRun Init(const ScratchDir& dir, const std::string& words) {
  return RunProgram(dir, "--init " + words + " .");
}

// A record, under whatever spelling the program gave its name.
std::string Record(const ScratchDir& dir, const char* name) {
  return ReadBytes(dir.run() / EntryNamed(dir.run(), name));
}

bool Holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(TeamsTest, UserinfoRuleTakesTheTeamFieldOfTheSlotsLastLine) {
  ScratchDir dir;
  ASSERT_EQ(Init(dir, "--teams=userinfo").status, 0);
  EXPECT_EQ(ReadBytes(dir.run() / "ZELCONF.DAT"),
            "# zelstat settings of this statistics directory (zelstat --init "
            "--teams=model|userinfo)\r\nteams=userinfo\r\nhistory=on\r\n");
  dir.Put("ZEL.LOG", Repeated(TeamGame(), 10));
  const ProgramRun run = RunProgram(dir);
  ASSERT_EQ(run.status, 0) << run.screen << run.errors;
  // Ann's last line of the game says red: 10 wins as Axis; Bob 10 losses
  // as Allies; Cy, a spectator, no team. (A record line that a game did not
  // move keeps the text it was read with, without the sign blank.)
  EXPECT_EQ(Record(dir, "1.DAT"), "Ann\r\n 300\r\n 10\r\n0\r\n0\r\n 10\r\n");
  EXPECT_EQ(Record(dir, "2.DAT"), "Bob\r\n 200\r\n0\r\n 10\r\n 10\r\n0\r\n");
  EXPECT_EQ(Record(dir, "3.DAT"), "Cy\r\n 0\r\n0\r\n0\r\n0\r\n0\r\n");
  EXPECT_TRUE(Holds(run.errors,
                    "zelstat: 1 player got no team in 10 of 30 score lines (a t\\ "
                    "team field other than 1 (red, Axis) or 2 (blue, Allies): a "
                    "spectator)"))
      << run.errors;
  EXPECT_TRUE(Holds(run.errors, "zelstat: teams from the userinfo's t\\ field")) << run.errors;
  const ProgramRun json = RunProgram(dir, "export --json");
  EXPECT_TRUE(Holds(json.screen, "\"team_rule\": \"userinfo\"")) << json.screen;
  EXPECT_TRUE(Holds(RunProgram(dir, "export --csv totals").screen, ",userinfo,"));
}

TEST(TeamsTest, DefaultRuleIgnoresTheTeamFieldAndSaysWhereTheTeamIs) {
  ScratchDir dir;
  ASSERT_EQ(Init(dir, "").status, 0);
  EXPECT_TRUE(Holds(ReadBytes(dir.run() / "ZELCONF.DAT"), "\r\nteams=model\r\n"))
      << "the default rule written without --teams=";
  dir.Put("ZEL.LOG", TeamGame());
  const ProgramRun run = RunProgram(dir);
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(Record(dir, "1.DAT"), "Ann\r\n 30\r\n0\r\n0\r\n0\r\n0\r\n");
  EXPECT_TRUE(Holds(run.errors,
                    "which names the team in its t\\ field: zelstat --init "
                    "--teams=userinfo takes it from there"))
      << run.errors;
  EXPECT_TRUE(Holds(run.errors, "zelstat: teams from the player models")) << run.errors;
  EXPECT_TRUE(Holds(RunProgram(dir, "export --json").screen, "\"team_rule\": \"model\""));
}

TEST(TeamsTest, ChangingTheRuleOfCountedGamesNeedsChangeTeams) {
  ScratchDir dir;
  ASSERT_EQ(Init(dir, "--teams=model").status, 0);
  // The same rule again is left as it is, also once games are counted.
  EXPECT_TRUE(Holds(Init(dir, "--teams=model").screen, "left  ZELCONF.DAT"));
  // No games yet: the rule may change.
  ASSERT_EQ(Init(dir, "--teams=userinfo").status, 0);
  EXPECT_TRUE(Holds(ReadBytes(dir.run() / "ZELCONF.DAT"), "teams=userinfo\r\n"));
  dir.Put("ZEL.LOG", TeamGame());
  ASSERT_EQ(RunProgram(dir).status, 0);
  const auto counted = Snapshot(dir.run());

  const ProgramRun refused = Init(dir, "--teams=model");
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(Holds(refused.screen,
                    "held back ZELCONF.DAT: this directory holds games counted "
                    "with teams=userinfo"))
      << refused.screen;
  EXPECT_TRUE(Holds(refused.screen, "--change-teams")) << refused.screen;
  EXPECT_EQ(Snapshot(dir.run()), counted) << "a refused change changes nothing";
  EXPECT_TRUE(Holds(Init(dir, "--teams=userinfo").screen, "left  ZELCONF.DAT"));

  const ProgramRun changed = Init(dir, "--teams=model --change-teams");
  EXPECT_EQ(changed.status, 0) << changed.screen << changed.errors;
  EXPECT_TRUE(Holds(ReadBytes(dir.run() / "ZELCONF.DAT"), "teams=model\r\n"));

  // The command line's own mistakes.
  const ProgramRun bad = Init(dir, "--teams=colour");
  EXPECT_EQ(bad.status, 64);
  EXPECT_EQ(Lines(bad.errors).at(0), "zelstat: --teams= takes model or userinfo, not 'colour'");
  EXPECT_EQ(Init(dir, "--change-teams").status, 64);
}

TEST(TeamsTest, AnUnknownSettingStopsTheRunBeforeItCounts) {
  ScratchDir dir;
  ASSERT_EQ(Init(dir, "").status, 0);
  dir.Put("ZEL.LOG", TeamGame());
  dir.Put("ZELCONF.DAT", "teams=userinf\r\n");
  const auto before = Snapshot(dir.run());
  const ProgramRun run = RunProgram(dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Holds(run.screen, "ZELCONF.DAT holds a setting zelstat does not know!"))
      << run.screen;
  EXPECT_TRUE(Holds(run.errors, "line 1 is \"teams=userinf\"")) << run.errors;
  // Nothing but the status file, outside the database, which says so.
  auto after = Snapshot(dir.run());
  EXPECT_TRUE(Holds(after["zelstat-status.json"], "\"outcome\": \"failed\""));
  after.erase("zelstat-status.json");
  EXPECT_EQ(after, before);
  EXPECT_EQ(RunProgram(dir, "export --json").status, 1);
}

// ZELCONF.DAT as an operator may write it by hand: comments, blank lines,
// blanks around a line, CR LF or LF line ends, no end on the last line.
// Each gives the team rule it names; a key zelstat does not know, or one
// given twice, is refused with its line number (blank lines and comments
// count), before anything is read.
TEST(TeamsTest, SettingsFileLinesGiveTheRuleOrTheRefusal) {
  const std::string unknown =
      "\", where zelstat knows only teams=model, teams=userinfo, log=PATH, "
      "history=on|off and recent_days=1..3650; nothing was changed";
  const struct {
    const char* name;
    std::string settings;
    std::string outcome;  // the export's team rule, or the error line
  } cases[] = {
      {"CR LF", "teams=userinfo\r\n", "userinfo"},
      {"LF", "teams=userinfo\n", "userinfo"},
      {"no line end", "teams=userinfo", "userinfo"},
      {"comments and blank lines", "# teams=model\r\n\r\n  \r\n# x\nteams=userinfo\r\n",
       "userinfo"},
      {"blanks and tabs around the line", "  \tteams=userinfo \t\r\n", "userinfo"},
      {"the rule in a comment only", "# teams=userinfo\r\n", "model"},
      {"no line at all", "", "model"},
      {"teams=model and a log", "teams=model\r\nlog=/srv/games.log\r\n", "model"},
      {"another key", "# mine\r\ncolour=userinfo\r\n",
       "zelstat: ZELCONF.DAT line 2 is \"colour=userinfo" + unknown},
      {"a rule zelstat does not know", "\r\nteams=user info\r\n",
       "zelstat: ZELCONF.DAT line 2 is \"teams=user info" + unknown},
      {"a key without a value", "teams\n", "zelstat: ZELCONF.DAT line 1 is \"teams" + unknown},
      {"an empty log", "teams=model\r\nlog=\r\n",
       "zelstat: ZELCONF.DAT line 2 is \"log=" + unknown},
      {"recent days in range", "teams=userinfo\r\nrecent_days=3650\r\n", "userinfo"},
      {"recent days of 0", "recent_days=0\r\n",
       "zelstat: ZELCONF.DAT line 1 is \"recent_days=0" + unknown},
      {"recent days past the most", "recent_days=3651\r\n",
       "zelstat: ZELCONF.DAT line 1 is \"recent_days=3651" + unknown},
      {"recent days not a plain number", "recent_days=+7\r\n",
       "zelstat: ZELCONF.DAT line 1 is \"recent_days=+7" + unknown},
      {"a key given twice, the same", "teams=userinfo\r\n\r\n# again\r\n teams=userinfo\r\n",
       "zelstat: ZELCONF.DAT line 4 gives teams= again, after line 1, and zelstat does not "
       "choose between them (keep one of the two lines); nothing was changed"},
      {"a key given twice, another value", "# rule\nteams=userinfo\nteams=model\n",
       "zelstat: ZELCONF.DAT line 3 gives teams= again, after line 2, and zelstat does not "
       "choose between them (keep one of the two lines); nothing was changed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    dir.Put("GAME.DAT", " 0\r\n 0\r\n 0\r\n 0\r\n");
    dir.Put("ZELCONF.DAT", c.settings);
    const ProgramRun json = RunProgram(dir, "export --json");
    if (c.outcome.rfind("zelstat: ", 0) == 0) {
      EXPECT_EQ(json.status, 1);
      EXPECT_EQ(json.screen, "");
      EXPECT_EQ(json.errors, c.outcome + "\n");
    } else {
      EXPECT_EQ(json.status, 0) << json.errors;
      EXPECT_TRUE(Holds(json.screen, "\"team_rule\": \"" + c.outcome + "\"")) << json.screen;
    }
  }
}

// The real logs of servers that name the team in the t\ field: with the
// userinfo rule every player who was on a team gets it, and the pages list
// the regulars.
TEST(TeamsTest, RealLogsGetTheirTeamsFromTheUserinfo) {
  const fs::path logs = fs::path(ZELSTAT_SOURCE_DIR) / "tests" / "real-logs";
  for (const char* log : {"urt434-public-server.log", "ut41-marvin-lan.log"}) {
    ScratchDir dir;
    ASSERT_EQ(Init(dir, "--teams=userinfo").status, 0);
    dir.Put("ZEL.LOG", ReadBytes(logs / log));
    const ProgramRun run = RunProgram(dir);
    ASSERT_EQ(run.status, 0) << log << "\n" << run.errors;
    EXPECT_FALSE(Holds(run.errors, "got no team")) << log << "\n" << run.errors;
    const std::string csv = RunProgram(dir, "export --csv").screen;
    int players = 0, with_team = 0, listed = 0, regulars = 0;
    for (const std::string& row : Lines(csv)) {
      std::vector<std::string> fields;
      std::stringstream in(row.substr(0, row.size() - 1));
      for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
      if (fields.empty() || fields[0] == "number") continue;
      fields.resize(10);
      ++players;
      with_team += std::stod(fields[5]) + std::stod(fields[6]) > 0;
      regulars += std::stod(fields[7]) >= 10;
      listed += !fields[8].empty();
    }
    EXPECT_GT(players, 0) << log;
    EXPECT_EQ(with_team, players) << log << ": every player was on a team\n" << csv;
    EXPECT_EQ(listed, regulars) << log << "\n" << csv;
    if (std::string(log) == "urt434-public-server.log") {
      EXPECT_GE(listed, 1) << log << "\n" << csv;
      const std::string page = ReadBytes(dir.run() / "zelstat.htm");
      EXPECT_TRUE(Holds(page, "JBoss380")) << page;
    }
  }
}

}  // namespace
}  // namespace zelstat_test
