// Memory test: the program's peak resident memory, as wait4 reports it,
// stays within the bound its caps derive from, with the records' share
// (base/memory_bound.h), on a log holding one game of 64 MB, on a log of
// many games, and on a database of 30,000 players (bench/results.md has
// larger ones, whose files take too long to make here); and a stray record
// name far beyond the others costs nothing.
//
// The files are written piece by piece, so that this process stays small:
// a child's peak counts the pages it shared with this process after the
// fork. POSIX only (fork, exec, wait4).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

#include "base/memory_bound.h"
#include "program_run.h"
#include "server_fixture.h"

namespace zelstat_test {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

struct Peak {
  int status = -1;   // the exit status, -1 when the program did not exit
  size_t bytes = 0;  // the peak resident memory
  std::string screen;
};

// Runs the program in dir.run() and measures its peak resident memory.
Peak MeasuredRun(const ScratchDir& dir) {
  const std::string run = dir.run().string();
  const std::string out = (dir.root() / "stdout").string();
  const std::string err = (dir.root() / "stderr").string();
  const int in_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (in_fd < 0 || out_fd < 0 || err_fd < 0) throw std::runtime_error("cannot open " + out);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    if (chdir(run.c_str()) != 0) _exit(126);
    execl(ZELSTAT_BINARY, ZELSTAT_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in_fd);
  close(out_fd);
  close(err_fd);
  if (pid < 0) throw std::runtime_error("fork failed");
  int raw = 0;
  rusage usage{};
  while (wait4(pid, &raw, 0, &usage) < 0 && errno == EINTR) {
  }
  Peak peak;
  if (WIFEXITED(raw)) peak.status = WEXITSTATUS(raw);
  peak.bytes = static_cast<size_t>(usage.ru_maxrss) * 1024;  // kilobytes on Linux
  peak.screen = ReadBytes(out) + ReadBytes(err);
  return peak;
}

std::string Megabytes(size_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

// The templates and a database of `stored` players, P1 to P<stored>.
void PutStoredPlayers(const ScratchDir& dir, int stored) {
  PutServerWithoutLog(dir, " " + std::to_string(stored) + "\r\n 500\r\n 700\r\n 600\r\n");
  for (int n = 1; n <= stored; ++n)
    dir.Put(std::to_string(n) + ".DAT",
            "P" + std::to_string(n) + "\r\n " + std::to_string(n % 50 + 10) + "\r\n " +
                std::to_string(n % 9) + "\r\n " + std::to_string(n % 7) + "\r\n 3\r\n 2\r\n");
}

// `games` games of 12 players each, drawn from P1 to P<pool>.
void WriteManyGames(const fs::path& path, int games, int pool) {
  std::ofstream log(path, std::ios::binary);
  char line[128];
  for (int g = 0; g < games; ++g) {
    log << "  0:00 InitGame: \\sv_hostname\\big\\g_gametype\\5\n";
    for (int s = 0; s < 12; ++s) {
      std::snprintf(
          line, sizeof line, "  0:01 ClientUserinfoChanged: %d n\\P%d\\t\\%d\\model\\%s\n", s,
          (g * 7 + s * 13) % pool + 1, s % 2 + 1, s % 2 ? "multi_axis_1" : "multi/allied_1");
      log << line;
    }
    for (int k = 0; k < 10; ++k) log << "  1:00 Kill: 1 2 16: a killed b by MOD_KNIFE\n";
    std::snprintf(line, sizeof line, "  5:00 Exit: Timelimit hit.\n  5:00 red:%d  blue:%d\n", g % 7,
                  g % 5);
    log << line;
    for (int s = 0; s < 12; ++s) {
      std::snprintf(line, sizeof line, "  5:00 score: %d  ping: 50  client: %d P%d\n", s * 3, s,
                    (g * 7 + s * 13) % pool + 1);
      log << line;
    }
    log << "  5:01 ShutdownGame:\n";
  }
  if (!log) throw std::runtime_error("cannot write " + path.string());
}

// One game of 64 MB: 8 MB of kill lines, then 56 MB of score lines.
void WriteHugeGame(const fs::path& path) {
  std::ofstream log(path, std::ios::binary);
  log << "  0:00 InitGame: \\sv_hostname\\big\\g_gametype\\5\n"
         "  0:01 ClientUserinfoChanged: 0 n\\P1\\t\\1\\model\\multi/allied_1\n"
         "  0:01 ClientUserinfoChanged: 1 n\\P2\\t\\2\\model\\multi_axis_1\n";
  std::string kills, scores;
  for (int i = 0; i < 1000; ++i) {
    kills += "  1:00 Kill: 0 1 16: P1 killed P2 by MOD_KNIFE\n";
    scores += "  5:00 score: 10  ping: 50  client: 0 P1\n  5:00 score: 4  ping: 50  client: 1 P2\n";
  }
  for (size_t written = 0; written < size_t{8} << 20; written += kills.size()) log << kills;
  log << "  5:00 Exit: Timelimit hit.\n  5:00 red:1  blue:3\n";
  for (size_t written = 0; written < size_t{56} << 20; written += scores.size()) log << scores;
  log << "  5:01 ShutdownGame:\n";
  if (!log) throw std::runtime_error("cannot write " + path.string());
}

TEST(MemoryTest, PeakMemoryStaysWithinTheBound) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's own memory swamps the program's";
  const struct {
    const char* name;
    int stored;  // players in the database
    void (*write_log)(const fs::path&);
  } cases[] = {
      {"one game of 64 MB", 2, WriteHugeGame},
      {"60000 games (70 MB)", 200, [](const fs::path& log) { WriteManyGames(log, 60000, 3000); }},
      {"a database of 30000 players", 30000,
       [](const fs::path& log) { WriteManyGames(log, 40000, 30000); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    PutStoredPlayers(dir, c.stored);
    c.write_log(dir.run() / "ZEL.LOG");
    const Peak peak = MeasuredRun(dir);
    EXPECT_EQ(peak.status, 0) << peak.screen;
    const size_t bound = zelstat::PeakMemoryBound(static_cast<size_t>(c.stored));
    EXPECT_LE(peak.bytes, bound) << "peak " << Megabytes(peak.bytes) << " beyond the bound of "
                                 << Megabytes(bound);
    std::cout << "[ memory   ] " << c.name << ": " << Megabytes(peak.bytes) << "\n";
  }
}

// `games` games of 12 players, each of whom kills with 20 weapons: what the
// game history keeps of a game's Kill: lines is about as large as the lines.
void WriteGamesWithKills(const fs::path& path, int games) {
  std::ofstream log(path, std::ios::binary);
  char line[128];
  for (int g = 0; g < games; ++g) {
    log << "  0:00 InitGame: \\sv_hostname\\big\\g_gametype\\5\\mapname\\m" << g % 9 << "\n";
    for (int s = 0; s < 12; ++s) {
      std::snprintf(
          line, sizeof line, "  0:01 ClientUserinfoChanged: %d n\\P%d\\t\\%d\\model\\%s\n", s,
          (g * 7 + s * 13) % 500 + 1, s % 2 + 1, s % 2 ? "multi_axis_1" : "multi/allied_1");
      log << line;
    }
    for (int s = 0; s < 12; ++s)
      for (int w = 0; w < 20; ++w) {
        std::snprintf(line, sizeof line, "  1:00 Kill: %d %d %d: a killed b by MOD_W%d\n", s,
                      (s + 1) % 12, 100 + w, w);
        log << line;
      }
    std::snprintf(line, sizeof line, "  5:00 Exit: Timelimit hit.\n  5:00 red:%d  blue:%d\n", g % 7,
                  g % 5);
    log << line;
    for (int s = 0; s < 12; ++s) {
      std::snprintf(line, sizeof line, "  5:00 score: %d  ping: 50  client: %d P%d\n", s * 3, s,
                    (g * 7 + s * 13) % 500 + 1);
      log << line;
    }
    log << "  5:01 ShutdownGame:\n";
  }
  if (!log) throw std::runtime_error("cannot write " + path.string());
}

// With the game history on, the rows go into ZELHIST.DB as the games
// complete: the history adds its queues and SQLite's page cache to the
// peak, whatever the size of the log (here 40 MB), and holds no game of
// the run until its end.
TEST(MemoryTest, HistoryAddsNoMoreThanItsQueuesAndCache) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's own memory swamps the program's";
  size_t peaks[2] = {};
  for (const bool history : {false, true}) {
    SCOPED_TRACE(history ? "history=on" : "history=off");
    ScratchDir dir;
    PutServerWithoutLog(dir);
    dir.Put("ZELCONF.DAT", history ? "history=on\r\n" : "history=off\r\n");
    WriteGamesWithKills(dir.run() / "ZEL.LOG", 3000);
    const Peak peak = MeasuredRun(dir);
    EXPECT_EQ(peak.status, 0) << peak.screen;
    EXPECT_EQ(fs::exists(dir.run() / "ZELHIST.DB"), history);
    peaks[history] = peak.bytes;
    std::cout << "[ memory   ] 3000 games with kills (40 MB), "
              << (history ? "history=on: " : "history=off: ") << Megabytes(peak.bytes) << "\n";
  }
  // The queue, the cache and what the history's pages hold, 4 MB for the
  // readings of the pieces in flight and 8 MB for the history's thread and
  // SQLite's own structures (its statements, its cache's page headers).
  const size_t allowed = zelstat::kHistoryQueueBytes + zelstat::kHistoryCacheBytes +
                         zelstat::kHistoryPagesBytes + (size_t{12} << 20);
  EXPECT_LE(peaks[1], peaks[0] + allowed)
      << "the history took " << Megabytes(peaks[1] - std::min(peaks[0], peaks[1]))
      << " beyond the run without it, where it may take " << Megabytes(allowed);
}

// A record name far beyond the others, such as a stray 999999999.DAT, costs
// a run no more memory than a run without it takes.
TEST(MemoryTest, StrayRecordNameCostsNothing) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's own memory swamps the program's";
  const auto measured = [](const char* stray) {
    ScratchDir dir;
    PutStoredPlayers(dir, 2);
    WriteManyGames(dir.run() / "ZEL.LOG", 10, 2);
    if (*stray != '\0') dir.Put(stray, "stray\r\n");
    const Peak peak = MeasuredRun(dir);
    EXPECT_EQ(peak.status, 0) << peak.screen;
    return peak.bytes;
  };
  const size_t plain = measured("");
  for (const char* stray : {"999999999.DAT", "123456789012.DAT", "999999999999.DAT"}) {
    SCOPED_TRACE(stray);
    const size_t with_stray = measured(stray);
    EXPECT_LE(with_stray, plain + (size_t{1} << 20))
        << Megabytes(with_stray) << " with it, " << Megabytes(plain) << " without";
  }
}

}  // namespace
}  // namespace zelstat_test
