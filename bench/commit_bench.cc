// The cost of a commit of N records against the floors of writing and
// forcing N small files, and the floor of a scratch file as large as the
// log, each in a directory made for it (bench/run.py runs them beside the
// measured runs; bench/commit.sh compares the commit of two revisions):
//
//   commit_bench commit DIR N          CommitFiles of N changed records and GAME.DAT
//   commit_bench forced DIR N [T]      each record written in place and fdatasync'd,
//                                      on T threads (default: as many as the
//                                      commit writes on)
//   commit_bench unforced DIR N [T]    each record written in place, nothing forced
//   commit_bench syncfs DIR N [T]      each record written in place, then one syncfs
//   commit_bench one DIR N             one new file of all the records' bytes, fdatasync'd
//   commit_bench scratch DIR MB        a new file of MB megabytes written in blocks of
//                                      1 MB, nothing forced, then removed: the
//                                      floor of zel.tmp (written, read, removed
//                                      within the run)
//   commit_bench onegame DIR SERVER C  the floor of a run that adds one game to the
//                                      database of the server directory SERVER
//                                      (after such a run): its directory read, a
//                                      stat of every record (the check that each
//                                      is as the last run left it), both pages'
//                                      bytes written to new files in DIR at once,
//                                      each handed to the disk 8 MB at a time
//                                      and forced, and C changed records written
//                                      and forced on the I/O threads; prints
//                                      each part, then their sum
//
// With COMMIT_BENCH_BUSY_MB=MB in the environment, another program's
// writing is waiting on the same file system when the clock starts: a file
// of MB megabytes beside DIR, written unforced after the sync (removed, its
// pages unwritten, after the measure), as a copy or a backup running beside
// a run leaves it.
//
// N may be given as OLD+NEW: OLD records are there before, NEW are created
// (as a run adds players), N = OLD + NEW in all. DIR is made afresh with
// the OLD records and GAME.DAT (or empty, for scratch), and everything is
// forced to the disk (sync) before the clock starts.
// Prints the seconds taken.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/commit.h"
#include "base/folder.h"
#include "base/parallel.h"

namespace {

std::string Record(long n, int round) {
  return "Player" + std::to_string(n) + "\r\n " + std::to_string(1000 + n + round) +
         "\r\n 12\r\n 7\r\n 10\r\n 9\r\n";
}

void Fail(const std::string& what) {
  std::perror(what.c_str());
  std::exit(1);
}

// Writes `bytes` over the file `path` (from its start) and forces it when
// `force`.
void WriteInPlace(const std::string& path, const std::string& bytes, bool force) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
  if (fd < 0) Fail(path);
  if (pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) Fail(path);
  if (force && fdatasync(fd) != 0) Fail(path);
  close(fd);
}

// Writes `megabytes` MB to the new file `path` in blocks of 1 MB, unforced,
// and closes it.
void WriteUnforced(const std::string& path, long megabytes) {
  const std::string block(1 << 20, 'x');
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) Fail(path);
  for (long i = 0; i < megabytes; ++i)
    if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) Fail(path);
  close(fd);
}

// WriteUnforced, then the file removed.
void WriteScratch(const std::string& path, long megabytes) {
  WriteUnforced(path, megabytes);
  if (unlink(path.c_str()) != 0) Fail(path);
}

bool IsRecordName(const char* name) {
  const char* p = name;
  if (*p < '1' || *p > '9') return false;
  while (*p >= '0' && *p <= '9') ++p;
  return std::strcmp(p, ".DAT") == 0;
}

