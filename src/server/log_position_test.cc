/*
 * Checks that position records of the three versions read back, and that damaged ones are refused
 * at the right level. Damage to the index must lose only the index, while damage to the position's
 * lines must lose both. The damaged records are made from a good one by small edits, so each case
 * differs from a valid record in one respect. The last test covers the digests and the hasher that
 * the records rely on.
 */
#include "server/log_position.h"

#include <gtest/gtest.h>

#include <string>

#include "position_record.h"

namespace zelstat {
namespace {

using zelstat_test::LogPositionBytes;

// The digests are of short sample texts, not of 48808 or 100 bytes: parsing never compares a
// digest with its length. The earlier end has to be below 48808, or the record would be refused.
const LogPosition kPosition = {
    {48808, DigestOf("the log")}, DigestOf(" 1\r\n 1\r\n 5\r\n 3\r\n"), {{100, DigestOf("the")}}};

// A record of version 2, as runs before the index wrote it: the five lines.
std::string Version2Bytes(const LogPosition& position) {
  // Takes a version 3 record, cuts it from the "records" line on and rewrites the first line,
  // whose text is 22 characters long. The search cannot stop too soon, as the lines before hold
  // only their labels, decimal numbers and hex digits.
  std::string bytes = LogPositionBytes(position);
  bytes.erase(bytes.find("records "));
  return bytes.replace(0, 22, "zelstat log position 2");
}

TEST(LogPositionTest, ReadsBackWhatIsWritten) {
  // The block holds a NUL, line ends and text that looks like a "records" line, to show that it is
  // taken by its length and not searched for lines. The length 15 is given because the NUL would
  // otherwise end the literal at once.
  const std::string index("\0\r\nrecords 1\r\n\xff", 15);
  const std::string bytes = LogPositionBytes(kPosition, index);
  // 37 is the 22 characters of the first line, its CR LF and the 13 of "counted 48808".
  EXPECT_EQ(bytes.substr(0, 37), "zelstat log position 3\r\ncounted 48808");
  for (const std::string& version :
       {bytes, LogPositionBytes(kPosition), Version2Bytes(kPosition)}) {
    const std::optional<LogPosition> read = ParseLogPosition(version);
    ASSERT_TRUE(read.has_value()) << version;
    EXPECT_EQ(read->counted.length, 48808u);
    EXPECT_EQ(read->counted.digest, kPosition.counted.digest);
    EXPECT_EQ(read->totals, kPosition.totals);
    // Has to stop the test on a wrong size, since element 0 is used next.
    ASSERT_EQ(read->earlier.size(), 1u);
    EXPECT_EQ(read->earlier[0].length, 100u);
    EXPECT_EQ(read->earlier[0].digest, kPosition.earlier[0].digest);
  }
  EXPECT_EQ(RecordIndexOf(bytes), std::optional<std::string_view>(index));
  // An empty index is still an index: the result holds an empty view, unlike version 2 below,
  // which gives nothing.
  EXPECT_EQ(RecordIndexOf(LogPositionBytes(kPosition)), std::optional<std::string_view>(""));
  EXPECT_FALSE(RecordIndexOf(Version2Bytes(kPosition)).has_value()) << "version 2 has no index";
}

// An index that is not whole is no index, and the position still stands:
// the records are then read from their files.
TEST(LogPositionTest, DamagedIndexIsNoIndex) {
  const std::string index = "abcdefgh12345678";
  const std::string good = LogPositionBytes(kPosition, index);
  // Where the "records" line starts; the bytes before it are the five lines of the position and
  // stay whole in each case.
  const size_t line = good.find("records ");
  // The block is 16 bytes long. Changing its last 8 to 9 keeps the length right, so only the
  // digest can tell. In the wrong-length case, line + 10 steps over "records 16", so that 15
  // stands before the unchanged digest and block.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"cut short", good.substr(0, good.size() - 1)},
      {"cut before the block", good.substr(0, good.size() - index.size())},
      {"a byte of the block changed", good.substr(0, good.size() - 1) + "9"},
      {"a byte more", good + "x"},
      {"no records line", good.substr(0, line) + "x"},
      {"a length that is not the block's",
       good.substr(0, line) + "records 15" + good.substr(line + 10)},
      {"the records line without its CR LF", good.substr(0, line) + "records 16"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(ParseLogPosition(c.bytes).has_value()) << "case " << c.name;
    EXPECT_FALSE(RecordIndexOf(c.bytes).has_value()) << "case " << c.name;
  }
}

// A record written before the ends of earlier games were kept still gives
// its position.
TEST(LogPositionTest, ReadsARecordOfVersion1) {
  // Spelled out here because the writer gives only version 3.
  const std::string bytes = "zelstat log position 1\r\ncounted 48808\r\nlog " +
                            kPosition.counted.digest.Hex() + "\r\ntotals " +
                            kPosition.totals.Hex() + "\r\n";
  const std::optional<LogPosition> read = ParseLogPosition(bytes);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->counted.length, 48808u);
  EXPECT_TRUE(read->earlier.empty());
  // Version 1 ends after the "totals" line, so even an empty "earlier" line makes it invalid.
  EXPECT_FALSE(ParseLogPosition(bytes + "earlier\r\n").has_value());
}

// Anything but a position record as a run writes it is no position: the run
// then counts the whole log.
TEST(LogPositionTest, DamagedRecordIsNoPosition) {
  // Version 2 ends with its fifth line; version 3's lines are the same.
  const std::string good = Version2Bytes(kPosition);
  // Changes only the first place where `from` stands, so the "LF line ends" case alters just the
  // first line's end. `from` must occur in the record, as replace() throws when find() gave npos.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string bytes = good;
    bytes.replace(bytes.find(from), from.size(), to);
    return bytes;
  };
  // Some cases sit just past a limit: the 20 digits of 99999999999999999999 are one more than
  // ParseLength takes, and an earlier end of 48808 equals the position where it must be below it.
  // For the wrong order, a pair with 200 is put in front of the one with 100.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"cut short", good.substr(0, good.size() - 3)},
      {"LF line ends", replaced("\r\n", "\n")},
      // The first line's end is two bytes, as CR LF is, but not CR LF.
      {"the first line ended by CR CR", replaced("position 2\r\n", "position 2\r\r")},
      {"the first line ended by LF LF", replaced("position 2\r\n", "position 2\n\n")},
      {"the first line ended by LF CR", replaced("position 2\r\n", "position 2\n\r")},
      {"the first line going on", replaced("position 2\r\n", "position 2.1")},
      {"a byte-order mark first", "\xEF\xBB\xBF" + good},
      {"a sign on the position", replaced("counted 48808", "counted +48808")},
      {"letters in the position", replaced("counted 48808", "counted 488x8")},
      {"a position beyond any file", replaced("counted 48808", "counted 99999999999999999999")},
      {"a short digest", replaced("log " + kPosition.counted.digest.Hex(), "log 1234")},
      {"an upper-case digest",
       replaced("log " + kPosition.counted.digest.Hex(), "log " + std::string(32, 'A'))},
      {"a line more", good + "extra\r\n"},
      {"bytes after the last line", good + "x"},
      {"the last line without its CR LF", good.substr(0, good.size() - 2)},
      {"the last line ended by LF alone", good.substr(0, good.size() - 2) + "\n"},
      {"a digest of 33 digits", replaced("log " + kPosition.counted.digest.Hex(),
                                         "log " + kPosition.counted.digest.Hex() + "0")},
      {"a digest of 31 digits", replaced("log " + kPosition.counted.digest.Hex(),
                                         "log " + kPosition.counted.digest.Hex().substr(1))},
      {"another version", replaced("position 2", "position 4")},
      {"no earlier line", good.substr(0, good.find("earlier"))},
      {"an earlier end at the position", replaced("earlier 100 ", "earlier 48808 ")},
      {"earlier ends out of order",
       replaced("earlier", "earlier 200 " + kPosition.counted.digest.Hex())},
      {"an earlier end without its digest", replaced("earlier 100 ", "earlier 100")},
      {"letters in an earlier end", replaced("earlier 100 ", "earlier 1x0 ")},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(ParseLogPosition(c.bytes).has_value()) << "case " << c.name;
    // RecordIndexOf parses the position first, so no index is given without a valid position.
    EXPECT_FALSE(RecordIndexOf(c.bytes).has_value()) << "case " << c.name;
  }
}

