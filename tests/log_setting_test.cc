// The server's log where it is: ZELCONF.DAT's log=PATH, set by
// zelstat --init --log=PATH, read in place of ZEL.LOG (never written), a
// missing or unreadable one stopping the run before anything changes; and
// the settings file's own rules (a key given twice is refused).
#include <gtest/gtest.h>

#include <string>

#include "program_run.h"
#include "server_fixture.h"

namespace zelstat_test {
namespace {

// Games `from` to `to` - 1.
std::string Games(int from, int to) {
  std::string log;
  for (int i = from; i < to; ++i) log += Game(i);
  return log;
}

bool Holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Every file of the directory but the status file, which a set-up
// directory's run writes whatever its outcome.
std::map<std::string, std::string> WithoutStatusFile(const ScratchDir& dir) {
  std::map<std::string, std::string> files = dir.Snapshot();
  files.erase("zelstat-status.json");
  return files;
}

// The database and the pages, without the position record.
std::map<std::string, std::string> Counted(const ScratchDir& dir) {
  std::map<std::string, std::string> files = DatabaseAndPages(dir.run());
  files.erase("ZELPOS.DAT");
  return files;
}

std::map<std::string, std::string> CountedOnce(const std::string& log) {
  ScratchDir dir;
  PutServer(dir, log);
  EXPECT_EQ(RunProgram(dir).status, 0);
  return Counted(dir);
}

// --init --log= given from another working directory with a relative path
// records it as an absolute one, keeps the team rule, and every run reads
// that log, which stays as it was, with no ZEL.LOG in the directory.
TEST(LogSettingTest, RunsReadTheNamedLogInPlaceOfZelLog) {
  ScratchDir dir;
  PutServerWithoutLog(dir);
  fs::create_directory(dir.root() / "logs");
  const fs::path live = dir.root() / "logs" / "games.log";
  WriteBytes(live, Games(0, 2));
  ASSERT_EQ(RunProgram(dir, "--init --teams=userinfo .").status, 0);
  // From the scratch root: the path is the working directory's.
  const std::string init = "cd " + ShellQuoted(dir.root().string()) + " && " +
                           ShellQuoted(ZELSTAT_BINARY) + " --init --log=logs/games.log run" + " >" +
                           ShellQuoted((dir.root() / "init.out").string());
  ASSERT_EQ(std::system(init.c_str()), 0);
  EXPECT_TRUE(Holds(ReadBytes(dir.root() / "init.out"),
                    "  changed ZELCONF.DAT: the settings, log=" + live.string() + "\n"))
      << ReadBytes(dir.root() / "init.out");
  EXPECT_EQ(ReadBytes(dir.run() / "ZELCONF.DAT"),
            "# zelstat settings of this statistics directory (zelstat --init "
            "--teams=model|userinfo)\r\nteams=userinfo\r\nlog=" +
                live.string() + "\r\nhistory=on\r\n");
  const ProgramRun first = RunProgram(dir);
  ASSERT_EQ(first.status, 0) << first.screen << first.errors;
  EXPECT_EQ(Lines(first.screen).at(2), "Games Played: 2") << first.screen;
  WriteBytes(live, Games(0, 4));
  const ProgramRun second = RunProgram(dir);
  ASSERT_EQ(second.status, 0) << second.screen << second.errors;
  EXPECT_TRUE(Holds(second.errors, "zelstat: " + live.string() + ": the first ")) << second.errors;
  EXPECT_EQ(ReadBytes(live), Games(0, 4)) << "the log is only read";
  EXPECT_FALSE(fs::exists(dir.run() / "ZEL.LOG"));
  const ProgramRun json = RunProgram(dir, "export --json");
  EXPECT_EQ(json.status, 0) << json.errors;
  EXPECT_TRUE(Holds(json.screen, "\"team_rule\": \"userinfo\"")) << json.screen;
  // A relative path written by hand is the statistics directory's.
  ScratchDir fresh;
  PutServerWithoutLog(fresh);
  fs::create_directory(fresh.root() / "logs");
  WriteBytes(fresh.root() / "logs" / "games.log", Games(0, 4));
  fresh.Put("ZELCONF.DAT", "log=../logs/games.log\r\n");
  ASSERT_EQ(RunProgram(fresh).status, 0);
  EXPECT_EQ(Counted(fresh), CountedOnce(Games(0, 4)));
}

// A named log that is not there, or that cannot be read, stops the run
// before anything changes, naming it, with the status of a missing file.
TEST(LogSettingTest, MissingOrUnreadableNamedLogStopsTheRun) {
  const struct {
    const char* name;
    bool directory;  // a directory stands where the log should be
    const char* last_row;
    const char* note;
  } cases[] = {
      {"missing", false, " is missing!", "), which is not there: correct the path with zelstat"},
      {"a directory", true, " cannot be read!", "), which user "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    PutServerWithoutLog(dir);
    const fs::path named = dir.root() / "games.log";
    if (c.directory) fs::create_directory(named);
    dir.Put("ZELCONF.DAT", "log=" + named.string() + "\r\n");
    const auto before = dir.Snapshot();
    const ProgramRun run = RunProgram(dir);
    EXPECT_EQ(run.status, 2) << run.screen << run.errors;
    EXPECT_EQ(Lines(run.screen).back(), named.string() + c.last_row) << run.screen;
    EXPECT_TRUE(Holds(run.errors, "zelstat: ZELCONF.DAT names the server's log " + named.string() +
                                      " (log=" + named.string() + c.note))
        << run.errors;
    EXPECT_FALSE(Holds(run.errors, "ZEL.LOG")) << run.errors;
    EXPECT_EQ(WithoutStatusFile(dir), before);
    EXPECT_TRUE(
        Holds(ReadBytes(dir.run() / "zelstat-status.json"), "\"outcome\": \"missing-files\""));
  }
}

// A key given twice (two teams= lines, two log= lines) is refused like an
// unknown line, naming both lines; nothing changes, the export neither.
TEST(LogSettingTest, SettingGivenTwiceIsRefused) {
  const struct {
    const char* settings;
    const char* explanation;
  } cases[] = {
      {"teams=model\r\nteams=userinfo\r\n", "ZELCONF.DAT line 2 gives teams= again, after line 1"},
      {"# rule\r\nteams=model\r\n\r\nlog=a.log\r\nteams=model\r\n",
       "ZELCONF.DAT line 5 gives teams= again, after line 2"},
      {"log=a.log\r\nlog=b.log\r\n", "ZELCONF.DAT line 2 gives log= again, after line 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    ScratchDir dir;
    PutServer(dir, Games(0, 2));
    dir.Put("ZELCONF.DAT", c.settings);
    const auto before = dir.Snapshot();
    const ProgramRun run = RunProgram(dir);
    EXPECT_EQ(run.status, 1) << run.screen << run.errors;
    EXPECT_EQ(Lines(run.screen).back(), "ZELCONF.DAT holds a setting twice!") << run.screen;
    EXPECT_TRUE(Holds(run.errors, c.explanation)) << run.errors;
    EXPECT_EQ(WithoutStatusFile(dir), before);
    EXPECT_TRUE(Holds(ReadBytes(dir.run() / "zelstat-status.json"), "\"outcome\": \"failed\""));
    EXPECT_EQ(RunProgram(dir, "export --json").status, 1);
  }
}

// --init --log= on a directory with a team rule changes the log and keeps
// the rule; the same log again is left; a directory without settings gets
// the default rule beside it; an empty path is a usage error.
TEST(LogSettingTest, InitRecordsTheLogAndKeepsTheTeamRule) {
  ScratchDir dir;
  ASSERT_EQ(RunProgram(dir, "--init --log=/srv/a.log .").status, 0);
  EXPECT_EQ(ReadBytes(dir.run() / "ZELCONF.DAT"),
            "# zelstat settings of this statistics directory (zelstat --init "
            "--teams=model|userinfo)\r\nteams=model\r\nlog=/srv/a.log\r\nhistory=on\r\n");
  ASSERT_EQ(RunProgram(dir, "--init --teams=userinfo .").status, 0);
  const ProgramRun changed = RunProgram(dir, "--init --log=/srv/b.log .");
  ASSERT_EQ(changed.status, 0) << changed.screen << changed.errors;
  EXPECT_TRUE(Holds(changed.screen, "  changed ZELCONF.DAT: the settings, log=/srv/b.log\n"))
      << changed.screen;
  EXPECT_TRUE(Holds(changed.screen, "/srv/b.log is not there (yet)")) << changed.screen;
  EXPECT_TRUE(Holds(changed.screen, "Next: run zelstat in ")) << changed.screen;
  EXPECT_TRUE(Holds(ReadBytes(dir.run() / "ZELCONF.DAT"), "teams=userinfo\r\nlog=/srv/b.log\r\n"));
  EXPECT_TRUE(Holds(RunProgram(dir, "--init --log=/srv/b.log .").screen,
                    "  left  ZELCONF.DAT: it says log=/srv/b.log already"));
  const ProgramRun empty = RunProgram(dir, "--init --log= .");
  EXPECT_EQ(empty.status, 64);
  EXPECT_EQ(Lines(empty.errors).at(0), "zelstat: --log= takes the path of the server's log");
}

}  // namespace
}  // namespace zelstat_test