// The floor of a one-new-game run on the database in `server`, with the
// scratch files in `dir`. Every part is done one after the other (a run
// may overlap them; the sum is what they cost alone).
int OneGameFloor(const std::filesystem::path& dir, const std::filesystem::path& server,
                 long changed) {
  std::vector<std::string> pages;
  for (const char* page : {"zelstat.htm", "zelstat2.htm"}) {
    std::ifstream in(server / page, std::ios::binary);
    if (!in) Fail((server / page).string());
    pages.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  sync();
  using Clock = std::chrono::steady_clock;
  auto since = [](Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
  };
  const auto start = Clock::now();
  std::vector<std::string> records;
  DIR* listing = opendir(server.c_str());
  if (listing == nullptr) Fail(server.string());
  while (const struct dirent* entry = readdir(listing))
    if (IsRecordName(entry->d_name)) records.emplace_back(entry->d_name);
  closedir(listing);
  const double read_dir = since(start);

  auto mark = Clock::now();
  const int server_fd = open(server.c_str(), O_RDONLY | O_DIRECTORY);
  if (server_fd < 0) Fail(server.string());
  zelstat::RunInParallel(
      records.size(),
      [&](size_t i) {
        struct stat facts;
        if (fstatat(server_fd, records[i].c_str(), &facts, 0) != 0) Fail(records[i]);
      },
      zelstat::IoThreads());
  close(server_fd);
  const double stats = since(mark);

  // The pages at the pace of the disk: both at once, each handed to the disk
  // a stretch at a time as it is written, then forced.
  mark = Clock::now();
  zelstat::RunInParallel(
      pages.size(),
      [&](size_t i) {
        const std::string path = (dir / ("page" + std::to_string(i))).string();
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) Fail(path);
        constexpr size_t kStretch = size_t{8} << 20;
        for (size_t at = 0; at < pages[i].size(); at += kStretch) {
          const size_t size = std::min(kStretch, pages[i].size() - at);
          if (write(fd, pages[i].data() + at, size) != static_cast<ssize_t>(size)) Fail(path);
          if (sync_file_range(fd, static_cast<off_t>(at), static_cast<off_t>(size),
                              SYNC_FILE_RANGE_WRITE) != 0)
            Fail(path);
        }
        if (fdatasync(fd) != 0) Fail(path);
        close(fd);
      },
      2);
  const double written_pages = since(mark);

  mark = Clock::now();
  zelstat::RunInParallel(
      static_cast<size_t>(changed),
      [&](size_t i) {
        WriteInPlace((dir / (std::to_string(i + 1) + ".DAT")).string(),
                     Record(static_cast<long>(i) + 1, 1), true);
      },
      zelstat::IoThreads());
  const double written_records = since(mark);
  std::printf("directory %.4f stats %.4f (%zu records) pages %.4f records %.4f total %.4f\n",
              read_dir, stats, records.size(), written_pages, written_records,
              read_dir + stats + written_pages + written_records);
  std::filesystem::remove_all(dir);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "onegame")
    return OneGameFloor(argv[2], argv[3], std::atol(argv[4]));
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr,
                 "usage: commit_bench commit|forced|unforced|syncfs|one DIR N|OLD+NEW [THREADS]\n"
                 "       commit_bench scratch DIR MB\n"
                 "       commit_bench onegame DIR SERVER CHANGED\n");
    return 64;
  }
  const std::string mode = argv[1];
  const std::filesystem::path dir = argv[2];
  char* rest = nullptr;
  const long old_count = std::strtol(argv[3], &rest, 10);
  const long count = old_count + (*rest == '+' ? std::atol(rest + 1) : 0);
  const unsigned threads =
      argc == 5 ? static_cast<unsigned>(std::atoi(argv[4])) : zelstat::IoThreads();
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::vector<zelstat::PendingFile> files;
  if (mode != "scratch") {
    for (long n = 1; n <= old_count; ++n)
      std::ofstream(dir / (std::to_string(n) + ".DAT"), std::ios::binary) << Record(n, 0);
    std::ofstream(dir / "GAME.DAT", std::ios::binary)
        << " " << count << "\r\n 100\r\n 4000\r\n 3500\r\n";
    for (long n = 1; n <= count; ++n) files.push_back({std::to_string(n) + ".DAT", Record(n, 1)});
    files.push_back({"GAME.DAT", " " + std::to_string(count) + "\r\n 101\r\n 4010\r\n 3505\r\n"});
  }
  sync();
  const std::filesystem::path busy = dir.string() + ".busy";
  if (const char* megabytes = std::getenv("COMMIT_BENCH_BUSY_MB"))
    WriteUnforced(busy.string(), std::atol(megabytes));

  zelstat::Folder folder(dir);
  const auto start = std::chrono::steady_clock::now();
  if (mode == "commit") {
    zelstat::CommitFiles(folder, files);
  } else if (mode == "forced" || mode == "unforced" || mode == "syncfs") {
    zelstat::RunInParallel(
        files.size(),
        [&](size_t i) {
          WriteInPlace((dir / files[i].name).string(), files[i].bytes, mode == "forced");
        },
        threads);
    if (mode == "syncfs") {
      const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
      if (fd < 0 || syncfs(fd) != 0) Fail("syncfs");
      close(fd);
    }
  } else if (mode == "one") {
    std::string all;
    for (const zelstat::PendingFile& file : files) all += file.bytes;
    WriteInPlace((dir / "all").string(), all, true);
  } else if (mode == "scratch") {
    WriteScratch((dir / "zel.tmp").string(), count);
  } else {
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 64;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.4f\n", seconds);
  std::filesystem::remove_all(dir);
  std::filesystem::remove(busy);
  return 0;
}
