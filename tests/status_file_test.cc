// The status file of a set-up directory (zelstat-status.json): what it says
// after a run that counted games, one that found none, one that failed and
// one that found a required file missing; a run that finds the directory
// busy leaves it to the run at work; a failure to write it changes nothing
// else; a bare directory gets none.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#ifdef ZELSTAT_HAVE_NLOHMANN_JSON
#include <nlohmann/json.hpp>
#endif

#include "base/server_files.h"
#include "program_run.h"
#include "run/export.h"
#include "run/run_status.h"
#include "server_fixture.h"

namespace zelstat_test {
namespace {

constexpr char kStatus[] = "zelstat-status.json";
constexpr char kSettings[] = "teams=model\r\n";

// Every character the status file escapes, and what it becomes.
TEST(StatusFileTest, TextIsAsciiJsonForAnyBytes) {
  const struct {
    std::string bytes;
    const char* json;
  } cases[] = {
      {"plain text (7.DAT)", "\"plain text (7.DAT)\""},
      {"a \"quote\" and a \\", "\"a \\\"quote\\\" and a \\\\\""},
      {"tab\tCR\rDEL\x7f", "\"tab\\u0009CR\\u000dDEL\\u007f\""},
      {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\\u00e9 \\u20ac\""},  // UTF-8: its characters
      {"\xf0\x9f\x98\x80", "\"\\ud83d\\ude00\""},              // beyond U+FFFF: a pair
      {"caf\xe9 \x80", "\"caf\\u00e9 \\u20ac\""},              // code page 1252 bytes
      {"\xc3", "\"\\u00c3\""},                                 // a sequence cut short
      {"\xc0\xaf", "\"\\u00c0\\u00af\""},                      // an overlong form
      {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u20ac\""},           // a surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(zelstat::JsonUtf8String(c.bytes), c.json) << c.bytes;
}

TEST(StatusFileTest, LastSuccessIsReadBackOnlyInItsForm) {
  EXPECT_EQ(zelstat::LastSuccessOf("{\r\n  \"last_success\": \"2027-01-04T01:02:03Z\"\r\n}"),
            "2027-01-04T01:02:03Z");
  for (const char* other : {"{\"last_success\": null}", "{\"last_success\": \"yesterday\"}",
                            "{\"last_success\": \"2027-01-04T01:02:03\"}", "not ours", ""})
    EXPECT_EQ(zelstat::LastSuccessOf(other), "") << other;
}

#ifdef ZELSTAT_HAVE_NLOHMANN_JSON

using Json = nlohmann::json;

// The files of a run's outcome as a snapshot holds them: the database, the
// position record and the pages; not the scratch files and the status file.
std::map<std::string, std::string> DatabaseAndPages(std::map<std::string, std::string> files) {
  for (const char* other : {kStatus, "zel.tmp", "data.tmp", "zel.chk"}) files.erase(other);
  return files;
}
std::map<std::string, std::string> DatabaseAndPages(const fs::path& dir) {
  return DatabaseAndPages(Snapshot(dir));
}

// Standard error without the note of a status file that could not be
// written, the directory's path made one word.
std::string WithoutStatusNote(const std::string& errors, const fs::path& dir) {
  std::string kept;
  for (std::string line : Lines(errors)) {
    if (line.find("the status file zelstat-status.json could not be written") != std::string::npos)
      continue;
    for (size_t at; (at = line.find(dir.string())) != std::string::npos;)
      line.replace(at, dir.string().size(), "DIR");
    kept += line + "\n";
  }
  return kept;
}

std::string LastLine(const std::string& text) {
  const std::vector<std::string> lines = Lines(text);
  return lines.empty() ? "" : lines.back();
}

// A set-up directory: the server, an empty database and ZELCONF.DAT.
void PutSetUpServer(const ScratchDir& dir, const std::string& log) {
  PutServer(dir, log);
  dir.Put("ZELCONF.DAT", kSettings);
}

Json StatusOf(const ScratchDir& dir) {
  const std::optional<std::string> bytes = dir.Get(kStatus);
  if (!bytes) return Json();
  EXPECT_EQ(bytes->find_first_of("\x80\xff"), std::string::npos) << "not ASCII";
  EXPECT_EQ(bytes->find("\n"), bytes->find("\r\n") + 1) << "not CR LF";
  return Json::parse(*bytes);
}

// The fields every status file has, in their forms; the times in order.
void CheckForm(const Json& status, const ProgramRun& run) {
  ASSERT_TRUE(status.is_object()) << status.dump();
  const std::regex time("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ");
  EXPECT_EQ(status["status_version"], 1);
  EXPECT_EQ(status["program"], "zelstat");
  EXPECT_EQ(status["version"], ZELSTAT_VERSION);
  EXPECT_EQ(status["exit_status"], run.status);
  for (const char* key : {"started", "ended"}) {
    ASSERT_TRUE(status[key].is_string()) << key;
    EXPECT_TRUE(std::regex_match(status[key].get<std::string>(), time)) << status[key];
  }
  EXPECT_LE(status["started"].get<std::string>(), status["ended"].get<std::string>());
}

// Runs that were done: one that counted a game, one that found none; then
// one that failed on a short record and one that found a template missing,
// each keeping the time of the last run that was done.
TEST(StatusFileTest, SaysHowEachRunEnded) {
  ScratchDir dir;
  PutSetUpServer(dir, OneGameLog());

  const ProgramRun counted = RunProgram(dir);
  ASSERT_EQ(counted.status, 0) << counted.errors;
  Json status = StatusOf(dir);
  CheckForm(status, counted);
  EXPECT_EQ(status["outcome"], "done");
  EXPECT_TRUE(status["error"].is_null());
  EXPECT_EQ(status["games_counted"], 1);
  EXPECT_EQ(status["players"], 2);
  EXPECT_EQ(status["games"], 1);
  EXPECT_EQ(status["last_success"], status["ended"]);

  const ProgramRun nothing = RunProgram(dir);
  ASSERT_EQ(nothing.status, 0) << nothing.errors;
  status = StatusOf(dir);
  CheckForm(status, nothing);
  EXPECT_EQ(status["outcome"], "done");
  EXPECT_EQ(status["games_counted"], 0);
  EXPECT_EQ(status["players"], 2);
  EXPECT_EQ(status["games"], 1);
  EXPECT_EQ(status["last_success"], status["ended"]);
  const Json last_done = status;

  // Bob's record cut to three lines, and a new game for him.
  const fs::path bob = dir.run() / "2.DAT";
  ASSERT_TRUE(fs::exists(bob));
  dir.Put("2.DAT", "Bob\r\n 5\r\n 0\r\n");
  dir.Put("ZEL.LOG", OneGameLog() + OneGameLog(1, 3));
  const auto before = Snapshot(dir.run());
  const ProgramRun failed = RunProgram(dir);
  ASSERT_EQ(failed.status, 1) << failed.errors;
  EXPECT_EQ(LastLine(failed.screen), "Error 62");
  status = StatusOf(dir);
  CheckForm(status, failed);
  EXPECT_EQ(status["outcome"], "failed");
  ASSERT_TRUE(status["error"].is_string());
  EXPECT_EQ(status["error"], LastLine(failed.errors));
  EXPECT_EQ(status["error"].get<std::string>().rfind("zelstat: Input past end of file (2.DAT)", 0),
            0u);
  EXPECT_EQ(status["games_counted"], 0);
  EXPECT_EQ(status["players"], 2);
  EXPECT_EQ(status["games"], 1);
  EXPECT_EQ(status["last_success"], last_done["last_success"]);
  EXPECT_EQ(DatabaseAndPages(dir.run()), DatabaseAndPages(before))
      << "a failed run changed the database";

  fs::remove(dir.run() / "ZELFOOT.DAT");
  const ProgramRun missing = RunProgram(dir);
  ASSERT_EQ(missing.status, 2) << missing.errors;
  status = StatusOf(dir);
  CheckForm(status, missing);
  EXPECT_EQ(status["outcome"], "missing-files");
  EXPECT_EQ(status["error"], Lines(missing.errors).at(0));
  EXPECT_NE(status["error"].get<std::string>().find("ZELFOOT.DAT is missing"), std::string::npos)
      << status["error"];
  EXPECT_EQ(status["last_success"], last_done["last_success"]);
}

// An error line with bytes of the code page 1252 (a setting written on
// Windows) comes out as JSON of their characters.
TEST(StatusFileTest, ErrorLineBytesBecomeTheirCharacters) {
  ScratchDir dir;
  PutSetUpServer(dir, OneGameLog());
  dir.Put("ZELCONF.DAT", "teams=mod\xe8le\r\n");
  const ProgramRun run = RunProgram(dir);
  ASSERT_EQ(run.status, 1);
  const Json status = StatusOf(dir);
  CheckForm(status, run);
  const std::string line = LastLine(run.errors);
  ASSERT_NE(line.find("teams=mod\xe8le"), std::string::npos) << line;
  std::string utf8 = line;
  utf8.replace(utf8.find('\xe8'), 1, "\xc3\xa8");
  EXPECT_EQ(status["error"], utf8);
  EXPECT_TRUE(status["last_success"].is_null());
}

// A run that finds another at work changes nothing, its status file
// included: the run at work writes it when it ends.
TEST(StatusFileTest, BusyRunLeavesItToTheRunAtWork) {
  ScratchDir dir;
  PutSetUpServer(dir, OneGameLog());
  ASSERT_EQ(RunProgram(dir).status, 0);
  const std::string written = dir.Get(kStatus).value_or("");
  ASSERT_FALSE(written.empty());
  const int held = open((dir.run() / zelstat::kLockName).c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  dir.Put("ZEL.LOG", OneGameLog() + OneGameLog(1, 3));
  const ProgramRun busy = RunProgram(dir);
  close(held);
  EXPECT_EQ(busy.status, 1);
  EXPECT_EQ(LastLine(busy.screen), "Another zelstat run is working in this directory!");
  EXPECT_EQ(dir.Get(kStatus), written);
}

// A status file that cannot be written (a directory in its place) is
// reported; the run's outcome, its exit status, its error line and what it
// does to the database are those of the same run where it can be written.
TEST(StatusFileTest, FailureToWriteItChangesNothingElse) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "a run that fails" : "a run that is done");
    std::map<std::string, std::string> results[2];
    ProgramRun runs[2];
    std::string errors[2];
    for (const bool blocked : {false, true}) {
      ScratchDir dir;
      PutSetUpServer(dir, OneGameLog());
      if (fails) dir.Put("GAME.DAT", " 2\r\n 1\r\n 0\r\n 0\r\n");  // no records beside it
      if (blocked) fs::create_directories(dir.run() / kStatus / "inside");
      runs[blocked] = RunProgram(dir);
      results[blocked] = DatabaseAndPages(dir.run());
      for (auto& [name, bytes] : results[blocked])
        if (name.find(".htm") != std::string::npos) bytes = "<a page>";  // its update stamp
      errors[blocked] = WithoutStatusNote(runs[blocked].errors, dir.run());
      EXPECT_FALSE(fs::exists(dir.run() / zelstat::TemporaryName(kStatus)));
      EXPECT_EQ(fs::is_directory(dir.run() / kStatus), blocked);
    }
    EXPECT_EQ(runs[1].status, runs[0].status);
    EXPECT_EQ(runs[0].status, fails ? 1 : 0);
    EXPECT_EQ(runs[1].screen, runs[0].screen);
    EXPECT_EQ(results[1], results[0]);
    EXPECT_EQ(errors[1], errors[0]);
    // The error line of a failure still ends standard error.
    if (fails) {
      EXPECT_EQ(LastLine(runs[1].errors), LastLine(runs[0].errors));
    }
    const std::string note = "zelstat: the status file zelstat-status.json could not be written (";
    EXPECT_EQ(runs[0].errors.find(note), std::string::npos) << runs[0].errors;
    EXPECT_NE(runs[1].errors.find(note), std::string::npos) << runs[1].errors;
  }
}

// A bare directory, without ZELCONF.DAT, gets no status file, whatever the
// outcome.
TEST(StatusFileTest, BareDirectoryGetsNone) {
  for (const bool fails : {false, true}) {
    ScratchDir dir;
    PutServer(dir, OneGameLog());
    if (fails) dir.Put("GAME.DAT", " 2\r\n 1\r\n 0\r\n 0\r\n");
    EXPECT_EQ(RunProgram(dir).status, fails ? 1 : 0);
    EXPECT_FALSE(fs::exists(dir.run() / kStatus));
  }
}

// The README's cron line, run as written (the directory and the program's
// folder put in): it prints nothing when the run goes through, so that cron
// mails nothing, and the screen with the error line when it fails.
TEST(StatusFileTest, ReadmeCronLinePrintsOnlyAFailingRun) {
  const std::string readme = ReadBytes(fs::path(ZELSTAT_SOURCE_DIR) / "README.md");
  std::string line;
  for (const std::string& each : Lines(readme))
    if (each.find("*/5 * * * *") != std::string::npos &&
        each.find("|| echo \"$out\"") != std::string::npos)
      line = each;
  ASSERT_FALSE(line.empty()) << "the README has no cron line that prints a failing run";
  // The five time fields, then the command.
  std::istringstream fields(line);
  std::string field;
  for (int i = 0; i < 5; ++i) fields >> field;
  std::string command;
  std::getline(fields, command);
  ASSERT_EQ(command.find('%'), std::string::npos) << "cron takes % for a line end";

  ScratchDir dir;
  PutSetUpServer(dir, OneGameLog());
  for (size_t at; (at = command.find("/srv/zelstat")) != std::string::npos;)
    command.replace(at, 12, dir.run().string());
  const std::string path = fs::path(ZELSTAT_BINARY).parent_path().string();
  // As cron starts it: sh -c, from the home directory, with no input.
  const auto cron = [&] {
    const fs::path out = dir.root() / "cron.out", err = dir.root() / "cron.err";
    const std::string shell = "cd " + ShellQuoted(dir.root().string()) +
                              " && PATH=" + ShellQuoted(path) + ":\"$PATH\" sh -c " +
                              ShellQuoted(command) + " </dev/null >" + ShellQuoted(out.string()) +
                              " 2>" + ShellQuoted(err.string());
    ProgramRun run;
    const int raw = std::system(shell.c_str());
    if (raw != -1 && WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
    run.screen = ReadBytes(out);
    run.errors = ReadBytes(err);
    return run;
  };
  const ProgramRun done = cron();
  EXPECT_EQ(done.status, 0);
  EXPECT_EQ(done.screen + done.errors, "");
  EXPECT_EQ(StatusOf(dir)["outcome"], "done");

  dir.Put("2.DAT", "Bob\r\n 5\r\n 0\r\n");
  dir.Put("ZEL.LOG", OneGameLog() + OneGameLog(1, 3));
  const ProgramRun failed = cron();
  EXPECT_EQ(failed.errors, "");
  EXPECT_NE(failed.screen.find("Error 62\n"), std::string::npos) << failed.screen;
  EXPECT_EQ(LastLine(failed.screen), StatusOf(dir)["error"].get<std::string>());
}

#else

TEST(StatusFileTest, EndToEnd) { GTEST_SKIP() << "the status file tests need nlohmann-json3-dev"; }

#endif

}  // namespace
}  // namespace zelstat_test
