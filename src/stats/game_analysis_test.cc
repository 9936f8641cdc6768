#include "stats/game_analysis.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/folder.h"
#include "line_kinds.h"
#include "score_line.h"
#include "scratch_dir.h"
#include "stats/player_database.h"
#include "stats/record_file.h"

namespace zelstat {
namespace {

using zelstat_test::IsResultLine;
using zelstat_test::IsUserinfoLine;
using zelstat_test::ScratchDir;

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// The columns of single lines.

TEST(GameAnalysisTest, StripColourCodes) {
  // A "^" moves the reading on by two places, and the character found there is copied without
  // being looked at. So "^1^" gives "^": the second caret is the character after the first code
  // and starts no code of its own. A caret with nothing two places on, as in "Bo^" or "Bob^7",
  // only ends the name.
  const struct {
    const char* raw;
    const char* name;
  } cases[] = {
      {"Bob", "Bob"},   {"^1Bob", "Bob"}, {"^1^2Bob", "^2Bob"}, {"Bo^", "Bo"},
      {"Bob^7", "Bob"}, {"^^Bob", "Bob"}, {"B^1o^2b", "Bob"},   {"^1^", "^"},
      {"^", ""},        {"", ""},         {"a^", "a"},          {"^12", "2"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(zelstat_test::StrippedName(c.raw), c.name) << "case '" << c.raw << "'";
}

// The kind goes by exact text at fixed columns, so near misses matter as much as hits: one letter
// short ("Shutdow"), another case ("Score:") or one more blank in front each make a line of no
// kind. A userinfo line needs at least one character after its 30-character head.
TEST(GameAnalysisTest, KindsOfLine) {
  const std::string userinfo30 = "  0:32 ClientUserinfoChanged: ";  // 30 characters
  const struct {
    std::string line;
    bool shutdown, score, userinfo, result;
  } cases[] = {
      {"  0:51 ShutdownGame:", true, false, false, false},
      {"  0:51 Shutdown", true, false, false, false},
      {"  0:51 Shutdow", false, false, false, false},
      {"  0:51 shutdownGame:", false, false, false, false},
      {"  0:50 score: 10  ping: 5  client: 1 Bob", false, true, false, false},
      {"  0:50 score 10", false, false, false, false},
      {"  0:50 Score: 10", false, false, false, false},
      {"   0:50 score: 10", false, false, false, false},
      {userinfo30, false, false, false, false},
      {userinfo30 + "1", false, false, true, false},
      {"  1:51 red:3  blue:15", false, false, false, true},
      {"  1:51 red 3", false, false, false, false},
      {"  1:51 Red:3", false, false, false, false},
  };
  // All four questions are put to each line, so a line that counted as a second kind would fail
  // too. GameAnalyser::Line tests the kinds in a fixed order and acts on the first that fits,
  // which would hide such an overlap.
  for (const auto& c : cases) {
    EXPECT_EQ(IsShutdownLine(c.line), c.shutdown) << "case '" << c.line << "'";
    EXPECT_EQ(IsScoreLine(c.line), c.score) << "case '" << c.line << "'";
    EXPECT_EQ(IsUserinfoLine(c.line), c.userinfo) << "case '" << c.line << "'";
    EXPECT_EQ(IsResultLine(c.line), c.result) << "case '" << c.line << "'";
  }
}

// The score comes from columns and the slot and name from the "t: " marker, so the two are found
// independently. In the line with 123456 the digits start at column 15, so columns 14 to 19 hold a
// blank and "12345". The short line "  t: 7 Bob" ends before column 14 and its score reads as 0.
TEST(GameAnalysisTest, ParseScoreLine) {
  const struct {
    const char* line;
    const char* slot;
    const char* name;
    float score;
  } cases[] = {
      {"  0:50 score: 10  ping: 5  client: 3 Bob", "3", "Bob", 10},
      // The leftmost "t: " is the slot marker; one in the name plays no part.
      {"  0:50 score: 10  ping: 5  client: 3 Cat: Tom", "3", "Cat: Tom", 10},
      {"  0:50 score: 10  ping: 5  client: 14 ^1Bob ^2Lee", "14", "Bob Lee", 10},
      // The score is read from columns 14 to 19 only.
      {"  0:50 score: -5  ping: 5  client: 3 Bob", "3", "Bob", -5},
      {"  0:50 score: 123456  ping: 5  client: 3 Bob", "3", "Bob", 12345},
      {"  0:50 score: 0  ping: 999  client: 3 Bob", "3", "Bob", 0},
      // A slot number that ends the line leaves the name empty.
      {"  0:50 score: 10  ping: 5  client: 3", "3", "", 10},
      {"  0:50 score: 10  ping: 5  client: 3 ", "3", "", 10},
      // A blank right after the marker: an empty slot, the name after it.
      {"  0:50 score: 10  ping: 5  client:  Bob", "", "Bob", 10},
      // The marker counts from column 3 on.
      {"  t: 7 Bob", "7", "Bob", 0},
  };
  for (const auto& c : cases) {
    const std::optional<zelstat_test::ScoreLine> parsed = zelstat_test::ParsedScoreLine(c.line);
    // Must be an ASSERT: the checks below reach into the optional, which may not be done when it
    // is empty.
    ASSERT_TRUE(parsed.has_value()) << "case '" << c.line << "'";
    EXPECT_EQ(parsed->slot, c.slot) << "case '" << c.line << "'";
    EXPECT_EQ(parsed->name, c.name) << "case '" << c.line << "'";
    EXPECT_EQ(parsed->score, c.score) << "case '" << c.line << "'";
  }
}

// The search for "t: " starts at index 2, so a marker in column 1 or 2 is passed over.
// RecordScoreLine drops a line that gives false here, before it looks at any team or result.
TEST(GameAnalysisTest, ScoreLineWithoutSlotMarkerGivesNothing) {
  const char* lines[] = {
      "  0:50 score: 10  ping: 5  client:3 Bob",
      "  0:50 score: 10  ping: 5  clienT: 3 Bob",
      "t: 7 Bob",   // column 1
      " t: 7 Bob",  // column 2
      "",
  };
  for (const char* line : lines)
    EXPECT_FALSE(zelstat_test::ParsedScoreLine(line).has_value()) << "case '" << line << "'";
}

// The slot starts at index 30 and its closing blank is searched from index 31. With two blanks
// after the colon the slot therefore becomes " 5", blank included. RecordScoreLine compares slots
// as text, so " 5" and "5" are different slots.
TEST(GameAnalysisTest, UserinfoSlot) {
  const struct {
    const char* line;
    const char* slot;
  } cases[] = {
      {"  0:32 ClientUserinfoChanged: 12 n\\Bob\\t\\1", "12"},
      {"  0:32 ClientUserinfoChanged: 2 n\\Bob", "2"},
      {"  0:32 ClientUserinfoChanged: 3", "3"},
      // The blank that ends the slot is looked for from column 32 on.
      {"  0:32 ClientUserinfoChanged:  5 n\\Bob", " 5"},
  };
  for (const auto& c : cases) EXPECT_EQ(UserinfoSlot(c.line), c.slot) << "case '" << c.line << "'";
}

// The scan runs from right to left and begins at index size - 9, which leaves room for "multi",
// its mark and three more characters. For the nine characters of "multi/abc" that is index 0, so
// it matches; "multi/ab" has eight and no position is examined at all.
TEST(GameAnalysisTest, UserinfoTeam) {
  // The head carries t\1, which the userinfo rule would read as Axis. The cases that expect Allies
  // or no team so also show that this function looks at the model only.
  const std::string head = "  0:32 ClientUserinfoChanged: 1 n\\Bob\\t\\1\\model\\";
  const struct {
    const char* name;
    std::string line;
    int team;
  } cases[] = {
      {"Allies model", head + "multi/allied_1\\hmodel\\x\\c1\\4", kAllies},
      {"Axis model", head + "multi_axis_2\\hmodel\\x\\c1\\4", kAxis},
      {"multi_ then further right multi/", head + "multi_axis\\hmodel\\multi/allied\\c1", kAllies},
      {"multi/ then further right multi_", head + "multi/allied\\hmodel\\multi_axis\\c1", kAxis},
      {"multi/ at M-7, two characters after it", head + "multi/ab", kNoTeam},
      {"multi/ at M-8, three characters after it", head + "multi/abc", kAllies},
      {"multi_ at M-8", head + "multi_abc", kAxis},
      {"a late multi/ does not hide an earlier multi_", head + "multi_axis\\multi/ab", kAxis},
      {"multi/ at the line's start", "multi/abc", kAllies},
      {"neither text", head + "allied_1\\hmodel\\axis_2\\c1\\4", kNoTeam},
      {"Multi/ in capitals", head + "Multi/allied_1\\c1\\4", kNoTeam},
      {"empty line", "", kNoTeam},
  };
  for (const auto& c : cases) EXPECT_EQ(UserinfoTeam(c.line), c.team) << "case " << c.name;
}

// The team and the reason for none, by either rule. The lines are as the
// capture keeps them: at most 75 characters.
TEST(GameAnalysisTest, FindTeam) {
  // The head is 32 characters and puts the info text at index 32: 30 for the fixed part, one for
  // the slot "4" and one for the blank.
  const std::string head = "  2:28 ClientUserinfoChanged: 4 ";
  // A name that fills the kept line past its team field.
  const std::string long_name = "n\\^1Very^7LongName^3Of^4A^5Player^6Indeed";
  // With the 41 characters of long_name the line reaches 73, so a cut at 75 keeps only "\t" of the
  // team field. The userinfo rule then meets the key "t" without a closing backslash and reports
  // the field as cut. The model rule measures the name from index 34 to the backslash at 73, which
  // is 39 characters and not below kLongName, and reports the model as cut.
  const struct {
    const char* name;
    std::string line;
    TeamRule rule;
    int team;
    TeamMiss miss;
  } cases[] = {
      {"t\\2 is blue: Allies", head + "n\\Bob\\t\\2\\r\\2\\tl\\0", TeamRule::kUserinfo, kAllies,
       TeamMiss::kFound},
      {"t\\1 is red: Axis", head + "n\\Bob\\t\\1\\r\\2\\tl\\0", TeamRule::kUserinfo, kAxis,
       TeamMiss::kFound},
      {"t\\3, a spectator", head + "n\\Bob\\t\\3\\r\\2", TeamRule::kUserinfo, kNoTeam,
       TeamMiss::kOtherTeamValue},
      {"t\\0, no team", head + "n\\Bob\\t\\0\\r\\2", TeamRule::kUserinfo, kNoTeam,
       TeamMiss::kOtherTeamValue},
      {"t\\12 is not t\\1", head + "n\\Bob\\t\\12\\r\\2", TeamRule::kUserinfo, kNoTeam,
       TeamMiss::kOtherTeamValue},
      {"a name holding t\\1 is a name", head + "n\\t\\t\\2\\r\\1", TeamRule::kUserinfo, kAllies,
       TeamMiss::kFound},
      {"a leading backslash", head + "\\n\\Bob\\t\\1\\r\\2", TeamRule::kUserinfo, kAxis,
       TeamMiss::kFound},
      {"the field at the end of an uncut line", head + "n\\Bob\\t\\2", TeamRule::kUserinfo, kAllies,
       TeamMiss::kFound},
      {"no t field", head + "n\\Bob\\r\\2\\tl\\0", TeamRule::kUserinfo, kNoTeam,
       TeamMiss::kNoTeamField},
      {"the field cut off after a long name", (head + long_name + "\\t\\1\\r\\2").substr(0, 75),
       TeamRule::kUserinfo, kNoTeam, TeamMiss::kTeamFieldCut},
      {"the field's value at the cut may be cut",
       (head + "n\\Bob\\r\\2\\tl\\0\\f0\\\\f1\\\\f2\\\\a0\\0\\a1\\0\\a2\\0\\xx\\t\\1")
           .substr(0, 75),
       TeamRule::kUserinfo, kNoTeam, TeamMiss::kTeamFieldCut},
      {"the userinfo rule ignores models", head + "n\\Bob\\t\\3\\model\\multi/allied\\c1",
       TeamRule::kUserinfo, kNoTeam, TeamMiss::kOtherTeamValue},
      {"the model rule ignores t\\2 and says so", head + "n\\Bob\\t\\2\\r\\2\\tl\\0",
       TeamRule::kModel, kNoTeam, TeamMiss::kNoModelButTeamField},
      {"the model rule still takes the model", head + "n\\Bob\\t\\1\\model\\multi/allied\\c1",
       TeamRule::kModel, kAllies, TeamMiss::kFound},
      {"a model cut off after a long name",
       (head + long_name + "\\t\\3\\model\\multi/allied_1\\c1").substr(0, 75), TeamRule::kModel,
       kNoTeam, TeamMiss::kModelCut},
      {"a short name and no model", head + "n\\Bob\\t\\3\\model\\allied_1\\hmodel\\x\\c1\\4",
       TeamRule::kModel, kNoTeam, TeamMiss::kNoModel},
  };
  for (const auto& c : cases) {
    // A line of 75 characters or more is treated as possibly cut, which changes the reason
    // reported. A case longer than the capture can keep would test a line that zel.tmp does not
    // hold, so a new case has to be cut with substr as the long ones are.
    ASSERT_LE(c.line.size(), 75u) << "case " << c.name;
    const TeamFinding found = FindTeam(c.line, c.rule);
    EXPECT_EQ(found.team, c.team) << "case " << c.name << ": " << c.line;
    // The reason is checked apart from the team, because kNoTeam comes with several different
    // reasons and the team alone would not tell them apart.
    EXPECT_EQ(static_cast<int>(found.miss), static_cast<int>(c.miss))
        << "case " << c.name << ": " << c.line;
  }
}

// Lines at the capture's cut of 75 characters: a t\ field whose value a
// "\" ends at the 75th character or before is whole; one that runs to the
// cut may have been cut (t\1 of t\12); a line of 74 characters was not cut.
// By the model rule, a name of 22 characters or more reaching the cut is
// why the model is not in the line, a shorter one is not.
TEST(GameAnalysisTest, FindTeamAtTheCut) {
  const std::string head = "  2:28 ClientUserinfoChanged: 4 n\\";  // the name starts at 35
  auto name = [](size_t length) { return std::string(length, 'N'); };
  // After the name: a t\ field, then the model past the cut.
  const std::string tail = "\\t\\3\\r\\1\\tl\\0\\f0\\\\model\\multi/allied_1\\c1";
  const struct {
    const char* name;
    std::string line;
    TeamRule rule;
    int team;
    TeamMiss miss;
  } cases[] = {
      {"t\\1\\ ending at the 75th character", head + name(36) + "\\t\\1\\", TeamRule::kUserinfo,
       kAxis, TeamMiss::kFound},
      {"t\\2\\r ending at the 75th character", head + name(35) + "\\t\\2\\r", TeamRule::kUserinfo,
       kAllies, TeamMiss::kFound},
      {"t\\1 running to the cut", head + name(37) + "\\t\\1", TeamRule::kUserinfo, kNoTeam,
       TeamMiss::kTeamFieldCut},
      {"t\\1 ending a line of 74 characters", head + name(36) + "\\t\\1", TeamRule::kUserinfo,
       kAxis, TeamMiss::kFound},
      {"t\\ at the cut with no value", head + name(38) + "\\t\\", TeamRule::kUserinfo, kNoTeam,
       TeamMiss::kTeamFieldCut},
      {"a name of 21 characters", (head + name(21) + tail).substr(0, 75), TeamRule::kModel, kNoTeam,
       TeamMiss::kNoModel},
      {"a name of 22 characters", (head + name(22) + tail).substr(0, 75), TeamRule::kModel, kNoTeam,
       TeamMiss::kModelCut},
      {"a name of 23 characters", (head + name(23) + tail).substr(0, 75), TeamRule::kModel, kNoTeam,
       TeamMiss::kModelCut},
      {"a name of 22 characters in a line of 74", (head + name(22) + tail).substr(0, 74),
       TeamRule::kModel, kNoTeam, TeamMiss::kNoModel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LE(c.line.size(), 75u);
    const TeamFinding found = FindTeam(c.line, c.rule);
    EXPECT_EQ(found.team, c.team) << c.line;
    EXPECT_EQ(static_cast<int>(found.miss), static_cast<int>(c.miss)) << c.line;
  }
}

// The two scores are found from opposite ends: Axis from index 11 up to a blank, Allies after the
// last colon. In "red:9" the only colon after the time is the one before the 9, so both scores
// read the same digit.
TEST(GameAnalysisTest, ParseResultLine) {
  const struct {
    const char* line;
    float axis, allies;
  } cases[] = {
      {"  1:51 red:3  blue:15", 3, 15},
      {"  1:51 red:-2  blue:-1", -2, -1},
      {"  1:51 red:0  blue:0", 0, 0},
      // The Allies score follows the line's last colon.
      {"  1:51 red:12 blue:4 time: 7", 12, 7},
      // The Axis score runs from column 12 to the first blank at column 13
      // or later: a blank in column 12 does not end it.
      {"  1:51 red: 7 blue:2", 7, 2},
      {"  1:51 red: 7  blue:2", 7, 2},
      // No blank after it: the rest of the line.
      {"  1:51 red:9", 9, 9},
  };
  for (const auto& c : cases) {
    const GameResult result = ParseResultLine(c.line);
    EXPECT_EQ(result.axis, c.axis) << "case '" << c.line << "'";
    EXPECT_EQ(result.allies, c.allies) << "case '" << c.line << "'";
  }
}

// ---------------------------------------------------------------------------
// Whole games analysed into a database.

using Lines = std::vector<std::string>;

const std::string kStart = "  0:01 InitGame: \\mapname\\tm_weir";
const std::string kShutdown = "  0:51 ShutdownGame:";
// By the model rule, which the analyser uses when given no other, "multi/" stands for Allies and
// "multi_" for Axis.
const std::string kAlliedModel = "multi/allied_1";
const std::string kAxisModel = "multi_axis_2";

// The t field is 1 whatever model is passed, so a team seen in the results can only have come from
// the model. The model is written twice, and the scan from the right meets the hmodel copy first;
// both must name the same side.
std::string Userinfo(const std::string& slot, const std::string& model) {
  return "  0:32 ClientUserinfoChanged: " + slot + " n\\Someone\\t\\1\\model\\" + model +
         "\\hmodel\\" + model + "\\c1\\4";
}
// The score begins at column 15 and is read up to column 19, so at most five characters of it
// count. A longer score in a new case would be shortened without an error.
std::string Score(const std::string& slot, const std::string& name, const std::string& score) {
  return "  0:50 score: " + score + "  ping: 50  client: " + slot + " " + name;
}
// Axis comes first here, as on the line, but GameTotals lists Allies before Axis. Result("3",
// "15") therefore turns the starting 100 and 200 into 115 and 203.
std::string Result(const std::string& axis, const std::string& allies) {
  return "  1:51 red:" + axis + "  blue:" + allies;
}

// The database the games are analysed into: one record, "Old".
const char kTotalsBefore[] = " 1\r\n 4\r\n 100\r\n 200\r\n";
// The lines are name, score, wins, losses, games as Allies and games as Axis. This text and kOld
// below describe the same record and must be changed together, since cases that leave the player
// alone expect kOld back.
const char kOldRecord[] = "Old\r\n 50\r\n 2\r\n 1\r\n 3\r\n 0\r\n";
const RecordLines kOld = {"Old", "50", "2", "1", "3", "0"};

// Holds only what was read back from the files, so a fault in writing them shows up in the tests
// as well as one in the analysis.
struct Analysed {
  GameTotals totals;                 // as GAME.DAT reads after the commit
  std::vector<RecordLines> records;  // records 1 to N as read back
  bool beyond = false;               // a record file past N exists
};

// Analyses `lines` as the lines of zel.tmp, holding at most `held` bytes of
// a game's score lines (a game with more is read again from its first line).
Analysed Analyse(const Lines& lines, size_t held = GameAnalyser::kHeldScoreBytes) {
  ScratchDir dir;
  dir.Put("GAME.DAT", kTotalsBefore);
  dir.Put("1.DAT", kOldRecord);
  {
    Folder folder(dir.path());
    PlayerDatabase database(folder, ReadGameTotals(folder), RecordIndex());
    size_t game_start = 0;
    GameAnalyser analyzer(
        database, TeamRule::kModel,
        [&](const std::function<void(std::string_view)>& line) {
          for (size_t i = game_start; i < lines.size(); ++i) {
            line(lines[i]);
            if (IsShutdownLine(lines[i])) return;
          }
        },
        held);
    for (size_t i = 0; i < lines.size(); ++i) {
      analyzer.Line(lines[i]);
      if (IsShutdownLine(lines[i])) game_start = i + 1;
    }
    CommitFiles(folder, database.ChangedFiles());
  }
  const Folder folder(dir.path());
  Analysed analysed;
  analysed.totals = ReadGameTotals(folder);
  const long n = static_cast<long>(analysed.totals.players);
  for (long i = 1; i <= n; ++i)
    analysed.records.push_back(ReadRecord(folder, RecordFileName(static_cast<float>(i))));
  analysed.beyond = folder.Exists(RecordFileName(static_cast<float>(n + 1)));
  return analysed;
}

// The totals are absolute figures in the order players, games, Allies, Axis, starting from 1, 4,
// 100 and 200. One game won 15 to 3 by Allies with one new player gives {2, 5, 115, 203}.
struct GameCase {
  const char* name;
  Lines lines;
  GameTotals totals;
  std::vector<RecordLines> records;
};

TEST(GameAnalysisTest, AnalysesGamesIntoTheDatabase) {
  // A game's result reaches the totals only through a score line with a slot; without one
  // AnalyseGame adds 0 and 0, though the game is still counted. For the stored player, "^1O^2ld"
  // becomes "Old": his score goes from 50 to 45, his wins from 2 to 3 and his Allies games from 3
  // to 4, and the players count stays 1.
  const GameCase cases[] = {
      {"a file starting with a shutdown line: a game that changes no record",
       {kShutdown},
       {1, 5, 100, 200},
       {kOld}},
      {"an earlier shutdown line makes two games; the slot's team stays in the first",
       {kStart, Userinfo("1", kAlliedModel), kShutdown, Result("3", "15"), Score("1", "Bob", "10"),
        kShutdown},
       {2, 6, 115, 203},
       {kOld, {"Bob", "10", "0", "0", "0", "0"}}},
      {"two userinfo lines for the slot: the last one, multi_, decides",
       {kStart, Userinfo("1", kAlliedModel), Userinfo("1", kAxisModel), Result("3", "15"),
        Score("1", "Bob", "10"), kShutdown},
       {2, 5, 115, 203},
       {kOld, {"Bob", "10", "0", "1", "0", "1"}}},
      {"slot 12 takes its team from slot 12, not from slots 2 and 1",
       {kStart, Userinfo("12", kAxisModel), Userinfo("2", kAlliedModel),
        Userinfo("1", kAlliedModel), Result("15", "3"), Score("12", "Bob", "7"), kShutdown},
       {2, 5, 103, 215},
       {kOld, {"Bob", "7", "1", "0", "0", "1"}}},
      {"a slot without userinfo line has no team, after one that had",
       {kStart, Userinfo("1", kAlliedModel), Result("3", "15"), Score("1", "Ann", "5"),
        Score("2", "Bob", "6"), kShutdown},
       {3, 5, 115, 203},
       {kOld, {"Ann", "5", "1", "0", "1", "0"}, {"Bob", "6", "0", "0", "0", "0"}}},
      {"a slot's team does not carry into the next game",
       {kStart, Userinfo("1", kAlliedModel), Result("3", "15"), Score("1", "Ann", "5"), kShutdown,
        kStart, Result("3", "15"), Score("1", "Ann", "5"), kShutdown},
       {2, 6, 130, 206},
       {kOld, {"Ann", "10", "1", "0", "1", "0"}}},
      {"a score line without slot marker is ignored",
       {kStart, Result("3", "15"), "  0:50 score: 10  ping: 5  client:1 Bob", kShutdown},
       {1, 5, 100, 200},
       {kOld}},
      {"a game without score line adds nothing to the team totals",
       {kStart, Result("3", "15"), kShutdown},
       {1, 5, 100, 200},
       {kOld}},
      {"team scores are added once however many score lines",
       {kStart, Result("3", "15"), Score("1", "Ann", "1"), Score("2", "Bob", "2"),
        Score("3", "Cat", "3"), kShutdown},
       {4, 5, 115, 203},
       {kOld,
        {"Ann", "1", "0", "0", "0", "0"},
        {"Bob", "2", "0", "0", "0", "0"},
        {"Cat", "3", "0", "0", "0", "0"}}},
      {"the last result line of the game decides",
       {kStart, Result("40", "1"), Userinfo("1", kAlliedModel), Score("1", "Ann", "1"),
        Result("3", "15"), kShutdown},
       {2, 5, 115, 203},
       {kOld, {"Ann", "1", "1", "0", "1", "0"}}},
      // 16777217 is held as 16777216 before it is added to the total.
      {"the game's team scores are held in single precision",
       {kStart, Result("3", "16777217"), Score("1", "Ann", "1"), kShutdown},
       {2, 5, 16777316, 203},
       {kOld, {"Ann", "1", "0", "0", "0", "0"}}},
      {"equal team scores: no win, no loss, the team game counts",
       {kStart, Userinfo("1", kAxisModel), Result("4", "4"), Score("1", "Ann", "2"), kShutdown},
       {2, 5, 104, 204},
       {kOld, {"Ann", "2", "0", "0", "0", "1"}}},
      {"an existing player's record is updated; colour codes removed from the name",
       {kStart, Userinfo("4", kAlliedModel), Result("3", "15"), Score("4", "^1O^2ld", "-5"),
        kShutdown},
       {1, 5, 115, 203},
       {{"Old", "45", "3", "1", "4", "0"}}},
      // A result line that cannot be read raises its error only when a score
      // line of its game is analysed.
      {"an unreadable result line in a game without score line",
       {kStart, Result("1e999", "3"), kShutdown},
       {1, 5, 100, 200},
       {kOld}},
      {"an unreadable result line in a game whose score line has no slot",
       {kStart, Result("1.5%", "3"), "  0:50 score: 10  ping: 5  client:1 Bob", kShutdown},
       {1, 5, 100, 200},
       {kOld}},
      {"an unreadable result line does not carry into the next game",
       {kStart, Result("1e999", "3"), kShutdown, kStart, Result("3", "15"), Score("1", "Ann", "5"),
        kShutdown},
       {2, 6, 115, 203},
       {kOld, {"Ann", "5", "0", "0", "0", "0"}}},
      {"an unreadable result line after the last shutdown line",
       {kShutdown, kStart, Result("1e999", "3"), Score("1", "Bob", "10")},
       {1, 5, 100, 200},
       {kOld}},
      {"lines after the last shutdown line form no game",
       {kShutdown, kStart, Userinfo("1", kAlliedModel), Result("3", "15"), Score("1", "Bob", "10")},
       {1, 5, 100, 200},
       {kOld}},
  };
  // Each case also with no score line held: every game is then read again
  // from its first line when it ends, as a game too large to hold is.
  for (const size_t held : {GameAnalyser::kHeldScoreBytes, size_t{0}}) {
    // With 0 bytes allowed, the first score line of a game is already too much and sets off the
    // replay. The teams and the result are collected by Line in both rounds, so the replay has to
    // supply the score lines alone, and both rounds must give the same figures.
    for (const GameCase& c : cases) {
      SCOPED_TRACE(held == 0 ? "score lines read again" : "score lines held");
      const Analysed got = Analyse(c.lines, held);
      EXPECT_EQ(got.totals.players, c.totals.players) << "case " << c.name;
      EXPECT_EQ(got.totals.games, c.totals.games) << "case " << c.name;
      EXPECT_EQ(got.totals.allies, c.totals.allies) << "case " << c.name;
      EXPECT_EQ(got.totals.axis, c.totals.axis) << "case " << c.name;
      EXPECT_EQ(got.records, c.records) << "case " << c.name;
      EXPECT_FALSE(got.beyond) << "case " << c.name;
    }
  }
}

// Every result line of a game is read as numbers, in order, the last one
// deciding: an error in any of them stops the run at the game's shutdown
// line (where its first score line with a slot is analysed), even when a
// later result line is sound, and before any record is changed.
TEST(GameAnalysisTest, ErrorInAnyResultLineStopsTheGame) {
  const struct {
    const char* name;
    Lines lines;  // the error is due at the last one
    int code;
  } cases[] = {
      {"an earlier result line beyond the double range",
       {kStart, Userinfo("1", kAlliedModel), Result("1e999", "3"), Result("3", "5"),
        Score("1", "Bob", "5"), kShutdown},
       kOverflow},
      {"an earlier result line with a type mark that does not fit",
       {kStart, Result("1.5%", "3"), Result("3", "5"), Score("1", "Bob", "5"), kShutdown},
       kTypeMismatch},
      {"an Allies score beyond the single range after the score line",
       {kStart, Result("3", "5"), Score("1", "Bob", "5"), Result("3", "1E+39"), kShutdown},
       kOverflow},
      {"the first failing line decides the error",
       {kStart, Result("1.5%", "3"), Result("1e999", "3"), Score("1", "Bob", "5"), kShutdown},
       kTypeMismatch},
      {"a sound game before the failing one",
       {kStart, Result("3", "5"), Score("1", "Ann", "5"), kShutdown, kStart, Result("7", "1e999"),
        Score("1", "Bob", "5"), kShutdown},
       kOverflow},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.Put("GAME.DAT", kTotalsBefore);
    dir.Put("1.DAT", kOldRecord);
    Folder folder(dir.path());
    PlayerDatabase database(folder, ReadGameTotals(folder), RecordIndex());
    GameAnalyser analyzer(database, TeamRule::kModel, {}, GameAnalyser::kHeldScoreBytes);
    size_t failed_at = 0;
    int code = 0;
    for (size_t i = 0; i < c.lines.size() && code == 0; ++i) {
      try {
        analyzer.Line(c.lines[i]);
      } catch (const RunError& error) {
        failed_at = i;
        code = error.code();
      }
    }
    EXPECT_EQ(code, c.code) << "case " << c.name;
    EXPECT_EQ(failed_at, c.lines.size() - 1) << "case " << c.name << ": the line that failed";
    for (long n = 1; n <= 3; ++n) {
      RecordLines record;
      EXPECT_TRUE(!database.Lines(n, record) || record[0] != "Bob")
          << "case " << c.name << ": Bob's game was recorded";
    }
  }
}

// A game's lines are all looked at, however many: the score lines stand at
// its start and near its end, the userinfo lines at the other end.
TEST(GameAnalysisTest, LongGamesAreAnalysedWhole) {
  for (size_t length : {size_t{1024}, size_t{5000}}) {
    // Ann's score comes long before her userinfo line and Bob's long after his. Both teams are
    // still found, because score lines wait until the shutdown line and are matched against the
    // slots only then.
    Lines lines = {Score("1", "Ann", "5"), Userinfo("2", kAxisModel)};
    while (lines.size() < length - 4) lines.push_back("  0:40 Item: 1 weapon_rifle");
    // The filler stops four lines short of the length to leave room for these four; the ASSERT
    // below fails if one is added or removed without changing that number.
    lines.push_back(Score("2", "Bob", "6"));
    lines.push_back(Userinfo("1", kAlliedModel));
    lines.push_back(Result("3", "15"));
    lines.push_back(kShutdown);
    ASSERT_EQ(lines.size(), length);
    const Analysed got = Analyse(lines);
    EXPECT_EQ(got.totals.games, 5) << "game of " << length << " lines";
    EXPECT_EQ(got.totals.allies, 115) << "game of " << length << " lines";
    EXPECT_EQ(got.totals.axis, 203) << "game of " << length << " lines";
    const std::vector<RecordLines> records = {
        kOld, {"Ann", "5", "1", "0", "1", "0"}, {"Bob", "6", "0", "1", "0", "1"}};
    EXPECT_EQ(got.records, records) << "game of " << length << " lines";
  }
}

// Without a way to read a game again, an analyzer gives up on a game whose
// score lines are more than it holds, so that its caller reads zel.tmp.
TEST(GameAnalysisTest, GameTooLargeToHoldWithoutAReplayIsGivenUp) {
  ScratchDir dir;
  dir.Put("GAME.DAT", kTotalsBefore);
  dir.Put("1.DAT", kOldRecord);
  Folder folder(dir.path());
  PlayerDatabase database(folder, ReadGameTotals(folder), RecordIndex());
  GameAnalyser analyzer(database, TeamRule::kModel, {}, 60);
  analyzer.Line(kStart);
  analyzer.Line(Score("1", "Ann", "5"));
  EXPECT_THROW(analyzer.Line(Score("2", "Bob", "6")), GameTooLargeToHold);
}

}  // namespace
}  // namespace zelstat
