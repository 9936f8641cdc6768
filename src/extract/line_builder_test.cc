#include "extract/line_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "reference_lines.h"

namespace zelstat {
namespace {

using namespace std::string_literals;

// The lines a builder hands on for `log` fed in pieces of `piece` bytes,
// and the text it is left holding. Each piece is a buffer of its own exact
// size, so that the sanitizer build catches a read past a piece's end.
struct Built {
  std::vector<std::string> lines;
  std::string pending;
};

Built Build(const std::string& log, size_t piece) {
  Built built;
  LineBuilder builder;
  for (size_t at = 0; at < log.size(); at += piece) {
    const size_t size = std::min(piece, log.size() - at);
    const std::vector<char> block(log.begin() + at, log.begin() + at + size);
    builder.Feed(block.data(), size,
                 [&](std::string_view text) { built.lines.emplace_back(text); });
  }
  built.pending = std::string(builder.pending());
  return built;
}

// "0123456789012..." up to `length` characters, so a cut shows where it fell.
std::string Digits(size_t length) {
  std::string text;
  for (size_t i = 0; i < length; ++i) text += static_cast<char>('0' + i % 10);
  return text;
}

struct Case {
  const char* name;
  std::string log;
  std::vector<std::string> lines;
  std::string pending;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"empty log", "", {}, ""},
      {"five characters are dropped", "12345\n", {}, ""},
      {"six characters are kept", "123456\n", {"123456"}, ""},
      {"an empty line is dropped", "\n\nabcdefg\n\n", {"abcdefg"}, ""},
      {"TABs do not count", "\t\t\t\t\t\t\t\t\t\n", {}, ""},
      {"five blanks among TABs are dropped", " \t \t \t \t \t\t\t\n", {}, ""},
      {"six blanks among TABs are kept as blanks", " \t \t \t \t \t \t\n", {"      "}, ""},
      {"CR LF and LF give the same line", "abcdefg\r\nhijklmn\n", {"abcdefg", "hijklmn"}, ""},
      {"a bare CR joins the text around it", "abc\rdefg\rhij\n", {"abcdefghij"}, ""},
      {"a CR does not lengthen a five-character line", "12345\r\n", {}, ""},
      {"control bytes are dropped",
       "ab\0\x01\x07\x0b\x0c"s
       "cdefg\n",
       {"abcdefg"},
       ""},
      {"Ctrl-Z mid-line is dropped and reading goes on",
       "abc\x1a"
       "defg\nhijklmn\n",
       {"abcdefg", "hijklmn"},
       ""},
      {"bytes 127 to 255 pass unchanged",
       "\x7f\x80\xe9\xfe\xff\xa0\n",
       {"\x7f\x80\xe9\xfe\xff\xa0"},
       ""},
      {"a 100-character line keeps its first 80",
       Digits(100) + "\nabcdefg\n",
       {Digits(80), "abcdefg"},
       ""},
      {"an 80-character line is kept whole", Digits(80) + "\n", {Digits(80)}, ""},
      {"the rest of a full line is lost up to its LF",
       Digits(80) + "\r\x1a more\rtext\n",
       {Digits(80)},
       ""},
      {"a last line without LF is not handed on", "abcdefg\nhijklmn", {"abcdefg"}, "hijklmn"},
      {"a last line without LF keeps at most 80", Digits(90), {}, Digits(80)},
  };
  return cases;
}

TEST(LineBuilderTest, BuildsLinesFromLogBytes) {
  for (const Case& c : Cases()) {
    const Built built = Build(c.log, c.log.size() + 1);
    EXPECT_EQ(built.lines, c.lines) << "case " << c.name;
    EXPECT_EQ(built.pending, c.pending) << "case " << c.name;
  }
}

// The log arrives in blocks that can end anywhere, inside a line, between a
// CR and its LF or in the dropped rest of an over-long line.
TEST(LineBuilderTest, BlockBoundariesDoNotChangeTheLines) {
  for (const Case& c : Cases()) {
    for (size_t piece = 1; piece <= c.log.size(); ++piece) {
      const Built built = Build(c.log, piece);
      EXPECT_EQ(built.lines, c.lines) << "case " << c.name << ", pieces of " << piece;
      EXPECT_EQ(built.pending, c.pending) << "case " << c.name << ", pieces of " << piece;
    }
  }
}

// Logs of random bytes, rich in the bytes line building drops and in lines
// of every length, read in blocks of random sizes: the lines handed on are
// the ones the plain rule gives.
TEST(LineBuilderTest, AgreesWithThePlainRuleOnRandomLogs) {
  std::mt19937 random(20031);
  const std::string alphabet =
      "abcdefghijklmnopqrstuvwxyz   \t\r\x1a\x0b\x0e\x19\x1b\x7f\x80\xff"s + '\0';
  for (int round = 0; round < 400; ++round) {
    const size_t length = random() % 600;
    const unsigned lf_every = 2 + random() % 150;
    std::string log;
    for (size_t i = 0; i < length; ++i)
      log += random() % lf_every == 0 ? '\n' : alphabet[random() % alphabet.size()];
    std::vector<std::string> got;
    LineBuilder builder;
    for (size_t at = 0; at < log.size();) {
      const size_t piece = std::min<size_t>(1 + random() % 97, log.size() - at);
      builder.Feed(log.data() + at, piece, [&](std::string_view text) { got.emplace_back(text); });
      at += piece;
    }
    ASSERT_EQ(got, zelstat_test::ReferenceTexts(log)) << "round " << round;
  }
}

}  // namespace
}  // namespace zelstat
