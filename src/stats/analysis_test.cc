#include "stats/analysis.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/folder.h"
#include "extract/capture.h"
#include "extract/extraction.h"
#include "stats/game_analysis.h"
#include "run/console.h"
#include "scratch_dir.h"

namespace zelstat {
namespace {

// One completed game of Bob's with the team scores `axis` and `allies`, in
// the stored line form of zel.tmp.
std::string StoredGame(const std::string& axis, const std::string& allies) {
  std::string game;
  for (const std::string& line :
       {std::string("  0:00 InitGame: x"), "  0:08 red:" + axis + "  blue:" + allies,
        std::string("  0:09 score: 5  ping: 50  client: 1 Bob"),
        std::string("  0:09 ShutdownGame:")})
    game += "\"" + line + "\"\r\n";
  return game;
}

// The totals rows are rewritten after every line and never cleared: a
// value shorter than an earlier one leaves the earlier one's tail, each
// earlier value where it reaches furthest, also when the run stops.
TEST(AnalysisTest, TotalsRowsKeepTheTailsOfLongerValues) {
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> games;  // axis, allies
    const char* allies_row;
    const char* axis_row;
    int code;  // the error the analysis stops with, or 0
  } cases[] = {
      {"10000 then 5", {{"3", "10000"}, {"3", "-9995"}},
       "Total Allies Score (all games)  5 000", "Total Axis Score (all games)    6", 0},
      {"10000, 123, then 5: each value where it reaches furthest",
       {{"1", "10000"}, {"1", "-9877"}, {"1", "-118"}},
       "Total Allies Score (all games)  5 3 0", "Total Axis Score (all games)    3", 0},
      {"a negative value over a longer one", {{"10000", "0"}, {"-10020", "0"}},
       "Total Allies Score (all games)  0", "Total Axis Score (all games)   -20 00", 0},
      {"growing values leave nothing", {{"1", "1"}, {"10", "10"}, {"100", "100"}},
       "Total Allies Score (all games)  111", "Total Axis Score (all games)    111", 0},
      {"the rows as of the last line done when a game fails",
       {{"3", "10000"}, {"3", "-9995"}, {"1e999", "1"}},
       "Total Allies Score (all games)  5 000", "Total Axis Score (all games)    6", kOverflow},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.Put("GAME.DAT", " 0\r\n 0\r\n 0\r\n 0\r\n");
    std::string completed;
    for (const auto& [axis, allies] : c.games) completed += StoredGame(axis, allies);
    dir.Put(kCompletedGames, completed);
    std::ostringstream out;
    Console console(out, false, false);
    Folder folder(dir.path());
    int code = 0;
    try {
      AnalyseCompletedGames(folder, console);
    } catch (const RunError& error) {
      code = error.code();
    }
    EXPECT_EQ(code, c.code) << "case " << c.name;
    EXPECT_EQ(console.screen().RowText(5), "Total Players in database       1") << "case " << c.name;
    EXPECT_EQ(console.screen().RowText(7), c.allies_row) << "case " << c.name;
    EXPECT_EQ(console.screen().RowText(8), c.axis_row) << "case " << c.name;
  }
}

// What an analysis leaves: the screen's rows 4 to 9, the error code it
// stops with (or 0) and the files it would commit.
struct Analysed {
  std::vector<std::string> rows;
  int code = 0;
  std::vector<std::pair<std::string, std::string>> files;
};

Analysed Analyse(const std::string& totals, const std::string& record,
                 const std::vector<std::vector<std::string>>& games, bool early) {
  ScratchDir dir;
  dir.Put("GAME.DAT", totals);
  if (!record.empty()) dir.Put("1.DAT", record);
  std::string completed;
  for (const auto& game : games)
    for (const std::string& line : game) completed += "\"" + line + "\"\r\n";
  dir.Put(kCompletedGames, completed);
  std::ostringstream out;
  Console console(out, false, false);
  Folder folder(dir.path());
  Analysed analysed;
  try {
    std::unique_ptr<PlayerDatabase> database;
    if (early) {
      EarlyAnalysis analysis(folder);
      for (const auto& game : games) {
        MarkedGame marked;
        for (const std::string& line : game)
          if (IsShutdownLine(line) || IsScoreLine(line) || IsUserinfoLine(line) ||
              IsResultLine(line))
            marked.Add(line);
        analysis.GameCompleted(std::move(marked));
      }
      analysis.AllHandedOver();
      database = AnalyseCompletedGames(folder, console, &analysis);
    } else {
      database = AnalyseCompletedGames(folder, console);
    }
    for (const PendingFile& file : database->ChangedFiles())
      analysed.files.emplace_back(file.name, file.bytes);
  } catch (const RunError& error) {
    analysed.code = error.code();
  } catch (const Refusal&) {
    analysed.code = -1;
  }
  for (int row = 4; row <= 9; ++row) analysed.rows.push_back(console.screen().RowText(row));
  return analysed;
}

// The games analysed as they complete leave the screen, the error and the
// files of an analysis that reads zel.tmp afterwards; one that meets an
// error gives way to that analysis, which raises it where it is met.
TEST(AnalysisTest, GamesAnalysedAsTheyCompleteLeaveWhatReadingZelTmpLeaves) {
  const std::string totals = " 1\r\n 0\r\n 0\r\n 0\r\n";
  const std::string bob = "Bob\r\n 1\r\n 0\r\n 0\r\n 0\r\n 0\r\n";
  auto game = [](const std::string& axis, const std::string& allies, const std::string& name) {
    return std::vector<std::string>{"  0:00 InitGame: x",
                                    "  0:01 ClientUserinfoChanged: 1 n\\x\\t\\1\\multi/allied\\x",
                                    "  0:08 red:" + axis + "  blue:" + allies,
                                    "  0:09 score: 5  ping: 50  client: 1 " + name,
                                    "  0:09 ShutdownGame:"};
  };
  const struct {
    const char* name;
    std::string totals, record;
    std::vector<std::vector<std::string>> games;
  } cases[] = {
      {"values that shrink leave their tails",
       totals, bob, {game("3", "10000", "Bob"), game("3", "-9995", "Ann"), game("1", "2", "Bob")}},
      {"an error in a game's result line", totals, bob,
       {game("3", "10000", "Bob"), game("1e999", "1", "Bob"), game("1", "1", "Cy")}},
      {"a short record", totals, "Bob\r\n 1\r\n", {game("3", "15", "Bob")}},
      {"a missing record", totals, "", {game("3", "15", "Bob")}},
      {"a fractional players count", " 1.5\r\n 0\r\n 0\r\n 0\r\n", bob,
       {game("3", "15", "Bob")}},
      {"GAME.DAT too short", " 1\r\n", bob, {game("3", "15", "Bob")}},
      {"an empty database", " 0\r\n 0\r\n 0\r\n 0\r\n", "",
       {game("3", "15", "Bob"), game("3", "15", "Bob"), {"  0:09 ShutdownGame:"}}},
  };
  for (const auto& c : cases) {
    const Analysed late = Analyse(c.totals, c.record, c.games, false);
    const Analysed early = Analyse(c.totals, c.record, c.games, true);
    EXPECT_EQ(early.code, late.code) << "case " << c.name;
    EXPECT_EQ(early.rows, late.rows) << "case " << c.name;
    EXPECT_EQ(early.files, late.files) << "case " << c.name;
  }
}

}  // namespace
}  // namespace zelstat
