#include "run/log_survey.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "server_fixture.h"

namespace zelstat {
namespace {

// A log line with the event at column 8 after a 7-character clock.
std::string At8(const std::string& event) { return "  0:00 " + event + "\n"; }

// The survey of the whole log `bytes`, fed at once.
LogSurvey SurveyOf(std::string_view bytes) {
  // A new surveyor for each log, as counts and game state carry over from one Feed to the next.
  LogSurveyor surveyor;
  surveyor.Feed(bytes.data(), bytes.size());
  return surveyor.Finish();
}

TEST(LogSurveyTest, NoGameReasonsSayWhereTheLogStopsTheCapture) {
  const std::string start = At8("InitGame: \\sv_hostname\\x");
  const std::string result = At8("red:3  blue:1");
  const std::string score = At8("score: 5  ping: 9  client: 0 Al");
  const std::string shutdown = At8("ShutdownGame:");
  struct Case {
    const char* name;
    std::string log;
    const char* reasons;
  };
  const Case cases[] = {
      {"empty log", "", "ZEL.LOG is empty\n"},
      {"no line end", "  0:00 InitGame: x",
       "ZEL.LOG holds no line of 6 characters or more that ends in a line end (LF)\n"},
      {"no game start at all", At8("say: hello") + At8("Kill: 1 2 3"),
       "the log has no InitGame line: no game started in it (is it the server's game log?)\n"},
      {"a 24-character clock",
       "[2017-05-01] [12:00:01] InitGame: x\n[2017-05-01] [12:00:02] InitGame: y\n"
       "  0:00 say: InitGame at 14\n",
       "the log has 3 InitGame lines, none at column 8: this log's lines start with a "
       "24-character clock; zelstat reads the server's game log, whose lines start with a "
       "7-character game clock such as '  0:00 '\n"},
      // As often at two columns: the shorter clock is named.
      {"two clocks as often", "[2017-05-01] [12:00:01] InitGame: x\n12:00:02 InitGame: y\n",
       "the log has 2 InitGame lines, none at column 8: this log's lines start with a "
       "9-character clock; zelstat reads the server's game log, whose lines start with a "
       "7-character game clock such as '  0:00 '\n"},
      {"no clock", "InitGame: x\n",
       "the log has 1 InitGame line, none at column 8: this log's lines start with the event, "
       "with no clock in front; zelstat reads the server's game log, whose lines start with a "
       "7-character game clock such as '  0:00 '\n"},
      // A shutdown line too early does not end the game: the next start
      // breaks it off and opens a game of its own.
      {"games without a result line", start + score + shutdown + start + score + shutdown,
       "2 games started, but none completed\n"
       "2 games ended without a `red:` team result line (the log has none at column 8)\n"
       "the log ends inside a game; data.tmp keeps its lines\n"},
      {"result line, then no score line", start + result + shutdown + start,
       "2 games started, but none completed\n"
       "1 game ended without a `red:` team result line\n"
       "1 game had a team result line but no `score:` line after it\n"
       "the log ends inside a game; data.tmp keeps its lines\n"},
      {"score lines before the result line", start + score + result + shutdown,
       "1 game started, but none completed\n"
       "1 game had a team result line but no `score:` line after it\n"
       "the log ends inside a game; data.tmp keeps its lines\n"},
      {"broken off by a new start, then the log ends", start + result + score + start + start,
       "3 games started, but none completed\n"
       "2 games ended without a `red:` team result line\n"
       "1 game had score lines but no `Shutdown` line after them\n"
       "the log ends inside a game; data.tmp keeps its lines\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(zelstat_test::JoinedLines(NoGameReasons(SurveyOf(c.log), "ZEL.LOG")), c.reasons)
        << "case " << c.name;
}

TEST(LogSurveyTest, SurveyReadsTheLogAsTheExtractionDoes) {
  // CR LF line ends, control bytes dropped before the marker's column, and
  // a line cut at 80 characters: the counts of the capture's own reading.
  const std::string log = "  0:00 InitGame: a\r\n  0:\t01 red:1 blue:2\n" + std::string(90, 'x') +
                          "InitGame\n  0:02 score: 1  client: 0 A\r\n";
  const LogSurvey survey = SurveyOf(log);
  // The overlong line counts once: what is past the cut is dropped and does not become a fifth
  // line.
  EXPECT_EQ(survey.lines, 4u);
  EXPECT_EQ(survey.starts, 1u);
  // Dropping the tab from "  0:\t01 " leaves a 7-character clock, which puts `red:` at column 8.
  EXPECT_EQ(survey.results, 1u);
  EXPECT_EQ(survey.scores, 1u);
  // The word follows 90 x's, so the cut at 80 removes it before the search for "InitGame" sees the
  // line.
  EXPECT_EQ(survey.starts_elsewhere, 0u) << "the word past column 80 is not in the line";
  // Start, result and score were met in order, so the game still open at the end stands at the
  // score phase and is counted here by Finish().
  EXPECT_EQ(survey.games_without_shutdown, 1u);
  EXPECT_TRUE(survey.log_ends_inside_game);
}

}  // namespace
}  // namespace zelstat
