#include "base/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "base/commit.h"
#include "base/error.h"
#include "base/folder.h"
#include "base/platform.h"
#include "scratch_dir.h"

namespace zelstat {
namespace {

using zelstat_test::ScratchDir;

namespace fs = std::filesystem;
using namespace std::string_literals;

// The size of the blocks in which files are read and written.
constexpr size_t kBlock = 1 << 20;

// Each test gets a fresh, empty directory of its own.
class FileIoTest : public ::testing::Test {
 protected:
  void Put(const std::string& name, const std::string& bytes) { scratch_.Put(name, bytes); }
  std::string Get(const std::string& name) const { return scratch_.Get(name).value_or(""); }
  // The names actually in the directory, sorted.
  std::vector<std::string> OnDisk() const { return scratch_.Names(); }

  ScratchDir scratch_;
  const fs::path dir_ = scratch_.path();
};

// Bytes of every value, CR, LF, NUL and Ctrl-Z included.
std::string AllKindsOfBytes(size_t size) {
  std::mt19937 random(12345);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

TEST_F(FileIoTest, CreateOverExistingFileClosedAtOnceLeavesItEmpty) {
  Put("GAME.DAT", std::string(1000, 'g'));
  Put("1.DAT", std::string(1000, 'r'));
  Folder folder(dir_);
  CreateFile(folder, "GAME.DAT")->Close();
  { auto unclosed = CreateFile(folder, "1.DAT"); }
  EXPECT_EQ(fs::file_size(dir_ / "GAME.DAT"), 0u);
  EXPECT_EQ(fs::file_size(dir_ / "1.DAT"), 0u);
}

TEST_F(FileIoTest, CreateKeepsExistingSpellingAndNamesNewFilesAsAsked) {
  Put("ZEL.TMP", "old contents\r\n");
  Folder folder(dir_);
  auto out = CreateFile(folder, "zel.tmp");
  out->WriteLine("new");
  out->Close();
  out = CreateFile(folder, "data.tmp");
  out->Close();
  EXPECT_EQ(OnDisk(), (std::vector<std::string>{"ZEL.TMP", "data.tmp"}));
  EXPECT_EQ(Get("ZEL.TMP"), "new\r\n");
  EXPECT_TRUE(folder.Exists("DATA.TMP"));
}

// "zel.tmp" in one place and "ZEL.TMP" in another are the same file.
TEST_F(FileIoTest, BothSpellingsReachOneFile) {
  Folder folder(dir_);
  auto out = CreateFile(folder, "zel.tmp");
  out->Write("\"first\"\r\n");
  out->Close();
  EXPECT_EQ(ReadWholeFile(folder, "ZEL.TMP"), "\"first\"\r\n");
  out = CreateFile(folder, "ZEL.TMP");
  out->Write("\"second\"\r\n");
  out->Close();
  EXPECT_EQ(ReadWholeFile(folder, "zel.tmp"), "\"second\"\r\n");
  EXPECT_EQ(OnDisk(), std::vector<std::string>{"zel.tmp"});
  folder.Remove("ZEL.TMP");
  EXPECT_TRUE(OnDisk().empty());
}

TEST_F(FileIoTest, ReadWholeFileKeepsEveryByte) {
  const std::string bytes = AllKindsOfBytes(3 * kBlock + 7);
  Put("zel.log", bytes);
  Put("EMPTY.DAT", "");
  const Folder folder(dir_);
  EXPECT_EQ(ReadWholeFile(folder, "ZEL.LOG"), bytes);
  EXPECT_EQ(ReadWholeFile(folder, "EMPTY.DAT"), "");
}

TEST_F(FileIoTest, ReadWholeFileOfMissingFileIsFileNotFound) {
  const Folder folder(dir_);
  try {
    ReadWholeFile(folder, "GAME.DAT");
    ADD_FAILURE() << "reading a missing file raised nothing";
  } catch (const RunError& error) {
    EXPECT_EQ(error.code(), kFileNotFound);
    EXPECT_EQ(error.where(), "GAME.DAT");
  }
}

// The error code CheckMayWrite raises for `name`, or 0.
int MayWriteCode(const Folder& folder, const std::string& name) {
  try {
    CheckMayWrite(folder, name);
  } catch (const RunError& error) {
    return error.code();
  }
  return 0;
}

// A file the run is to write is checked before anything changes: only a
// regular file this user may write, not marked read-only and not reached
// through a link, or a new file in a directory that takes one.
TEST_F(FileIoTest, OnlyAWritablePlainFileOrANewOneMayBeWritten) {
  Put("1.DAT", "Ann\r\n");
  Put("2.DAT", "Bob\r\n");
  fs::permissions(dir_ / "2.DAT", fs::perms::owner_read | fs::perms::group_read);
  fs::create_directory(dir_ / "3.DAT");
  fs::create_symlink(dir_ / "1.DAT", dir_ / "4.DAT");
  fs::create_symlink(dir_ / "nowhere", dir_ / "5.DAT");
  const Folder folder(dir_);
  const struct {
    const char* name;
    int code;
  } cases[] = {
      {"1.DAT", 0},                     // a plain file
      {"1.dat", 0},                     // in another letter case
      {"9.DAT", 0},                     // a new file
      {"2.DAT", kPathFileAccessError},  // marked read-only
      {"3.DAT", kPathFileAccessError},  // a directory
      {"4.DAT", kPathFileAccessError},  // a link to a plain file
      {"5.DAT", kPathFileAccessError},  // a dangling link
  };
  for (const auto& c : cases) EXPECT_EQ(MayWriteCode(folder, c.name), c.code) << "case " << c.name;

  // A directory that went away while the run worked: a path error.
  fs::create_directory(dir_ / "sub");
  const Folder gone(dir_ / "sub");
  fs::remove(dir_ / "sub");
  EXPECT_EQ(MayWriteCode(gone, "1.DAT"), kPathNotFound);
}

// The code of what `make` raises, 0 when it raises nothing.
int CodeOf(const std::function<void()>& make) {
  try {
    make();
  } catch (const RunError& error) {
    return error.code();
  }
  return 0;
}

// Every way of making a file in a directory that went away (removed while
// the run worked, or before it took the lock) is a path error, 76, not a
// missing file, 53: the file is not what is missing.
TEST_F(FileIoTest, MakingAFileInAVanishedDirectoryIsAPathError) {
  fs::create_directory(dir_ / "sub");
  Folder gone(dir_ / "sub");
  fs::remove(dir_ / "sub");
  const struct {
    const char* name;
    std::function<void()> make;
  } cases[] = {
      {"a new file", [&] { CreateFile(gone, "zel.tmp"); }},
      {"a replacement", [&] { Replacement replacement(gone, "zelstat.htm"); }},
      {"the lock", [&] { LockDirectory(dir_ / "sub", ".zelstat.lock"); }},
  };
  for (const auto& c : cases) EXPECT_EQ(CodeOf(c.make), kPathNotFound) << "case " << c.name;
}

// What a reading may not open: a FIFO (it would wait for a writer), a
// device (/dev/zero has no end) and a directory, reached directly or through
// a link. Each is refused by its name, by every way of reading; a link to a
// regular file is read through.
TEST_F(FileIoTest, ReadingRefusesWhatIsNoRegularFile) {
  Put("SHARED.DAT", "shared\r\n");
  ASSERT_EQ(mkfifo((dir_ / "FIFO.DAT").c_str(), 0666), 0);
  fs::create_directory(dir_ / "DIR.DAT");
  fs::create_symlink("/dev/zero", dir_ / "ZERO.DAT");
  fs::create_symlink(dir_ / "FIFO.DAT", dir_ / "TOFIFO.DAT");
  fs::create_symlink(dir_ / "SHARED.DAT", dir_ / "LINKED.DAT");
  const Folder folder(dir_);
  EXPECT_EQ(ReadWholeFile(folder, "LINKED.DAT"), "shared\r\n");
  EXPECT_EQ(ByteSource(folder, "LINKED.DAT").size(), 8u);
  EXPECT_NO_THROW(CheckFileToRead(folder, "LINKED.DAT"));

  const std::pair<const char*, std::function<void(const std::string&)>> readers[] = {
      {"ReadWholeFile", [&](const std::string& name) { ReadWholeFile(folder, name); }},
      {"ByteSource", [&](const std::string& name) { ByteSource source(folder, name); }},
      {"CheckFileToRead", [&](const std::string& name) { CheckFileToRead(folder, name); }},
  };
  for (const std::string name : {"FIFO.DAT", "DIR.DAT", "ZERO.DAT", "TOFIFO.DAT"}) {
    for (const auto& [reader, read] : readers) {
      try {
        read(name);
        ADD_FAILURE() << reader << " of " << name << " raised nothing";
      } catch (const RunError& error) {
        EXPECT_EQ(error.code(), kPathFileAccessError) << reader << " of " << name;
        EXPECT_EQ(error.where(), name) << reader << " of " << name;
      }
    }
  }
}

// A file read whole may hold the limit, not one byte more: refused before
// it is read (error 14), at the open and at the start-up check alike.
TEST_F(FileIoTest, FileReadWholeIsRefusedBeyondItsLimit) {
  Put("TEN.DAT", std::string(10, 't'));
  Put("ELEVEN.DAT", std::string(11, 'e'));
  const Folder folder(dir_);
  EXPECT_EQ(ReadWholeFile(folder, "TEN.DAT", 10), std::string(10, 't'));
  EXPECT_NO_THROW(CheckFileToRead(folder, "TEN.DAT", 10));
  EXPECT_EQ(ReadWholeFile(folder, "ELEVEN.DAT", kNoSizeLimit), std::string(11, 'e'));
  for (const bool at_check : {false, true}) {
    try {
      if (at_check)
        CheckFileToRead(folder, "ELEVEN.DAT", 10);
      else
        ReadWholeFile(folder, "ELEVEN.DAT", 10);
      ADD_FAILURE() << "an 11-byte file passed a limit of 10 bytes (check " << at_check << ")";
    } catch (const RunError& error) {
      EXPECT_EQ(error.code(), kOutOfStringSpace);
      EXPECT_EQ(error.where(), "ELEVEN.DAT is larger than 10 bytes");
    }
  }
}

// The program's own files are never written through what stands at their
// name: a link to a file elsewhere, a link that leads nowhere or a second
// name of a file kept elsewhere is replaced by a file of their own, and
// what it led to stays as it was. A FIFO there is refused, without waiting
// for a reader.
TEST_F(FileIoTest, OwnFileReplacesWhatLeadsElsewhere) {
  ScratchDir elsewhere;
  const fs::path target = elsewhere.path() / "target";
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> put;  // puts it at the path given
  };
  const Case cases[] = {
      {"link to a file elsewhere", [&](const fs::path& at) { fs::create_symlink(target, at); }},
      {"link that leads nowhere",
       [&](const fs::path& at) { fs::create_symlink(elsewhere.path() / "none", at); }},
      {"second name of a file elsewhere",
       [&](const fs::path& at) { fs::create_hard_link(target, at); }},
  };
  for (const Case& c : cases) {
    elsewhere.Put("target", "kept\r\n");
    c.put(dir_ / "zel.tmp");
    c.put(dir_ / TemporaryName("zelstat.htm"));
    Folder folder(dir_);
    auto out = CreateFile(folder, "zel.tmp");
    out->WriteLine("own");
    out->Close();
    {
      Replacement page(folder, "zelstat.htm");
      page.out().WriteLine("page");
      page.Finish();
      const fs::path temp = dir_ / TemporaryName("zelstat.htm");
      EXPECT_FALSE(fs::is_symlink(temp)) << "case " << c.name;
      EXPECT_EQ(Get(temp.filename().string()), "page\r\n") << "case " << c.name;
    }
    EXPECT_FALSE(fs::is_symlink(dir_ / "zel.tmp")) << "case " << c.name;
    EXPECT_EQ(fs::hard_link_count(dir_ / "zel.tmp"), 1u) << "case " << c.name;
    EXPECT_EQ(Get("zel.tmp"), "own\r\n") << "case " << c.name;
    EXPECT_EQ(elsewhere.Names(), std::vector<std::string>{"target"}) << "case " << c.name;
    EXPECT_EQ(elsewhere.Get("target"), "kept\r\n") << "case " << c.name;
    fs::remove(dir_ / "zel.tmp");
  }

  ASSERT_EQ(mkfifo((dir_ / "data.tmp").c_str(), 0666), 0);
  Folder folder(dir_);
  try {
    CreateFile(folder, "data.tmp");
    ADD_FAILURE() << "a FIFO was opened as a scratch file";
  } catch (const RunError& error) {
    EXPECT_EQ(error.code(), kPathFileAccessError);
    EXPECT_EQ(error.where(), "data.tmp");
  }
}

TEST_F(FileIoTest, WriterBytesAreExactlyTheLinesAsked) {
  Folder folder(dir_);
  auto out = CreateFile(folder, "OUT.DAT");
  out->WriteLine(" 12");
  out->WriteLine("");
  out->Write("\0\x1a\xff"s);
  out->Close();
  EXPECT_EQ(Get("OUT.DAT"), " 12\r\n\r\n\0\x1a\xff"s);
}

// Writes smaller and larger than the buffer, across its boundary, arrive
// whole and in order.
TEST_F(FileIoTest, WriterKeepsOrderAcrossBufferBoundary) {
  const std::string bytes = AllKindsOfBytes(3 * kBlock + 11);
  Folder folder(dir_);
  auto out = CreateFile(folder, "BIG.DAT");
  out->Write(bytes.substr(0, 10));
  out->Write(bytes.substr(10, kBlock - 12));         // leaves 2 bytes of room
  out->Write(bytes.substr(kBlock - 2, 5));           // crosses the boundary
  out->Write(bytes.substr(kBlock + 3, 2 * kBlock));  // larger than the buffer
  out->Write(bytes.substr(3 * kBlock + 3));
  out->Close();
  const std::string written = Get("BIG.DAT");
  ASSERT_EQ(written.size(), bytes.size());
  EXPECT_TRUE(written == bytes) << "the written bytes differ from the ones handed in";
}

TEST_F(FileIoTest, WriteAfterCloseIsBadFileNumber) {
  Folder folder(dir_);
  auto out = CreateFile(folder, "OUT.DAT");
  out->WriteLine("a");
  out->Close();
  out->Close();  // closing a closed file does nothing
  try {
    out->WriteLine("b");
    ADD_FAILURE() << "writing to a closed file raised nothing";
  } catch (const RunError& error) {
    EXPECT_EQ(error.code(), kBadFileNameOrNumber);
  }
  EXPECT_EQ(Get("OUT.DAT"), "a\r\n");
}

TEST_F(FileIoTest, CommittedReplacementReplacesFileKeepingSpelling) {
  Put("Game.Dat", " 1\r\n 2\r\n");
  Folder folder(dir_);
  {
    Replacement replacement(folder, "GAME.DAT");
    replacement.out().WriteLine(" 3");
    replacement.Finish();
    CommitFiles(folder, {}, {replacement.HandOver()});
  }
  EXPECT_EQ(OnDisk(), std::vector<std::string>{"Game.Dat"});
  EXPECT_EQ(Get("Game.Dat"), " 3\r\n");
}

TEST_F(FileIoTest, ReplacementOfNewFileCreatesIt) {
  Folder folder(dir_);
  {
    Replacement replacement(folder, "7.DAT");
    replacement.out().WriteLine("Bob");
    replacement.Finish();
    CommitFiles(folder, {}, {replacement.HandOver()});
  }
  EXPECT_EQ(OnDisk(), std::vector<std::string>{"7.DAT"});
  EXPECT_EQ(Get("7.DAT"), "Bob\r\n");
  EXPECT_TRUE(folder.Exists("7.dat"));
}

// An error on the way (the replacement is destroyed uncommitted) leaves the
// old file byte for byte and no temporary file behind.
TEST_F(FileIoTest, ReplacementWithoutCommitLeavesOldFile) {
  const std::string old =
      " 5\r\n 9\r\n\x1a"
      "trailing"s;
  Put("GAME.DAT", old);
  Folder folder(dir_);
  {
    Replacement replacement(folder, "game.dat");
    replacement.out().WriteLine(" 6");
    replacement.out().Write(std::string(2 * kBlock, 'z'));  // some of it reaches the disk
  }
  EXPECT_EQ(OnDisk(), std::vector<std::string>{"GAME.DAT"});
  EXPECT_EQ(Get("GAME.DAT"), old);
  EXPECT_EQ(folder.Listing(), std::vector<std::string>{"GAME.DAT"});
}

// While a replacement is written, its temporary file stands hidden in the
// same directory: a listing made meanwhile does not show it.
TEST_F(FileIoTest, ReplacementTemporaryIsHiddenFromListing) {
  Put("GAME.DAT", "old");
  Folder folder(dir_);
  Replacement replacement(folder, "GAME.DAT");
  replacement.out().Write(std::string(2 * kBlock, 'n'));
  const std::vector<std::string> on_disk = OnDisk();
  ASSERT_EQ(on_disk.size(), 2u);
  EXPECT_EQ(on_disk[0].compare(0, kHiddenPrefix.size(), kHiddenPrefix), 0) << on_disk[0];
  EXPECT_EQ(Folder(dir_).Listing(), std::vector<std::string>{"GAME.DAT"});
  replacement.Finish();
  CommitFiles(folder, {}, {replacement.HandOver()});
  EXPECT_EQ(OnDisk(), std::vector<std::string>{"GAME.DAT"});
}

TEST_F(FileIoTest, ByteSourceReadsWholeFileInBlocks) {
  const std::string bytes = AllKindsOfBytes(kBlock + 100);
  Put("ZEL.LOG", bytes);
  const Folder folder(dir_);
  ByteSource source(folder, "zel.log");
  EXPECT_EQ(source.size(), bytes.size());
  std::string got;
  std::vector<char> block(4096);
  for (size_t n; (n = source.Read(block.data(), block.size())) != 0;) got.append(block.data(), n);
  EXPECT_EQ(got.size(), bytes.size());
  EXPECT_TRUE(got == bytes) << "the bytes read differ from the file";
}

// The temporary files of replacements are recognised, and nothing else is.
TEST(TemporaryNameTest, NamesAndRecognisesTheTemporaryFiles) {
  EXPECT_EQ(TemporaryName("zelstat.htm"), ".zelstat-zelstat.htm.tmp");
  for (const char* spelling : {"zelstat.htm", "1.DAT", "x"})
    EXPECT_TRUE(IsTemporaryName(TemporaryName(spelling))) << spelling;
  for (const char* other : {".zelstat-journal", ".zelstat.lock", "zel.tmp", "data.tmp",
                            ".zelstat.tmp", "zelstat-1.DAT.tmp", ".zelstat-1.DAT"})
    EXPECT_FALSE(IsTemporaryName(other)) << other;
  // A player page's stands in its folder.
  EXPECT_EQ(TemporaryName("players/12-bob.htm"), "players/.zelstat-12-bob.htm.tmp");
}

// The player pages' names a commit takes, and the names it does not.
TEST(TemporaryNameTest, PlayerPageNamesAreLowerCaseLettersDigitsAndDashes) {
  for (const char* page : {"players/1.htm", "players/12-bob.htm", "players/7-a-b9.htm"})
    EXPECT_TRUE(IsPlayerPageName(page) && IsCommitTarget(page)) << page;
  for (const char* other :
       {"players/.htm", "players/-1.htm", "players/Bob.htm", "players/1 x.htm", "players/1.html",
        "players/../1.htm", "players/a/1.htm", "Players/1.htm", "players/1.htm/", "1.htm",
        "players/.zelstat-1.htm.tmp"})
    EXPECT_FALSE(IsPlayerPageName(other) || IsCommitTarget(other)) << other;
  for (const char* page : {"games.htm", "RECENT.HTM", "activity.htm", "zelstat-players.js"})
    EXPECT_TRUE(IsCommitTarget(page)) << page;
}

}  // namespace
}  // namespace zelstat
