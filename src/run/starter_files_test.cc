/*
 * Checks the starter files from three sides: the built-in bytes against the source tree's
 * examples, the choice among scratch directories, and the order of the places looked at. The
 * choice is tested through file contents as well as the reported path, so a result that mixes
 * directories would fail. The tests read the source tree through ZELSTAT_SOURCE_DIR, so it must be
 * present when they run.
 */
#include "run/starter_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "scratch_dir.h"

namespace zelstat {
namespace {

using zelstat_test::ScratchDir;

namespace fs = std::filesystem;

// Binary mode keeps CR LF as it stands, which the byte comparison needs. A file that can't be
// opened gives an empty string and no error.
std::string SourceFile(const char* name) {
  std::ifstream in(fs::path(ZELSTAT_SOURCE_DIR) / "examples" / "server" / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(StarterFilesTest, BuiltinCopyIsTheExampleDirectory) {
  const std::vector<BuiltinFile> files = BuiltinStarterFiles();
  ASSERT_EQ(files.size(), std::size(kStarterFileNames));
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_STREQ(files[i].name, kStarterFileNames[i]);
    EXPECT_EQ(files[i].bytes, SourceFile(kStarterFileNames[i])) << files[i].name;
  }
}

TEST(StarterFilesTest, FirstDirectoryHoldingAllOfThemIsTaken) {
  ScratchDir partial, first, second;
  for (const char* name : kStarterFileNames) {
    // This directory lacks just the script, so one missing file must be enough to pass it over.
    if (std::string(name) != "zelstat.js") partial.Put(name, "partial");
    // The name is part of the content, so files swapped within the directory show up too.
    first.Put(name, std::string("first ") + name);
    second.Put(name, "second");
  }
  struct Case {
    const char* name;
    std::vector<fs::path> directories;
    fs::path found;  // empty: the built-in copy
  };
  const Case cases[] = {
      {"a directory without the script is passed over",
       {partial.path() / "missing", partial.path(), first.path(), second.path()},
       first.path()},
      {"none found", {partial.path(), partial.path() / "missing"}, fs::path()},
      {"nowhere to look", {}, fs::path()},
  };
  for (const Case& c : cases) {
    const StarterFiles files = FindStarterFiles(c.directories);
    EXPECT_EQ(files.directory, c.found) << "case " << c.name;
    // Stops the test on a short list, before the loop below indexes it.
    ASSERT_EQ(files.files.size(), std::size(kStarterFileNames)) << "case " << c.name;
    for (size_t i = 0; i < files.files.size(); ++i) {
      const char* name = kStarterFileNames[i];
      EXPECT_EQ(files.files[i].name, name) << "case " << c.name;
      EXPECT_EQ(files.files[i].bytes,
                c.found.empty() ? SourceFile(name) : std::string("first ") + name)
          << "case " << c.name << ": " << name;
    }
  }
}

// Where an installed program looks: beside itself first (the Windows
// folder), then the data directory of its installation prefix (the .deb's
// /usr/bin/zelstat looks in /usr/share/zelstat/examples/server).
TEST(StarterFilesTest, DirectoriesStartBesideTheProgram) {
  const std::vector<fs::path> directories = StarterDirectories();
  // Two entries come from the program's path and one from the source tree; the installed directory
  // is there only when its macro is defined.
  ASSERT_GE(directories.size(), 3u);
  EXPECT_EQ(directories[0].filename(), "server");
  EXPECT_EQ(directories[0].parent_path().filename(), "examples");
  // For a program in /usr/bin, entry 1 is /usr/share/zelstat/examples/server and three steps up
  // give /usr/share; entry 0 is /usr/bin/examples/server and three steps up give /usr.
  EXPECT_EQ(directories[1].parent_path().parent_path().parent_path(),
            directories[0].parent_path().parent_path().parent_path() / "share");
  EXPECT_EQ(directories.back(), fs::path(ZELSTAT_SOURCE_DIR) / "examples" / "server");
}

}  // namespace
}  // namespace zelstat
