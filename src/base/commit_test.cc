#include "base/commit.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/folder.h"
#include "base/hash.h"
#include "base/server_files.h"
#include "error_code.h"
#include "scratch_dir.h"

namespace zelstat {
namespace {

using zelstat_test::ScratchDir;

namespace fs = std::filesystem;

// The recovery a run makes first, on a fresh reading of `dir`.
Recovery Recover(const fs::path& dir) {
  Folder folder(dir);
  return RecoverUnfinishedCommit(folder);
}

// A commit of many files, spread over batches and threads: new files are
// made, longer old ones are cut, shorter ones grow, ones of the same length
// are written over, an existing entry's letter case is kept, and nothing of
// the journal is left.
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
      case 3:  // an old file of the same length
        dir.Put(name, std::string(bytes.size(), 'o'));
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

// ---------------------------------------------------------------------------
// Recovery of an interrupted commit.

// The directory a commit was interrupted in: an old record and an old page,
// the page's new contents staged beside it, and the journal `journal`.
struct Interrupted {
  ScratchDir dir;
  std::map<std::string, std::string> before;
};

const std::vector<JournalFile> kJournalFiles = {
    {"1.DAT", "Ann\r\n 3\r\n 1\r\n 0\r\n 1\r\n 0\r\n"},
    {"GAME.DAT", " 1\r\n 1\r\n 5\r\n 3\r\n"},
    {"ZELPOS.DAT", "position\r\n"},
};
const std::vector<StagedFile> kJournalRenames = {{".zelstat-zelstat.htm.tmp", "zelstat.htm"}};

void PutInterrupted(const ScratchDir& dir, const std::string& journal) {
  dir.Put("1.DAT", "Ann\r\n 0\r\n 0\r\n 0\r\n 0\r\n 0\r\n");
  dir.Put("GAME.DAT", " 1\r\n 0\r\n 0\r\n 0\r\n");
  dir.Put("zelstat.htm", "old page\r\n");
  dir.Put(".zelstat-zelstat.htm.tmp", "new page\r\n");
  dir.Put(".zelstat-journal", journal);
}

// The directory after the commit: the files of the journal and the staged
// page in place.
std::map<std::string, std::string> Committed() {
  std::map<std::string, std::string> files;
  for (const JournalFile& file : kJournalFiles) files[file.name] = std::string(file.bytes);
  files["zelstat.htm"] = "new page\r\n";
  return files;
}

TEST(CommitTest, WholeJournalIsCarriedOutAndRemoved) {
  ScratchDir dir;
  PutInterrupted(dir, JournalBytes(kJournalFiles, kJournalRenames));
  EXPECT_EQ(Recover(dir.path()), Recovery::kCompleted);
  EXPECT_EQ(dir.Snapshot(), Committed());
}

// A crash can leave the journal cut anywhere: every shorter journal is
// dropped with nothing of it applied (and the staged file removed), the
// whole one is carried out. A whole layout with a wrong checksum (a torn
// write inside it) is dropped too.
TEST(CommitTest, JournalCutAnywhereOrTornIsDroppedUnapplied) {
  const std::string whole = JournalBytes(kJournalFiles, kJournalRenames);
  std::vector<std::string> broken;
  for (size_t cut = 0; cut < whole.size(); ++cut) broken.push_back(whole.substr(0, cut));
  for (const size_t at : {whole.find("Ann") + 1, whole.find(" 5"), whole.find("rename ") + 9}) {
    std::string torn = whole;
    torn[at] ^= 0x20;
    broken.push_back(torn);
  }
  for (const std::string& journal : broken) {
    ScratchDir dir;
    PutInterrupted(dir, journal);
    std::map<std::string, std::string> expected = dir.Snapshot();
    expected.erase(".zelstat-journal");
    expected.erase(".zelstat-zelstat.htm.tmp");
    EXPECT_EQ(Recover(dir.path()), Recovery::kDropped)
        << "journal of " << journal.size() << " of " << whole.size() << " bytes";
    EXPECT_EQ(dir.Snapshot(), expected)
        << "journal of " << journal.size() << " of " << whole.size() << " bytes";
  }
}

// A staged file that is gone was renamed before the crash; the rest of the
// commit is carried out all the same.
TEST(CommitTest, StagedFileAlreadyRenamedIsLeftAsItIs) {
  ScratchDir dir;
  PutInterrupted(dir, JournalBytes(kJournalFiles, kJournalRenames));
  fs::rename(dir.path() / ".zelstat-zelstat.htm.tmp", dir.path() / "zelstat.htm");
  EXPECT_EQ(Recover(dir.path()), Recovery::kCompleted);
  EXPECT_EQ(dir.Snapshot(), Committed());
}

// A journal that names anything but the database, the pages and the
// position record, inside the directory, is refused: nothing of it is
// applied and it stays for the operator to look at.
TEST(CommitTest, JournalNamingAForeignFileIsRefusedAndLeftAlone) {
  const struct {
    const char* name;
    std::vector<JournalFile> files;
    std::vector<StagedFile> renames;
  } cases[] = {
      // The name is made absolute below, inside the test's own scratch.
      {"an absolute path", {{"planted", "x"}}, {}},
      {"a parent directory", {{"../planted.DAT", "x"}}, {}},
      {"a subdirectory", {{"sub/1.DAT", "x"}}, {}},
      {"the log", {{"ZEL.LOG", "x"}}, {}},
      {"a template", {{"ZELHEAD.DAT", "x"}}, {}},
      {"the lock", {{".zelstat.lock", "x"}}, {}},
      {"a record number with a leading zero", {{"01.DAT", "x"}}, {}},
      {"a rename onto the log", {}, {{".zelstat-ZEL.LOG.tmp", "ZEL.LOG"}}},
      {"a rename from another file", {}, {{"GAME.DAT", "zelstat.htm"}}},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    const fs::path planted = dir.root() / "planted";
    std::vector<JournalFile> files = kJournalFiles;
    for (JournalFile file : c.files) {
      if (file.name == "planted") file.name = planted.string();
      files.push_back(file);
    }
    std::vector<StagedFile> renames = kJournalRenames;
    renames.insert(renames.end(), c.renames.begin(), c.renames.end());
    PutInterrupted(dir, JournalBytes(files, renames));
    const std::map<std::string, std::string> before = dir.Snapshot();
    EXPECT_THROW(Recover(dir.path()), Refusal) << "case " << c.name;
    EXPECT_EQ(dir.Snapshot(), before) << "case " << c.name;
    EXPECT_FALSE(fs::exists(planted)) << "case " << c.name;
    EXPECT_FALSE(fs::exists(dir.root() / "planted.DAT")) << "case " << c.name;
  }
}

// A journal larger than any commit writes (here a sparse file of 3 GB) is
// refused with a message naming it, without being read into memory, and
// left as it is.
TEST(CommitTest, JournalAboveTheLimitIsRefusedUnread) {
  ScratchDir dir;
  dir.Put("GAME.DAT", " 1\r\n 0\r\n 0\r\n 0\r\n");
  dir.Put(kJournalName, "");
  fs::resize_file(dir.path() / kJournalName, 3 * kJournalLimit);
  try {
    Recover(dir.path());
    FAIL() << "the journal was taken";
  } catch (const Refusal& refusal) {
    EXPECT_NE(std::string(refusal.what()).find(".zelstat-journal holds more than 1024 MB"),
              std::string::npos)
        << refusal.what();
  }
  EXPECT_EQ(fs::file_size(dir.path() / kJournalName), 3 * kJournalLimit);
}

// A whole journal is carried out into plain files only: a record that a link
// stands for when the next run finds the journal is refused (error 75), the
// file it leads to left as it was, and the journal kept.
TEST(CommitTest, JournalIsNotCarriedOutThroughALink) {
  ScratchDir dir;
  PutInterrupted(dir, JournalBytes(kJournalFiles, kJournalRenames));
  const fs::path outside = dir.root() / "outside";
  { std::ofstream(outside, std::ios::binary) << "outside\n"; }
  fs::remove(dir.path() / "1.DAT");
  fs::create_symlink(outside, dir.path() / "1.DAT");
  const std::map<std::string, std::string> before = dir.Snapshot();
  EXPECT_EQ(zelstat_test::ErrorCodeOf([&] { Recover(dir.path()); }), kPathFileAccessError);
  std::ifstream in(outside, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "outside\n");
  EXPECT_EQ(dir.Snapshot(), before);
}

TEST(CommitTest, LeftoverTemporaryFilesAreRemoved) {
  ScratchDir dir;
  dir.Put("GAME.DAT", " 0\r\n");
  dir.Put(".zelstat-zelstat.htm.tmp", "half a page");
  dir.Put(".zelstat-zelstat2.htm.tmp", "");
  EXPECT_EQ(Recover(dir.path()), Recovery::kNone);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"GAME.DAT"});
}

