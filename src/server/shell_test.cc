#include "server/shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/folder.h"
#include "scratch_dir.h"

namespace zelstat {
namespace {

using zelstat_test::ScratchDir;

namespace fs = std::filesystem;

// Each test gets a fresh directory of its own; standard error is captured
// around each command.
class ShellTest : public ::testing::Test {
 protected:
  void Put(const std::string& name, const std::string& bytes = "x") { scratch_.Put(name, bytes); }
  std::string Get(const std::string& name) const { return scratch_.Get(name).value_or(""); }
  std::vector<std::string> OnDisk() const { return scratch_.Names(); }
  // Runs the command and gives what it wrote to standard error.
  std::string Run(Folder& folder, const std::string& command_line) {
    ::testing::internal::CaptureStderr();
    try {
      RunCommand(folder, command_line);
    } catch (...) {
      ::testing::internal::GetCapturedStderr();
      throw;
    }
    return ::testing::internal::GetCapturedStderr();
  }
  // The CR LF lines of a listing file, sorted; a byte after the last CR LF
  // shows as a last line of its own.
  static std::vector<std::string> ListingLines(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
      lines.push_back(bytes.substr(start, end - start));
    if (start < bytes.size()) lines.push_back("unended: " + bytes.substr(start));
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  ScratchDir scratch_;
  const fs::path dir_ = scratch_.path();
};

TEST_F(ShellTest, CommandLineOver124BytesIsIllegalFunctionCall) {
  Folder folder(dir_);
  const std::string longest = "del " + std::string(kMaxCommandLine - 4, 'x');
  ASSERT_EQ(longest.size(), 124u);
  EXPECT_NO_THROW(Run(folder, longest));
  try {
    Run(folder, longest + "x");
    ADD_FAILURE() << "a 125-byte command line raised nothing";
  } catch (const RunError& error) {
    EXPECT_EQ(error.code(), kIllegalFunctionCall);
  }
}

TEST_F(ShellTest, DirListsEveryEntryIncludingItsOwnOutput) {
  Put("ZEL.LOG");
  Put("GAME.DAT");
  Put("1.DAT");
  Put("ZelHead.Dat");
  Put(".zelstat-GAME.DAT.tmp");
  Folder folder(dir_);
  Run(folder, "dir /b *.* > zel.chk");
  const std::vector<std::string> expected = {"1.DAT", "GAME.DAT", "ZEL.LOG", "ZelHead.Dat",
                                             "zel.chk"};
  EXPECT_EQ(ListingLines(Get("zel.chk")), expected);
  EXPECT_TRUE(folder.Exists("ZEL.CHK"));
}

// A listing file left by an earlier run is written over and listed once.
TEST_F(ShellTest, DirOverOldListingKeepsItsSpelling) {
  Put("ZEL.CHK", "stale\r\nlines\r\n");
  Put("ZEL.LOG");
  Folder folder(dir_);
  Run(folder, "dir /b *.* > zel.chk");
  EXPECT_EQ(OnDisk(), (std::vector<std::string>{"ZEL.CHK", "ZEL.LOG"}));
  EXPECT_EQ(ListingLines(Get("ZEL.CHK")), (std::vector<std::string>{"ZEL.CHK", "ZEL.LOG"}));
}

TEST_F(ShellTest, DirOfEmptyDirectoryListsOnlyItsOutput) {
  Folder folder(dir_);
  Run(folder, "dir /b *.* > zel.chk");
  EXPECT_EQ(Get("zel.chk"), "zel.chk\r\n");
}

// The outcome of a command is not looked at: a failing delete is one line
// on standard error, and the run goes on.
TEST_F(ShellTest, DeleteOfMissingFileOnlyComplains) {
  Put("ZEL.LOG");
  Folder folder(dir_);
  std::string complaint;
  ASSERT_NO_THROW(complaint = Run(folder, "del data.tmp"));
  EXPECT_EQ(std::count(complaint.begin(), complaint.end(), '\n'), 1) << complaint;
  EXPECT_EQ(complaint.back(), '\n') << complaint;
  EXPECT_EQ(OnDisk(), std::vector<std::string>{"ZEL.LOG"});
}

TEST_F(ShellTest, DeletesReachAnySpelling) {
  struct Case {
    const char* command;
    const char* file;
  };
  const Case cases[] = {
      {"del data.tmp", "DATA.TMP"},
      {"if exist data.tmp del data.tmp", "Data.Tmp"},
      {"if exist zel.tmp del zel.tmp", "ZEL.TMP"},
      {"if exist zel.tmp del zel.tmp", "zel.tmp"},
  };
  for (const Case& c : cases) {
    Put(c.file);
    Put("GAME.DAT");
    Folder folder(dir_);
    EXPECT_EQ(Run(folder, c.command), "") << "case " << c.command << " on " << c.file;
    EXPECT_EQ(OnDisk(), std::vector<std::string>{"GAME.DAT"})
        << "case " << c.command << " on " << c.file;
    EXPECT_FALSE(folder.Exists(c.file)) << "case " << c.command << " on " << c.file;
  }
}

TEST_F(ShellTest, IfExistOfMissingFileDoesNothing) {
  Put("GAME.DAT");
  Folder folder(dir_);
  EXPECT_EQ(Run(folder, "if exist zel.tmp del zel.tmp"), "");
  EXPECT_EQ(Run(folder, "if exist data.tmp del data.tmp"), "");
  EXPECT_EQ(OnDisk(), std::vector<std::string>{"GAME.DAT"});
}

}  // namespace
}  // namespace zelstat
