#include "base/commit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/folder.h"
#include "scratch_dir.h"

namespace zelstat {
namespace {

namespace fs = std::filesystem;

// A commit of many files, spread over batches and threads: new files are
// made, longer old ones are cut, shorter ones grow, read-only ones are
// replaced, an existing entry's letter case is kept, and nothing of the
// journal is left.
TEST(CommitTest, ManyFilesReachTheirNewContents) {
  ScratchDir dir;
  std::map<std::string, std::string> expected;
  std::vector<PendingFile> files;
  for (int n = 1; n <= 1500; ++n) {
    const std::string name = std::to_string(n) + ".DAT";
    const std::string bytes = "Player " + std::to_string(n) + "\r\n " + std::to_string(n) + "\r\n";
    switch (n % 4) {
      case 0:  // no file yet
        break;
      case 1:  // an old file longer than the new one
        dir.Put(name, bytes + std::string(300, 'x'));
        break;
      case 2:  // an old file shorter than the new one
        dir.Put(name, "x");
        break;
      case 3:  // a read-only old file
        dir.Put(name, "old\r\n");
        fs::permissions(dir.path() / name, fs::perms::owner_read | fs::perms::group_read);
        break;
    }
    files.push_back({name, bytes});
    expected[name] = bytes;
  }
  dir.Put("game.dat", "old");
  files.push_back({"GAME.DAT", " 1500\r\n"});
  expected["game.dat"] = " 1500\r\n";

  Folder folder(dir.path());
  CommitFiles(folder, files);

  EXPECT_EQ(dir.Snapshot(), expected);
  EXPECT_TRUE(folder.Exists("4.DAT"));
}

}  // namespace
}  // namespace zelstat