TEST(CommitTest, JournalReadsBackWhatWasWritten) {
  const std::string bytes = JournalBytes(kJournalFiles, kJournalRenames);
  const Journal journal = ReadJournal(bytes);
  EXPECT_TRUE(journal.whole);
  EXPECT_EQ(journal.foreign_name, "");
  ASSERT_EQ(journal.files.size(), kJournalFiles.size());
  for (size_t i = 0; i < kJournalFiles.size(); ++i) {
    EXPECT_EQ(journal.files[i].name, kJournalFiles[i].name);
    EXPECT_EQ(journal.files[i].bytes, kJournalFiles[i].bytes);
  }
  ASSERT_EQ(journal.renames.size(), 1u);
  EXPECT_EQ(journal.renames[0].temp, kJournalRenames[0].temp);
  EXPECT_EQ(journal.renames[0].target, kJournalRenames[0].target);
}

// Only a journal exactly as a commit writes it is whole; each of these,
// sealed with a checksum that matches (so that only the form is wrong), is
// not, and would be dropped.
TEST(CommitTest, JournalOfAnyOtherFormIsNotWhole) {
  const std::string whole = JournalBytes(kJournalFiles, kJournalRenames);
  const std::string body = whole.substr(0, whole.rfind("end "));
  const std::string end_line = whole.substr(body.size());
  const auto sealed = [](const std::string& bytes, size_t count) {
    char end[64];
    std::snprintf(end, sizeof end, "end %zu %016" PRIx64 "\n", count, ChecksumOf(bytes));
    return bytes + end;
  };
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string bytes = body;
    bytes.replace(bytes.find(from), from.size(), to);
    return bytes;
  };
  const std::string checksum = end_line.substr(6, 16);  // "end 4 " and 16 digits
  ASSERT_EQ(end_line, "end 4 " + checksum + "\n");
  const auto other_checksum = [&](size_t digit) {
    std::string line = end_line;
    line[6 + digit] = line[6 + digit] == '0' ? '1' : '0';
    return body + line;
  };
  ASSERT_TRUE(ReadJournal(sealed(body, 4)).whole) << "the sealing of the cases is wrong";
  // The renames put before the files: a commit writes every file first.
  const size_t files_at = body.find('\n') + 1, renames_at = body.find("rename ");
  ASSERT_NE(renames_at, std::string::npos);
  const std::string renames_first = body.substr(0, files_at) + body.substr(renames_at) +
                                    body.substr(files_at, renames_at - files_at);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"bytes after the end line", whole + "x"},
      {"a line after the end line", whole + "end 4 " + checksum + "\n"},
      {"one entry more counted", sealed(body, 5)},
      {"one entry fewer counted", sealed(body, 3)},
      {"another version", sealed(replaced("zelstat commit 3", "zelstat commit 2"), 4)},
      {"a size with a leading zero",
       sealed(replaced("file 10 ZELPOS.DAT", "file 010 ZELPOS.DAT"), 4)},
      {"two blanks after the size",
       sealed(replaced("file 10 ZELPOS.DAT", "file 10  ZELPOS.DAT"), 4)},
      {"no LF after a file's bytes", sealed(replaced("position\r\n\n", "position\r\nx"), 4)},
      {"a checksum of 17 digits", body + "end 4 0" + checksum + "\n"},
      {"a checksum of 15 digits", body + "end 4 " + checksum.substr(1) + "\n"},
      {"a checksum in upper case", body + "end 4 " + std::string(16, 'A') + "\n"},
      {"the first digit of the checksum wrong", other_checksum(0)},
      {"the eighth digit of the checksum wrong", other_checksum(7)},
      {"the ninth digit of the checksum wrong", other_checksum(8)},
      {"the last digit of the checksum wrong", other_checksum(15)},
      {"the end line without its LF", whole.substr(0, whole.size() - 1)},
      {"a rename before a file", sealed(renames_first, 4)},
  };
  for (const auto& c : cases) EXPECT_FALSE(ReadJournal(c.bytes).whole) << "case " << c.name;
}

