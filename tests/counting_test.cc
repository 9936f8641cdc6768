// Every game counted exactly once, whatever the operator does: the same log
// given twice, a log that grows between runs, a game still open when a run
// reads the log, a rotated log, a database reset by hand, a run that fails
// and its retry, and the README's recipes for a live and a rotated log. Each
// case compares the whole directory with what counting every game once
// gives: one run over all the games in a fresh directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "program_run.h"
#include "server_fixture.h"

namespace zelstat_test {
namespace {

using zelstat::LogPosition;
using zelstat::LogPrefix;
using zelstat::ParseLogPosition;

// Games `from` to `to` - 1, with a line between games as servers write.
std::string Games(int from, int to) {
  std::string log;
  for (int i = from; i < to; ++i) log += Game(i) + "  5:02 say: next map\n";
  return log;
}

// The database and the pages, and the program's hidden files when any are
// left, with their bytes.
std::map<std::string, std::string> Results(const ScratchDir& dir) {
  std::map<std::string, std::string> files = DatabaseAndPages(dir.run());
  for (const std::string& name : HiddenEntries(dir.run())) files[name] = "(left behind)";
  return files;
}

// What counting each game of `log` once leaves: one run in a fresh
// directory. The position record names the log of that run.
std::map<std::string, std::string> CountedOnce(const std::string& log) {
  ScratchDir dir;
  PutServer(dir, log);
  const ProgramRun run = RunProgram(dir);
  if (run.status != 0) ADD_FAILURE() << "the reference run failed:\n" << run.screen << run.errors;
  return Results(dir);
}

// The database without the position record, for comparisons where the last
// run read another log than the reference.
std::map<std::string, std::string> WithoutPosition(std::map<std::string, std::string> files) {
  files.erase("ZELPOS.DAT");
  return files;
}

std::string Row(const ProgramRun& run, size_t row) {
  const std::vector<std::string> rows = Lines(run.screen);
  return row <= rows.size() ? rows[row - 1] : "";
}

void Append(const ScratchDir& dir, const std::string& name, const std::string& bytes) {
  std::string now = ReadBytes(dir.run() / name);
  WriteBytes(dir.run() / name, now + bytes);
}

TEST(CountingTest, SameLogGivenTwiceAddsNothingTheSecondTime) {
  ScratchDir dir;
  PutServer(dir, Games(0, 3));
  const ProgramRun first = RunProgram(dir);
  ASSERT_EQ(first.status, 0) << first.screen << first.errors;
  EXPECT_EQ(Row(first, 3), "Games Played: 3");
  const auto after_first = Results(dir);
  EXPECT_EQ(after_first, CountedOnce(Games(0, 3)));

  const ProgramRun second = RunProgram(dir);
  EXPECT_EQ(second.status, 0) << second.screen << second.errors;
  EXPECT_EQ(Row(second, 3), "Games Played: 0");
  EXPECT_EQ(Row(second, 4), "Done.");
  EXPECT_EQ(Results(dir), after_first);
}

TEST(CountingTest, GrowingLogCountsOnlyTheNewGames) {
  ScratchDir dir;
  PutServer(dir, Games(0, 3));
  ASSERT_EQ(RunProgram(dir).status, 0);
  Append(dir, "ZEL.LOG", Games(3, 7));
  const ProgramRun second = RunProgram(dir);
  ASSERT_EQ(second.status, 0) << second.screen << second.errors;
  EXPECT_EQ(Row(second, 3), "Games Played: 4");
  EXPECT_EQ(Results(dir), CountedOnce(Games(0, 7)));
  // The summary counts what this run added: the newcomers of games 3 to 6.
  EXPECT_NE(second.errors.find("zelstat: counted 4 games; 4 players added, 9 in the database\n"),
            std::string::npos)
      << second.errors;
  Append(dir, "ZEL.LOG", Games(7, 8));
  const ProgramRun third = RunProgram(dir);
  EXPECT_NE(third.errors.find("zelstat: counted 1 game; 1 player added, 10 in the database\n"),
            std::string::npos)
      << third.errors;
}

// The log ends inside a game (its last line even without its line end):
// that game is left for a later run, which counts it once it has completed.
TEST(CountingTest, GameOpenAtTheEndIsCountedOnceItHasCompleted) {
  const std::string whole = Games(0, 4);
  const std::string third = Game(2);
  const size_t cut = Games(0, 2).size() + third.size() / 2;
  ScratchDir dir;
  PutServer(dir, whole.substr(0, cut));
  const ProgramRun first = RunProgram(dir);
  ASSERT_EQ(first.status, 0) << first.screen << first.errors;
  EXPECT_EQ(Row(first, 3), "Games Played: 2");
  Append(dir, "ZEL.LOG", whole.substr(cut));
  const ProgramRun second = RunProgram(dir);
  ASSERT_EQ(second.status, 0) << second.screen << second.errors;
  EXPECT_EQ(Row(second, 3), "Games Played: 2");
  EXPECT_EQ(Results(dir), CountedOnce(whole));
}

// The next day's log holds other games: shorter than the part counted the
// day before, or longer (then only its bytes tell it from the old log grown).
TEST(CountingTest, RotatedLogIsCountedWhole) {
  const struct {
    const char* name;
    int to;  // the new log holds games 3 to `to` - 1
  } cases[] = {
      {"shorter than the part counted before", 5},
      {"longer than the part counted before", 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    PutServer(dir, Games(0, 3));
    ASSERT_EQ(RunProgram(dir).status, 0);
    ASSERT_EQ(Games(3, c.to).size() > Games(0, 3).size(), c.to > 6);
    dir.Put("ZEL.LOG", Games(3, c.to));
    const ProgramRun second = RunProgram(dir);
    ASSERT_EQ(second.status, 0) << second.screen << second.errors;
    EXPECT_EQ(Row(second, 3), "Games Played: " + std::to_string(c.to - 3));
    EXPECT_EQ(WithoutPosition(Results(dir)), WithoutPosition(CountedOnce(Games(0, c.to))));
    // The record now names the new log: given again, it adds nothing.
    const auto after = Results(dir);
    EXPECT_EQ(Row(RunProgram(dir), 3), "Games Played: 0");
    EXPECT_EQ(Results(dir), after);
  }
}

// A score beyond 10,000,000 is kept in its record as a number text of seven
// digits ("1.000001E+07"): two games in one run must give what two runs of
// one game each give, the second game added to the score as the file reads
// back.
TEST(CountingTest, ScorePastTenMillionGrowsAsOverTwoRuns) {
  const std::string game =
      "  0:00 InitGame: \\sv_hostname\\test\\g_gametype\\5\n"
      "  0:01 ClientUserinfoChanged: 0 n\\Ann\\t\\1\\model\\multi/allied_1\n"
      "  5:00 Exit: Timelimit hit.\n"
      "  5:00 red:1  blue:3\n"
      "  5:00 score: 14  ping: 50  client: 0 Ann\n"
      "  5:01 ShutdownGame:\n";
  const auto server = [&](const ScratchDir& dir, const std::string& log) {
    PutServer(dir, log);
    dir.Put("GAME.DAT", " 1\r\n 5\r\n 0\r\n 0\r\n");
    dir.Put("1.DAT", "Ann\r\n 9999990\r\n 0\r\n 5\r\n 5\r\n 0\r\n");
  };
  ScratchDir one_run;
  server(one_run, game + game);
  ASSERT_EQ(RunProgram(one_run).status, 0);
  ScratchDir two_runs;
  server(two_runs, game);
  ASSERT_EQ(RunProgram(two_runs).status, 0);
  Append(two_runs, "ZEL.LOG", game);
  ASSERT_EQ(RunProgram(two_runs).status, 0);
  EXPECT_EQ(one_run.Get("1.DAT"), two_runs.Get("1.DAT"));
  EXPECT_EQ(WithoutPosition(Results(one_run)), WithoutPosition(Results(two_runs)));
}

// An operator who starts the database afresh (a new GAME.DAT) gets the
// whole log counted again, as on a first run.
TEST(CountingTest, DatabaseResetByHandCountsTheWholeLog) {
  ScratchDir dir;
  PutServer(dir, Games(0, 3));
  ASSERT_EQ(RunProgram(dir).status, 0);
  dir.Put("GAME.DAT", kEmptyDatabase);
  const ProgramRun again = RunProgram(dir);
  ASSERT_EQ(again.status, 0) << again.screen << again.errors;
  EXPECT_EQ(Row(again, 3), "Games Played: 3");
  EXPECT_NE(again.errors.find("the whole log is counted"), std::string::npos) << again.errors;
  EXPECT_EQ(Results(dir), CountedOnce(Games(0, 3)));
}

// A database that counts games but has no position record: the whole log
// is counted, and the run says that games counted before count again. Not
// said for a database that counts none, nor with --whole-log, which asks
// for it.
TEST(CountingTest, MissingPositionRecordBesideCountedGamesIsSaid) {
  const std::string note =
      "zelstat: ZELPOS.DAT is missing though GAME.DAT counts games: the whole log is counted "
      "(if it holds games counted before, they are counted again)\n";
  const struct {
    const char* name;
    const char* game;
    const char* arguments;
    bool said;
  } cases[] = {
      {"games counted", " 0\r\n 15\r\n 0\r\n 0\r\n", "", true},
      {"games counted, with blanks and zeros", " 0\r\n  0015.0\r\n 0\r\n 0\r\n", "", true},
      {"no games counted", kEmptyDatabase, "", false},
      {"games counted, --whole-log", " 0\r\n 15\r\n 0\r\n 0\r\n", "--whole-log", false},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    PutServer(dir, Games(0, 1), c.game);
    const ProgramRun run = RunProgram(dir, c.arguments);
    EXPECT_EQ(run.status, 0) << "case " << c.name << "\n" << run.errors;
    EXPECT_EQ(run.errors.find(note) != std::string::npos, c.said) << "case " << c.name << "\n"
                                                                  << run.errors;
  }
}

TEST(CountingTest, WholeLogOptionCountsTheLogAgain) {
  ScratchDir dir;
  PutServer(dir, Games(0, 3));
  ASSERT_EQ(RunProgram(dir).status, 0);
  const ProgramRun again = RunProgram(dir, "--whole-log");
  ASSERT_EQ(again.status, 0) << again.screen << again.errors;
  EXPECT_EQ(Row(again, 3), "Games Played: 3");
  EXPECT_EQ(Row(again, 6), "Total number of Games Played    6");
}

// A run that fails changes nothing the operator sees; once the fault is
// mended, the retry on the same log counts each game once.
TEST(CountingTest, FailedRunChangesNothingAndTheRetryCountsOnce) {
  using Step = std::function<void(const ScratchDir&)>;
  const struct {
    const char* name;
    Step fault;
    Step mend;
    const char* last_row;
  } cases[] = {
      {"a record made read-only",
       [](const ScratchDir& dir) { chmod((dir.run() / "2.DAT").c_str(), 0444); },
       [](const ScratchDir& dir) { chmod((dir.run() / "2.DAT").c_str(), 0644); }, "Error 75"},
      {"a page made read-only",
       [](const ScratchDir& dir) { chmod((dir.run() / "zelstat.htm").c_str(), 0444); },
       [](const ScratchDir& dir) { chmod((dir.run() / "zelstat.htm").c_str(), 0644); }, "Error 75"},
      {"a footer that ends in blanks (the page phase fails)",
       [](const ScratchDir& dir) { dir.Put("ZELFOOT.DAT", "</html>\r\n   "); },
       [](const ScratchDir& dir) { dir.Put("ZELFOOT.DAT", kFooter); }, "Error 62"},
      {"a footer that is a directory",
       [](const ScratchDir& dir) {
         fs::remove(dir.run() / "ZELFOOT.DAT");
         fs::create_directory(dir.run() / "ZELFOOT.DAT");
       },
       [](const ScratchDir& dir) {
         fs::remove(dir.run() / "ZELFOOT.DAT");
         dir.Put("ZELFOOT.DAT", kFooter);
       },
       "Error 75"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A first day's run, then more games and the fault.
    ScratchDir dir;
    PutServer(dir, Games(0, 2));
    ASSERT_EQ(RunProgram(dir).status, 0);
    Append(dir, "ZEL.LOG", Games(2, 5));
    c.fault(dir);
    const auto before = Results(dir);
    const ProgramRun failed = RunProgram(dir);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(Lines(failed.screen).back(), c.last_row) << failed.screen;
    EXPECT_EQ(Results(dir), before) << "the failed run changed the database or the pages";

    c.mend(dir);
    const ProgramRun retry = RunProgram(dir);
    ASSERT_EQ(retry.status, 0) << retry.screen << retry.errors;
    EXPECT_EQ(Row(retry, 3), "Games Played: 3");
    EXPECT_EQ(Results(dir), CountedOnce(Games(0, 5)));
  }
}

// The README's recipe for a live log: ZEL.LOG is a link to the server's
// log, and every run is given it as it stands.
TEST(CountingTest, LiveLogRecipeCountsEachGameOnce) {
  ScratchDir dir;
  PutServerWithoutLog(dir);
  const fs::path live = dir.root() / "games.log";
  WriteBytes(live, Games(0, 2));
  fs::create_symlink(live, dir.run() / "ZEL.LOG");
  std::string log = Games(0, 2);
  for (int day = 0; day < 4; ++day) {
    const ProgramRun run = RunProgram(dir);
    ASSERT_EQ(run.status, 0) << "day " << day << "\n" << run.screen << run.errors;
    // The server goes on writing.
    const std::string more = Games(2 + 2 * day, 4 + 2 * day);
    log += more;
    WriteBytes(live, log);
  }
  ASSERT_EQ(RunProgram(dir).status, 0);
  EXPECT_EQ(Results(dir), CountedOnce(log));
}

// A rotation that first runs zelstat on the live log (a prerotate script),
// then moves the log away and the server starts a new one: no game is lost
// at the rotation or counted twice.
TEST(CountingTest, RotationRecipeLosesNoGameAtTheRotation) {
  ScratchDir dir;
  PutServerWithoutLog(dir);
  const fs::path live = dir.root() / "games.log";
  fs::create_symlink(live, dir.run() / "ZEL.LOG");
  std::string all;
  int next = 0;
  for (int day = 0; day < 3; ++day) {
    // During the day: games, and a run now and then.
    std::string today = Games(next, next + 2);
    next += 2;
    WriteBytes(live, today);
    ASSERT_EQ(RunProgram(dir).status, 0);
    today += Games(next, next + 3);
    next += 3;
    WriteBytes(live, today);
    all += today;
    // The rotation: zelstat on the live log, then the log moved away.
    const ProgramRun prerotate = RunProgram(dir);
    ASSERT_EQ(prerotate.status, 0) << prerotate.screen << prerotate.errors;
    EXPECT_EQ(Row(prerotate, 3), "Games Played: 3") << "day " << day;
    fs::rename(live, dir.root() / ("games.log." + std::to_string(day)));
    WriteBytes(live, "");
  }
  EXPECT_EQ(WithoutPosition(Results(dir)), WithoutPosition(CountedOnce(all)));
}

// Games `from` to `to` - 1 with CR LF line ends, as a server on Windows
// writes them.
std::string GamesCrLf(int from, int to) {
  std::string log;
  for (const char c : Games(from, to)) {
    if (c == '\n') log += '\r';
    log += c;
  }
  return log;
}

// Where a rotation cuts the log `log` (three games, then more): between
// games, inside a game, inside a line, between the CR and the LF of a line.
size_t CutPoint(const std::string& log, const std::string& where) {
  const size_t third = log.find("InitGame", log.find("map2"));  // the start of game 3
  const size_t line_start = log.rfind('\n', third) + 1;
  if (where == "between games") return line_start;
  const size_t red = log.find("red:", third);
  if (where == "mid-game") return log.rfind('\n', red) + 1;
  if (where == "mid-line") return red + 2;
  return log.find('\n', red);  // between CR and LF
}

enum class Rotation { kCreate, kCopyTruncate };

// The rotation of `live` as logrotate does it: `create` renames the log to
// <name>.1 and makes a new empty one; `copytruncate` copies it to <name>.1
// and empties the log in place. The server then writes on into the log
// (a server that keeps its log open through a `create` rotation writes on
// into the renamed file until it reopens: the cut then falls where it
// reopens, between games).
void Rotate(const fs::path& live, Rotation kind) {
  const fs::path rotated = live.string() + ".1";
  if (kind == Rotation::kCreate) {
    fs::rename(live, rotated);
    WriteBytes(live, "");
  } else {
    fs::copy_file(live, rotated, fs::copy_options::overwrite_existing);
    fs::resize_file(live, 0);
  }
}

// A rotation never loses a game nor counts one twice: whatever the kind of
// rotation, wherever it cuts the log and whether ZEL.LOG is the log itself
// or a link to it, the runs before and after it give what one run over the
// whole stream gives.
TEST(CountingTest, RotationLosesNoGameWhereverItCuts) {
  for (const bool link : {false, true})
    for (const Rotation kind : {Rotation::kCreate, Rotation::kCopyTruncate})
      for (const char* where : {"between games", "mid-game", "mid-line", "between CR and LF"})
        for (const bool run_between : {false, true}) {
          const std::string name = std::string(link ? "a link" : "the log itself") + ", " +
                                   (kind == Rotation::kCreate ? "create" : "copytruncate") +
                                   ", cut " + where + (run_between ? ", a run just after" : "");
          SCOPED_TRACE(name);
          const std::string stream = GamesCrLf(0, 6);
          const size_t cut = CutPoint(stream, where);
          ScratchDir dir;
          PutServerWithoutLog(dir);
          const fs::path live = link ? dir.root() / "games.log" : dir.run() / "ZEL.LOG";
          if (link) fs::create_symlink(live, dir.run() / "ZEL.LOG");
          // Two games counted, then the log grows to the cut and rotates.
          WriteBytes(live, stream.substr(0, CutPoint(stream, "between games")));
          ASSERT_EQ(RunProgram(dir).status, 0);
          WriteBytes(live, stream.substr(0, cut));
          Rotate(live, kind);
          if (run_between) {
            const ProgramRun just_after = RunProgram(dir);
            ASSERT_EQ(just_after.status, 0) << just_after.screen << just_after.errors;
          }
          WriteBytes(live, stream.substr(cut));
          const ProgramRun after = RunProgram(dir);
          ASSERT_EQ(after.status, 0) << after.screen << after.errors;
          EXPECT_NE(after.errors.find("was rotated"), std::string::npos) << after.errors;
          EXPECT_EQ(WithoutPosition(Results(dir)), WithoutPosition(CountedOnce(stream)));
          // Nothing new: nothing more counted, the old log still beside.
          EXPECT_EQ(Row(RunProgram(dir), 3), "Games Played: 0");
          // The next rotation finds its way from the new log.
          Append(dir, "ZEL.LOG", GamesCrLf(6, 8));
          Rotate(live, kind);
          WriteBytes(live, GamesCrLf(8, 9));
          ASSERT_EQ(RunProgram(dir).status, 0);
          EXPECT_EQ(WithoutPosition(Results(dir)),
                    WithoutPosition(CountedOnce(stream + GamesCrLf(6, 9))));
        }
}

// A server and its logrotate, as the rotation-chain cases drive them: the
// server appends to its log `live`; a rotation shifts <live>.N to
// <live>.N+1 (dropping the oldest beyond `keep`), moves the log to
// <live>.1 and starts a new one, and with `compress` (and delaycompress)
// compresses <live>.2. `all` is everything the server wrote, in order.
struct RotatingServer {
  const ScratchDir& dir;
  fs::path live;
  bool compress = false;
  int keep = 9;
  std::string all;

  fs::path Rotated(int k, bool gz) const {
    return live.string() + "." + std::to_string(k) + (gz ? ".gz" : "");
  }
  void Write(const std::string& bytes) {
    Append(live, bytes);
    all += bytes;
  }
  void Rotate() const {
    for (int k = keep; k >= 1; --k)
      for (const bool gz : {false, true}) {
        if (!fs::exists(Rotated(k, gz))) continue;
        if (k == keep)
          fs::remove(Rotated(k, gz));
        else
          fs::rename(Rotated(k, gz), Rotated(k + 1, gz));
      }
    fs::rename(live, Rotated(1, false));
    WriteBytes(live, "");
    if (compress && fs::exists(Rotated(2, false))) {
      ASSERT_EQ(std::system(("gzip -n " + ShellQuoted(Rotated(2, false).string())).c_str()), 0);
    }
  }
  ProgramRun Run() const {
    const ProgramRun run = RunProgram(dir);
    EXPECT_EQ(run.status, 0) << run.screen << run.errors;
    return run;
  }
  static void Append(const fs::path& path, const std::string& bytes) {
    WriteBytes(path, (fs::exists(path) ? ReadBytes(path) : "") + bytes);
  }
};

// Game `i` cut before its end: the lines up to its result line, and the rest.
std::pair<std::string, std::string> CutGame(int i) {
  const std::string game = Game(i);
  const size_t cut = game.rfind('\n', game.find("red:")) + 1;
  return {game.substr(0, cut), game.substr(cut)};
}

// Whatever the operator does between rotations (two of them between runs,
// compressed rotated logs, a linked log, a run that saw no game end, a game
// open across the rotations), the runs count every game the server wrote
// once: they give what one run over everything it wrote gives.
TEST(CountingTest, RotationChainCountsEveryGameOnce) {
  using Sequence = std::function<void(RotatingServer&)>;
  const struct {
    const char* name;
    bool compress;
    int keep;  // the rotated logs logrotate keeps
    Sequence steps;
    const char* note;  // a part of the last run's standard error
  } cases[] = {
      {"two rotations between runs", false, 9,
       [](RotatingServer& s) {
         s.Write(Games(0, 2));
         s.Run();
         s.Write(Games(2, 4));
         s.Rotate();
         s.Write(Games(4, 6));
         s.Rotate();
         s.Write(Games(6, 8));
       },
       "was rotated: the rest of ZEL.LOG.2 after the "},
      {"two rotations, the older log compressed", true, 9,
       [](RotatingServer& s) {
         s.Write(Games(0, 2));
         s.Run();
         s.Write(Games(2, 4));
         s.Rotate();
         s.Write(Games(4, 6));
         s.Rotate();
         s.Write(Games(6, 8));
       },
       "was rotated: the rest of ZEL.LOG.2.gz after the "},
      {"three rotations, a game cut by each", true, 9,
       [](RotatingServer& s) {
         s.Write(Games(0, 2));
         s.Run();
         for (int i = 2; i < 5; ++i) {
           s.Write(CutGame(i).first);
           s.Rotate();
           s.Write(CutGame(i).second);
         }
         s.Write(Games(5, 6));
       },
       ", then ZEL.LOG.2.gz, then ZEL.LOG.1, then ZEL.LOG\n"},
      {"a run between that saw only lines between games, then the rotated log dropped", false, 1,
       [](RotatingServer& s) {
         s.Write(Games(0, 2));
         s.Run();
         s.Write(Games(2, 3));
         s.Rotate();
         s.Write("  0:00 say: waiting for players\n");
         s.Run();
         s.Write(Games(3, 5));
         s.Rotate();
         s.Write(Games(5, 6));
       },
       "was rotated: the rest of ZEL.LOG.1 after the "},
      {"a run between that saw a game begin, then the rotated log dropped", false, 1,
       [](RotatingServer& s) {
         s.Write(Games(0, 2));
         s.Run();
         s.Write(Games(2, 3));
         s.Rotate();
         s.Write("  0:00 say: next map\n" + CutGame(3).first);
         s.Run();
         s.Write(CutGame(3).second + Games(4, 5));
         s.Rotate();
         s.Write(Games(5, 6));
       },
       "was rotated: the rest of ZEL.LOG.1 after the "},
      {"a run between that saw a game begin at the new log's first byte", false, 9,
       [](RotatingServer& s) {
         s.Write(Games(0, 2));
         s.Run();
         s.Rotate();
         s.Write(CutGame(2).first);
         s.Run();
         s.Write(CutGame(2).second);
         s.Rotate();
         s.Write(Games(3, 4));
       },
       "was rotated: the rest of ZEL.LOG.2 after the "},
      {"a game open across two rotations and a run between", true, 9,
       [](RotatingServer& s) {
         s.Write(Games(0, 2));
         s.Run();
         const std::string game = Game(2);
         const size_t third = game.size() / 3;
         s.Write(game.substr(0, third));
         s.Rotate();
         s.Write(game.substr(third, third));
         s.Run();
         s.Rotate();
         s.Write(game.substr(2 * third) + Games(3, 4));
       },
       "was rotated: the rest of ZEL.LOG.2.gz after the "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    PutServerWithoutLog(dir);
    RotatingServer server{dir, dir.run() / "ZEL.LOG", c.compress, c.keep, ""};
    c.steps(server);
    const ProgramRun last = server.Run();
    EXPECT_NE(last.errors.find(c.note), std::string::npos) << last.errors;
    EXPECT_EQ(last.errors.find("may be lost"), std::string::npos) << last.errors;
    EXPECT_EQ(WithoutPosition(Results(dir)), WithoutPosition(CountedOnce(server.all)));
    // Nothing new: nothing more counted.
    EXPECT_EQ(Row(server.Run(), 3), "Games Played: 0");
  }
}

// The rotated logs of a linked log are looked for beside the file it links
// to, wherever that is: through a relative link into a folder of logs, and
// through a log the settings name (log=) that is itself a link into a
// third folder. The notes name them by their own names.
TEST(CountingTest, RotationChainIsFollowedBesideTheLinksTarget) {
  const struct {
    const char* name;
    const char* link;    // where the link is, under the scratch root; "" for ZEL.LOG
    const char* target;  // what it holds, relative to its own folder
  } cases[] = {
      {"ZEL.LOG is a relative link", "", "../logs/games.log"},
      {"log= names a link", "current/server.log", "../logs/games.log"},
      // Read from the directory the run works in, the target would be
      // another file: it is taken from the link's own folder.
      {"log= names a link two folders down", "srv/current/server.log", "../../logs/games.log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool setting = *c.link != '\0';
    ScratchDir dir;
    PutServerWithoutLog(dir);
    fs::create_directory(dir.root() / "logs");
    const fs::path live = dir.root() / "logs" / "games.log";
    if (setting) {
      const fs::path link = dir.root() / c.link;
      fs::create_directories(link.parent_path());
      fs::create_symlink(c.target, link);
      dir.Put("ZELCONF.DAT", "teams=model\r\nlog=" + link.string() + "\r\n");
    } else {
      fs::create_symlink(c.target, dir.run() / "ZEL.LOG");
    }
    RotatingServer server{dir, live, true, 9, ""};
    server.Write(Games(0, 2));
    server.Run();
    server.Write(CutGame(2).first);
    server.Rotate();
    server.Write(CutGame(2).second + Games(3, 4));
    server.Rotate();
    server.Write(Games(4, 5));
    const ProgramRun last = server.Run();
    EXPECT_NE(last.errors.find("was rotated: the rest of " + live.string() + ".2.gz after the "),
              std::string::npos)
        << last.errors;
    EXPECT_NE(last.errors.find(", then " + live.string() + ".1, then "), std::string::npos)
        << last.errors;
    EXPECT_EQ(WithoutPosition(Results(dir)), WithoutPosition(CountedOnce(server.all)));
  }
}

// Rotated logs beside the log before the first run: they are not counted,
// standard error says so and gives the command that counts them, and that
// command, run as written, gives what one run over everything the server
// wrote gives, the games cut by the rotations among them; the runs after it
// go on from there.
TEST(CountingTest, RotatedLogsBeforeTheFirstRunAreNamedWithTheCommandThatCountsThem) {
  for (const bool setting : {false, true}) {
    SCOPED_TRACE(setting ? "log= names the log" : "ZEL.LOG in the directory");
    ScratchDir dir;
    PutServerWithoutLog(dir);
    fs::path live = dir.run() / "ZEL.LOG";
    std::string names = "ZEL.LOG.2.gz and ZEL.LOG.1", log = "ZEL.LOG";
    if (setting) {
      fs::create_directory(dir.root() / "logs");
      live = dir.root() / "logs" / "games.log";
      log = live.string();
      names = log + ".2.gz and " + log + ".1";
      dir.Put("ZELCONF.DAT", "log=../logs/games.log\r\n");
    }
    RotatingServer server{dir, live, true, 9, ""};
    server.Write(Games(0, 1) + CutGame(1).first);
    server.Rotate();
    server.Write(CutGame(1).second + Games(2, 3) + CutGame(3).first);
    server.Rotate();
    server.Write(CutGame(3).second + Games(4, 5));
    const ProgramRun first = server.Run();
    EXPECT_EQ(Row(first, 3), "Games Played: 1");
    EXPECT_NE(first.errors.find("zelstat: " + names + " were not counted: a first run counts " +
                                log + " alone"),
              std::string::npos)
        << first.errors;
    const std::string lead =
        "zelstat: to count their games too, once, if GAME.DAT counted no game before this run";
    const size_t note = first.errors.find(lead);
    ASSERT_NE(note, std::string::npos) << first.errors;
    const size_t from = first.errors.find(": cd ", note) + 2;
    const std::string command = first.errors.substr(from, first.errors.find('\n', from) - from);
    const std::string bin = fs::path(ZELSTAT_BINARY).parent_path().string();
    ASSERT_EQ(std::system(("PATH=" + ShellQuoted(bin) + ":\"$PATH\" sh -c " + ShellQuoted(command) +
                           " >/dev/null 2>&1")
                              .c_str()),
              0)
        << command;
    EXPECT_EQ(ReadBytes(live), CutGame(3).second + Games(4, 5));
    EXPECT_EQ(WithoutPosition(Results(dir)), WithoutPosition(CountedOnce(server.all)));
    if (setting) {
      EXPECT_EQ(ReadBytes(dir.run() / "ZELCONF.DAT").find("oldest"), std::string::npos);
    }
    // The next runs go on from there.
    server.Write(Games(5, 6));
    EXPECT_EQ(Row(server.Run(), 3), "Games Played: 1");
    EXPECT_EQ(WithoutPosition(Results(dir)), WithoutPosition(CountedOnce(server.all)));
  }
}

// A compressed rotated log that holds the games after the part counted
// before, but is damaged, stops the run before anything changes.
TEST(CountingTest, DamagedCompressedLogInTheChainStopsTheRun) {
  ScratchDir dir;
  PutServerWithoutLog(dir);
  RotatingServer server{dir, dir.run() / "ZEL.LOG", true, 9, ""};
  server.Write(Games(0, 2));
  server.Run();
  server.Write(Games(2, 40));
  server.Rotate();
  server.Rotate();
  const fs::path gz = server.Rotated(2, true);
  const std::string whole = ReadBytes(gz);
  WriteBytes(gz, whole.substr(0, whole.size() / 2));
  const auto before = Results(dir);
  const ProgramRun run = RunProgram(dir);
  EXPECT_EQ(run.status, 1) << run.screen << run.errors;
  EXPECT_EQ(Lines(run.screen).back(), "ZEL.LOG.2.gz is damaged!") << run.screen;
  EXPECT_EQ(Results(dir), before);
  WriteBytes(gz, whole);
  server.Run();
  EXPECT_EQ(WithoutPosition(Results(dir)), WithoutPosition(CountedOnce(server.all)));
}

// Without a rotated log that starts with the part counted before (removed
// by the rotation, or a compressed one that is no gzip data), the new log
// is counted whole, and standard error names the files looked at, says
// games may be lost and what to do.
TEST(CountingTest, RotationWithoutTheRotatedLogCountsTheNewLogWhole) {
  const struct {
    const char* name;
    const char* beside;  // a file left beside ZEL.LOG, or none
    const char* note;
  } cases[] = {
      {"nothing beside", nullptr,
       "zelstat: ZEL.LOG does not start with the part counted before, and there is no rotated "
       "log (ZEL.LOG.1 or ZEL.LOG.1.gz) beside it: the whole log is counted, and the games "
       "written after the part counted before, in logs rotated away since, may be lost\n"},
      {"a damaged compressed log", "ZEL.LOG.1.gz",
       "zelstat: ZEL.LOG does not start with the part counted before, and no rotated log looked "
       "at does (ZEL.LOG.1.gz): the whole log is counted, and the games written after the part "
       "counted before, in logs rotated away since, may be lost\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    PutServer(dir, Games(0, 2));
    ASSERT_EQ(RunProgram(dir).status, 0);
    if (c.beside != nullptr) dir.Put(c.beside, "compressed");
    dir.Put("ZEL.LOG", Games(2, 4));
    const ProgramRun run = RunProgram(dir);
    ASSERT_EQ(run.status, 0) << run.screen << run.errors;
    EXPECT_EQ(Row(run, 3), "Games Played: 2");
    EXPECT_NE(run.errors.find(c.note), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("zelstat: to lose none, run zelstat at least once between two "
                              "rotations"),
              std::string::npos)
        << run.errors;
    if (c.beside != nullptr) fs::remove(dir.run() / c.beside);
    EXPECT_EQ(WithoutPosition(Results(dir)), WithoutPosition(CountedOnce(Games(0, 4))));
  }
}

// Just after a rotation of a linked log, before the server writes its new
// one, ZEL.LOG points at nothing: the run stops as for a missing log and
// changes nothing; the next run, once the log is there, loses nothing.
TEST(CountingTest, LinkToARotatedLogStopsTheRunUntilTheServerWritesAgain) {
  ScratchDir dir;
  PutServerWithoutLog(dir);
  const fs::path live = dir.root() / "games.log";
  fs::create_symlink(live, dir.run() / "ZEL.LOG");
  const std::string stream = Games(0, 4);
  const size_t cut = CutPoint(stream, "mid-game");
  WriteBytes(live, stream.substr(0, cut));
  ASSERT_EQ(RunProgram(dir).status, 0);
  fs::rename(live, dir.root() / "games.log.1");
  const auto before = Results(dir);
  const ProgramRun dangling = RunProgram(dir);
  EXPECT_EQ(dangling.status, 2) << dangling.screen << dangling.errors;
  EXPECT_EQ(Lines(dangling.screen).back(), "ZEL.LOG is missing!") << dangling.screen;
  EXPECT_NE(dangling.errors.find("ZEL.LOG is a link to " + live.string() + ", which is not there"),
            std::string::npos)
      << dangling.errors;
  EXPECT_NE(dangling.errors.find("rotated away"), std::string::npos) << dangling.errors;
  EXPECT_EQ(Results(dir), before);
  WriteBytes(live, stream.substr(cut));
  ASSERT_EQ(RunProgram(dir).status, 0);
  EXPECT_EQ(WithoutPosition(Results(dir)), WithoutPosition(CountedOnce(stream)));
}

// A crash of the machine loses the log's last bytes after a run counted
// them; the server then writes on. The games the log still holds are not
// counted again, the new ones are counted once.
TEST(CountingTest, LogCutShortIsNotCountedAgain) {
  const std::string counted = Games(0, 5);
  const struct {
    const char* name;
    size_t keep;  // the bytes of `counted` the crash leaves
  } cases[] = {
      {"cut inside the last game", counted.size() - Game(4).size() / 2},
      {"cut inside the game before it", counted.size() - Games(3, 5).size() + 40},
      {"cut just after a game", Games(0, 3).size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    PutServer(dir, Games(0, 2));
    ASSERT_EQ(RunProgram(dir).status, 0);
    dir.Put("ZEL.LOG", counted);
    ASSERT_EQ(RunProgram(dir).status, 0);
    // The crash: the log lost its end; a run sees it so.
    dir.Put("ZEL.LOG", counted.substr(0, c.keep));
    const ProgramRun short_run = RunProgram(dir);
    ASSERT_EQ(short_run.status, 0) << short_run.screen << short_run.errors;
    EXPECT_EQ(Row(short_run, 3), "Games Played: 0");
    EXPECT_NE(short_run.errors.find("no longer holds all of the part counted before"),
              std::string::npos)
        << short_run.errors;
    // The server starts again and writes new games.
    Append(dir, "ZEL.LOG", Games(10, 12));
    const ProgramRun after = RunProgram(dir);
    ASSERT_EQ(after.status, 0) << after.screen << after.errors;
    EXPECT_EQ(Row(after, 3), "Games Played: 2");
    EXPECT_EQ(WithoutPosition(Results(dir)), WithoutPosition(CountedOnce(counted + Games(10, 12))));
  }
}

// Where game `k` of Games(0, ...) ends: just after its shutdown line,
// before the line the server writes between games.
std::uintmax_t EndOfGame(int k) {
  return Games(0, k + 1).size() - std::string("  5:02 say: next map\n").size();
}

// The position record of `dir`; a test fails when it is none.
LogPosition PositionOf(const ScratchDir& dir) {
  const std::optional<LogPosition> position = ParseLogPosition(ReadBytes(dir.run() / "ZELPOS.DAT"));
  if (!position) {
    ADD_FAILURE() << "ZELPOS.DAT is no position record";
    return {};
  }
  return *position;
}

// A run that went on after the last game a log cut short still holds, and
// counted a game the server wrote after the crash, leaves a position the
// next run finds: on the log unchanged it counts nothing and says it
// resumed, and the games written after are each counted once.
TEST(CountingTest, PositionLeftByACutShortResumeIsFoundByTheNextRun) {
  const std::string counted = Games(0, 5);
  // The crash cut the log inside game 4, at a line end; the server then
  // wrote game 10.
  const size_t cut = Games(0, 4).size() + Game(4).find("  3:00 Kill");
  ScratchDir dir;
  PutServer(dir, counted);
  ASSERT_EQ(RunProgram(dir).status, 0);
  dir.Put("ZEL.LOG", counted.substr(0, cut) + Games(10, 11));
  const ProgramRun resumed = RunProgram(dir);
  ASSERT_EQ(resumed.status, 0) << resumed.screen << resumed.errors;
  EXPECT_EQ(Row(resumed, 3), "Games Played: 1");
  EXPECT_NE(resumed.errors.find("counting went on at byte " + std::to_string(EndOfGame(3))),
            std::string::npos)
      << resumed.errors;
  const LogPosition position = PositionOf(dir);
  EXPECT_EQ(position.counted.length, cut + Game(10).size());
  EXPECT_FALSE(position.earlier.empty());
  if (!position.earlier.empty()) {
    EXPECT_EQ(position.earlier.back().length, EndOfGame(3))
        << "the end the run resumed at is the last earlier end, once";
  }
  for (size_t i = 1; i < position.earlier.size(); ++i)
    EXPECT_LT(position.earlier[i - 1].length, position.earlier[i].length) << "earlier end " << i;

  const ProgramRun again = RunProgram(dir);
  ASSERT_EQ(again.status, 0) << again.screen << again.errors;
  EXPECT_EQ(Row(again, 3), "Games Played: 0");
  EXPECT_NE(
      again.errors.find("zelstat: ZEL.LOG: the first " + std::to_string(cut + Game(10).size()) +
                        " bytes were counted by an earlier run"),
      std::string::npos)
      << again.errors;
  Append(dir, "ZEL.LOG", Games(11, 12));
  const ProgramRun after = RunProgram(dir);
  ASSERT_EQ(after.status, 0) << after.screen << after.errors;
  EXPECT_EQ(Row(after, 3), "Games Played: 1");
  EXPECT_EQ(WithoutPosition(Results(dir)), WithoutPosition(CountedOnce(counted + Games(10, 12))));
}

// After more games than the position keeps the ends of, ZELPOS.DAT holds
// the ends of the last 16 before the part counted, oldest first; a log cut
// back to the oldest of them goes on there, one cut before it is a log the
// run does not know.
TEST(CountingTest, PositionKeepsTheEndsOfTheLastSixteenGames) {
  constexpr int kGames = 20;
  const std::string log = Games(0, kGames);
  const int oldest = kGames - 1 - static_cast<int>(LogPosition::kEarlierEnds);
  ScratchDir dir;
  PutServer(dir, log);
  ASSERT_EQ(RunProgram(dir).status, 0);
  const LogPosition position = PositionOf(dir);
  EXPECT_EQ(position.counted.length, EndOfGame(kGames - 1));
  std::vector<std::uintmax_t> ends, expected;
  for (const LogPrefix& end : position.earlier) ends.push_back(end.length);
  for (int k = oldest; k < kGames - 1; ++k) expected.push_back(EndOfGame(k));
  EXPECT_EQ(ends, expected);

  const struct {
    const char* name;
    size_t keep;       // the bytes of the log the crash leaves (a line end)
    const char* note;  // what standard error says of it
    std::string from;  // the log counted from here on
  } cases[] = {
      {"cut inside the game after the oldest end kept",
       Games(0, oldest + 1).size() + Game(oldest + 1).find("  3:00 Kill"),
       "no longer holds all of the part counted before",
       "counting went on at byte " + std::to_string(EndOfGame(oldest))},
      {"cut inside the game of the oldest end kept",
       Games(0, oldest).size() + Game(oldest).find("  3:00 Kill"),
       "does not start with the part counted before", "the whole log is counted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir cut;
    PutServer(cut, log);
    ASSERT_EQ(RunProgram(cut).status, 0);
    cut.Put("ZEL.LOG", log.substr(0, c.keep) + Games(30, 31));
    const ProgramRun run = RunProgram(cut);
    ASSERT_EQ(run.status, 0) << run.screen << run.errors;
    EXPECT_NE(run.errors.find(c.note), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find(c.from), std::string::npos) << run.errors;
  }
}

// After a rotation, a rotated log is read on from the part counted only
// when it starts with that part: one that ends exactly there is the
// rotation, and one as long or longer that holds other bytes is another
// log, and gives nothing.
TEST(CountingTest, RotatedLogIsTakenOnlyWhenItStartsWithThePartCounted) {
  const std::string counted = Games(0, 5);
  std::string same_length_other = counted.substr(0, EndOfGame(4));
  same_length_other.replace(same_length_other.find("map0"), 4, "mapX");
  const std::string rotated_note =
      "zelstat: ZEL.LOG was rotated: the rest of ZEL.LOG.1 after the " +
      std::to_string(EndOfGame(4)) + " bytes counted before was read first, then ZEL.LOG\n";
  const std::string other_note =
      "zelstat: ZEL.LOG does not start with the part counted before, and no rotated log looked "
      "at does (ZEL.LOG.1): the whole log is counted";
  const struct {
    const char* name;
    std::string rotated;  // ZEL.LOG.1
    std::string note;
  } cases[] = {
      {"rotated just after the last game counted", counted.substr(0, EndOfGame(4)), rotated_note},
      {"another log as long as the part counted", same_length_other, other_note},
      {"another log longer than the part counted", Games(20, 40), other_note},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    PutServer(dir, counted);
    ASSERT_EQ(RunProgram(dir).status, 0);
    dir.Put("ZEL.LOG.1", c.rotated);
    dir.Put("ZEL.LOG", Games(10, 15));
    const ProgramRun run = RunProgram(dir);
    ASSERT_EQ(run.status, 0) << run.screen << run.errors;
    EXPECT_EQ(Row(run, 3), "Games Played: 5");
    EXPECT_NE(run.errors.find(c.note), std::string::npos) << run.errors;
    fs::remove(dir.run() / "ZEL.LOG.1");
    EXPECT_EQ(WithoutPosition(Results(dir)), WithoutPosition(CountedOnce(counted + Games(10, 15))));
  }
}

// GAME.DAT changed by hand while it counts players: the run stops before
// anything changes and names the two ways on; each does what it says.
TEST(CountingTest, HandEditedTotalsStopTheRunUntilTheOperatorChooses) {
  ScratchDir dir;
  PutServer(dir, Games(0, 3));
  ASSERT_EQ(RunProgram(dir).status, 0);
  const std::string players = ReadBytes(dir.run() / "GAME.DAT").substr(0, 4);
  Append(dir, "ZEL.LOG", Games(3, 5));
  dir.Put("GAME.DAT", players + " 3\r\n 0\r\n 0\r\n");  // the score totals set back to 0
  const auto before = Results(dir);
  const ProgramRun stopped = RunProgram(dir);
  EXPECT_EQ(stopped.status, 1) << stopped.screen << stopped.errors;
  EXPECT_EQ(Lines(stopped.screen).back(), "GAME.DAT has changed since the last run!")
      << stopped.screen;
  EXPECT_NE(stopped.errors.find("--whole-log"), std::string::npos) << stopped.errors;
  EXPECT_NE(stopped.errors.find("--keep-position"), std::string::npos) << stopped.errors;
  EXPECT_EQ(Results(dir), before);

  // After fixing a total by hand: only the new games are counted.
  const ProgramRun kept = RunProgram(dir, "--keep-position");
  ASSERT_EQ(kept.status, 0) << kept.screen << kept.errors;
  EXPECT_EQ(Row(kept, 3), "Games Played: 2");
  EXPECT_EQ(Row(kept, 6), "Total number of Games Played    5");
  // The record now matches the edited totals: a plain run goes on.
  Append(dir, "ZEL.LOG", Games(5, 6));
  const ProgramRun next = RunProgram(dir);
  ASSERT_EQ(next.status, 0) << next.screen << next.errors;
  EXPECT_EQ(Row(next, 3), "Games Played: 1");

  // After putting back a database older than the log: everything again.
  for (const auto& [file, bytes] : CountedOnce(Games(0, 1)))
    if (file != "ZELPOS.DAT") dir.Put(file, bytes);
  for (const std::string record : {"4.DAT", "5.DAT", "6.DAT", "7.DAT", "8.DAT"})
    fs::remove(dir.run() / record);
  const ProgramRun whole = RunProgram(dir, "--whole-log");
  ASSERT_EQ(whole.status, 0) << whole.screen << whole.errors;
  EXPECT_NE(whole.errors.find("are counted again"), std::string::npos) << whole.errors;
  EXPECT_EQ(Row(whole, 3), "Games Played: 6");
}

// The four totals of the bytes of a GAME.DAT: players, games, Allies and Axis
// scores.
std::vector<double> Totals(const std::string& game_dat) {
  std::vector<double> totals;
  for (const std::string& line : Lines(game_dat)) totals.push_back(std::stod(line));
  return totals;
}

// --keep-position after a hand edit of GAME.DAT is remembered: the runs
// after it go on from GAME.DAT's new values, whether or not the
// --keep-position run counted a game, and each new game is added to the
// edited totals once.
TEST(CountingTest, KeepPositionIsRememberedByTheRunsAfterIt) {
  const struct {
    const char* name;
    int kept_games;   // new games the --keep-position run finds
    int later_games;  // new games of the plain run after it
  } cases[] = {
      {"no game with --keep-position, none after", 0, 0},
      {"no game with --keep-position, two after", 0, 2},
      {"a game with --keep-position, none after", 1, 0},
      {"a game with --keep-position, one after", 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    PutServer(dir, Games(0, 3));
    ASSERT_EQ(RunProgram(dir).status, 0);
    const std::vector<double> counted = Totals(ReadBytes(dir.run() / "GAME.DAT"));
    // The hand edit: the score totals set back to 0.
    const std::string edited =
        ReadBytes(dir.run() / "GAME.DAT").substr(0, 4) + " 3\r\n 0\r\n 0\r\n";
    dir.Put("GAME.DAT", edited);
    const std::string record = ReadBytes(dir.run() / "ZELPOS.DAT");
    Append(dir, "ZEL.LOG", Games(3, 3 + c.kept_games));
    const ProgramRun kept = RunProgram(dir, "--keep-position");
    ASSERT_EQ(kept.status, 0) << kept.screen << kept.errors;
    EXPECT_EQ(Row(kept, 3), "Games Played: " + std::to_string(c.kept_games));
    if (c.kept_games == 0) {
      // Only the totals' digest changed: the position and the record index
      // are kept.
      const auto before = zelstat::ParseLogPosition(record);
      const auto after = zelstat::ParseLogPosition(ReadBytes(dir.run() / "ZELPOS.DAT"));
      ASSERT_TRUE(before && after);
      EXPECT_EQ(after->counted.length, before->counted.length);
      EXPECT_EQ(after->earlier.size(), before->earlier.size());
      EXPECT_NE(after->totals, before->totals);
      EXPECT_EQ(zelstat::RecordIndexOf(ReadBytes(dir.run() / "ZELPOS.DAT")),
                zelstat::RecordIndexOf(record));
      EXPECT_EQ(ReadBytes(dir.run() / "GAME.DAT"), edited) << "--keep-position changed GAME.DAT";
    }
    Append(dir, "ZEL.LOG", Games(3 + c.kept_games, 3 + c.kept_games + c.later_games));
    for (int run = 0; run < 2; ++run) {  // the run after, and one more without a new game
      const ProgramRun next = RunProgram(dir);
      ASSERT_EQ(next.status, 0) << "run " << run << "\n" << next.screen << next.errors;
      EXPECT_EQ(Row(next, 3), "Games Played: " + std::to_string(run == 0 ? c.later_games : 0));
    }
    // The edited totals and each new game once.
    const int all = 3 + c.kept_games + c.later_games;
    const std::vector<double> whole = Totals(CountedOnce(Games(0, all)).at("GAME.DAT"));
    EXPECT_EQ(
        Totals(ReadBytes(dir.run() / "GAME.DAT")),
        (std::vector<double>{whole[0], whole[1], whole[2] - counted[2], whole[3] - counted[3]}));
  }
}

// ZELPOS.DAT deleted, or replaced by something that is not ours, beside a
// GAME.DAT that counts games. A directory set up by --init (ZELCONF.DAT)
// stops before anything changes and names the ways on; a bare directory
// counts the whole log again, as it always has, and says so.
TEST(CountingTest, LostPositionRecordStopsASetUpDirectory) {
  const std::string foreign_note =
      "zelstat: ZELPOS.DAT is not a position record of zelstat: the whole log is counted\n";
  const std::string missing_note = "zelstat: ZELPOS.DAT is missing though GAME.DAT counts games";
  const struct {
    const char* name;
    bool set_up;
    const char* record;     // what stands for ZELPOS.DAT; nullptr: deleted
    const char* arguments;  // of the run after
    const char* screen;     // the last row; "" when the run counts the whole log
    std::string note;       // what standard error holds of a run that counts the whole log
  } cases[] = {
      {"set up, deleted", true, nullptr, "", "GAME.DAT counts games, but ZELPOS.DAT is missing!",
       ""},
      {"set up, not ours", true, "a note\r\n", "",
       "ZELPOS.DAT is not a position record of zelstat!", ""},
      {"set up, not ours, --whole-log", true, "a note\r\n", "--whole-log", "", foreign_note},
      {"bare, deleted", false, nullptr, "", "", missing_note},
      {"bare, not ours", false, "a note\r\n", "", "", foreign_note},
      {"bare, not ours, --whole-log", false, "a note\r\n", "--whole-log", "", foreign_note},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    PutServer(dir, Games(0, 3));
    if (c.set_up) dir.Put("ZELCONF.DAT", "teams=model\r\n");
    ASSERT_EQ(RunProgram(dir).status, 0);
    Append(dir, "ZEL.LOG", Games(3, 4));
    if (c.record)
      dir.Put("ZELPOS.DAT", c.record);
    else
      fs::remove(dir.run() / "ZELPOS.DAT");
    const auto before = Results(dir);
    const ProgramRun run = RunProgram(dir, c.arguments);
    if (*c.screen != '\0') {
      EXPECT_EQ(Lines(run.screen).back(), c.screen) << run.screen;
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(Results(dir), before);
      for (const char* way : {"--whole-log", "--from-log-end", "nothing was changed"})
        EXPECT_NE(run.errors.find(way), std::string::npos) << way << "\n" << run.errors;
    } else {
      EXPECT_EQ(run.status, 0) << run.screen << run.errors;
      EXPECT_EQ(Row(run, 3), "Games Played: 4");  // games 0 to 2 a second time
      EXPECT_NE(run.errors.find(c.note), std::string::npos) << run.errors;
    }
  }
}

// --from-log-end counts nothing and records the log's end: the next runs
// count only what the server writes after, and a game that was still open
// is counted once it completes. The directory then holds what counting
// each game once gives.
TEST(CountingTest, FromLogEndGoesOnAfterWhatTheLogHoldsNow) {
  const std::string all = Games(0, 6);
  const struct {
    const char* name;
    const char* record;  // ZELPOS.DAT before: nullptr none, else its bytes
    size_t log_end;      // how much of `all` the log holds at --from-log-end
  } cases[] = {
      {"record lost, the log ends after a game", nullptr, Games(0, 3).size()},
      {"record lost, the log ends inside a game", nullptr, Games(0, 3).size() + Game(3).size() / 2},
      {"record not ours", "a note\r\n", Games(0, 3).size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    PutServer(dir, Games(0, 3));
    dir.Put("ZELCONF.DAT", "teams=model\r\n");
    ASSERT_EQ(RunProgram(dir).status, 0);
    dir.Put("ZEL.LOG", all.substr(0, c.log_end));
    if (c.record)
      dir.Put("ZELPOS.DAT", c.record);
    else
      fs::remove(dir.run() / "ZELPOS.DAT");
    const auto database = WithoutPosition(Results(dir));
    const ProgramRun ended = RunProgram(dir, "--from-log-end");
    ASSERT_EQ(ended.status, 0) << ended.screen << ended.errors;
    EXPECT_EQ(Lines(ended.screen).back(), "Done.") << ended.screen;
    EXPECT_EQ(WithoutPosition(Results(dir)), database) << "--from-log-end counted something";
    EXPECT_TRUE(zelstat::ParseLogPosition(ReadBytes(dir.run() / "ZELPOS.DAT")))
        << ReadBytes(dir.run() / "ZELPOS.DAT");
    const ProgramRun again = RunProgram(dir);
    ASSERT_EQ(again.status, 0) << again.screen << again.errors;
    EXPECT_EQ(Row(again, 3), "Games Played: 0");
    dir.Put("ZEL.LOG", all);
    const ProgramRun next = RunProgram(dir);
    ASSERT_EQ(next.status, 0) << next.screen << next.errors;
    EXPECT_EQ(Row(next, 3), "Games Played: 3");
    EXPECT_EQ(WithoutPosition(Results(dir)), WithoutPosition(CountedOnce(all)));
  }
}

// A GAME.DAT that cannot be read after a committed run stops the run where
// a first run with it stops: the same screen, the same error, nothing
// changed.
TEST(CountingTest, UnreadableTotalsAfterACommittedRunFailAsOnAFirstRun) {
  const struct {
    const char* name;
    const char* game_dat;
  } cases[] = {
      {"empty", ""},
      {"three lines", " 2\r\n 3\r\n 6\r\n"},
      {"LF line ends", " 2\n 3\n 6\n 2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir first;
    PutServer(first, Games(0, 3), c.game_dat);
    const ProgramRun fresh = RunProgram(first);
    ScratchDir dir;
    PutServer(dir, Games(0, 3));
    ASSERT_EQ(RunProgram(dir).status, 0);
    dir.Put("GAME.DAT", c.game_dat);
    const auto before = Results(dir);
    const ProgramRun run = RunProgram(dir);
    EXPECT_EQ(run.status, fresh.status);
    EXPECT_EQ(run.screen, fresh.screen);
    EXPECT_EQ(ErrorLines(run.errors), ErrorLines(fresh.errors)) << run.errors;
    EXPECT_NE(ErrorLines(run.errors), "") << run.errors;
    EXPECT_EQ(Lines(run.screen).back(), "Error 62") << run.screen;
    EXPECT_EQ(Results(dir), before);
  }
}

// The golden case of an empty GAME.DAT, after a committed run over its log:
// the same screen as the case, row for row, and its exit status.
TEST(CountingTest, EmptyTotalsAfterACommittedRunShowTheGoldenScreen) {
  const fs::path golden =
      fs::path(ZELSTAT_SOURCE_DIR) / "tests" / "golden" / "04-errors-game-short";
  ScratchDir dir;
  for (const auto& entry : fs::directory_iterator(golden / "input"))
    dir.Put(entry.path().filename().string(), ReadBytes(entry.path()));
  const std::string short_totals = dir.Get("GAME.DAT").value_or("(missing)");
  dir.Put("GAME.DAT", " 5\r\n 10\r\n 0\r\n 0\r\n");
  const ProgramRun first = RunProgram(dir);
  ASSERT_EQ(first.status, 0) << first.screen << first.errors;
  ASSERT_TRUE(fs::exists(dir.run() / "ZELPOS.DAT"));
  dir.Put("GAME.DAT", short_totals);
  const ProgramRun run = RunProgram(dir);
  std::vector<std::string> rows = Lines(run.screen);
  std::vector<std::string> expected = Lines(ReadBytes(golden / "expected.screen"));
  ASSERT_FALSE(rows.empty());
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(rows[0].rfind(kTitleStart, 0), 0u) << rows[0];
  rows.erase(rows.begin());
  expected.erase(expected.begin());
  EXPECT_EQ(rows, expected) << run.screen;
  EXPECT_EQ(std::to_string(run.status), Lines(ReadBytes(golden / "expected.status")).at(0));
  EXPECT_EQ(WithoutAdvice(ErrorLines(run.errors)), "zelstat: Input past end of file (GAME.DAT)")
      << run.errors;
}

// The same totals written with other blanks are no change.
TEST(CountingTest, TotalsRewrittenWithTheSameValuesAreNoChange) {
  ScratchDir dir;
  PutServer(dir, Games(0, 3));
  ASSERT_EQ(RunProgram(dir).status, 0);
  std::string totals = ReadBytes(dir.run() / "GAME.DAT");
  std::string spaced;
  for (const char c : totals) spaced += c == '\r' ? std::string("  \r") : std::string(1, c);
  dir.Put("GAME.DAT", "  " + spaced);
  Append(dir, "ZEL.LOG", Games(3, 4));
  const ProgramRun run = RunProgram(dir);
  ASSERT_EQ(run.status, 0) << run.screen << run.errors;
  EXPECT_EQ(Row(run, 3), "Games Played: 1");
  EXPECT_EQ(WithoutPosition(Results(dir)), WithoutPosition(CountedOnce(Games(0, 4))));
}

// A game larger than what a run holds of a game in memory (its score lines
// are read again from zel.tmp) is counted as any other: every score line
// credits its player, before and after it games count as before.
TEST(CountingTest, GameLargerThanWhatIsHeldIsCountedWhole) {
  constexpr int kScoreLines = 150000;  // about 6 MB of score lines
  std::string huge =
      "  0:00 InitGame: \\sv_hostname\\huge\n"
      "  0:01 ClientUserinfoChanged: 0 n\\Ann\\t\\1\\model\\multi/allied_1\n"
      "  5:00 red:1  blue:3\n";
  for (int i = 0; i < kScoreLines; ++i) huge += "  5:00 score: 2  ping: 50  client: 0 Ann\n";
  huge += "  5:01 ShutdownGame:\n";
  const std::string log = Games(0, 1) + huge + Games(1, 2);
  ScratchDir dir;
  PutServer(dir, log);
  const ProgramRun run = RunProgram(dir);
  ASSERT_EQ(run.status, 0) << run.screen << run.errors;
  EXPECT_EQ(Row(run, 3), "Games Played: 3");
  const std::string ann = ReadBytes(dir.run() / "1.dat");
  // Ann's score: 10 and 11 in the small games (a draw, then a win), 2 on
  // each line of the huge one, where the Allies win on every line.
  EXPECT_EQ(ann, "Ann\r\n " + std::to_string(21 + 2 * kScoreLines) + "\r\n " +
                     std::to_string(kScoreLines + 1) + "\r\n0\r\n " +
                     std::to_string(kScoreLines + 2) + "\r\n0\r\n");
}

// A game over the spill size (its lines go on in data.tmp) broken off by a
// new start line leaves nothing of itself: the game after it, small or as
// large, is counted alone, as in a log without the broken-off game.
TEST(CountingTest, LargeGameBrokenOffLeavesNothingOfItself) {
  // Ann's 120000 score lines, about 5 MB, beyond what is held at once.
  auto large = [](int score, bool completed) {
    std::string game =
        "  0:00 InitGame: \\sv_hostname\\large\n"
        "  0:01 ClientUserinfoChanged: 0 n\\Ann\\t\\1\\model\\multi/allied_1\n"
        "  0:01 ClientUserinfoChanged: 1 n\\Bob\\t\\2\\model\\multi_axis_1\n"
        "  5:00 red:1  blue:3\n";
    const std::string line =
        "  5:00 score: " + std::to_string(score) + "  ping: 50  client: 0 Ann\n";
    for (int i = 0; i < 120000; ++i) game += line;
    game += "  5:00 score: 1  ping: 50  client: 1 Bob\n";
    return completed ? game + "  5:01 ShutdownGame:\n" : game;
  };
  const struct {
    const char* name;
    std::string completed;  // the game after the broken-off one
  } cases[] = {
      {"a small game after it", Games(0, 1)},
      {"a large game after it", large(2, true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    PutServer(dir, large(9, false) + c.completed);
    const ProgramRun run = RunProgram(dir);
    ASSERT_EQ(run.status, 0) << run.screen << run.errors;
    EXPECT_EQ(Row(run, 3), "Games Played: 1");
    EXPECT_EQ(WithoutPosition(Results(dir)), WithoutPosition(CountedOnce(c.completed)));
    EXPECT_FALSE(dir.Get("data.tmp")) << "data.tmp left";
    EXPECT_EQ(dir.Get("zel.tmp").value_or(""), "") << "zel.tmp holds lines";
  }
}

}  // namespace
}  // namespace zelstat_test
