#include "stats/analysis.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/folder.h"
#include "extract/capture.h"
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

}  // namespace
}  // namespace zelstat