// The player pages of the game history: a commit renames staged pages into
// their folder and removes pages, and a journal cut short after it was
// whole is carried out by the recovery, which also removes the pages'
// temporary files a killed run left.
TEST(CommitTest, PlayerPagesAreRenamedInAndRemovedWithTheCommit) {
  ScratchDir dir;
  fs::create_directory(dir.path() / "players");
  dir.Put("players/1-ann.htm", "old Ann\r\n");
  dir.Put("players/2-gone.htm", "gone\r\n");
  dir.Put("players/.zelstat-1-ann.htm.tmp", "new Ann\r\n");
  dir.Put("players/.zelstat-3-new.htm.tmp", "new\r\n");
  const std::vector<StagedFile> staged = {
      {"players/.zelstat-1-ann.htm.tmp", "players/1-ann.htm", nullptr, true},
      {"players/.zelstat-3-new.htm.tmp", "players/3-new.htm", nullptr, true}};
  const std::vector<std::string> removed = {"players/2-gone.htm", "players/4-never.htm"};
  const std::string journal = JournalBytes({}, staged, removed);
  const Journal read = ReadJournal(journal);
  ASSERT_TRUE(read.whole);
  EXPECT_EQ(read.foreign_name, "");
  EXPECT_EQ(read.removals, removed);
  for (const bool by_recovery : {false, true}) {
    SCOPED_TRACE(by_recovery ? "the recovery" : "the commit");
    ScratchDir run;
    fs::create_directory(run.path() / "players");
    for (const auto& [name, bytes] : zelstat_test::Snapshot(dir.path() / "players"))
      run.Put("players/" + name, bytes);
    if (by_recovery) {
      run.Put(".zelstat-journal", journal);
      run.Put("players/.zelstat-9-left.htm.tmp", "a killed run's\r\n");
      EXPECT_EQ(Recover(run.path()), Recovery::kCompleted);
    } else {
      Folder folder(run.path());
      CommitFiles(folder, {}, staged, removed);
    }
    std::vector<std::string> names;
    for (const auto& [name, bytes] : zelstat_test::Snapshot(run.path() / "players"))
      names.push_back(name + "=" + bytes);
    EXPECT_EQ(names, (std::vector<std::string>{"1-ann.htm=new Ann\r\n", "3-new.htm=new\r\n"}));
    EXPECT_FALSE(fs::exists(run.path() / ".zelstat-journal"));
  }
}

