// Fault tests: the program run as a cron job runs it on a live server, with a
// fault put in its way at a chosen point: a full disk (a file-size limit, or
// a journal that leads to /dev/full), files and directories it may not
// write, a damaged database, a FIFO, a device or an outsized file where it
// reads, links where it writes, a template that goes away after the start-up
// check, a screen nobody reads, a second run, a signal, and SIGKILL at many
// points of a large run. After each, the screen's last row, the
// standard-error line and the exit status are checked, and the database
// (GAME.DAT and the N.DAT records) and the pages must be byte for byte as
// before the run, or, where the run got past its commit, as a clean run
// leaves them.
//
// A fault that must strike in the middle of a run is timed with a lease on
// ZEL.LOG (see HeldLog): the run waits for its log after the lock, the
// recovery and the file check, the test changes the directory, and then
// lets the log go.
//
// POSIX only (fork, exec, setrlimit, mkfifo); the lease is Linux's.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/folder.h"
#include "program_run.h"
#include "run/advice.h"
#include "server_fixture.h"

namespace zelstat_test {
namespace {

using Steady = std::chrono::steady_clock;

// The user a root test drops to, so that file permissions bind.
constexpr uid_t kUnprivileged = 65534;

// ---------------------------------------------------------------------------
// Starting the program.

// Where the screen of a run goes.
enum class ScreenTo {
  kFile,        // a file beside the run directory
  kUnreadPipe,  // a pipe whose reader has gone, as with `zelstat | head`
  kClosed,      // nowhere: standard output closed
};

struct Launch {
  rlim_t file_size_limit = RLIM_INFINITY;  // RLIMIT_FSIZE of the run
  bool unprivileged = false;               // run as kUnprivileged (a root test only)
  ScreenTo screen = ScreenTo::kFile;
};

// The program running in dir.run(), started with fork and exec: standard
// input from /dev/null, the screen and standard error into files beside the
// run directory.
class Child {
 public:
  Child(const ScratchDir& dir, const Launch& launch = {}) : dir_(dir) {
    const std::string run = dir.run().string();
    const std::string out = (dir.root() / "stdout").string();
    const std::string err = (dir.root() / "stderr").string();
    const bool drop = launch.unprivileged && geteuid() == 0;
    // The files are made here, before the fork: a child killed before it
    // got to its first call (a kill point at the very start, on a loaded
    // machine) still leaves them for Wait() to read.
    const int in_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in_fd < 0 || out_fd < 0 || err_fd < 0) {
      for (const int fd : {in_fd, out_fd, err_fd})
        if (fd >= 0) close(fd);
      throw std::runtime_error("cannot make the run's output files beside " + run);
    }
    pid_ = fork();
    if (pid_ != 0) {
      close(in_fd);
      close(out_fd);
      close(err_fd);
    }
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      // Only async-signal-safe calls between fork and exec; dup2 clears
      // FD_CLOEXEC on the copies.
      dup2(in_fd, 0);
      dup2(out_fd, 1);
      dup2(err_fd, 2);
      if (launch.screen == ScreenTo::kUnreadPipe) {
        int ends[2];
        if (pipe(ends) != 0) _exit(126);
        close(ends[0]);
        dup2(ends[1], 1);
      }
      if (launch.screen == ScreenTo::kClosed) close(1);
      signal(SIGPIPE, SIG_DFL);
      if (launch.file_size_limit != RLIM_INFINITY) {
        const rlimit limit{launch.file_size_limit, launch.file_size_limit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
      }
      if (drop &&
          (setgroups(0, nullptr) != 0 || setgid(kUnprivileged) != 0 || setuid(kUnprivileged) != 0))
        _exit(126);
      if (chdir(run.c_str()) != 0) _exit(126);
      execl(ZELSTAT_BINARY, ZELSTAT_BINARY, static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      int ignored;
      waitpid(pid_, &ignored, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  void Signal(int signal) const { kill(pid_, signal); }

  // True once the program has ended (it is reaped then).
  bool Ended() {
    if (reaped_) return true;
    if (waitpid(pid_, &raw_, WNOHANG) == pid_) reaped_ = true;
    return reaped_;
  }

  // Waits for the end: the exit status (-1 when a signal ended the program),
  // the screen and standard error.
  ProgramRun Wait() {
    if (!reaped_) {
      while (waitpid(pid_, &raw_, 0) < 0 && errno == EINTR) {
      }
      reaped_ = true;
    }
    ProgramRun result;
    if (WIFEXITED(raw_)) result.status = WEXITSTATUS(raw_);
    result.screen = ReadBytes(dir_.root() / "stdout");
    result.errors = ReadBytes(dir_.root() / "stderr");
    return result;
  }

  // The signal that ended the program, or 0.
  int TermSignal() const { return reaped_ && WIFSIGNALED(raw_) ? WTERMSIG(raw_) : 0; }

 private:
  const ScratchDir& dir_;
  pid_t pid_ = -1;
  int raw_ = 0;
  bool reaped_ = false;
};

// Waits until `ready` holds or the child ends; false when it ended first or
// 30 seconds went by.
bool WaitUntil(Child& child, const std::function<bool()>& ready) {
  const auto give_up = Steady::now() + std::chrono::seconds(30);
  while (Steady::now() < give_up) {
    if (ready()) return true;
    if (child.Ended()) return ready();
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
  return false;
}

bool Exists(const fs::path& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// ZEL.LOG held under a lease, as a file server holds a file one of its
// clients has open: the run's open of its log waits, after its start-up and
// file check and with the lock held, until the test lets go. The kernel
// starts to break the lease when the run asks for the file, which tells the
// test that the run has got there.
class HeldLog {
 public:
  explicit HeldLog(const ScratchDir& dir) : path_(dir.run() / "ZEL.LOG") {
    // The break is announced with SIGIO, which would end the test.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGIO, &ignore, &saved_);
    fd_ = open(path_.c_str(), O_WRONLY);
    if (fd_ < 0 || fcntl(fd_, F_SETLEASE, F_WRLCK) != 0)
      throw std::runtime_error("no lease on " + path_.string());
  }
  ~HeldLog() {
    Release();
    sigaction(SIGIO, &saved_, nullptr);
  }
  HeldLog(const HeldLog&) = delete;
  HeldLog& operator=(const HeldLog&) = delete;

  // Whether the file system of the scratch directories grants leases.
  static bool Supported() {
    static const bool supported = [] {
      ScratchDir probe;
      probe.Put("ZEL.LOG", "");
      try {
        HeldLog held(probe);
        return true;
      } catch (const std::runtime_error&) {
        return false;
      }
    }();
    return supported;
  }

  // Waits until the run asks for its log. False when the run ended before.
  bool WaitForReader(Child& child) {
    return WaitUntil(child, [&] { return fcntl(fd_, F_GETLEASE) != F_WRLCK; });
  }

  // True while a run's request for the log is still being waited for: the
  // lease is being broken, but has not been given up.
  bool Pending() const { return fd_ >= 0 && fcntl(fd_, F_GETLEASE) == F_RDLCK; }

  // Lets the run open its log and go on to its end.
  void Release() {
    if (fd_ < 0) return;
    fcntl(fd_, F_SETLEASE, F_UNLCK);
    close(fd_);
    fd_ = -1;
  }

 private:
  fs::path path_;
  int fd_ = -1;
  struct sigaction saved_ {};
};

// Skips the test (from a helper too) where the scratch directories grant no
// leases, without which no fault can be put in the middle of a run.
#define SKIP_WITHOUT_LEASES()                                                        \
  do {                                                                               \
    if (!HeldLog::Supported())                                                       \
      GTEST_SKIP() << "the file system of the temporary directory grants no leases"; \
  } while (0)

// ---------------------------------------------------------------------------
// The server directory of the fault cases.

// One game that runs to its end: Alice (Allies) and Bob (Axis); the Allies
// win 3 to 1.
const std::string kOneGameLog = OneGameLog(1, 3, 10, 4);

// Two players stored: Alice, who plays the game, and Carol, who does not.
// The header has no update stamp, so the pages of two runs are the same.
const std::vector<std::pair<std::string, std::string>> kServer = {
    {"ZEL.LOG", kOneGameLog},
    {"ZELHEAD.DAT", kStampFreeHeader},
    {"ZELFOOT.DAT", kFooter},
    {"GAME.DAT", " 2\r\n 15\r\n 40\r\n 35\r\n"},
    {"1.DAT", "Alice\r\n 30\r\n 6\r\n 4\r\n 10\r\n 0\r\n"},
    {"2.DAT", "Carol\r\n 12\r\n 7\r\n 5\r\n 0\r\n 12\r\n"},
    {"zelstat.htm", "old games page\r\n"},
    {"zelstat2.htm", "old wins page\r\n"},
};

void PutFaultServer(const ScratchDir& dir) {
  for (const auto& [name, bytes] : kServer) dir.Put(name, bytes);
}

std::string Repeated(std::string_view text, size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

// Where two file sets differ, by name; "" when they are the same.
std::string Difference(const std::map<std::string, std::string>& expected,
                       const std::map<std::string, std::string>& actual) {
  std::string text;
  for (const auto& [name, bytes] : expected) {
    const auto found = actual.find(name);
    if (found == actual.end())
      text += " " + name + " is missing;";
    else if (found->second != bytes)
      text += " " + name + " differs;";
  }
  for (const auto& [name, bytes] : actual)
    if (expected.count(name) == 0) text += " " + name + " is new;";
  return text;
}

std::string LastLine(const std::string& text) {
  const std::vector<std::string> lines = Lines(text);
  return lines.empty() ? "" : lines.back();
}

// The database and pages a clean run leaves in the standard server.
const std::map<std::string, std::string>& CleanRunResult() {
  static const std::map<std::string, std::string> result = [] {
    ScratchDir dir;
    PutFaultServer(dir);
    const ProgramRun run = RunProgram(dir);
    if (run.status != 0) throw std::runtime_error("the clean run failed:\n" + run.screen);
    return DatabaseAndPages(dir.run());
  }();
  return result;
}

// True when this process cannot ignore file permissions, or can run the
// program as an unprivileged user for whom they bind.
bool PermissionsCanBind() {
  if (geteuid() != 0) return true;
  ScratchDir probe;
  fs::permissions(probe.root(), fs::perms::all, fs::perm_options::add);
  fs::permissions(probe.run(), fs::perms::owner_read | fs::perms::owner_exec |
                                   fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  const pid_t pid = fork();
  if (pid == 0) {
    const bool dropped =
        setgroups(0, nullptr) == 0 && setgid(kUnprivileged) == 0 && setuid(kUnprivileged) == 0;
    const bool binds = access(probe.run().c_str(), W_OK) != 0;
    const bool can_run = access(ZELSTAT_BINARY, X_OK) == 0;
    _exit(dropped && binds && can_run ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  fs::permissions(probe.run(), fs::perms::owner_all, fs::perm_options::add);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Gives the scratch tree to the unprivileged user (a root test only).
void HandOver(const ScratchDir& dir) {
  if (geteuid() != 0) return;
  fs::permissions(dir.root(), fs::perms::all, fs::perm_options::add);
  for (const fs::path& path : {dir.root(), dir.run()})
    if (lchown(path.c_str(), kUnprivileged, kUnprivileged) != 0)
      throw std::runtime_error("lchown failed");
  for (const auto& entry : fs::recursive_directory_iterator(dir.run()))
    if (lchown(entry.path().c_str(), kUnprivileged, kUnprivileged) != 0)
      throw std::runtime_error("lchown failed");
}

// ---------------------------------------------------------------------------
// The fault cases.

enum class Outcome {
  kUntouched,  // database and pages as before
  kDone,       // everything as after a clean run
};

using Step = std::function<void(const ScratchDir&)>;

// A fault case: by default the run fails with exit status 1 and leaves the
// database and the pages as they were; a case says only where it differs.
struct FaultCase {
  FaultCase(const char* name, Step prepare, const char* last_row, const char* errors_line)
      : name(name), prepare(std::move(prepare)), last_row(last_row), errors_line(errors_line) {}

  // Changes made while the run waits for its held log.
  FaultCase Meanwhile(Step step) && {
    meanwhile = std::move(step);
    return std::move(*this);
  }
  FaultCase Launched(Launch how) && {
    launch = how;
    return std::move(*this);
  }
  FaultCase Status(int exit_status) && {
    status = exit_status;
    return std::move(*this);
  }
  // Everything as after a clean run.
  FaultCase Done() && {
    outcome = Outcome::kDone;
    return std::move(*this);
  }
  FaultCase SetByFault(std::set<std::string> names) && {
    set_by_fault = std::move(names);
    return std::move(*this);
  }
  FaultCase HiddenLeft(std::set<std::string> names) && {
    hidden_left = std::move(names);
    return std::move(*this);
  }

  const char* name;
  Step prepare;    // changes to the standard server before the run
  Step meanwhile;  // changes while the run waits for its held log; none: the log is not held
  Launch launch;
  const char* last_row;     // the screen's last row
  const char* errors_line;  // the last line of standard error; "" for nothing there at all
  int status = 1;
  Outcome outcome = Outcome::kUntouched;
  // Database files the fault itself wrote, which a commit does not rewrite.
  std::set<std::string> set_by_fault;
  // Hidden entries the run cannot remove (its lock in a directory it may no
  // longer write).
  std::set<std::string> hidden_left;
};

Step Put(const std::string& name, const std::string& bytes) {
  return [=](const ScratchDir& dir) { dir.Put(name, bytes); };
}

Step Remove(const std::string& name) {
  return [=](const ScratchDir& dir) { fs::remove(dir.run() / name); };
}

// `name` replaced by an empty directory.
Step ReplaceByDirectory(const std::string& name) {
  return [=](const ScratchDir& dir) {
    fs::remove(dir.run() / name);
    fs::create_directory(dir.run() / name);
  };
}

Step MakeDirectory(const std::string& path) {
  return [=](const ScratchDir& dir) { fs::create_directories(dir.run() / path); };
}

// `name` replaced by a named pipe.
Step MakeFifo(const std::string& name) {
  return [=](const ScratchDir& dir) {
    fs::remove(dir.run() / name);
    if (mkfifo((dir.run() / name).c_str(), 0666) != 0) throw std::runtime_error("mkfifo failed");
  };
}

// `name` replaced by a symbolic link to `target`.
Step Link(const std::string& name, const fs::path& target) {
  return [=](const ScratchDir& dir) {
    fs::remove(dir.run() / name);
    fs::create_symlink(target, dir.run() / name);
  };
}

// `name` made `size` bytes long (padded with zero bytes, taking no room on
// the disk).
Step Grow(const std::string& name, std::uintmax_t size) {
  return [=](const ScratchDir& dir) { fs::resize_file(dir.run() / name, size); };
}

Step Chmod(const std::string& name, fs::perms perms) {
  return [=](const ScratchDir& dir) { fs::permissions(dir.run() / name, perms); };
}

constexpr fs::perms kReadOnly =
    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
constexpr fs::perms kReadOnlyDirectory =
    kReadOnly | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;

// Runs one case in a fresh standard server and checks everything the case
// says.
void RunFaultCase(const FaultCase& c) {
  SCOPED_TRACE(std::string("case ") + c.name);
  ScratchDir dir;
  PutFaultServer(dir);
  if (c.prepare) c.prepare(dir);
  const auto before = DatabaseAndPages(dir.run());
  std::unique_ptr<HeldLog> held;
  if (c.meanwhile) {
    SKIP_WITHOUT_LEASES();
    held = std::make_unique<HeldLog>(dir);
  }
  if (c.launch.unprivileged) HandOver(dir);

  ProgramRun run;
  {
    Child child(dir, c.launch);
    if (held) {
      ASSERT_TRUE(held->WaitForReader(child)) << "the run never read its log\n"
                                              << child.Wait().screen;
      c.meanwhile(dir);
      held->Release();
    }
    run = child.Wait();
  }
  // Let the test remove what it made read-only.
  for (const auto& entry : fs::recursive_directory_iterator(dir.run()))
    if (!entry.is_symlink())
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
  fs::permissions(dir.run(), fs::perms::owner_all, fs::perm_options::add);

  EXPECT_EQ(LastLine(run.screen), c.last_row) << "the screen:\n" << run.screen;
  if (*c.errors_line == '\0')
    EXPECT_EQ(ErrorLines(run.errors), "") << "standard error:\n" << run.errors;
  else
    EXPECT_EQ(WithoutAdvice(LastLine(run.errors)), c.errors_line) << "standard error:\n"
                                                                  << run.errors;
  EXPECT_EQ(run.status, c.status);

  std::map<std::string, std::string> expected = before;
  if (c.outcome != Outcome::kUntouched) {
    for (const auto& [name, bytes] : CleanRunResult()) expected[name] = bytes;
    for (const std::string& name : c.set_by_fault) expected[name] = before.at(name);
  }
  EXPECT_EQ(Difference(expected, DatabaseAndPages(dir.run())), "") << "the database and pages";
  EXPECT_EQ(Joined(HiddenEntries(dir.run())), Joined(c.hidden_left)) << "hidden files left";
}

const std::string kBigRecord =
    "Alice\r\n 30\r\n 6\r\n 4\r\n 10\r\n 0" + std::string(200000, 'x') + "\r\n";

TEST(FaultTest, FullDiskLeavesDatabaseAndPagesWhole) {
  const rlim_t kLimit = 64 * 1024;
  const FaultCase cases[] = {
      FaultCase("zel.tmp grows beyond the file-size limit",
                Put("ZEL.LOG", Repeated(kOneGameLog, 1000)), "Error 61",
                "zelstat: Disk full (zel.tmp)")
          .Launched({kLimit}),
      // The pages and the commit's journal are written before any file is
      // changed: a record too big for the disk fills it while its row is
      // written to the first page.
      FaultCase("a rewritten record beyond the file-size limit (an axis games line of 200 kB)",
                Put("1.DAT", kBigRecord), "Error 61", "zelstat: Disk full (zelstat.htm)")
          .Launched({kLimit}),
      // A record too big for the disk that no page lists (7 games before
      // this one) fills it while the journal is written, before any file
      // is changed.
      FaultCase(
          "the commit journal beyond the file-size limit",
          Put("1.DAT", "Alice\r\n 30\r\n 3\r\n 4\r\n 10\r\n 0" + std::string(200000, 'x') + "\r\n"),
          "Error 61", "zelstat: Disk full (.zelstat-journal)")
          .Launched({kLimit}),
      FaultCase("a header that expands beyond the file-size limit",
                Put("ZELHEAD.DAT", Repeated("ZELUPD ZELUPD ZELUPD ZELUPD\r\n", 1500)), "Error 61",
                "zelstat: Disk full (zelstat.htm)")
          .Launched({kLimit}),
      // The listing the required-file check reads: one cut short by the full
      // disk would call the files there missing.
      FaultCase("the directory listing beyond the file-size limit", nullptr, "Error 61",
                "zelstat: Disk full (zel.chk)")
          .Launched({40}),
  };
  for (const FaultCase& c : cases) RunFaultCase(c);
}

// A full disk before the commit says that nothing was changed, how much
// room a run needs (at least what it was writing: the copy of the log's
// games, the pages) and to run again after making room.
TEST(FaultTest, FullDiskSaysNothingChangedAndTheRoomARunNeeds) {
  const struct {
    const char* name;
    Step prepare;
    const char* file;
  } cases[] = {
      {"the scratch copy of the log", Put("ZEL.LOG", Repeated(kOneGameLog, 1000)), "zel.tmp"},
      {"a page", Put("1.DAT", kBigRecord), "zelstat.htm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    PutFaultServer(dir);
    c.prepare(dir);
    const auto before = DatabaseAndPages(dir.run());
    ProgramRun run;
    {
      Child child(dir, Launch{64 * 1024});
      run = child.Wait();
    }
    EXPECT_EQ(LastLine(run.screen), "Error 61");
    EXPECT_EQ(Difference(before, DatabaseAndPages(dir.run())), "");
    const std::string line = LastLine(run.errors);
    EXPECT_EQ(line.rfind(std::string("zelstat: Disk full (") + c.file + "): ", 0), 0u) << line;
    for (const char* said : {"nothing was changed", "make room and run zelstat again"})
      EXPECT_NE(line.find(said), std::string::npos) << said << "\n" << line;
    // The room said is at least the log's games and the page with the big
    // record.
    const size_t at = line.find("needs about ");
    ASSERT_NE(at, std::string::npos) << line;
    std::istringstream figure(line.substr(at + 12));
    double amount = 0;
    std::string unit;
    figure >> amount >> unit;
    const double bytes = amount * (unit == "MB" ? 1e6 : unit == "kB" ? 1e3 : 1);
    const double written = static_cast<double>(fs::file_size(dir.run() / "ZEL.LOG") +
                                               (c.file == std::string("zel.tmp") ? 0 : 200000));
    EXPECT_GE(bytes, written) << line;
  }
}

TEST(FaultTest, DamagedDatabaseIsRefusedUntouched) {
  const char* const kFractional = "GAME.DAT holds a players count that is not a whole number!";
  const FaultCase cases[] = {
      FaultCase(
          "record 2 missing among records 1 to 3",
          [](const ScratchDir& dir) {
            dir.Put("GAME.DAT", " 3\r\n 15\r\n 40\r\n 35\r\n");
            dir.Put("3.DAT", "Dave\r\n 1\r\n 0\r\n 1\r\n 1\r\n 0\r\n");
            fs::remove(dir.run() / "2.DAT");
          },
          "Error 53", "zelstat: File not found (2.DAT)"),
      FaultCase("a record with five lines", Put("2.DAT", "Carol\r\n 12\r\n 7\r\n 5\r\n 0\r\n"),
                "Error 62", "zelstat: Input past end of file (2.DAT)"),
      // Refused though nobody is listed (Alice has won or lost 3 games).
      FaultCase(
          "a record of three lines while nobody is listed",
          [](const ScratchDir& dir) {
            dir.Put("1.DAT", "Alice\r\n 30\r\n 2\r\n 1\r\n 3\r\n 0\r\n");
            dir.Put("2.DAT", "Carol\r\n 12\r\n 2\r\n");
          },
          "Error 62", "zelstat: Input past end of file (2.DAT)"),
      FaultCase("GAME.DAT with three lines", Put("GAME.DAT", " 2\r\n 15\r\n 40\r\n"), "Error 62",
                "zelstat: Input past end of file (GAME.DAT)"),
      FaultCase(
          "a players count of 2.5", Put("GAME.DAT", " 2.5\r\n 15\r\n 40\r\n 35\r\n"), kFractional,
          "zelstat: the players count of GAME.DAT is not a whole number; nothing was changed"),
      // A players line that holds no number reads as 0, which would make new
      // records 1.DAT and 2.DAT over the stored ones.
      FaultCase(
          "a UTF-8 byte-order mark before the players count",
          Put("GAME.DAT", "\xEF\xBB\xBF 2\r\n 15\r\n 40\r\n 35\r\n"),
          "GAME.DAT holds no players count: it begins with a UTF-8 byte-order mark!",
          "zelstat: the players line of GAME.DAT holds no number (\"\\xef\\xbb\\xbf 2\") and 1.DAT "
          "exists; nothing was changed"),
      FaultCase("a blank line before the players count",
                Put("GAME.DAT", "\r\n 2\r\n 15\r\n 40\r\n 35\r\n"),
                "GAME.DAT holds no players count: its first line is blank!",
                "zelstat: the players line of GAME.DAT holds no number (\"\") and 1.DAT exists; "
                "nothing was changed"),
      FaultCase("text before the players count",
                Put("GAME.DAT", "players: 2\r\n 15\r\n 40\r\n 35\r\n"),
                "GAME.DAT holds no players count: it begins with \"players: 2\"!",
                "zelstat: the players line of GAME.DAT holds no number (\"players: 2\") and 1.DAT "
                "exists; nothing was changed"),
      FaultCase("an Allies score total beyond 32 bits",
                Put("GAME.DAT", " 2\r\n 15\r\n 4294967296\r\n 35\r\n"), "Error 6",
                "zelstat: Overflow (GAME.DAT)"),
      FaultCase("an Allies score total that this game takes beyond 32 bits",
                Put("GAME.DAT", " 2\r\n 15\r\n 2147483646\r\n 35\r\n"), "Error 6",
                "zelstat: Overflow (GAME.DAT)"),
      FaultCase("wins of 1E+39 for a player who wins this game",
                Put("1.DAT", "Alice\r\n 30\r\n 1E+39\r\n 4\r\n 10\r\n 0\r\n"), "Error 6",
                "zelstat: Overflow (1.DAT)"),
  };
  for (const FaultCase& c : cases) RunFaultCase(c);
}

// A FIFO, a device or a directory where the run reads a file: each would
// block the run for good (holding the lock) or be read without end.
TEST(FaultTest, WhatIsNoRegularFileIsRefusedBeforeAnythingChanges) {
  const FaultCase cases[] = {
      FaultCase("the log a FIFO", MakeFifo("ZEL.LOG"), "Error 75",
                "zelstat: Path/File access error (ZEL.LOG)"),
      FaultCase("the header a FIFO", MakeFifo("ZELHEAD.DAT"), "Error 75",
                "zelstat: Path/File access error (ZELHEAD.DAT)"),
      FaultCase("the footer a link to /dev/zero", Link("ZELFOOT.DAT", "/dev/zero"), "Error 75",
                "zelstat: Path/File access error (ZELFOOT.DAT)"),
      FaultCase("the log a directory", ReplaceByDirectory("ZEL.LOG"), "Error 75",
                "zelstat: Path/File access error (ZEL.LOG)"),
      FaultCase("the footer a directory", ReplaceByDirectory("ZELFOOT.DAT"), "Error 75",
                "zelstat: Path/File access error (ZELFOOT.DAT)"),
      // Found when the record is read, before the commit.
      FaultCase("a record a FIFO", MakeFifo("2.DAT"), "Error 75",
                "zelstat: Path/File access error (2.DAT)"),
      // Put there after the start-up check: refused when the log is opened.
      FaultCase("the log made a FIFO after the check", nullptr, "Error 75",
                "zelstat: Path/File access error (ZEL.LOG)")
          .Meanwhile(MakeFifo("ZEL.LOG")),
  };
  for (const FaultCase& c : cases) RunFaultCase(c);

  // The error line's advice says what stands in the file's place.
  ScratchDir dir;
  PutFaultServer(dir);
  MakeFifo("ZELFOOT.DAT")(dir);
  const std::string line = LastLine(RunProgram(dir).errors);
  EXPECT_EQ(line.substr(0, line.find(" in /")),
            "zelstat: Path/File access error (ZELFOOT.DAT): ZELFOOT.DAT")
      << line;
  EXPECT_NE(line.find(" is not a regular file (a named pipe, a device or a socket, or a link to "
                      "one), where zelstat needs a file"),
            std::string::npos)
      << line;
}

// What the required-file check refuses is refused before the run shows the
// parsing heading or empties a zel.tmp an earlier run left.
TEST(FaultTest, RequiredFileCheckRefusesBeforeTheLogIsTouched) {
  const std::uintmax_t kTooLarge = (std::uintmax_t{64} << 20) + 1;
  const struct {
    const char* name;
    Step prepare;
    const char* errors_line;
  } cases[] = {
      {"the log a FIFO", MakeFifo("ZEL.LOG"), "zelstat: Path/File access error (ZEL.LOG)"},
      {"the log a directory", ReplaceByDirectory("ZEL.LOG"),
       "zelstat: Path/File access error (ZEL.LOG)"},
      {"a header of more than 64 MB", Grow("ZELHEAD.DAT", kTooLarge),
       "zelstat: Out of string space (ZELHEAD.DAT is larger than 64 MB)"},
      {"a footer of more than 64 MB", Grow("ZELFOOT.DAT", kTooLarge),
       "zelstat: Out of string space (ZELFOOT.DAT is larger than 64 MB)"},
      {"GAME.DAT of more than 64 MB", Grow("GAME.DAT", kTooLarge),
       "zelstat: Out of string space (GAME.DAT is larger than 64 MB)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    PutFaultServer(dir);
    dir.Put("zel.tmp", "left by an earlier run\r\n");
    c.prepare(dir);
    const ProgramRun run = RunProgram(dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(WithoutAdvice(LastLine(run.errors)), c.errors_line) << run.errors;
    EXPECT_EQ(run.screen.find("Parsing"), std::string::npos) << run.screen;
    EXPECT_EQ(dir.Get("zel.tmp"), "left by an earlier run\r\n");
  }
}

// A file read whole that is larger than any such file can sensibly be.
TEST(FaultTest, FileTooLargeToReadWholeIsRefused) {
  const std::uintmax_t kTooLarge = (std::uintmax_t{64} << 20) + 1;
  const FaultCase cases[] = {
      FaultCase("a header of more than 64 MB", Grow("ZELHEAD.DAT", kTooLarge), "Error 14",
                "zelstat: Out of string space (ZELHEAD.DAT is larger than 64 MB)"),
      FaultCase("a record of more than 64 MB", Grow("2.DAT", kTooLarge), "Error 14",
                "zelstat: Out of string space (2.DAT is larger than 64 MB)"),
  };
  for (const FaultCase& c : cases) RunFaultCase(c);
}

// A ZELPOS.DAT too large to read stops the run with what to do: removed,
// the next run counts as its note says.
TEST(FaultTest, PositionFileTooLargeToReadSaysToRemoveIt) {
  ScratchDir dir;
  PutFaultServer(dir);
  dir.Put("ZELPOS.DAT", "");
  Grow("ZELPOS.DAT", (std::uintmax_t{64} << 20) + 1)(dir);
  const auto before = DatabaseAndPages(dir.run());
  const ProgramRun run = RunProgram(dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(LastLine(run.screen), "Error 14") << run.screen;
  EXPECT_EQ(ErrorLines(run.errors),
            "zelstat: Out of string space (ZELPOS.DAT is larger than 64 MB): ZELPOS.DAT, which "
            "says how far the server's log was counted, is read whole, and zelstat reads it only "
            "up to that size; nothing was changed: remove it and run zelstat again, which then "
            "says how it counts without it\n")
      << run.errors;
  EXPECT_EQ(Difference(before, DatabaseAndPages(dir.run())), "");
  fs::remove(dir.run() / "ZELPOS.DAT");
  const ProgramRun next = RunProgram(dir);
  EXPECT_EQ(next.status, 0) << next.errors;
  EXPECT_NE(next.errors.find("zelstat: ZELPOS.DAT is missing though GAME.DAT counts games: the "
                             "whole log is counted"),
            std::string::npos)
      << next.errors;
}

// The screen going nowhere changes nothing: `zelstat | head` once head has
// gone, or a closed standard output.
TEST(FaultTest, ScreenNobodyReadsLeavesTheOutcome) {
  const FaultCase cases[] = {
      FaultCase("the screen into a pipe nobody reads", nullptr, "", "")
          .Launched({RLIM_INFINITY, false, ScreenTo::kUnreadPipe})
          .Status(0)
          .Done(),
      FaultCase("standard output closed", nullptr, "", "")
          .Launched({RLIM_INFINITY, false, ScreenTo::kClosed})
          .Status(0)
          .Done(),
  };
  for (const FaultCase& c : cases) RunFaultCase(c);
}

TEST(FaultTest, SignalWhileTheLogIsHeldInterruptsTheRun) {
  // The run waits for its log, which another program holds: a signal then
  // stops it as a signal does, not as a failed open.
  SKIP_WITHOUT_LEASES();
  ScratchDir dir;
  PutFaultServer(dir);
  const auto before = DatabaseAndPages(dir.run());
  HeldLog held(dir);
  Child child(dir);
  ASSERT_TRUE(held.WaitForReader(child)) << child.Wait().screen;
  // Sent again until the run has ended: under ThreadSanitizer a signal that
  // comes while the sanitizer's own code runs can go unhandled. A run that
  // did not look for signals while it waited would go on waiting until the
  // kernel breaks the lease itself (45 seconds): it is given far less, which
  // is still far more than a run that looks takes (milliseconds).
  const auto give_up = Steady::now() + std::chrono::seconds(10);
  while (!child.Ended() && Steady::now() < give_up) {
    child.Signal(SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(child.Ended()) << "the run did not stop on the signal while it waited for its log";
  EXPECT_EQ(held.Pending(), true) << "the run got its log before it stopped";
  const ProgramRun run = child.Wait();
  EXPECT_EQ(LastLine(run.screen), "Interrupted by SIGTERM!") << run.screen;
  EXPECT_EQ(LastLine(run.errors), "zelstat: interrupted by SIGTERM") << run.errors;
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Difference(before, DatabaseAndPages(dir.run())), "");
  EXPECT_EQ(Joined(HiddenEntries(dir.run())), "{}");
}

TEST(FaultTest, LinksAreReadThroughButNeverWrittenThrough) {
  // The log and the templates linked to files kept elsewhere are read as
  // they are. Links put in the place of the scratch files and the lock are
  // replaced by the run's own files: what they lead to stays as it was, and
  // a link that leads nowhere makes nothing there.
  ScratchDir dir;
  PutFaultServer(dir);
  const fs::path outside = dir.root() / "outside";
  fs::create_directory(outside);
  for (const char* name : {"ZEL.LOG", "ZELHEAD.DAT", "ZELFOOT.DAT"}) {
    fs::rename(dir.run() / name, outside / name);
    fs::create_symlink(outside / name, dir.run() / name);
  }
  const std::string kPrecious = "not the run's to write\n";
  auto link_out = [&](const std::string& name) {
    WriteBytes(outside / name, kPrecious);
    fs::create_symlink(outside / name, dir.run() / name);
  };
  link_out("zel.tmp");
  link_out("zel.chk");
  fs::create_symlink(outside / "lock", dir.run() / ".zelstat.lock");
  fs::create_symlink(outside / "journal", dir.run() / ".zelstat-journal");

  const ProgramRun run = RunProgram(dir);
  EXPECT_EQ(LastLine(run.screen), "Done.") << run.screen;
  EXPECT_EQ(ErrorLines(run.errors), "") << run.errors;
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(Difference(CleanRunResult(), DatabaseAndPages(dir.run())), "");
  for (const char* name : {"ZEL.LOG", "ZELHEAD.DAT", "ZELFOOT.DAT"})
    EXPECT_TRUE(fs::is_symlink(dir.run() / name)) << name;

  // data.tmp is written when the log ends inside a game (and none completes
  // before, which would remove it first).
  WriteBytes(outside / "ZEL.LOG", "  6:00 InitGame: \\sv_hostname\\x\n");
  link_out("data.tmp");
  const ProgramRun open_game = RunProgram(dir);
  EXPECT_EQ(LastLine(open_game.screen), "Done.") << open_game.screen;
  EXPECT_EQ(open_game.status, 0);
  EXPECT_EQ(ReadBytes(dir.run() / "data.tmp"), "\"  6:00 InitGame: \\sv_hostname\\x\r\"\r\n");

  for (const char* name : {"zel.tmp", "zel.chk", "data.tmp"})
    EXPECT_EQ(ReadBytes(outside / name), kPrecious) << name << " was written through its link";
  EXPECT_FALSE(Exists(outside / "lock")) << "the lock was made where its link led";
  EXPECT_FALSE(Exists(outside / "journal")) << "the journal was made where its link led";
  EXPECT_EQ(Joined(HiddenEntries(dir.run())), "{}");
}

// The database and both pages are committed together at the end of the
// run: a fault while the pages are made changes none of them.
TEST(FaultTest, FaultInThePagePhaseChangesNothing) {
  const FaultCase cases[] = {
      FaultCase("wins of 1E+39 for a player not in this game",
                Put("2.DAT", "Carol\r\n 12\r\n 1E+39\r\n 5\r\n 0\r\n 12\r\n"), "Error 6",
                "zelstat: Overflow (2.DAT)"),
      FaultCase("losses of 1E+39 for a player not in this game",
                Put("2.DAT", "Carol\r\n 12\r\n 7\r\n 1E+39\r\n 0\r\n 12\r\n"), "Error 6",
                "zelstat: Overflow (2.DAT)"),
      FaultCase("the footer removed after the check", nullptr, "Error 53",
                "zelstat: File not found (ZELFOOT.DAT)")
          .Meanwhile(Remove("ZELFOOT.DAT")),
      FaultCase("the header removed after the check", nullptr, "Error 53",
                "zelstat: File not found (ZELHEAD.DAT)")
          .Meanwhile(Remove("ZELHEAD.DAT")),
      // A directory put where the second page is to be written, after the
      // clean-up of temporary files at the start.
      FaultCase("the second page's temporary file a directory", nullptr, "Error 75",
                "zelstat: Path/File access error (.zelstat-zelstat2.htm.tmp)")
          .Meanwhile(MakeDirectory(".zelstat-zelstat2.htm.tmp/inside"))
          .HiddenLeft({".zelstat-zelstat2.htm.tmp"}),
  };
  for (const FaultCase& c : cases) RunFaultCase(c);
}

// A file the operator made read-only keeps its protection, for root too:
// the run stops where it would first write it, before anything changes.
TEST(FaultTest, ReadOnlyFileStopsTheRunUntouched) {
  const FaultCase cases[] = {
      FaultCase("record 1 read-only", Chmod("1.DAT", kReadOnly), "Error 75",
                "zelstat: Path/File access error (1.DAT)"),
      FaultCase("GAME.DAT read-only", Chmod("GAME.DAT", kReadOnly), "Error 75",
                "zelstat: Path/File access error (GAME.DAT)"),
      // Not the record of this database (GAME.DAT changed since): the whole
      // log is counted, and the record rewritten, which it may not be.
      FaultCase(
          "the position record read-only",
          [](const ScratchDir& dir) {
            dir.Put("ZELPOS.DAT", "an old position record\r\n");
            fs::permissions(dir.run() / "ZELPOS.DAT", kReadOnly);
          },
          "Error 75", "zelstat: Path/File access error (ZELPOS.DAT)"),
      FaultCase("the second page read-only", Chmod("zelstat2.htm", kReadOnly), "Error 75",
                "zelstat: Path/File access error (zelstat2.htm)"),
      FaultCase(
          "a directory where the new record 3.DAT goes",
          [](const ScratchDir& dir) { fs::create_directories(dir.run() / "3.DAT" / "inside"); },
          "Error 75", "zelstat: Path/File access error (3.DAT)"),
  };
  for (const FaultCase& c : cases) RunFaultCase(c);
}

TEST(FaultTest, UnwritableDirectoryOrUnreadableFileStopsTheRun) {
  if (!PermissionsCanBind())
    GTEST_SKIP() << "running as root without a way to drop to an unprivileged user";
  const Launch unprivileged{RLIM_INFINITY, true};
  const FaultCase cases[] = {
      FaultCase("a directory that cannot be written", Chmod(".", kReadOnlyDirectory), "Error 75",
                "zelstat: Path/File access error (.zelstat.lock)")
          .Launched(unprivileged),
      FaultCase("a directory made read-only while the log is read", nullptr, "Error 75",
                "zelstat: Path/File access error (3.DAT)")
          .Meanwhile(Chmod(".", kReadOnlyDirectory))
          .Launched(unprivileged)
          .HiddenLeft({".zelstat.lock"}),
      FaultCase("an unreadable record", nullptr, "Error 75",
                "zelstat: Path/File access error (2.DAT)")
          .Meanwhile(Chmod("2.DAT", fs::perms::none))
          .Launched(unprivileged),
      FaultCase("an unreadable footer", nullptr, "Error 75",
                "zelstat: Path/File access error (ZELFOOT.DAT)")
          .Meanwhile(Chmod("ZELFOOT.DAT", fs::perms::none))
          .Launched(unprivileged),
  };
  for (const FaultCase& c : cases) RunFaultCase(c);
}

// A players line without a digit ("+", ".", "&H", ...) reads as 0 as a
// byte-order mark does, and while 1.DAT exists it is refused the same way:
// a count of 0 would write the new players over the stored records.
TEST(FaultTest, PlayersLineWithoutADigitIsRefused) {
  const struct {
    const char* line;
    const char* shown;  // the item the line gives, its blanks skipped
  } cases[] = {{"+", "+"}, {"-", "-"}, {".", "."}, {"&", "&"}, {"&H", "&H"}, {" - ", "-"}};
  for (const auto& [line, shown] : cases) {
    SCOPED_TRACE(std::string("players line \"") + line + "\"");
    ScratchDir dir;
    PutFaultServer(dir);
    dir.Put("GAME.DAT", std::string(line) + "\r\n 15\r\n 40\r\n 35\r\n");
    const auto before = DatabaseAndPages(dir.run());
    const ProgramRun run = RunProgram(dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(LastLine(run.screen),
              std::string("GAME.DAT holds no players count: it begins with \"") + shown + "\"!");
    EXPECT_EQ(Difference(before, DatabaseAndPages(dir.run())), "");
  }
}

// A backup that shares the database's files (cp -al, rsync --link-dest)
// keeps its bytes: a record, GAME.DAT, ZELPOS.DAT or page with a second name
// is replaced by a new file, not written through, and the run says so once.
// The database comes out as a run without the backup leaves it.
TEST(FaultTest, HardLinkedBackupKeepsItsBytes) {
  std::map<std::string, std::string> results[2];
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "with a linked backup" : "without");
    ScratchDir dir;
    PutFaultServer(dir);
    ASSERT_EQ(RunProgram(dir).status, 0);  // ZELPOS.DAT and the pages are there now
    const fs::path backup = dir.root() / "backup";
    fs::create_directory(backup);
    std::map<std::string, std::string> kept;
    if (linked) {
      for (const auto& entry : fs::directory_iterator(dir.run()))
        fs::create_hard_link(entry.path(), backup / entry.path().filename());
      kept = DatabaseAndPages(backup);
      // 1.DAT to 3.DAT, GAME.DAT, ZELPOS.DAT and the two pages.
      ASSERT_EQ(kept.size(), 7u);
    }
    // One more game, appended to the log as a server does.
    dir.Put("ZEL.LOG", std::string(kOneGameLog) + kOneGameLog);
    const ProgramRun run = RunProgram(dir);
    EXPECT_EQ(run.status, 0) << run.errors;
    const size_t note = run.errors.find("had another name (a hard link");
    EXPECT_EQ(note != std::string::npos, linked) << run.errors;
    if (note != std::string::npos) {
      EXPECT_EQ(run.errors.find("had another name", note + 1), std::string::npos) << "said twice";
      // 1.DAT, 3.DAT, GAME.DAT, ZELPOS.DAT and the two pages were replaced.
      EXPECT_NE(run.errors.find("zelstat: 6 files of the database had another name"),
                std::string::npos)
          << run.errors;
    }
    if (linked) {
      EXPECT_EQ(Difference(kept, DatabaseAndPages(backup)), "") << "the backup changed";
      // What the run rewrote is a file of its own now; 2.DAT (Carol's, who
      // did not play) was not written and keeps both names.
      for (const auto& [name, bytes] : DatabaseAndPages(dir.run()))
        EXPECT_EQ(fs::hard_link_count(dir.run() / name), bytes == kept[name] ? 2u : 1u) << name;
    }
    results[linked] = DatabaseAndPages(dir.run());
  }
  EXPECT_EQ(Difference(results[0], results[1]), "");
}

// Shell assignments that preload the sync probe (tests/sync_probe.cc) with
// `settings`, such as "ZELSTAT_FAIL_SYNC=1.DAT".
std::string WithSyncProbe(const std::string& settings) {
  return "LD_PRELOAD=" + ShellQuoted(ZELSTAT_SYNC_PROBE) +
         " ASAN_OPTIONS=verify_asan_link_order=0 " + settings;
}

// Each message says what really happened: an I/O error in the system's own
// words (not a permission advice), a record that is a symbolic link as
// such, and a recovery that fails as an update still pending, which the
// next run finishes.
TEST(FaultTest, MessagesSayWhatHappened) {
  {
    SCOPED_TRACE("an I/O error before the commit is decided");
    ScratchDir dir;
    PutFaultServer(dir);
    const ProgramRun run =
        RunProgram(dir, "", WithSyncProbe("ZELSTAT_FAIL_SYNC=.zelstat-zelstat2.htm.tmp"));
    EXPECT_EQ(LastLine(run.screen), "Error 75");
    EXPECT_NE(run.errors.find("the system reported \"Input/output error\" for zelstat2.htm"),
              std::string::npos)
        << run.errors;
    EXPECT_EQ(run.errors.find("chmod"), std::string::npos) << run.errors;
  }
  {
    SCOPED_TRACE("a record that is a symbolic link");
    ScratchDir dir;
    PutFaultServer(dir);
    dir.Put("../elsewhere.DAT", "Alice\r\n 30\r\n 6\r\n 4\r\n 10\r\n 0\r\n");
    fs::remove(dir.run() / "1.DAT");
    fs::create_symlink(dir.root() / "elsewhere.DAT", dir.run() / "1.DAT");
    const ProgramRun run = RunProgram(dir);
    EXPECT_EQ(LastLine(run.screen), "Error 75");
    EXPECT_NE(run.errors.find("1.DAT in " + zelstat::ShownPath(dir.run()) + " is a symbolic link"),
              std::string::npos)
        << run.errors;
    EXPECT_EQ(run.errors.find("chmod"), std::string::npos) << run.errors;
  }
  {
    // The directory is forced three times: the pages' names with the
    // journal's, the files' names, the journal's removal. When the last
    // fails, nothing is pending and no next run is promised.
    SCOPED_TRACE("the directory not forced after the journal's removal");
    ScratchDir dir;
    PutFaultServer(dir);
    const ProgramRun run =
        RunProgram(dir, "", WithSyncProbe("ZELSTAT_FAIL_SYNC=run ZELSTAT_FAIL_SYNC_SKIP=2"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(LastLine(run.screen), "The database was updated and is on the disk.") << run.screen;
    EXPECT_EQ(run.screen.find("next run"), std::string::npos) << run.screen;
    EXPECT_NE(run.errors.find("nothing is pending"), std::string::npos) << run.errors;
    EXPECT_EQ(Joined(HiddenEntries(dir.run())), "{}");
    EXPECT_EQ(Difference(CleanRunResult(), DatabaseAndPages(dir.run())), "");
  }
  {
    SCOPED_TRACE("a recovery that fails");
    ScratchDir dir;
    PutFaultServer(dir);
    const std::string failing = WithSyncProbe("ZELSTAT_FAIL_SYNC=1.DAT");
    ASSERT_EQ(RunProgram(dir, "", failing).status, 1);
    const ProgramRun recovery = RunProgram(dir, "", failing);
    EXPECT_EQ(recovery.status, 1);
    EXPECT_EQ(LastLine(recovery.screen),
              "An update of the database is pending; the next run finishes it.")
        << recovery.screen;
    EXPECT_NE(recovery.errors.find("Path/File access error (1.DAT) (Input/output error): an "
                                   "interrupted run left an update"),
              std::string::npos)
        << recovery.errors;
    EXPECT_EQ(HiddenEntries(dir.run()).count(".zelstat-journal"), 1u);
    const ProgramRun retry = RunProgram(dir);
    EXPECT_EQ(retry.status, 0) << retry.errors;
    EXPECT_EQ(Difference(CleanRunResult(), DatabaseAndPages(dir.run())), "");
  }
}

// Standard error, exactly, when the disk fails under a commit: before
// the decision the system's words, with where and what to do; after it,
// what was updated and what the next run does, and no advice on the file,
// which the failure does not need.
TEST(FaultTest, FailedForcingSaysExactlyWhatHappened) {
  const std::string disk = "(Input/output error): ";
  const std::string updated =
      "the database was updated, but not all of its files and pages could be written; the next "
      "run of zelstat writes them from .zelstat-journal before anything else and counts no game "
      "twice\n";
  const struct {
    const char* name;
    const char* probe;  // the sync probe's settings
    const char* last_row;
    std::string errors;  // "{dir}" stands for the directory
  } cases[] = {
      {"the directory not forced with the journal", "ZELSTAT_FAIL_SYNC=run", "Error 75",
       "zelstat: Path/File access error ({dir}): the system reported \"Input/output error\" for "
       "the directory {dir}: the disk or the file system failed; check it (the system log tells "
       "more) and run zelstat again\n"},
      {"the directory not forced with the files' names",
       "ZELSTAT_FAIL_SYNC=run ZELSTAT_FAIL_SYNC_SKIP=1",
       "The database was updated; the next run finishes writing its files.",
       "zelstat: Path/File access error ({dir}) " + disk + updated},
      {"the directory not forced after the journal's removal",
       "ZELSTAT_FAIL_SYNC=run ZELSTAT_FAIL_SYNC_SKIP=2",
       "The database was updated and is on the disk.",
       "zelstat: Path/File access error ({dir}) " + disk +
           "the database and the pages were written and forced to the disk, and the journal "
           ".zelstat-journal was removed, but the directory could not be forced to the disk "
           "after: nothing is pending; check the disk\n"},
      {"a record not forced", "ZELSTAT_FAIL_SYNC=1.DAT",
       "The database was updated; the next run finishes writing its files.",
       "zelstat: Path/File access error (1.DAT) " + disk + updated},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    PutFaultServer(dir);
    const ProgramRun run = RunProgram(dir, "", WithSyncProbe(c.probe));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(LastLine(run.screen), c.last_row) << run.screen;
    std::string errors = c.errors;
    for (size_t at = errors.find("{dir}"); at != std::string::npos; at = errors.find("{dir}"))
      errors.replace(at, 5, zelstat::ShownPath(dir.run()));
    // (The server's GAME.DAT counts games ZELPOS.DAT does not know of: the
    // note on that comes first.)
    EXPECT_EQ(ErrorLines(run.errors), errors) << run.errors;
    EXPECT_EQ(Lines(run.errors).size(), 2u) << run.errors;
  }
}

// A commit that fails after its journal reached the disk (here the disk
// fails to take a file) is not undone and not reported as a plain failure:
// the run says the database was updated, the journal stays, and the next
// run, on the same log, finishes the commit and counts no game twice.
TEST(FaultTest, CommitFailingPartWayIsFinishedByTheNextRun) {
  for (const char* failing : {"1.DAT", ".zelstat-ZELPOS.DAT.tmp", ".zelstat-zelstat2.htm.tmp"}) {
    SCOPED_TRACE(std::string("the disk fails to take ") + failing);
    ScratchDir dir;
    PutFaultServer(dir);
    // The new ZELPOS.DAT and the pages are written whole to temporary files
    // of their own, forced to disk before the journal is written: a failure
    // there comes before the decision.
    const bool decided = std::string(failing).rfind(".zelstat-", 0) != 0;
    const ProgramRun failed =
        RunProgram(dir, "", WithSyncProbe(std::string("ZELSTAT_FAIL_SYNC=") + failing));
    const std::vector<std::string> rows = Lines(failed.screen);
    ASSERT_GE(rows.size(), 2u) << failed.screen;
    EXPECT_EQ(failed.status, 1);
    if (decided) {
      EXPECT_EQ(rows[rows.size() - 2], "Error 75") << failed.screen;
      EXPECT_EQ(rows.back(), "The database was updated; the next run finishes writing its files.");
      EXPECT_NE(failed.errors.find("the database was updated"), std::string::npos) << failed.errors;
      EXPECT_EQ(HiddenEntries(dir.run()).count(".zelstat-journal"), 1u);
    } else {
      EXPECT_EQ(rows.back(), "Error 75") << failed.screen;
      EXPECT_EQ(Joined(HiddenEntries(dir.run())), "{}");
      std::map<std::string, std::string> before(kServer.begin(), kServer.end());
      before.erase("ZEL.LOG");
      before.erase("ZELHEAD.DAT");
      before.erase("ZELFOOT.DAT");
      EXPECT_EQ(Difference(before, DatabaseAndPages(dir.run())), "");
    }

    const ProgramRun retry = RunProgram(dir);
    EXPECT_EQ(LastLine(retry.screen), "Done.") << retry.screen;
    EXPECT_EQ(retry.status, 0);
    EXPECT_EQ(retry.errors.find("finished the database update") != std::string::npos, decided)
        << retry.errors;
    EXPECT_EQ(Difference(CleanRunResult(), DatabaseAndPages(dir.run())), "")
        << "the log is not counted exactly once";
    EXPECT_EQ(Joined(HiddenEntries(dir.run())), "{}");
  }
}

// A run that fails after its decision leaves the journal; the next run
// finishes the update over records that have another name (a backup made
// with hard links), replacing each, and says how many it replaced so; the
// backup keeps its bytes.
TEST(FaultTest, RecoveryOverHardLinkedFilesSaysHowManyHadAnotherName) {
  ScratchDir dir;
  PutFaultServer(dir);
  const ProgramRun failed = RunProgram(dir, "", WithSyncProbe("ZELSTAT_FAIL_SYNC=1.DAT"));
  ASSERT_EQ(failed.status, 1) << failed.errors;
  ASSERT_EQ(HiddenEntries(dir.run()).count(".zelstat-journal"), 1u);
  const fs::path backup = dir.root() / "backup";
  fs::create_directory(backup);
  for (const auto& entry : fs::directory_iterator(dir.run()))
    if (entry.path().filename().string()[0] != '.')
      fs::create_hard_link(entry.path(), backup / entry.path().filename());
  const std::map<std::string, std::string> kept = DatabaseAndPages(backup);
  // The files the journal holds that are there, each with two names now:
  // 1.DAT, 3.DAT, GAME.DAT and the two pages (ZELPOS.DAT is new; 2.DAT,
  // Carol's, who did not play, is not in it).
  const size_t pending = 5;
  const ProgramRun recovery = RunProgram(dir);
  ASSERT_EQ(recovery.status, 0) << recovery.errors;
  const std::string note = "zelstat: " + std::to_string(pending) +
                           (pending == 1 ? " file" : " files") +
                           " of the database had another name (a hard link, as a backup made "
                           "with cp -al leaves): each was replaced by a new file, and the other "
                           "name keeps the old contents\n";
  EXPECT_NE(recovery.errors.find("zelstat: finished the database update of an interrupted run "
                                 "(.zelstat-journal)\n" +
                                 note),
            std::string::npos)
      << recovery.errors;
  EXPECT_EQ(Difference(kept, DatabaseAndPages(backup)), "") << "the backup changed";
  EXPECT_EQ(Difference(CleanRunResult(), DatabaseAndPages(dir.run())), "");
}

// Every file of a commit reaches the disk (forced by a call that waits for
// it) before the journal is removed, and the journal before the files it
// holds.
TEST(FaultTest, CommitForcesEveryFileToTheDisk) {
  ScratchDir dir;
  PutFaultServer(dir);
  const fs::path log = dir.root() / "syncs";
  const ProgramRun run = RunProgram(dir, "", WithSyncProbe("ZELSTAT_SYNC_LOG=" + log.string()));
  ASSERT_EQ(run.status, 0) << run.screen << run.errors;
  // The calls in their order: what was done ("fsync", "unlink", ...) to
  // which file (the last part of its path).
  std::vector<std::pair<std::string, std::string>> calls;
  for (const std::string& line : Lines(ReadBytes(log)))
    calls.push_back({line.substr(0, line.find(' ')), line.substr(line.rfind('/') + 1)});
  // Where the first call on `name` that is (or is not) a removal stands.
  auto first = [&](const std::string& name, bool removal) {
    for (size_t i = 0; i < calls.size(); ++i)
      if (calls[i].second == name && (calls[i].first == "unlink") == removal)
        return static_cast<long>(i);
    return static_cast<long>(calls.size());
  };
  const long journal_forced = first(".zelstat-journal", false);
  const long journal_removed = first(".zelstat-journal", true);
  ASSERT_LT(journal_forced, journal_removed) << "the journal was not forced, or never removed";
  ASSERT_LT(journal_removed, static_cast<long>(calls.size())) << "the journal was never removed";
  for (const char* name : {"1.DAT", "3.DAT", "GAME.DAT", ".zelstat-ZELPOS.DAT.tmp",
                           ".zelstat-zelstat.htm.tmp", ".zelstat-zelstat2.htm.tmp"}) {
    const long forced = first(name, false);
    EXPECT_LT(forced, journal_removed)
        << name << " was not forced to the disk before the journal went";
    // The files the journal holds are written in place after it; the
    // temporary files it renames are forced before it.
    if (std::string(name).rfind(".zelstat-", 0) != 0) {
      EXPECT_GT(forced, journal_forced) << name << " was forced before the journal that holds it";
    } else {
      EXPECT_LT(forced, journal_forced) << name << " was not forced before the journal renames it";
    }
  }
}

// The calls on files and on the directory a run of the program with
// `arguments` makes, in their order: what was done ("fsync", "unlink",
// "rename", ...) to which entry (the last part of its path; "run" for the
// directory itself).
std::vector<std::pair<std::string, std::string>> SyncCalls(const ScratchDir& dir,
                                                           const std::string& arguments,
                                                           const std::string& settings = "") {
  const fs::path log = dir.root() / "syncs";
  const ProgramRun run = RunProgram(
      dir, arguments, WithSyncProbe("ZELSTAT_SYNC_LOG=" + log.string() + " " + settings));
  if (run.status != 0) ADD_FAILURE() << run.screen << run.errors;
  std::vector<std::pair<std::string, std::string>> calls;
  for (const std::string& line : Lines(ReadBytes(log)))
    calls.push_back({line.substr(0, line.find(' ')), line.substr(line.rfind('/') + 1)});
  return calls;
}

// The directory's entries reach the disk at each step a power cut must not
// undo: the pages' and the journal's entries, with the pages' contents,
// before the journal is made whole, and that before the first file is
// written in place; the renamed pages before the journal goes, the
// journal's removal before the run ends; and each file --init puts in place
// by a rename.
TEST(FaultTest, DirectoryIsForcedToTheDiskAtEachStepOfTheCommit) {
  using Calls = std::vector<std::pair<std::string, std::string>>;
  const auto where = [](const Calls& calls, const std::string& call, const std::string& name,
                        long from = 0) {
    for (size_t i = static_cast<size_t>(from); i < calls.size(); ++i)
      if (calls[i].first == call && calls[i].second == name) return static_cast<long>(i);
    return static_cast<long>(calls.size());
  };
  const auto text = [](const Calls& calls) {
    std::string all;
    for (const auto& [call, name] : calls) all += "  " + call + " " + name + "\n";
    return all;
  };
  {
    ScratchDir dir;
    PutFaultServer(dir);
    const Calls calls = SyncCalls(dir, "");
    // The journal but its end line is forced first (fdatasync), the whole
    // journal after (fsync).
    const long journal_begun = where(calls, "fdatasync", ".zelstat-journal");
    const long journal_whole = where(calls, "fsync", ".zelstat-journal");
    ASSERT_LT(journal_whole, static_cast<long>(calls.size())) << text(calls);
    ASSERT_LT(journal_begun, journal_whole) << text(calls);
    const long journal_entry = where(calls, "fsync", "run", journal_begun);
    EXPECT_LT(journal_entry, journal_whole)
        << "the journal was made whole before its entry and the pages' were forced\n"
        << text(calls);
    for (const char* page : {".zelstat-zelstat.htm.tmp", ".zelstat-zelstat2.htm.tmp"})
      EXPECT_LT(where(calls, "fdatasync", page), journal_entry)
          << page << " was not forced before the journal that renames it was made whole\n"
          << text(calls);
    long first_write = static_cast<long>(calls.size());
    for (const char* name : {"1.DAT", "3.DAT", "GAME.DAT", "ZELPOS.DAT"})
      for (const char* call : {"fsync", "fdatasync", "sync_file_range"})
        first_write = std::min(first_write, where(calls, call, name, journal_begun));
    EXPECT_LT(journal_whole, first_write)
        << "the journal was not whole on the disk before the files were written\n"
        << text(calls);
    const long removed = where(calls, "unlink", ".zelstat-journal");
    ASSERT_LT(removed, static_cast<long>(calls.size())) << text(calls);
    const long last_rename =
        std::max(where(calls, "rename", "zelstat.htm"), where(calls, "rename", "zelstat2.htm"));
    ASSERT_LT(last_rename, removed) << text(calls);
    EXPECT_LT(where(calls, "fsync", "run", last_rename), removed)
        << "the renamed pages were not forced before the journal went\n"
        << text(calls);
    EXPECT_LT(where(calls, "fsync", "run", removed), static_cast<long>(calls.size()))
        << "the journal's removal was never forced\n"
        << text(calls);
  }
  {
    ScratchDir dir;
    const Calls calls = SyncCalls(dir, "--init");
    for (const char* name : {"GAME.DAT", "ZELHEAD.DAT", "ZELFOOT.DAT"}) {
      const long renamed = where(calls, "rename", name);
      ASSERT_LT(renamed, static_cast<long>(calls.size())) << name << "\n" << text(calls);
      EXPECT_LT(where(calls, "fsync", "run", renamed), static_cast<long>(calls.size()))
          << name << " was renamed into place, but the directory never forced after\n"
          << text(calls);
    }
  }
}

// A game of `players` players, P0 to P<players - 1>, Allies and Axis in turn.
std::string GameOf(int players) {
  std::string game = "  0:00 InitGame: \\sv_hostname\\many\n";
  for (int i = 0; i < players; ++i)
    game += "  0:01 ClientUserinfoChanged: " + std::to_string(i) + " n\\P" + std::to_string(i) +
            "\\t\\1\\model\\" + (i % 2 ? "multi_axis_1" : "multi/allied_1") + "\n";
  game += "  5:00 red:1  blue:3\n";
  for (int i = 0; i < players; ++i)
    game +=
        "  5:00 score: 1  ping: 50  client: " + std::to_string(i) + " P" + std::to_string(i) + "\n";
  return game + "  5:01 ShutdownGame:\n";
}

// The sync probe's settings for a system where forcing the file system
// once tells the truth: a kernel that reports write-back errors through
// syncfs, ext4, and `dirty_kb` kilobytes of data waiting to be written
// (/proc/meminfo, from a file in `dir`).
std::string SystemOf(const ScratchDir& dir, const char* release = "6.1.0",
                     const char* type = "ef53", long dirty_kb = 0) {
  const fs::path meminfo = dir.root() / "meminfo";
  WriteBytes(meminfo, "MemTotal:       16000000 kB\nMemFree:         8000000 kB\nDirty:  " +
                          std::to_string(dirty_kb) + " kB\nWriteback:             0 kB\n");
  return std::string("ZELSTAT_KERNEL_RELEASE=") + release + " ZELSTAT_FILE_SYSTEM_TYPE=" + type +
         " ZELSTAT_MEMINFO=" + ShellQuoted(meminfo.string());
}

// A commit of a few files forces each file on its own; one of more than
// 64 writes them all and forces the file system once, none on its own,
// where that reports a failed write-back (Linux 5.8 and later) and forces
// as fully as each file's forcing would (a local file system it knows),
// and the data other programs wait to have written is not far above the
// commit's own: elsewhere each file is forced on its own, so that no disk
// failure goes unreported and no commit waits for gigabytes of others.
TEST(FaultTest, LargeCommitForcesTheFileSystemOnce) {
  const struct {
    const char* name;
    int players;
    const char* release;
    const char* type;  // fstatfs's f_type, in hexadecimal
    long dirty_kb;
    bool once;  // the file system forced once, no record on its own
  } cases[] = {
      {"a commit of a few files", 3, "6.1.0", "ef53", 0, false},
      {"a commit of more than 64 files", 80, "6.1.0", "ef53", 0, true},
      {"the first kernel whose syncfs reports write-back errors", 80, "5.8.0-63-generic", "ef53", 0,
       true},
      {"XFS", 80, "6.1.0", "58465342", 0, true},
      {"Btrfs", 80, "6.1.0", "9123683e", 0, true},
      {"a kernel whose syncfs reports no write-back error", 80, "5.7.19", "ef53", 0, false},
      {"a kernel of an older major", 80, "4.19.0-27-amd64", "ef53", 0, false},
      {"a FUSE mount", 80, "6.1.0", "65735546", 0, false},
      {"an SMB mount", 80, "6.1.0", "fe534d42", 0, false},
      {"an NFS mount", 80, "6.1.0", "6969", 0, false},
      {"other programs' data waiting, 200 kB for each file", 80, "6.1.0", "ef53", 80 * 200, true},
      {"other programs' data waiting, 300 kB for each file", 80, "6.1.0", "ef53", 80 * 300, false},
      {"a gigabyte of other programs' data waiting", 80, "6.1.0", "ef53", 1024 * 1024, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    PutServer(dir, GameOf(c.players));
    size_t syncfs = 0, records_forced = 0;
    for (const auto& [call, name] :
         SyncCalls(dir, "", SystemOf(dir, c.release, c.type, c.dirty_kb))) {
      syncfs += call == "syncfs";
      records_forced += (call == "fsync" || call == "fdatasync") && zelstat::IsRecordFileName(name);
    }
    EXPECT_EQ(syncfs, c.once ? 1u : 0u);
    EXPECT_EQ(records_forced, c.once ? 0u : static_cast<size_t>(c.players));
    EXPECT_EQ(Lines(ReadBytes(dir.run() / "GAME.DAT")).at(0),
              " " + std::to_string(c.players) + "\r");
  }
}

// A failing disk under a commit that forces the file system once: the run
// says the database was updated, names the directory in full, and the next
// run finishes the commit, counting each game once.
TEST(FaultTest, FailedForcingOfTheFileSystemNamesTheDirectory) {
  ScratchDir dir;
  PutServer(dir, GameOf(80));
  const ProgramRun failed = RunProgram(
      dir, "", WithSyncProbe(SystemOf(dir) + " ZELSTAT_FAIL_SYNC=run ZELSTAT_FAIL_SYNC_SKIP=1"));
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(LastLine(failed.screen),
            "The database was updated; the next run finishes writing its files.")
      << failed.screen;
  EXPECT_EQ(ErrorLines(failed.errors),
            "zelstat: Path/File access error (" + zelstat::ShownPath(dir.run()) +
                ") (Input/output error): the database was updated, but not all of its files and "
                "pages could be written; the next run of zelstat writes them from "
                ".zelstat-journal before anything else and counts no game twice\n")
      << failed.errors;
  EXPECT_EQ(HiddenEntries(dir.run()).count(".zelstat-journal"), 1u);
  const ProgramRun retry = RunProgram(dir);
  EXPECT_EQ(retry.status, 0) << retry.errors;
  EXPECT_EQ(Lines(ReadBytes(dir.run() / "GAME.DAT")).at(0), " 80\r");
  EXPECT_EQ(Joined(HiddenEntries(dir.run())), "{}");
}

// The start of a page's write-back failing (before the commit's decision)
// stops the run with the page's error and changes nothing; the next run
// counts the log once.
TEST(FaultTest, FailedStartOfAPagesWritebackChangesNothing) {
  for (const char* page : {".zelstat-zelstat.htm.tmp", ".zelstat-zelstat2.htm.tmp"}) {
    SCOPED_TRACE(page);
    ScratchDir dir;
    PutFaultServer(dir);
    const auto before = DatabaseAndPages(dir.run());
    const ProgramRun failed =
        RunProgram(dir, "", WithSyncProbe(std::string("ZELSTAT_FAIL_WRITEBACK=") + page));
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(LastLine(failed.screen), "Error 75") << failed.screen;
    const std::vector<std::string> errors = Lines(ErrorLines(failed.errors));
    ASSERT_FALSE(errors.empty()) << failed.errors;
    EXPECT_EQ(WithoutAdvice(errors[0]),
              "zelstat: Path/File access error (" +
                  std::string(page).substr(9, std::string(page).size() - 13) + ")")
        << failed.errors;
    EXPECT_EQ(Difference(before, DatabaseAndPages(dir.run())), "");
    EXPECT_EQ(Joined(HiddenEntries(dir.run())), "{}");
    const ProgramRun retry = RunProgram(dir);
    EXPECT_EQ(retry.status, 0) << retry.errors;
    EXPECT_EQ(Difference(CleanRunResult(), DatabaseAndPages(dir.run())), "");
  }
}

// An access error names the user that was refused and the file, and says
// what to do: a statistics directory that belongs to another user is given
// to this one; one that is his but refuses him gets its permissions back; a
// record that a run as root left to root (before runs as root went on as the
// directory's owner) is given back. No advice says to run zelstat as root.
TEST(FaultTest, AccessErrorSaysWhichUserWasRefusedAndWhatToDo) {
  if (!PermissionsCanBind() || geteuid() != 0)
    GTEST_SKIP() << "needs root and a way to drop to an unprivileged user";
  struct Case {
    const char* name;
    bool hand_over;         // the directory and its files belong to the run's user
    const char* root_file;  // a file of his directory that belongs to root, or nullptr
    std::string refused;    // what the advice says was refused, before the directory
    std::string remedy;     // the advice's remedy, after the directory
    std::string after;      // what follows the directory given to chown
  };
  const std::string user = getpwuid(kUnprivileged)->pw_name;
  const std::string give = " (it belongs to root): give the directory and its files to " + user +
                           " with chown -R " + user + " ";
  const Case cases[] = {
      {"a directory that belongs to root", false, nullptr,
       "Path/File access error (.zelstat.lock): user " + user + " may not write in ", give,
       " (as root)"},
      {"his own directory, made read-only", true, nullptr,
       "Path/File access error (.zelstat.lock): user " + user + " may not write in ",
       " (it is his, but its permissions refuse him): chmod -R u+rwX ", ""},
      {"a database file of root's in his directory", true, "GAME.DAT",
       "Path/File access error (GAME.DAT): user " + user + " could not open GAME.DAT in ", give,
       " (as root)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    PutFaultServer(dir);
    fs::permissions(dir.root(), fs::perms::all, fs::perm_options::add);
    if (c.hand_over) HandOver(dir);
    if (c.root_file != nullptr) {
      ASSERT_EQ(lchown((dir.run() / c.root_file).c_str(), 0, 0), 0);
    } else {
      fs::permissions(dir.run(), kReadOnlyDirectory);
    }
    ProgramRun run;
    {
      Child child(dir, Launch{RLIM_INFINITY, true});
      run = child.Wait();
    }
    fs::permissions(dir.run(), fs::perms::owner_all, fs::perm_options::add);
    const std::string shown = zelstat::ShownPath(dir.run());
    EXPECT_EQ(LastLine(run.screen), "Error 75");
    EXPECT_EQ(LastLine(run.errors), "zelstat: " + c.refused + shown + c.remedy + shown + c.after);
    EXPECT_EQ(run.errors.find("zelstat as root"), std::string::npos) << run.errors;
  }
}

// A folder the run may not enter is named as such, with the way to open
// it: the statistics directory itself, or the folder the ZEL.LOG link
// points into (the log's own folder, through its group).
TEST(FaultTest, FolderThatCannotBeEnteredIsNamedWithTheFix) {
  if (!PermissionsCanBind() || geteuid() != 0)
    GTEST_SKIP() << "needs root and a way to drop to an unprivileged user";
  const std::string user = getpwuid(kUnprivileged)->pw_name;
  const struct {
    const char* name;
    bool log_folder;  // the log's folder refuses him; else the directory
    const char* last_row;
  } cases[] = {
      {"the folder of the log a link points into", true, "Error 75"},
      {"the statistics directory, not listable", false, "Error 75"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    PutFaultServer(dir);
    fs::permissions(dir.root(), fs::perms::all, fs::perm_options::add);
    const fs::path logs = dir.root() / "logs";
    if (c.log_folder) {
      fs::create_directory(logs);
      fs::rename(dir.run() / "ZEL.LOG", logs / "games.log");
      fs::create_symlink(logs / "games.log", dir.run() / "ZEL.LOG");
    }
    HandOver(dir);
    if (c.log_folder)
      fs::permissions(logs, fs::perms::owner_all);
    else
      fs::permissions(dir.run(), fs::perms::owner_write | fs::perms::owner_exec);
    ProgramRun run;
    {
      Child child(dir, Launch{RLIM_INFINITY, true});
      run = child.Wait();
    }
    fs::permissions(dir.run(), fs::perms::owner_all, fs::perm_options::add);
    const std::string shown = zelstat::ShownPath(dir.run());
    EXPECT_EQ(LastLine(run.screen), c.last_row);
    const std::string expected =
        c.log_folder
            ? "zelstat: Path/File access error (ZEL.LOG): ZEL.LOG in " + shown +
                  " is a link into the folder " + logs.string() + ", which user " + user +
                  " may not enter (it belongs to root, group root): give " + user +
                  " read and search access to it through its group: as root, chgrp " + user + " " +
                  logs.string() + " and chmod g+rx " + logs.string() + " (a group of " + user +
                  "'s own, as useradd makes it; never add " + user +
                  " to the group root) (the log in it needs g+r); or copy the log into " + shown +
                  " instead of linking it"
            : "zelstat: Path/File access error (.): user " + user + " may not list the directory " +
                  shown + " (it is his, but its permissions refuse him): chmod -R u+rwX " + shown;
    EXPECT_EQ(LastLine(run.errors), expected);
    EXPECT_EQ(run.status, 1);
  }
}

TEST(FaultTest, SecondRunTouchesNothingWhileTheFirstHoldsTheLock) {
  SKIP_WITHOUT_LEASES();
  ScratchDir dir;
  PutFaultServer(dir);
  HeldLog held(dir);
  Child first(dir);
  ASSERT_TRUE(held.WaitForReader(first)) << first.Wait().screen;

  // The first run holds the lock and waits for its log. The log is left out
  // of the snapshots: opening it here would end its hold.
  const auto beside_the_log = [&] {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir.run()))
      if (entry.path().filename() != "ZEL.LOG")
        files[entry.path().filename().string()] =
            entry.is_regular_file() ? ReadBytes(entry.path()) : "<directory>";
    return files;
  };
  // The second run, and a --init (which would write templates and a new
  // GAME.DAT where they are missing: the header is removed first).
  fs::remove(dir.run() / "ZELHEAD.DAT");
  ScratchDir elsewhere;  // the second run's screen goes to files of its own
  const auto before = beside_the_log();
  const auto second = [&](const std::string& arguments) {
    const std::string command = "cd " + ShellQuoted(dir.run().string()) + " && " +
                                ShellQuoted(ZELSTAT_BINARY) + arguments + " </dev/null >" +
                                ShellQuoted((elsewhere.root() / "stdout").string()) + " 2>" +
                                ShellQuoted((elsewhere.root() / "stderr").string());
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  };
  EXPECT_EQ(second(""), 1);
  EXPECT_EQ(ReadBytes(elsewhere.root() / "stdout"),
            "Another zelstat run is working in this directory!\n");
  EXPECT_EQ(ReadBytes(elsewhere.root() / "stderr"),
            "zelstat: another run holds the lock of this directory (.zelstat.lock)\n");
  EXPECT_EQ(beside_the_log(), before) << "the second run changed the directory";
  EXPECT_EQ(second(" --init"), 1);
  EXPECT_NE(ReadBytes(elsewhere.root() / "stderr").find("another zelstat run is working in"),
            std::string::npos)
      << ReadBytes(elsewhere.root() / "stderr");
  EXPECT_EQ(beside_the_log(), before) << "--init changed the directory";
  dir.Put("ZELHEAD.DAT", kStampFreeHeader);

  held.Release();
  const ProgramRun run = first.Wait();
  EXPECT_EQ(LastLine(run.screen), "Done.") << run.screen;
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(Difference(CleanRunResult(), DatabaseAndPages(dir.run())), "");
}

// ---------------------------------------------------------------------------
// A large server directory: a log of many completed games and a database of
// a few hundred players, for the signal and crash tests.

struct BigServer {
  std::string log;
  std::vector<std::pair<std::string, std::string>> files;  // everything but the log
};

BigServer MakeBigServer(int games) {
  constexpr int kPlayers = 300;  // names in the log
  constexpr int kStored = 200;   // of them already in the database
  constexpr int kPerGame = 12;
  std::uint32_t seed = 12345;
  auto next = [&seed](std::uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % range;
  };
  // The last names, new to the database, hold bytes that need care in a
  // record or a page.
  std::vector<std::string> names;
  const char* const special[] = {"<b>Bold</b>", "a,b", "Joe \"Ace\"", "^1Red^7Dog", "&amp;"};
  while (names.size() < kPlayers - std::size(special)) {
    char name[16];
    std::snprintf(name, sizeof name, "Player%03zu", names.size());
    names.push_back(name);
  }
  for (const char* name : special) names.push_back(name);

  BigServer server;
  server.log.reserve(static_cast<size_t>(games) * 2600);
  char line[160];
  for (int g = 0; g < games; ++g) {
    std::snprintf(line, sizeof line,
                  "  0:00 InitGame: \\sv_hostname\\big\\g_gametype\\5\\mapname\\map%d\n", g % 17);
    server.log += line;
    std::vector<int> slots;
    while (slots.size() < kPerGame) {
      const int p = static_cast<int>(next(kPlayers));
      if (std::find(slots.begin(), slots.end(), p) == slots.end()) slots.push_back(p);
    }
    for (int s = 0; s < kPerGame; ++s) {
      std::snprintf(line, sizeof line, "  0:01 ClientUserinfoChanged: %d n\\%s\\t\\%d\\model\\%s\n",
                    s, names[static_cast<size_t>(slots[static_cast<size_t>(s)])].c_str(), s % 2 + 1,
                    s % 2 ? "multi_axis_1" : "multi/allied_1");
      server.log += line;
    }
    for (int k = 0; k < 24; ++k) {
      std::snprintf(line, sizeof line,
                    "  1:%02d Kill: %d %d 16: somebody killed somebody else by MOD_KNIFE\n", k,
                    k % kPerGame, (k + 1) % kPerGame);
      server.log += line;
    }
    std::snprintf(line, sizeof line, "  5:00 Exit: Timelimit hit.\n  5:00 red:%u  blue:%u\n",
                  next(9), next(9));
    server.log += line;
    for (int s = 0; s < kPerGame; ++s) {
      std::snprintf(line, sizeof line, "  5:00 score: %d  ping: 50  client: %d %s\n",
                    static_cast<int>(next(60)) - 10, s,
                    names[static_cast<size_t>(slots[static_cast<size_t>(s)])].c_str());
      server.log += line;
    }
    server.log += "  5:01 ShutdownGame:\n";
  }

  server.files.push_back({"GAME.DAT", " 200\r\n 5000\r\n 12345\r\n 23456\r\n"});
  for (int n = 1; n <= kStored; ++n) {
    server.files.push_back({std::to_string(n) + ".DAT",
                            names[static_cast<size_t>(n - 1)] + "\r\n " + std::to_string(n * 3) +
                                "\r\n " + std::to_string(n % 40) + "\r\n " +
                                std::to_string(n % 30) + "\r\n " + std::to_string(n % 25) +
                                "\r\n " + std::to_string(n % 45) + "\r\n"});
  }
  server.files.push_back({"ZELHEAD.DAT", kStampFreeHeader});
  server.files.push_back({"ZELFOOT.DAT", kFooter});
  server.files.push_back({"zelstat.htm", "old games page\r\n"});
  server.files.push_back({"zelstat2.htm", "old wins page\r\n"});
  return server;
}

// Lays the big server out in `dir`; the log is a hard link to `log`.
// With `history`, the directory keeps the game history: ZELCONF.DAT says
// history=on, and a run on an empty log has recorded that nothing of it
// was counted (ZELPOS.DAT) and begun ZELHIST.DB.
void PutBigServer(const ScratchDir& dir, const BigServer& server, const fs::path& log,
                  bool history = false) {
  for (const auto& [name, bytes] : server.files) dir.Put(name, bytes);
  if (history) {
    dir.Put("ZELCONF.DAT", "history=on\r\n");
    dir.Put("ZEL.LOG", "");
    ASSERT_EQ(RunProgram(dir, "--from-log-end").status, 0);
    fs::remove(dir.run() / "ZEL.LOG");
  }
  fs::create_hard_link(log, dir.run() / "ZEL.LOG");
}

// The games zelstat check finds in the history, and whether it agrees
// with the records; -1 when it could not check.
struct HistoryCheck {
  long games = -1;
  bool agrees = false;
  std::string said;
};

HistoryCheck CheckHistory(const ScratchDir& dir) {
  const ProgramRun check = RunProgram(dir, "check");
  HistoryCheck result;
  result.said = check.screen + check.errors;
  result.agrees = check.status == 0;
  const size_t games = check.screen.find(" game");
  const size_t colon = check.screen.find(": ");
  if (games != std::string::npos && colon != std::string::npos && colon < games)
    result.games = std::stol(check.screen.substr(colon + 2, games - colon - 2));
  else if (check.screen.find("holds no counted run") != std::string::npos)
    result.games = 0;
  return result;
}

std::map<std::string, std::string> DatabaseOnly(const std::map<std::string, std::string>& files) {
  std::map<std::string, std::string> database;
  for (const auto& [name, bytes] : files)
    if (IsDatabaseFile(name)) database[name] = bytes;
  return database;
}

// The database and pages of the big server before and after a clean run,
// and how long the run took.
struct CleanRun {
  std::map<std::string, std::string> before, after;
  Steady::duration time;
  ProgramRun run;
  long games = -1;  // with the history: the games it holds after the run
};

CleanRun RunClean(const BigServer& server, const fs::path& log, bool history = false) {
  CleanRun clean;
  ScratchDir dir;
  PutBigServer(dir, server, log, history);
  clean.before = DatabaseAndPages(dir.run());
  const auto start = Steady::now();
  Child child(dir);
  clean.run = child.Wait();
  clean.time = Steady::now() - start;
  clean.after = DatabaseAndPages(dir.run());
  if (history) clean.games = CheckHistory(dir).games;
  return clean;
}

TEST(FaultTest, SignalDuringTheExtractionLeavesTheDatabaseUntouched) {
  const BigServer server = MakeBigServer(8000);
  ScratchDir master;
  master.Put("ZEL.LOG", server.log);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    const std::string name = signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : "SIGHUP";
    SCOPED_TRACE(name);
    ScratchDir dir;
    PutBigServer(dir, server, master.run() / "ZEL.LOG");
    const auto before = DatabaseAndPages(dir.run());
    Child child(dir);
    // zel.tmp is made as the extraction begins, after the signals are caught.
    ASSERT_TRUE(WaitUntil(child, [&] { return Exists(dir.run() / "zel.tmp"); }));
    child.Signal(signal);
    const ProgramRun run = child.Wait();
    EXPECT_EQ(LastLine(run.screen), "Interrupted by " + name + "!") << run.screen;
    EXPECT_EQ(run.screen.find("Analyzing"), std::string::npos)
        << "the signal came after the extraction; make the log larger\n"
        << run.screen;
    EXPECT_EQ(LastLine(run.errors), "zelstat: interrupted by " + name) << run.errors;
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Difference(before, DatabaseAndPages(dir.run())), "");
    EXPECT_EQ(Joined(HiddenEntries(dir.run())), "{}");
  }
}

// A signal that comes after a game over the spill size (its first lines
// went on in data.tmp) completed, or was broken off, leaves no data.tmp:
// the game's lines went to zel.tmp, or were dropped, with it.
TEST(FaultTest, SignalAfterALargeGameLeavesNoDataTmp) {
  const BigServer server = MakeBigServer(8000);
  std::string large =
      "  0:00 InitGame: \\sv_hostname\\large\n"
      "  0:01 ClientUserinfoChanged: 0 n\\Ann\\t\\1\\model\\multi/allied_1\n"
      "  5:00 red:1  blue:3\n";
  for (int i = 0; i < 120000; ++i) large += "  5:00 score: 2  ping: 50  client: 0 Ann\n";
  const struct {
    const char* name;
    std::string log;
    std::uintmax_t done;  // zel.tmp holds more than this once the large game is done with
  } cases[] = {
      {"completed", large + "  5:01 ShutdownGame:\n" + server.log, large.size() / 2},
      {"broken off by a start line", large + server.log, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir master;
    master.Put("ZEL.LOG", c.log);
    ScratchDir dir;
    PutBigServer(dir, server, master.run() / "ZEL.LOG");
    Child child(dir);
    const fs::path games = dir.run() / "zel.tmp";
    ASSERT_TRUE(WaitUntil(child, [&] {
      std::error_code error;
      const std::uintmax_t size = fs::file_size(games, error);
      return !error && size > c.done;
    }));
    child.Signal(SIGTERM);
    const ProgramRun run = child.Wait();
    EXPECT_EQ(LastLine(run.screen), "Interrupted by SIGTERM!") << run.screen;
    EXPECT_EQ(run.screen.find("Analyzing"), std::string::npos)
        << "the signal came after the extraction; make the log larger\n"
        << run.screen;
    EXPECT_FALSE(Exists(dir.run() / "data.tmp")) << "data.tmp left";
  }
}

TEST(FaultTest, SigtermDuringTheCommitLetsTheRunFinish) {
  // Once the commit's journal is being written the commit runs to its end,
  // and with it the whole run: the database and both pages are new.
  const BigServer server = MakeBigServer(2000);
  ScratchDir master;
  master.Put("ZEL.LOG", server.log);
  const CleanRun clean = RunClean(server, master.run() / "ZEL.LOG");
  ASSERT_EQ(clean.run.status, 0) << clean.run.screen << clean.run.errors;

  ScratchDir dir;
  PutBigServer(dir, server, master.run() / "ZEL.LOG");
  Child child(dir);
  ASSERT_TRUE(WaitUntil(child, [&] { return Exists(dir.run() / ".zelstat-journal"); }))
      << "the commit was never seen";
  child.Signal(SIGTERM);
  const ProgramRun run = child.Wait();
  EXPECT_EQ(LastLine(run.screen), "Done.") << run.screen;
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(Difference(clean.after, DatabaseAndPages(dir.run())), "")
      << "the commit was not completed";
  EXPECT_EQ(Joined(HiddenEntries(dir.run())), "{}");
}

// ---------------------------------------------------------------------------
// The crash test: SIGKILL at many points of a large run, then a run with an
// empty log, which only recovers; the database must then be exactly as
// before the killed run or exactly as after a clean one, each page whole, old
// or new, and no hidden file left. Then the retry an operator makes, on the
// same log: it must leave exactly what one clean run leaves, the log counted
// once.

// With `history`, the game history too: after the recovery it holds none
// of the run's games with the database as before and all of them with the
// database as after, and after the retry every game once; zelstat check
// agrees each time.
void KillSweep(bool history) {
  const BigServer server = MakeBigServer(7000);
  ScratchDir master;
  master.Put("ZEL.LOG", server.log);
  const fs::path log = master.run() / "ZEL.LOG";

  const CleanRun clean = RunClean(server, log, history);
  ASSERT_EQ(clean.run.status, 0) << clean.run.screen << clean.run.errors;
  const auto& before = clean.before;
  const auto& after = clean.after;
  const Steady::duration clean_time = clean.time;
  const auto before_database = DatabaseOnly(before), after_database = DatabaseOnly(after);
  ASSERT_NE(before_database, after_database);
  ASSERT_NE(before.at("zelstat.htm"), after.at("zelstat.htm"));

  // Where to kill: at times spread over the whole run, and just after the
  // journal of the commit appears (while it is written and while the files are).
  struct KillPoint {
    const char* after_file;  // wait for this hidden file first; nullptr: from the start
    Steady::duration delay;
  };
  std::vector<KillPoint> points;
  // At once: the program killed before it has done anything (it may not
  // even have been started).
  points.push_back({nullptr, Steady::duration::zero()});
  constexpr int kSpread = 28;
  for (int i = 0; i < kSpread; ++i)
    points.push_back({nullptr, clean_time * (2 * i + 1) / (2 * kSpread)});
  for (const int us : {0, 50, 100, 200, 500, 1000, 2000, 3000, 5000, 8000, 12000, 20000})
    points.push_back({".zelstat-journal", std::chrono::microseconds(us)});

  std::map<std::string, int> seen;  // what a kill left, and what the recovery made of it
  for (size_t k = 0; k < points.size(); ++k) {
    const KillPoint& point = points[k];
    SCOPED_TRACE(
        "kill point " + std::to_string(k) + " (" + (point.after_file ? point.after_file : "start") +
        " + " +
        std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(point.delay).count()) +
        " us)");
    ScratchDir dir;
    PutBigServer(dir, server, log, history);
    {
      Child child(dir);
      if (point.after_file != nullptr)
        WaitUntil(child, [&] { return Exists(dir.run() / point.after_file); });
      const auto kill_at = Steady::now() + point.delay;
      while (Steady::now() < kill_at && !child.Ended())
        std::this_thread::sleep_for(std::chrono::microseconds(20));
      child.Signal(SIGKILL);
      child.Wait();
      if (child.TermSignal() != SIGKILL) {
        ++seen["run ended before the kill"];
      } else {
        const std::set<std::string> hidden = HiddenEntries(dir.run());
        if (hidden.count(".zelstat-journal") != 0)
          ++seen["killed inside the commit"];
        else if (hidden.size() > 1)
          ++seen["killed while writing new files"];
        else
          ++seen["killed elsewhere"];
      }
    }

    // A run with no completed game only recovers and stops.
    fs::remove(dir.run() / "ZEL.LOG");
    dir.Put("ZEL.LOG", "");
    const ProgramRun recovery = RunProgram(dir);
    EXPECT_EQ(recovery.status, 0) << recovery.screen << recovery.errors;
    EXPECT_EQ(LastLine(recovery.screen), "Done.") << recovery.screen;

    const auto files = DatabaseAndPages(dir.run());
    const auto database = DatabaseOnly(files);
    const bool is_before = database == before_database;
    const bool is_after = database == after_database;
    EXPECT_TRUE(is_before || is_after)
        << "the database is neither as before:" << Difference(before_database, database)
        << "\nnor as after:" << Difference(after_database, database);
    ++seen[is_before ? "database as before" : is_after ? "database as after" : "database broken"];
    for (const char* page : {"zelstat.htm", "zelstat2.htm"}) {
      const std::string bytes = files.count(page) ? files.at(page) : "(missing)";
      EXPECT_TRUE(bytes == before.at(page) || bytes == after.at(page)) << page << " is not whole";
      if (is_before) {
        EXPECT_EQ(bytes, before.at(page)) << page << " is newer than the database";
      }
    }
    if (files.count("zelstat2.htm") && files.at("zelstat2.htm") == after.at("zelstat2.htm")) {
      EXPECT_EQ(files.count("zelstat.htm") ? files.at("zelstat.htm") : "", after.at("zelstat.htm"))
          << "the second page is new but the first is not";
    }
    EXPECT_EQ(Joined(HiddenEntries(dir.run())), "{}") << "hidden files left after the recovery";
    if (history) {
      const HistoryCheck recovered = CheckHistory(dir);
      EXPECT_TRUE(recovered.agrees) << recovered.said;
      EXPECT_EQ(recovered.games, is_after ? clean.games : 0) << recovered.said;
    }

    fs::remove(dir.run() / "ZEL.LOG");
    fs::create_hard_link(log, dir.run() / "ZEL.LOG");
    const ProgramRun retry = RunProgram(dir);
    EXPECT_EQ(retry.status, 0) << retry.screen << retry.errors;
    EXPECT_EQ(Difference(after, DatabaseAndPages(dir.run())), "")
        << "the retry on the same log did not leave the log counted once";
    if (history) {
      const HistoryCheck retried = CheckHistory(dir);
      EXPECT_TRUE(retried.agrees) << retried.said;
      EXPECT_EQ(retried.games, clean.games) << retried.said;
    }
    ++seen[retry.errors.find("only the rest was read") != std::string::npos
               ? "retry found the log counted"
               : "retry counted the log"];
  }

  std::string summary;
  for (const auto& [what, count] : seen)
    summary += "  " + what + ": " + std::to_string(count) + "\n";
  std::cout << "[ crash    ] clean run "
            << std::chrono::duration_cast<std::chrono::milliseconds>(clean_time).count() << " ms, "
            << points.size() << " kills\n"
            << summary;
  // The kills must reach both sides of the commit, and some must leave a
  // commit half done for the recovery to finish or drop.
  EXPECT_GT(seen["database as before"], 0) << summary;
  EXPECT_GT(seen["database as after"], 0) << summary;
  EXPECT_GT(seen["killed inside the commit"] + seen["killed while writing new files"], 0)
      << summary;
}

TEST(CrashTest, KilledRunLeavesTheDatabaseAsBeforeOrAsAfter) { KillSweep(false); }

#ifdef ZELSTAT_HAVE_HISTORY
TEST(CrashTest, KilledRunLeavesTheHistoryInStepWithTheDatabase) { KillSweep(true); }
#endif

}  // namespace
}  // namespace zelstat_test
