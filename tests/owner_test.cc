// A run started as root in a statistics directory that belongs to another
// user (the one its systemd unit runs zelstat as) leaves every file to that
// user, so that his next run finds nothing it may not write; when it cannot
// become him, it changes nothing. Root tests only: they are skipped
// otherwise.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "program_run.h"
#include "server_fixture.h"

namespace zelstat_test {
namespace {

// The user the directory is given to.
constexpr uid_t kOwner = 65534;

// How the program is started.
enum class As {
  kRoot,               // as this (root) process
  kOwner,              // as kOwner, his groups cleared
  kRootWithoutSetuid,  // as root, without the capabilities to change user or group
};

// Runs the program with `arguments` in dir.run() (fork and exec), its
// output into files beside it. Exit status 125 when the child could not be
// set up (kRootWithoutSetuid where capabilities cannot be dropped).
ProgramRun Start(const ScratchDir& dir, As as, const std::vector<std::string>& arguments = {}) {
  const std::string out = (dir.root() / "stdout").string();
  const std::string err = (dir.root() / "stderr").string();
  std::vector<const char*> argv{ZELSTAT_BINARY};
  for (const std::string& word : arguments) argv.push_back(word.c_str());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int in_fd = open("/dev/null", O_RDONLY);
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in_fd < 0 || out_fd < 0 || err_fd < 0) _exit(125);
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    if (as == As::kOwner &&
        (setgroups(0, nullptr) != 0 || setgid(kOwner) != 0 || setuid(kOwner) != 0))
      _exit(125);
    // Out of the bounding set, root keeps his user id but loses the right to
    // change it in the program it starts.
    if (as == As::kRootWithoutSetuid && (prctl(PR_CAPBSET_DROP, CAP_SETUID, 0, 0, 0) != 0 ||
                                         prctl(PR_CAPBSET_DROP, CAP_SETGID, 0, 0, 0) != 0))
      _exit(125);
    if (chdir(dir.run().c_str()) != 0) _exit(125);
    execv(ZELSTAT_BINARY, const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  ProgramRun run;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    run.status = WEXITSTATUS(status);
  run.screen = ReadBytes(out);
  run.errors = ReadBytes(err);
  return run;
}

// Gives the scratch tree to kOwner: every entry of the run directory, the
// directory itself, and a way in through its parent.
void GiveToOwner(const ScratchDir& dir) {
  fs::permissions(dir.root(), fs::perms::all, fs::perm_options::add);
  ASSERT_EQ(lchown(dir.run().c_str(), kOwner, kOwner), 0);
  for (const auto& entry : fs::recursive_directory_iterator(dir.run()))
    ASSERT_EQ(lchown(entry.path().c_str(), kOwner, kOwner), 0);
}

// The entries of the run directory (hidden ones and those inside
// directories included) that do not belong to kOwner.
std::vector<std::string> NotTheOwners(const ScratchDir& dir) {
  std::vector<std::string> others;
  struct stat info;
  if (lstat(dir.run().c_str(), &info) != 0 || info.st_uid != kOwner) others.push_back(".");
  for (const auto& entry : fs::recursive_directory_iterator(dir.run()))
    if (lstat(entry.path().c_str(), &info) != 0 || info.st_uid != kOwner)
      others.push_back(entry.path().lexically_relative(dir.run()).string() + " (uid " +
                       std::to_string(info.st_uid) + ")");
  return others;
}

std::string LastLine(const std::string& text) {
  const std::vector<std::string> lines = Lines(text);
  return lines.empty() ? "" : lines.back();
}

std::string OwnerName() {
  const passwd* entry = getpwuid(kOwner);
  return entry != nullptr ? entry->pw_name : "uid " + std::to_string(kOwner);
}

#define SKIP_UNLESS_ROOT() \
  if (geteuid() != 0) GTEST_SKIP() << "needs root: a run as root in another user's directory"

// A run as root counts the games as the owner's own run does, says once
// that it went on as him, and leaves every file his: his next run (the
// timer's) counts the next game with no error. In a bare directory and in
// one made by --init (its settings and status file included).
TEST(OwnerTest, RootRunLeavesEveryFileToTheOwner) {
  SKIP_UNLESS_ROOT();
  for (const bool set_up : {false, true}) {
    SCOPED_TRACE(set_up ? "a set-up directory" : "a bare directory");
    ScratchDir dir;
    PutServer(dir, OneGameLog());
    if (set_up) dir.Put("ZELCONF.DAT", "teams=model\r\n");
    GiveToOwner(dir);

    const ProgramRun root = Start(dir, As::kRoot);
    EXPECT_EQ(root.status, 0) << root.screen << root.errors;
    EXPECT_EQ(LastLine(root.screen), "Done.");
    const std::string note = "zelstat: started as root in " + dir.run().string() +
                             ", which belongs to " + OwnerName() + ": zelstat went on as " +
                             OwnerName();
    size_t notes = 0;
    for (const std::string& line : Lines(root.errors)) notes += line.rfind(note, 0) == 0;
    EXPECT_EQ(notes, 1u) << root.errors;
    EXPECT_EQ(NotTheOwners(dir), std::vector<std::string>{});
    EXPECT_TRUE(dir.Get("1.dat").has_value());
    EXPECT_TRUE(dir.Get("ZELPOS.DAT").has_value());

    // The owner's next run, with a second game in the log.
    dir.Put("ZEL.LOG", OneGameLog() + OneGameLog(1, 3));
    const ProgramRun owner = Start(dir, As::kOwner);
    EXPECT_EQ(owner.status, 0) << owner.screen << owner.errors;
    EXPECT_EQ(LastLine(owner.screen), "Done.");
    EXPECT_EQ(owner.errors.find("Error"), std::string::npos) << owner.errors;
    EXPECT_EQ(owner.errors.find("started as root"), std::string::npos) << owner.errors;
    EXPECT_EQ(ReadBytes(dir.run() / "GAME.DAT").substr(0, 8), " 2\r\n 2\r\n");
  }
}

// zelstat --init into an existing directory of another user writes its
// files as that user.
TEST(OwnerTest, InitIntoAnotherUsersDirectoryWritesHisFiles) {
  SKIP_UNLESS_ROOT();
  ScratchDir dir;
  GiveToOwner(dir);
  const ProgramRun init = Start(dir, As::kRoot, {"--init", "--teams=userinfo"});
  EXPECT_EQ(init.status, 0) << init.screen << init.errors;
  EXPECT_NE(init.errors.find("which belongs to " + OwnerName() + ": zelstat went on as"),
            std::string::npos)
      << init.errors;
  EXPECT_TRUE(dir.Get("ZELCONF.DAT").has_value());
  EXPECT_EQ(NotTheOwners(dir), std::vector<std::string>{});
}

// Root that cannot become the owner (no CAP_SETUID or CAP_SETGID) stops
// before anything is read or written, and says what to do.
TEST(OwnerTest, RootThatCannotBecomeTheOwnerChangesNothing) {
  SKIP_UNLESS_ROOT();
  for (const bool init : {false, true}) {
    SCOPED_TRACE(init ? "--init" : "a run");
    ScratchDir dir;
    PutServer(dir, OneGameLog());
    dir.Put("ZELCONF.DAT", "teams=model\r\n");
    GiveToOwner(dir);
    const auto before = Snapshot(dir.run());
    const ProgramRun run =
        Start(dir, As::kRootWithoutSetuid,
              init ? std::vector<std::string>{"--init"} : std::vector<std::string>{});
    if (run.status == 125) GTEST_SKIP() << "the capabilities could not be dropped here";
    EXPECT_EQ(run.status, 1) << run.screen << run.errors;
    const std::string line = LastLine(run.errors);
    EXPECT_EQ(
        line.rfind("zelstat: started as root in " + dir.run().string() + ", which belongs to " +
                       OwnerName() + ", zelstat could not become " + OwnerName() + " (",
                   0),
        0u)
        << run.errors;
    EXPECT_NE(line.find("nothing was changed: run it as " + OwnerName()), std::string::npos)
        << line;
    EXPECT_EQ(line.find("zelstat as root"), std::string::npos) << line;
    if (!init) {
      EXPECT_EQ(LastLine(run.screen), "Could not run as the owner of this directory!");
    }
    EXPECT_EQ(Snapshot(dir.run()), before);
    EXPECT_EQ(NotTheOwners(dir), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace zelstat_test
