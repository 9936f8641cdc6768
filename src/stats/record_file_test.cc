/*
 * Checks how GAME.DAT and the player records are named, read and written. Each test walks a table
 * of cases. A case that needs a file puts its bytes in a ScratchDir of its own and reads them
 * through a Folder, so nothing one case leaves behind reaches the next. The read-back and name
 * tests at the end need no folder and work on bytes in memory. Input that must be refused is
 * judged by its error code or by an empty optional.
 */
#include "stats/record_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include "base/error.h"
#include "base/folder.h"
#include "error_code.h"
#include "scratch_dir.h"

namespace zelstat {
namespace {

using zelstat_test::ScratchDir;

namespace fs = std::filesystem;

using zelstat_test::ErrorCodeOf;

// A positive number text begins with a sign blank, so 10 would give " 10.DAT" if the blank were
// kept. Whole values must show no decimal point either.
TEST(RecordFileTest, RecordFileName) {
  const struct {
    float n;
    const char* name;
  } cases[] = {{1, "1.DAT"}, {9, "9.DAT"}, {10, "10.DAT"}, {42, "42.DAT"}, {1000, "1000.DAT"}};
  for (const auto& c : cases) EXPECT_EQ(RecordFileName(c.n), c.name) << "case " << c.n;
}

// The notes' reading of GAME.DAT gives the totals where the run's reading
// would, and nothing where it would raise an error.
TEST(RecordFileTest, ReadGameTotalsIfReadableNeverRaises) {
  // The last two cases hold four numbers each and still give nothing: bare line feeds are not the
  // CR LF that ends a line, and 4294967296 (2 to the 32nd) does not fit a score total.
  const struct {
    const char* name;
    const char* bytes;  // nullptr: no GAME.DAT
    bool read;
    float games;
  } cases[] = {
      {"a sound file", " 2\r\n 15\r\n 40\r\n 35\r\n", true, 15},
      {"no file", nullptr, false, 0},
      {"three lines", " 2\r\n 15\r\n 40\r\n", false, 0},
      {"LF line ends", " 2\n 15\n 40\n 35\n", false, 0},
      {"a score total beyond 32 bits", " 2\r\n 15\r\n 4294967296\r\n 35\r\n", false, 0},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    if (c.bytes != nullptr) dir.Put("GAME.DAT", c.bytes);
    const Folder folder(dir.path());
    const std::optional<GameTotals> totals = ReadGameTotalsIfReadable(folder);
    // A mismatch ends the whole test at this case, so the value below is looked at only when both
    // sides agree that there is one.
    ASSERT_EQ(totals.has_value(), c.read) << "case " << c.name;
    if (totals) {
      EXPECT_EQ(totals->games, c.games) << "case " << c.name;
    }
  }
}

TEST(RecordFileTest, ReadGameTotals) {
  // Only the two score totals are integers and get rounded: 2.5 gives 2 and 3.5 gives 4, the even
  // neighbour each time. What must number four is the items, not the lines, so "1,2,3,4" on a
  // single line is a full file.
  const struct {
    const char* name;
    const char* bytes;
    GameTotals totals;
  } cases[] = {
      {"fresh database", " 0\r\n 0\r\n 0\r\n 0\r\n", {0, 0, 0, 0}},
      {"number texts", " 2\r\n 1\r\n 15\r\n-3\r\n", {2, 1, 15, -3}},
      {"without sign blanks", "2\r\n1\r\n15\r\n3\r\n", {2, 1, 15, 3}},
      {"score totals round halves to even", " 3\r\n 7\r\n 2.5\r\n 3.5\r\n", {3, 7, 2, 4}},
      {"negative halves", " 3\r\n 7\r\n-2.5\r\n-3.5\r\n", {3, 7, -2, -4}},
      {"lines after the fourth ignored", " 1\r\n 2\r\n 3\r\n 4\r\n 5\r\n", {1, 2, 3, 4}},
      {"a line holding no number reads as 0", " 1\r\nnone\r\n 3\r\n 4\r\n", {1, 0, 3, 4}},
      {"commas separate values too", "1,2,3,4\r\n", {1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.Put("GAME.DAT", c.bytes);
    const GameTotals got = ReadGameTotals(Folder(dir.path()));
    EXPECT_EQ(got.players, c.totals.players) << "case " << c.name;
    EXPECT_EQ(got.games, c.totals.games) << "case " << c.name;
    EXPECT_EQ(got.allies, c.totals.allies) << "case " << c.name;
    EXPECT_EQ(got.axis, c.totals.axis) << "case " << c.name;
  }
}

TEST(RecordFileTest, ReadGameTotalsRejects) {
  // 3000000000 would fit 32 bits without a sign, but lies above 2147483647, the largest signed
  // value, so this case pins the signed limit.
  const struct {
    const char* name;
    const char* bytes;  // nullptr: no GAME.DAT
    int code;
  } cases[] = {
      {"missing", nullptr, kFileNotFound},
      {"three lines", " 1\r\n 2\r\n 3\r\n", kInputPastEnd},
      {"empty", "", kInputPastEnd},
      {"score total beyond 32 bits", " 1\r\n 2\r\n 3000000000\r\n 4\r\n", kOverflow},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    // An empty string still makes a file. That keeps "empty" (input past end) apart from "missing"
    // (file not found).
    if (c.bytes != nullptr) dir.Put("GAME.DAT", c.bytes);
    const Folder folder(dir.path());
    // The call is wrapped in a lambda so that it runs inside ErrorCodeOf, which yields the code to
    // compare.
    EXPECT_EQ(ErrorCodeOf([&] { ReadGameTotals(folder); }), c.code) << "case " << c.name;
  }
}

TEST(RecordFileTest, ReadRecord) {
  // The first two cases differ only in sign blanks and must give the same texts. The quoted name
  // keeps its comma and its last blank, which plain text-item reading would cut or trim.
  const struct {
    const char* name;
    const char* bytes;
    RecordLines lines;
  } cases[] = {
      {"six lines", "Bob\r\n 12\r\n 3\r\n 4\r\n 5\r\n 6\r\n", {"Bob", "12", "3", "4", "5", "6"}},
      {"no sign blanks", "Bob\r\n12\r\n3\r\n4\r\n5\r\n6\r\n", {"Bob", "12", "3", "4", "5", "6"}},
      {"eight lines read as six",
       "Bob\r\n 1\r\n 2\r\n 3\r\n 4\r\n 5\r\nsix\r\nseven\r\n",
       {"Bob", "1", "2", "3", "4", "5"}},
      {"a quoted name",
       "\"x,y \"\r\n 1\r\n 2\r\n 3\r\n 4\r\n 5\r\n",
       {"x,y ", "1", "2", "3", "4", "5"}},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.Put("7.DAT", c.bytes);
    EXPECT_EQ(ReadRecord(Folder(dir.path()), "7.DAT"), c.lines) << "case " << c.name;
  }
}

TEST(RecordFileTest, ReadRecordRejects) {
  // Three blanks after the fifth line make no sixth item, so that record fails just as the one
  // that stops after five lines.
  const struct {
    const char* name;
    const char* bytes;  // nullptr: no record file
    int code;
  } cases[] = {
      {"missing", nullptr, kFileNotFound},
      {"five lines", "Bob\r\n 1\r\n 2\r\n 3\r\n 4\r\n", kInputPastEnd},
      {"empty", "", kInputPastEnd},
      {"blanks after the fifth line", "Bob\r\n 1\r\n 2\r\n 3\r\n 4\r\n   ", kInputPastEnd},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    if (c.bytes != nullptr) dir.Put("7.DAT", c.bytes);
    const Folder folder(dir.path());
    EXPECT_EQ(ErrorCodeOf([&] { ReadRecord(folder, "7.DAT"); }), c.code) << "case " << c.name;
  }
}

// What a record rewritten with `written` reads back as: number texts lose
// their sign blank, and a line kept as it was read can split or swallow
// the lines after it.
TEST(RecordFileTest, ReadBackRecord) {
  // In the comma case "1,2" makes seven items of six lines: Bob, 8, 1, 2, 3, 4, 5. The first six
  // are kept and the 5 is lost, yet the count is still 6, so the count alone does not show that
  // the lines moved.
  const struct {
    const char* name;
    RecordLines written;
    int items;
    RecordLines read;
  } cases[] = {
      {"number texts lose their sign blank",
       {"Bob", " 8", "1", " 2", "0", " 3"},
       6,
       {"Bob", "8", "1", "2", "0", "3"}},
      {"a line beginning with a double quote runs to the end of the file",
       {"Bob", " 8", "\"1", "1", "1", "1"},
       3,
       {"Bob", "8", "1\r\n1\r\n1\r\n1\r\n", "", "", ""}},
      {"the same on line 5 leaves five lines",
       {"Bob", " 8", "1", "2", "\"3", "4"},
       5,
       {"Bob", "8", "1", "2", "3\r\n4\r\n", ""}},
      {"a quote that closes on its line reads as what it holds",
       {"Bob", " 8", "\"1\"", "2", "3", "4"},
       6,
       {"Bob", "8", "1", "2", "3", "4"}},
      {"a comma splits a line and pushes the sixth out",
       {"Bob", " 8", "1,2", "3", "4", "5"},
       6,
       {"Bob", "8", "1", "2", "3", "4"}},
      {"the name reads back whatever it holds",
       {"a,\"b ", " 1", "2", "3", "4", "5"},
       6,
       {"a,\"b ", "1", "2", "3", "4", "5"}},
  };
  for (const auto& c : cases) {
    // Filled beforehand so that a line past the count passes only if ReadBackRecord empties it;
    // with fresh strings, a line left untouched would look right.
    RecordLines read = {"stale", "stale", "stale", "stale", "stale", "stale"};
    EXPECT_EQ(ReadBackRecord(c.written, read), c.items) << "case " << c.name;
    EXPECT_EQ(read, c.read) << "case " << c.name;
  }
}

// Every name is stored so that reading the record gives it back exactly:
// plain where text-item reading keeps it, quoted where it would cut or trim
// it, and with its double quotes marked where it holds any.
TEST(RecordFileTest, NamesReadBackExactly) {
  // Double quotes inside a name do not by themselves call for quoting, as Joe "Ace" Lo shows. The
  // stored form of a,"b is written in pieces because a hex escape takes in every hex digit after
  // it: \x01 followed directly by a would be read as \x01a.
  const struct {
    std::string name;
    std::string stored;
  } cases[] = {
      {"Bob", "Bob"},
      {"Joe \"Ace\" Lo", "Joe \"Ace\" Lo"},
      {"Lt. Elm", "Lt. Elm"},
      {"\xe9l\xe8ve", "\xe9l\xe8ve"},
      {"", ""},
      {"bob ", "\"bob \""},
      {" Alice", "\" Alice\""},
      {"x,y", "\"x,y\""},
      {",", "\",\""},
      {"\"q", "\"\x01\x02q\""},
      {"a,\"b",
       "\"\x01"
       "a,\x02"
       "b\""},
      {"\"", "\"\x01\x02\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeName(c.name), c.stored) << "case '" << c.name << "'";
    const RecordLines lines = {c.name, "1", "2", "3", "4", "5"};
    const std::string bytes = RecordBytes(lines);
    // The name alone is encoded; the five number lines go out as given, each with its CR LF.
    EXPECT_EQ(bytes, c.stored + "\r\n1\r\n2\r\n3\r\n4\r\n5\r\n") << "case '" << c.name << "'";
    RecordLines read;
    EXPECT_EQ(ParseRecordItems(bytes, "7.DAT", kRecordLines, read), kRecordLines)
        << "case '" << c.name << "'";
    // Compares with the original name, not its stored form, so encoding and decoding must undo
    // each other. The numbers carry no sign blank, which reading would drop.
    EXPECT_EQ(read, lines) << "case '" << c.name << "'";
  }
}

}  // namespace
}  // namespace zelstat
