// The index of the records in ZELPOS.DAT never stands in for a record that
// may differ from it: after a hand edit, a restored backup, a deleted or
// added record or a damaged index, the next run's files, pages, screen and
// status are those of a run that has no index. And it does what it is for:
// a run that adds a game to a large database opens only the record files it
// changes or that changed since the last run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "database_check.h"
#include "program_run.h"
#include "server/log_position.h"
#include "server_fixture.h"
#include "stats/record_index.h"

namespace zelstat_test {
namespace {

// The games are the fixture's Game(i): Ann, Bob and a newcomer each;
// records 3 and up are not in any game.

std::string Record(const std::string& name, int score, int wins, int losses) {
  return name + "\r\n " + std::to_string(score) + "\r\n " + std::to_string(wins) + "\r\n " +
         std::to_string(losses) + "\r\n 6\r\n 6\r\n";
}

// A server directory of `players` records, all listed on both pages; the
// header has no update stamp, so the pages of two runs compare equal.
void PutServer(const ScratchDir& dir, int players) {
  dir.Put("ZELHEAD.DAT", "<html><p>ZELPLA ZELGAM ZELALS ZELAXS</p>\r\n");
  dir.Put("ZELFOOT.DAT", "</html>\r\n");
  dir.Put("GAME.DAT", " " + std::to_string(players) + "\r\n 40\r\n 90\r\n 80\r\n");
  const char* const names[] = {"Ann", "Bob", "Cat", "Dan"};
  for (int n = 1; n <= players; ++n)
    dir.Put(std::to_string(n) + ".DAT",
            Record(n <= 4 ? names[n - 1] : "P" + std::to_string(n), 20 + n, 10 + n % 7, 11));
  // Dan's lines are not all number texts of their values: the index keeps
  // them as a reading gives them.
  dir.Put("4.DAT", "\"Dan, the 2nd\"\r\n 24.5\r\n 013\r\n11\r\n +6\r\n 1E+2\r\n");
  dir.Put("ZEL.LOG", Game(0));
}

std::int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Waits until every file of the directories last changed longer ago than a
// stamp needs to be kept (stats/record_index.h): a file changed in the same
// tick of the file system's clock as a run looks at it gets no stamp, so
// fresh files would leave the index empty and the test would prove nothing.
void Settle(const std::vector<const ScratchDir*>& dirs) {
  std::int64_t newest = 0;
  for (const ScratchDir* dir : dirs)
    for (const auto& entry : fs::directory_iterator(dir->run())) {
      struct stat info;
      if (stat(entry.path().c_str(), &info) == 0)
        newest = std::max({newest, Nanoseconds(info.st_mtim), Nanoseconds(info.st_ctim)});
    }
  const std::int64_t until = newest + zelstat::kSettledNanoseconds + 100000000;
  const std::int64_t now = zelstat::WallClockNanoseconds();
  if (until > now) std::this_thread::sleep_for(std::chrono::nanoseconds(until - now));
}

// The records the index of the directory's ZELPOS.DAT vouches for.
std::set<int> Vouched(const ScratchDir& dir) {
  const std::string bytes = ReadBytes(dir.run() / "ZELPOS.DAT");
  const std::optional<std::string_view> block = zelstat::RecordIndexOf(bytes);
  std::set<int> vouched;
  if (!block) return vouched;
  zelstat::RecordIndexReader reader(*block);
  std::uint64_t stamp;
  zelstat::RecordLines lines;
  for (int n = 1; reader.Next(stamp, lines); ++n)
    if (stamp != 0) vouched.insert(n);
  return vouched;
}

// The position record without its index, as a run before the index wrote it.
void DropIndex(const ScratchDir& dir) {
  std::string bytes = ReadBytes(dir.run() / "ZELPOS.DAT");
  if (bytes.find("records ") == std::string::npos) return;  // version 2 already
  bytes.erase(bytes.find("records "));
  WriteBytes(dir.run() / "ZELPOS.DAT", bytes.replace(0, 22, "zelstat log position 2"));
}

// Writes `bytes` over the file in place, as an editor that keeps the file or
// cp -p over an existing file does, and gives it the modification time it
// had before (a restored backup's, or a hand edit hidden on purpose).
void OverwriteKeepingTime(const fs::path& path, const std::string& bytes) {
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  {
    std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
    out << bytes;
  }
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct Outcome {
  ProgramRun run;
  std::map<std::string, std::string> files;
};

Outcome SecondRun(const ScratchDir& dir, const std::string& arguments) {
  Outcome outcome;
  WriteBytes(dir.run() / "ZEL.LOG", Game(0) + Game(1));
  outcome.run = RunProgram(dir, arguments);
  // The notes name the directory.
  const std::string where = dir.run().string();
  for (size_t at; (at = outcome.run.errors.find(where)) != std::string::npos;)
    outcome.run.errors.replace(at, where.size(), "<dir>");
  outcome.files = DatabaseAndPages(dir.run());
  // The position record's index tells of the files' stamps, which differ
  // between two directories; what it says of the log is the same.
  outcome.files.erase("ZELPOS.DAT");
  return outcome;
}

TEST(IndexPromiseTest, AChangedRecordIsReadFromItsFile) {
  const fs::path cat = "3.DAT";
  const struct {
    const char* name;
    // Done just before the first run (the files settled), and after it.
    std::function<void(const ScratchDir&)> before, change;
    std::string arguments;
  } cases[] = {
      {"nothing changed", nullptr, [](const ScratchDir&) {}, ""},
      {"a value edited by hand (same size)", nullptr,
       [&](const ScratchDir& dir) { dir.Put("3.DAT", Record("Cat", 23, 19, 11)); }, ""},
      {"an older copy put back in place with its time (cp -p)", nullptr,
       [&](const ScratchDir& dir) {
         OverwriteKeepingTime(dir.run() / cat, Record("Cat", 23, 12, 13));
       },
       ""},
      {"an older copy renamed over it with its time (rsync -a)", nullptr,
       [&](const ScratchDir& dir) {
         const fs::path path = dir.run() / cat;
         struct stat before;
         ASSERT_EQ(stat(path.c_str(), &before), 0);
         WriteBytes(dir.root() / "backup", Record("Cat", 23, 12, 13));
         const struct timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(utimensat(AT_FDCWD, (dir.root() / "backup").c_str(), times, 0), 0);
         fs::rename(dir.root() / "backup", path);
       },
       ""},
      {"a longer line", nullptr,
       [&](const ScratchDir& dir) { dir.Put("3.DAT", Record("Catherine", 2300, 19, 11)); }, ""},
      {"a record deleted", nullptr, [&](const ScratchDir& dir) { fs::remove(dir.run() / "4.DAT"); },
       ""},
      {"a record added by hand", nullptr,
       [&](const ScratchDir& dir) {
         dir.Put("5.DAT", Record("Eve", 30, 12, 12));
         dir.Put("GAME.DAT", " 6\r\n 41\r\n 95\r\n 85\r\n");
       },
       "--keep-position"},
      {"the index damaged", nullptr,
       [](const ScratchDir& dir) {
         std::string bytes = ReadBytes(dir.run() / "ZELPOS.DAT");
         bytes[bytes.size() - 3] ^= 1;
         WriteBytes(dir.run() / "ZELPOS.DAT", bytes);
       },
       ""},
      {"the index cut short", nullptr,
       [](const ScratchDir& dir) {
         const std::string bytes = ReadBytes(dir.run() / "ZELPOS.DAT");
         WriteBytes(dir.run() / "ZELPOS.DAT", bytes.substr(0, bytes.size() - 5));
       },
       ""},
      {"a position record of the version before the index", nullptr,
       [](const ScratchDir& dir) { DropIndex(dir); }, ""},
      {"a record changed just before the first run, and again after it keeping size and time",
       [&](const ScratchDir& dir) {
         OverwriteKeepingTime(dir.run() / cat, Record("Cat", 23, 14, 11));
       },
       [&](const ScratchDir& dir) {
         OverwriteKeepingTime(dir.run() / cat, Record("Cat", 23, 15, 11));
       },
       ""},
  };
  std::vector<std::unique_ptr<ScratchDir>> dirs;
  std::vector<const ScratchDir*> all;
  for (size_t i = 0; i < std::size(cases); ++i) {
    dirs.push_back(std::make_unique<ScratchDir>());
    PutServer(*dirs.back(), 4);
    all.push_back(dirs.back().get());
  }
  Settle(all);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const ScratchDir& dir = *dirs[i];
    if (c.before) c.before(dir);
    const ProgramRun first = RunProgram(dir);
    ASSERT_EQ(first.status, 0) << c.name << first.screen << first.errors;
    // Cat and Dan were read and not rewritten: the index vouches for them
    // (unless Cat had only just changed).
    const std::set<int> vouched = c.before ? std::set<int>{4} : std::set<int>{3, 4};
    EXPECT_EQ(Vouched(dir), vouched) << c.name;
    c.change(dir);
  }
  // The next run comes later: a change is then told by the stamp alone,
  // not by having happened just now.
  Settle(all);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const ScratchDir& dir = *dirs[i];
    // The same directory without the index.
    ScratchDir plain;
    fs::copy(dir.run(), plain.run(), fs::copy_options::recursive);
    DropIndex(plain);

    const Outcome indexed = SecondRun(dir, c.arguments);
    const Outcome walked = SecondRun(plain, c.arguments);
    EXPECT_EQ(indexed.run.status, walked.run.status) << c.name;
    EXPECT_EQ(indexed.run.screen, walked.run.screen) << c.name;
    EXPECT_EQ(indexed.run.errors, walked.run.errors) << c.name;
    EXPECT_EQ(indexed.files, walked.files) << c.name;
  }
}

// The record files a run opens, by strace.
std::set<std::string> OpenedRecords(const ScratchDir& dir) {
  const fs::path trace = dir.root() / "trace";
  const std::string command =
      "cd " + ShellQuoted(dir.run().string()) +
      // LeakSanitizer cannot work under strace.
      " && ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=open,openat -o " +
      ShellQuoted(trace.string()) + " " + ShellQuoted(ZELSTAT_BINARY) +
      " </dev/null >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::set<std::string> opened;
  for (const std::string& line : Lines(ReadBytes(trace))) {
    const size_t dat = line.find(".DAT\"");
    if (dat == std::string::npos || line.find("= -1") != std::string::npos) continue;
    size_t start = dat;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(line[start - 1]))) --start;
    if (start < dat && line[start - 1] == '/') opened.insert(line.substr(start, dat + 4 - start));
  }
  return opened;
}

TEST(IndexPromiseTest, AGameAddedOpensOnlyTheRecordsItChanges) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  ScratchDir dir;
  PutServer(dir, 300);
  Settle({&dir});
  // The first run reads every record (there is no index yet) and rewrites
  // Ann's and Bob's and makes New0's.
  EXPECT_EQ(OpenedRecords(dir).size(), 301u);
  // The next game: the records the first run wrote are read again (the
  // index has no stamp for them), and the next run's are written.
  WriteBytes(dir.run() / "ZEL.LOG", Game(0) + Game(1));
  EXPECT_EQ(OpenedRecords(dir), (std::set<std::string>{"1.DAT", "2.DAT", "301.DAT", "302.DAT"}));
}

}  // namespace
}  // namespace zelstat_test