// A journal whose removals stand anywhere but last, or name a file no
// commit writes, is not carried out.
TEST(CommitTest, JournalRemovalsOnlyLastAndOnlyOfPages) {
  const std::vector<StagedFile> staged = {{".zelstat-zelstat.htm.tmp", "zelstat.htm"}};
  const std::string whole = JournalBytes(kJournalFiles, staged, {"players/2-gone.htm"});
  ASSERT_TRUE(ReadJournal(whole).whole);
  const auto sealed = [](const std::string& bytes, size_t count) {
    char end[64];
    std::snprintf(end, sizeof end, "end %zu %016" PRIx64 "\n", count, ChecksumOf(bytes));
    return bytes + end;
  };
  const std::string body = whole.substr(0, whole.rfind("end "));
  const std::string removal = "remove players/2-gone.htm\n";
  std::string removal_first = body;
  removal_first.erase(removal_first.find(removal), removal.size());
  const std::string rename = "rename .zelstat-zelstat.htm.tmp zelstat.htm\n";
  std::string before_rename = removal_first;
  before_rename.insert(before_rename.find(rename), removal);
  EXPECT_FALSE(ReadJournal(sealed(before_rename, 5)).whole);
  std::string before_file = removal_first;
  before_file.insert(before_file.find("file "), removal);
  EXPECT_FALSE(ReadJournal(sealed(before_file, 5)).whole);
  for (const char* foreign : {"players/../GAME.DAT.htm", "players/Ann.htm", "../x.htm",
                              "players/-x.htm", "ZELHEAD.DAT"}) {
    const Journal journal = ReadJournal(JournalBytes({}, {}, {foreign}));
    EXPECT_TRUE(journal.whole) << foreign;
    EXPECT_EQ(journal.foreign_name, foreign);
  }
}

}  // namespace
}  // namespace zelstat
