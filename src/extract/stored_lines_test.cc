/*
 * Checks StoredLines against a plain, slower reckoning of the same log. LineByLine makes the
 * expected stored bytes, kinds and ends from ReferenceLines with one marker test after another.
 * ExpectSameAsLineByLine runs Build on the same bytes and compares the results, then checks that
 * the position and size of each marked line frame a whole stored line. One test feeds it chosen
 * edge cases, the other 200 random logs.
 */
#include "extract/stored_lines.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/text_ops.h"
#include "reference_lines.h"

namespace zelstat {
namespace {

// What the plain line building rule and the capture's cut give for `log`, line by line:
// the stored lines, and each marked line's kinds and end.
struct Expected {
  std::string stored;
  std::vector<std::uint8_t> kinds;
  std::vector<std::uint32_t> ends;
};

Expected LineByLine(const std::string& log) {
  Expected expected;
  for (const zelstat_test::ReferenceLine& built : zelstat_test::ReferenceLines(log)) {
    // The cut comes before the marker tests because Emit, too, gives KindsOf the kept length and
    // not the built one.
    const std::string_view line = std::string_view(built.text).substr(0, kCaptureLength);
    expected.stored += "\"" + std::string(line) + "\"\r\n";
    // The kinds are bits that add up: "red:3" at column 8 sets kRedMarker and kResultLine, while
    // "redx" sets kRedMarker alone. The longer markers with a colon therefore never replace the
    // shorter ones.
    std::uint8_t kinds = 0;
    if (MarkerAt8(line, "InitGame")) kinds |= kStartLine;
    if (MarkerAt8(line, "red")) kinds |= kRedMarker;
    if (MarkerAt8(line, "score")) kinds |= kScoreMarker;
    if (MarkerAt8(line, "Shutdown")) kinds |= kShutdownLine;
    if (MarkerAt8(line, "score:")) kinds |= kScoreLine;
    if (MarkerAt8(line, "red:")) kinds |= kResultLine;
    // Seven characters, the 22 of the marker and one blank make 30, so a userinfo line counts from
    // the first character after that blank.
    if (line.size() > 30 && MarkerAt8(line, "ClientUserinfoChanged:")) kinds |= kUserinfoLine;
    if (kinds == 0) continue;
    expected.kinds.push_back(kinds);
    // The end is an offset in the log, not in the stored bytes, to match MarkedLine::end.
    expected.ends.push_back(static_cast<std::uint32_t>(built.end));
  }
  return expected;
}

// Builds `log` (which ends with an LF) in a buffer of its exact size and
// the padding, as the extraction hands a block over.
void ExpectSameAsLineByLine(const std::string& log, const std::string& name) {
  std::vector<char> piece(log.begin(), log.end());
  // Build needs kLinePadding readable bytes after the piece, since texts are copied at a fixed
  // length that can run past the last LF. The size given to Build leaves the padding out.
  piece.resize(log.size() + kLinePadding, '\0');
  StoredLines stored(log.size());
  stored.Build(piece.data(), log.size());
  const Expected expected = LineByLine(log);
  EXPECT_EQ(std::string(stored.bytes()), expected.stored) << name;
  // A differing count has to end the check here, or the loop below could index past the end of
  // marked().
  ASSERT_EQ(stored.marked().size(), expected.kinds.size()) << name;
  for (size_t i = 0; i < expected.kinds.size(); ++i) {
    const MarkedLine& line = stored.marked()[i];
    EXPECT_EQ(line.kinds, expected.kinds[i]) << name << ", marked line " << i;
    EXPECT_EQ(line.end, expected.ends[i]) << name << ", marked line " << i;
    // The 4 bytes beyond the text are its opening quote and the closing quote, CR and LF. A text
    // of 75 thus gives a view of 79 bytes, with the closing part from index 76.
    const std::string_view at = stored.bytes().substr(line.at, line.size + 4);
    EXPECT_EQ(at.front(), '"') << name << ", marked line " << i;
    EXPECT_EQ(at.substr(line.size + 1), "\"\r\n") << name << ", marked line " << i;
  }
}

// A line of exactly `length` characters. The opening has 12, so Text(5) and Text(6) are cut out of
// it and longer ones are filled up with letters.
std::string Text(size_t length) {
  std::string text = "  0:02 say: ";
  for (size_t i = 0; text.size() < length; ++i) text += static_cast<char>('a' + i % 26);
  return text.substr(0, length);
}

std::string Repeated(const std::string& line, size_t times) {
  std::string log;
  for (size_t i = 0; i < times; ++i) log += line;
  return log;
}

TEST(StoredLinesTest, GivesWhatLineBuildingAndTheCutGive) {
  const struct {
    const char* name;
    std::string log;
  } cases[] = {
      {"the four capture markers and the analysis kinds",
       "  0:01 InitGame: \\mapname\n  0:50 red:3  blue:15\n  0:50 redx\n"
       "  0:50 score: 10  ping: 5  client: 1 Bob\n  0:50 scorex\n  0:51 ShutdownGame:\n"},
      {"a userinfo line of 30 characters is none, of 31 is one",
       "  0:02 ClientUserinfoChanged: \n  0:02 ClientUserinfoChanged: 1\n"},
      {"markers in another case or column are none",
       "  0:01 initgame: x\n   0:01 InitGame: x\n  0:50 Red:3\n  0:5 red:3 blue:1\n"},
      {"lines of 5, 6, 74, 75, 76, 80 and 81 characters",
       Text(5) + "\n" + Text(6) + "\n" + Text(74) + "\n" + Text(75) + "\n" + Text(76) + "\n" +
           Text(80) + "\n" + Text(81) + "\n"},
      {"CR LF line ends, a bare CR and control bytes inside lines",
       "  0:01 InitGame: x\r\n  0:02 s\tay:\x01 hello\r\n  0:03\r say\x1a: x\n\r\n\n"},
      {"control bytes before column 8 move the marker",
       "\t\t  0:50 red:3  blue:15\n  0:5\x02"
       "0 score: 10  ping: 5  client: 1 Bob\n"},
      {"a long line with control bytes keeps 80 characters",
       Text(60) + std::string(30, '\t') + Text(60) + "\n" + "  0:01 \x1bShutdown\n"},
      {"bytes 128 to 255 are characters", "  0:01 say: \xe9\xe8\xff\x80 caf\xe9 and more\n"},
      {"only line ends", "\n\n\r\n\n"},
      // The stored lines are as large as they can be for the piece's size
      // (the room they are given is exactly that; the sanitizer build
      // catches a write past it).
      {"only lines of 6 characters, which grow the most", Repeated("abcdef\n", 1000)},
      {"only lines of 6 characters and a last of 80", Repeated("abcdef\n", 100) + Text(80) + "\n"},
  };
  for (const auto& c : cases) ExpectSameAsLineByLine(c.log, c.name);
}

// Random logs of short and long lines drawn from a few pieces, control
// bytes among them.
TEST(StoredLinesTest, RandomLogsGiveWhatLineBuildingGives) {
  const std::vector<std::string> pieces = {
      "  0:01 InitGame: x",
      "  0:50 red:3  blue:15",
      "  0:50 score: 1  ping: 5  client: 1 Al",
      "  0:51 ShutdownGame:",
      "  0:02 ClientUserinfoChanged: 3 n\\Bob\\t\\1\\model\\multi/x",
      "\t",
      "\r",
      "\x1a",
      std::string(1, '\0'),
      "abc",
      "\xff\xfe",
      std::string(90, 'z'),
      " ",
      "\"q\"",
      ","};
  // The fixed seed gives the same logs on every run, so a round named in a failure can be
  // repeated.
  std::mt19937 random(16);
  for (int round = 0; round < 200; ++round) {
    std::string log;
    const int lines = static_cast<int>(random() % 40);
    for (int i = 0; i < lines; ++i) {
      const int parts = 1 + static_cast<int>(random() % 4);
      for (int p = 0; p < parts; ++p) log += pieces[random() % pieces.size()];
      log += random() % 5 == 0 ? "\r\n" : "\n";
    }
    // With no lines drawn the log is empty, but Build needs a piece that ends with an LF.
    if (log.empty()) log = "\n";
    ExpectSameAsLineByLine(log, "round " + std::to_string(round));
  }
}

}  // namespace
}  // namespace zelstat
