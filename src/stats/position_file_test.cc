#include "stats/position_file.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "base/commit.h"
#include "base/file_io.h"
#include "base/folder.h"
#include "position_record.h"
#include "scratch_dir.h"
#include "server/log_position.h"
#include "stats/player_database.h"

namespace zelstat {
namespace {

using zelstat_test::LogPositionBytes;
using zelstat_test::ScratchDir;
using zelstat_test::Snapshot;

const LogPosition kPosition = {
    {48808, DigestOf("the log")}, DigestOf(" 1\r\n 1\r\n 5\r\n 3\r\n"), {{100, DigestOf("the")}}};

// What a run takes from ZELPOS.DAT: the position where there is one of ours,
// the index only from a record that holds a whole one.
TEST(PositionFileTest, GivesThePositionAndTheIndexItHolds) {
  const std::string index("\0\r\nrecords 1\r\n\xff", 15);
  const std::string whole = LogPositionBytes(kPosition, index);
  std::string damaged = whole;
  damaged.back() = 'x';
  std::string version2 = LogPositionBytes(kPosition);
  version2.erase(version2.find("records "));
  version2.replace(0, 22, "zelstat log position 2");
  const struct {
    const char* name;
    std::optional<std::string> bytes;  // nothing: no ZELPOS.DAT
    bool position;
    std::string index;
  } cases[] = {
      {"no file", std::nullopt, false, ""},
      {"not a record of ours", std::string("GAME.DAT\r\n"), false, ""},
      {"a record with its index", whole, true, index},
      {"a damaged index", damaged, true, ""},
      {"version 2, without an index", version2, true, ""},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    if (c.bytes) dir.Put("ZELPOS.DAT", *c.bytes);
    const Folder folder(dir.path());
    const PositionFile file = PositionFile::Read(folder);
    EXPECT_EQ(file.exists(), c.bytes.has_value()) << "case " << c.name;
    EXPECT_EQ(file.bytes(), c.bytes) << "case " << c.name;
    EXPECT_EQ(file.position().has_value(), c.position) << "case " << c.name;
    if (c.position) {
      EXPECT_EQ(file.position()->counted.length, 48808u) << "case " << c.name;
    }
    EXPECT_EQ(file.index().block(), c.index) << "case " << c.name;
  }
}

// The index a run hands to the analysis holds on to the bytes it is cut
// from: it outlives the PositionFile it came from (AddressSanitizer sees a
// view into freed bytes).
TEST(PositionFileTest, IndexOutlivesTheFileItCameFrom) {
  const std::string index = "an index block of some length, past any short-string room";
  ScratchDir dir;
  dir.Put("ZELPOS.DAT", LogPositionBytes(kPosition, index));
  RecordIndex kept;
  {
    const Folder folder(dir.path());
    kept = PositionFile::Read(folder).index();
  }
  dir.Put("ZELPOS.DAT", "changed since");
  EXPECT_EQ(kept.block(), index);
}

// A database of one record made in this run: its index has an entry that
// says "read the file".
struct OneRecordDatabase {
  explicit OneRecordDatabase(const ScratchDir& dir) : folder(Prepared(dir)) {
    database.RecordPlayerGame({"Bob", 5, kAllies, TeamMiss::kFound, 2, 1});
  }
  static Folder Prepared(const ScratchDir& dir) {
    dir.Put("GAME.DAT", " 0\r\n 0\r\n 0\r\n 0\r\n");
    return Folder(dir.path());
  }
  Folder folder;
  PlayerDatabase database{folder, ReadGameTotals(folder), RecordIndex()};
};

// The staged ZELPOS.DAT: handed over and committed, it holds the position
// and the database's index, with the digest asked for; given up before it
// was handed over (a failure on the way), it leaves the directory as it was.
TEST(PositionFileTest, StagedFileIsCommittedWholeOrLeavesNothing) {
  for (const bool hand_over : {true, false}) {
    SCOPED_TRACE(hand_over ? "handed over" : "given up");
    ScratchDir dir;
    dir.Put("ZELPOS.DAT", "the old one");
    OneRecordDatabase db(dir);
    const std::map<std::string, std::string> before = Snapshot(dir.path());
    const std::string expected = LogPositionBytes(kPosition, db.database.RecordIndexBytes());
    ASSERT_EQ(db.database.RecordIndexBytes(), std::string(8, '\0'));
    {
      StagedPosition staged(db.folder, db.database, kPosition, true);
      if (hand_over) {
        staged.Wait();
        CommitFiles(db.folder, {}, {staged.HandOver()});
        EXPECT_EQ(staged.digest(), DigestOf(expected));
      }
    }
    std::map<std::string, std::string> after = before;
    if (hand_over) after["ZELPOS.DAT"] = expected;
    EXPECT_EQ(Snapshot(dir.path()), after);
  }
}

// ZELPOS.DAT is read whole: an index that would take it past half of what a
// file read whole may hold is left out, the position kept.
TEST(PositionFileTest, IndexTooLargeToReadBackIsLeftOut) {
  const struct {
    const char* name;
    size_t size;
    bool kept;
  } cases[] = {
      {"half the limit", kWholeFileLimit / 2, true},
      {"one byte more", kWholeFileLimit / 2 + 1, false},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    Folder folder(dir.path());
    const std::string index(c.size, '\0');
    Digest digest;
    WritePositionFile(folder, kPosition, index, &digest)->Commit();
    const std::string expected = LogPositionBytes(kPosition, c.kept ? index : std::string());
    EXPECT_EQ(digest, DigestOf(expected)) << "case " << c.name;
    EXPECT_TRUE(dir.Get("ZELPOS.DAT") == expected) << "case " << c.name;
  }
}

}  // namespace
}  // namespace zelstat
