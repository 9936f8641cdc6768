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
  for (const bool setting : {false, true}) {
    SCOPED_TRACE(setting ? "log= names a link" : "ZEL.LOG is a relative link");
    ScratchDir dir;
    PutServerWithoutLog(dir);
    fs::create_directory(dir.root() / "logs");
    const fs::path live = dir.root() / "logs" / "games.log";
    if (setting) {
      fs::create_directory(dir.root() / "current");
      fs::create_symlink("../logs/games.log", dir.root() / "current" / "server.log");
      dir.Put("ZELCONF.DAT",
              "teams=model\r\nlog=" + (dir.root() / "current" / "server.log").string() + "\r\n");
    } else {
      fs::create_symlink("../logs/games.log", dir.run() / "ZEL.LOG");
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
// command, run as written, gives what one run over everything gives.
TEST(CountingTest, RotatedLogsBeforeTheFirstRunAreNamedWithTheCommandThatCountsThem) {
  ScratchDir dir;
  PutServerWithoutLog(dir);
  RotatingServer server{dir, dir.run() / "ZEL.LOG", true, 9, ""};
  server.Write(Games(0, 2));
  server.Rotate();
  server.Write(Games(2, 4));
  server.Rotate();
  server.Write(Games(4, 5));
  const ProgramRun first = server.Run();
  EXPECT_EQ(Row(first, 3), "Games Played: 1");
  EXPECT_NE(first.errors.find("zelstat: ZEL.LOG.2.gz and ZEL.LOG.1 were not counted: a first run "
                              "counts ZEL.LOG alone"),
            std::string::npos)
      << first.errors;
  const std::string lead =
      "zelstat: to count their games too, once, if GAME.DAT counted no game "
      "before this run";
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
  EXPECT_EQ(ReadBytes(dir.run() / "ZEL.LOG"), Games(4, 5));
  EXPECT_EQ(WithoutPosition(Results(dir)), WithoutPosition(CountedOnce(server.all)));
  // The next runs go on from there.
  server.Write(Games(5, 6));
  EXPECT_EQ(Row(server.Run(), 3), "Games Played: 1");
  EXPECT_EQ(WithoutPosition(Results(dir)), WithoutPosition(CountedOnce(server.all)));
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

}  // namespace
}  // namespace zelstat_test