TEST(LogPositionTest, DigestTextReadsBack) {
  const Digest digest = DigestOf("x");
  EXPECT_EQ(Digest::FromHex(digest.Hex()), digest);
  EXPECT_EQ(digest.Hex().size(), 32u);
  EXPECT_FALSE(Digest::FromHex(digest.Hex().substr(1)).has_value());
  EXPECT_FALSE(Digest::FromHex(digest.Hex() + "0").has_value());
  // Every digit counts, in either half: a digest read back with any one of
  // them changed is another digest.
  for (const size_t digit : {size_t{0}, size_t{15}, size_t{16}, size_t{31}}) {
    std::string hex = digest.Hex();
    // Always gives a different digit that is still valid hex, so FromHex has to accept the text
    // and only the value can differ.
    hex[digit] = hex[digit] == '0' ? '1' : '0';
    const std::optional<Digest> other = Digest::FromHex(hex);
    ASSERT_TRUE(other.has_value()) << hex;
    EXPECT_NE(*other, digest) << "digit " << digit;
    // Tests == as well as the != above, so that both operators are seen to take every digit into
    // account.
    EXPECT_FALSE(*other == digest) << "digit " << digit;
  }
  // Current() is called between two Add() calls: it must give the digest of "ab" and leave the
  // hasher able to go on to that of "abc".
  Hasher hasher;
  hasher.Add("ab");
  const Digest ab = hasher.Current();
  hasher.Add("c");
  EXPECT_EQ(ab, DigestOf("ab")) << "a digest taken on the way";
  EXPECT_EQ(hasher.Current(), DigestOf("abc")) << "adding goes on after a digest";
}

}  // namespace
}  // namespace zelstat
