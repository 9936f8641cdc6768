#include "base/folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/error.h"
#include "scratch_dir.h"

namespace zelstat {
namespace {

using zelstat_test::ScratchDir;

namespace fs = std::filesystem;

// Each test gets a fresh, empty directory of its own.
class FolderTest : public ::testing::Test {
 protected:
  void Put(const std::string& name, const std::string& bytes = "x") { scratch_.Put(name, bytes); }
  // The names actually in the directory, sorted.
  std::vector<std::string> OnDisk() const { return scratch_.Names(); }
  // Tests that need "zel.tmp" and "ZEL.TMP" side by side skip on a file
  // system that folds case.
  bool CaseSensitive() {
    Put("case.probe");
    const bool sensitive = !fs::exists(dir_ / "CASE.PROBE");
    fs::remove(dir_ / "case.probe");
    return sensitive;
  }

  ScratchDir scratch_;
  const fs::path dir_ = scratch_.path();
};

TEST_F(FolderTest, UpperCaseChangesOnlyAsciiLetters) {
  EXPECT_EQ(UpperCase("zel.tmp"), "ZEL.TMP");
  EXPECT_EQ(UpperCase("ZelHead.Dat"), "ZELHEAD.DAT");
  EXPECT_EQ(UpperCase("a-z `{@[ 1\xe9\xff"), "A-Z `{@[ 1\xe9\xff");
  EXPECT_EQ(UpperCase(""), "");
}

// A name meets the entry spelled exactly so, else the first entry in byte
// order that matches it ignoring case, else itself.
TEST_F(FolderTest, ExactSpellingWinsThenFirstCaseInsensitiveMatch) {
  if (!CaseSensitive()) GTEST_SKIP() << "the file system folds letter case";
  Put("zel.tmp");
  Put("Zel.Tmp");
  Put("ZEL.TMP");
  Put("ZelHead.Dat");
  const Folder folder(dir_);
  struct Case {
    const char* name;
    const char* spelling;
  };
  const Case cases[] = {
      {"zel.tmp", "zel.tmp"},         {"Zel.Tmp", "Zel.Tmp"},         {"ZEL.TMP", "ZEL.TMP"},
      {"zEL.tmp", "ZEL.TMP"},  // "ZEL.TMP" < "Zel.Tmp" < "zel.tmp" in byte order
      {"ZELHEAD.DAT", "ZelHead.Dat"}, {"zelhead.dat", "ZelHead.Dat"}, {"GAME.DAT", "GAME.DAT"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(folder.Spelling(c.name), c.spelling) << "case " << c.name;
  }
  EXPECT_TRUE(folder.Exists("zel.TMP"));
  EXPECT_FALSE(folder.Exists("GAME.DAT"));
}

TEST_F(FolderTest, OperatorSpellingIsFoundByProgramName) {
  Put("zel.log");
  const Folder folder(dir_);
  EXPECT_TRUE(folder.Exists("ZEL.LOG"));
  EXPECT_EQ(folder.Spelling("ZEL.LOG"), "zel.log");
}

TEST_F(FolderTest, ListingIsByteOrderWithoutHiddenFiles) {
  Put("b.dat");
  Put("_x");
  Put("a.dat");
  Put(".zelstat-GAME.DAT.tmp");
  Put(".zelstat");
  Put(".other");
  Put("1.DAT");
  const Folder folder(dir_);
  const std::vector<std::string> expected = {".other", "1.DAT", "_x", "a.dat", "b.dat"};
  EXPECT_EQ(folder.Listing(), expected);
}

// Many records, held as bits, come out among the other names in byte order:
// every number of 1 to 1,234 but those that end in 7, with stray spellings
// and numbers that do not fit the bits, and names that sort between them.
TEST_F(FolderTest, ListingOfManyRecordsIsByteOrder) {
  std::vector<std::string> expected;
  for (int n = 1; n <= 1234; ++n)
    if (n % 10 != 7) expected.push_back(std::to_string(n) + ".DAT");
  for (const char* other : {"10.dat", "1000000000.DAT", "99999999.DAT", "0.DAT", "1.DAT~",
                            "100.DATA", "12.", "GAME.DAT", "ZEL.LOG", "0012.DAT"})
    expected.push_back(other);
  for (const std::string& name : expected) Put(name);
  std::sort(expected.begin(), expected.end());
  const Folder folder(dir_);
  EXPECT_EQ(folder.Listing(), expected);
  // The listing as one text (zel.chk's bytes) holds the same names in the
  // same order.
  std::string text;
  for (const std::string& name : expected) text += name + "\r\n";
  EXPECT_EQ(folder.ListingText("\r\n"), text);
}

// The folder keeps its index current through the program's own changes.
TEST_F(FolderTest, RemoveReachesAnySpellingAndUpdatesIndex) {
  Put("ZEL.TMP");
  Put("DATA.TMP");
  Folder folder(dir_);
  folder.Remove("zel.tmp");
  EXPECT_FALSE(folder.Exists("ZEL.TMP"));
  EXPECT_TRUE(folder.RemoveIfExists("data.tmp"));
  EXPECT_FALSE(folder.RemoveIfExists("data.tmp"));
  EXPECT_TRUE(OnDisk().empty());
  EXPECT_TRUE(folder.Listing().empty());

  Put("new.dat");
  folder.NoteCreated("new.dat");
  EXPECT_TRUE(folder.Exists("NEW.DAT"));
}

TEST_F(FolderTest, RemoveOfMissingFileIsFileNotFound) {
  Put("other.dat");
  Folder folder(dir_);
  try {
    folder.Remove("missing.dat");
    ADD_FAILURE() << "removing a missing file raised nothing";
  } catch (const RunError& error) {
    EXPECT_EQ(error.code(), kFileNotFound);
  }
  EXPECT_EQ(OnDisk(), std::vector<std::string>{"other.dat"});
}

// Record names far beyond the others (a stray 999999999.DAT, a 12-digit
// name) are found, listed and removed like any other; their cost is bounded
// by the memory test of tests/memory_test.cc.
TEST_F(FolderTest, FarRecordNamesAreHeldLikeTheOthers) {
  for (const char* name : {"1.DAT", "2.DAT", "999999999.DAT", "123456789012.DAT", "70000.DAT"})
    Put(name);
  Folder folder(dir_);
  for (const char* name : {"1.DAT", "2.dat", "999999999.DAT", "123456789012.dat", "70000.DAT"})
    EXPECT_TRUE(folder.Exists(name)) << name;
  for (const char* name : {"3.DAT", "99999999.DAT", "999999998.DAT", "0999999999.DAT"})
    EXPECT_FALSE(folder.Exists(name)) << name;
  const std::vector<std::string> listed = {"1.DAT", "123456789012.DAT", "2.DAT", "70000.DAT",
                                           "999999999.DAT"};
  EXPECT_EQ(folder.Listing(), listed);
  folder.Remove("999999999.dat");
  EXPECT_FALSE(folder.Exists("999999999.DAT"));
  folder.NoteCreated("999999999.DAT");
  EXPECT_TRUE(folder.Exists("999999999.DAT"));
  EXPECT_EQ(folder.Spelling("999999999.dat"), "999999999.DAT");
}

TEST_F(FolderTest, UnreadableDirectoryRaises) {
  EXPECT_THROW(Folder(dir_ / "no-such-directory"), RunError);
}

}  // namespace
}  // namespace zelstat
