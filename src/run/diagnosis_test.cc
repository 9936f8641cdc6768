/*
 * Checks the messages that say why a log gave no counted game, which games went uncounted, what a
 * page template will lose, and how a path is shown. Small in-memory logs and byte strings go
 * through the diagnosis functions, and most tests compare the complete text, so a changed word,
 * plural or order of messages fails a case. One test looks at the survey's raw counters instead.
 */
#include "run/diagnosis.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace zelstat {
namespace {

// Ends every line with LF, so an expected text needs one after its last line too, and an empty
// list equals the empty text.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// A log line with the event at column 8 after a 7-character clock.
std::string At8(const std::string& event) { return "  0:00 " + event + "\n"; }

TEST(DiagnosisTest, NoGameReasonsSayWhereTheLogStopsTheCapture) {
  // A game is complete when a result line, a score line after it and then a shutdown line follow
  // its start. The game cases below leave one of these out or swap two of them.
  const std::string start = At8("InitGame: \\sv_hostname\\x");
  const std::string result = At8("red:3  blue:1");
  const std::string score = At8("score: 5  ping: 9  client: 0 Al");
  const std::string shutdown = At8("ShutdownGame:");
  struct Case {
    const char* name;
    std::string log;
    const char* reasons;
  };
  // In the game cases the reason counts add up to the games started. In the last one, the first
  // game has its result and score but meets a new start before a shutdown, and the second and
  // third have no result line: 1 + 2 = 3. The remark about column 8 appears where the log has no
  // result line at all.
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
    EXPECT_EQ(Joined(NoGameReasons(SurveyLog(c.log))), c.reasons) << "case " << c.name;
}

// The summary names every reason a game was not counted, and says nothing
// when every game was.
TEST(DiagnosisTest, UncountedGamesAreSummedUpByReason) {
  // The first count is the games broken off by a new start. A reason whose count is 0 is left out,
  // a count of 1 takes the singular, and "and" joins the last of several reasons.
  const struct {
    const char* name;
    UncountedGames games;
    const char* said;
  } cases[] = {
      {"none", {0, 0, 0}, ""},
      {"one broken off",
       {1, 0, 0},
       "zelstat: not counted: 1 game broken off by a new start line\n"},
      {"every reason",
       {2, 1, 1},
       "zelstat: not counted: 2 games broken off by a new start line, 1 game shut down without a "
       "team result line or without a score line after it and 1 game still open at the end of "
       "the log (a later run counts it once it completes)\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream notes;
    ReportUncountedGames(c.games, notes);
    EXPECT_EQ(notes.str(), c.said) << "case " << c.name;
  }
}

TEST(DiagnosisTest, SurveyReadsTheLogAsTheExtractionDoes) {
  // CR LF line ends, control bytes dropped before the marker's column, and
  // a line cut at 80 characters: the counts of the capture's own reading.
  const std::string log = "  0:00 InitGame: a\r\n  0:\t01 red:1 blue:2\n" + std::string(90, 'x') +
                          "InitGame\n  0:02 score: 1  client: 0 A\r\n";
  const LogSurvey survey = SurveyLog(log);
  EXPECT_EQ(survey.lines, 4u);
  EXPECT_EQ(survey.starts, 1u);
  EXPECT_EQ(survey.results, 1u);
  EXPECT_EQ(survey.scores, 1u);
  EXPECT_EQ(survey.starts_elsewhere, 0u) << "the word past column 80 is not in the line";
  EXPECT_EQ(survey.games_without_shutdown, 1u);
  EXPECT_TRUE(survey.log_ends_inside_game);
}

TEST(DiagnosisTest, TemplateWarningsFollowTheItemReading) {
  const std::string comma =
      " a comma, which splits the line on the page and is lost: write &#44; instead, or move "
      "CSS and scripts into files of their own\n";
  const std::string quote =
      " with a double quote, which is lost with the next one, and the text between them "
      "becomes one page line: start the line with something else\n";
  struct Case {
    const char* name;
    std::string bytes;
    std::string warnings;
  };
  const Case cases[] = {
      {"clean", "<p class=\"a\">x&#44; y</p>\r\n  <b>z</b>\r\n", ""},
      {"one comma", "<p>a</p>\r\n<p>b, c</p>\r\n", "ZELHEAD.DAT line 2 holds" + comma},
      {"commas on many lines", "a,b\r\nc\r\nd,e,f\r\ng,\r\nh,i\r\nj,k\r\n",
       "ZELHEAD.DAT lines 1, 3, 4 and 2 more hold" + comma},
      {"a leading quote after blanks", "<p>\r\n   \"quoted\" text\r\n",
       "ZELHEAD.DAT line 2 begins" + quote},
      {"a quoted item runs over lines and keeps its commas", "\"a\r\nb, c\"\r\nd\r\n",
       "ZELHEAD.DAT line 1 begins" + quote},
      {"a comma after a quoted item", "\"a\", b\r\n",
       "ZELHEAD.DAT line 1 holds" + comma + "ZELHEAD.DAT line 1 begins" + quote},
      {"a quote after a tab is plain text", "\t\"x\"\r\n", ""},
      {"LF line ends", "<p>a</p>\n<p>b</p>\n",
       "ZELHEAD.DAT has LF line ends without CR, so its lines reach the page joined into one: "
       "save it with CR LF line ends\n"},
      {"a Ctrl-Z", "a\r\nb\x1a, c\r\n",
       "ZELHEAD.DAT holds a Ctrl-Z (byte 26) on line 2, where zelstat stops reading it\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Joined(TemplateWarnings("ZELHEAD.DAT", c.bytes)), c.warnings) << "case " << c.name;
}

TEST(DiagnosisTest, ShownPathIsAbsoluteWithoutDotsOrTrailingSeparator) {
  // The expected paths are built from the current directory, so the test does not depend on where
  // it is run.
  const std::filesystem::path here = std::filesystem::current_path();
  EXPECT_EQ(ShownPath("."), here.string());
  EXPECT_EQ(ShownPath("./sub/../other/"), (here / "other").string());
  EXPECT_EQ(ShownPath(here / "."), here.string());
}

}  // namespace
}  // namespace zelstat
