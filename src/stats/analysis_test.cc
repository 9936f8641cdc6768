#include "stats/analysis.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/folder.h"
#include "default_analysis.h"
#include "extract/extraction.h"
#include "recording_progress.h"
#include "scratch_dir.h"
#include "stats/game_analysis.h"

namespace zelstat {
namespace {

using zelstat_test::ScratchDir;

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

// The totals rows are shown after every line of zel.tmp, and a row is
// never cleared (so a shorter value leaves the tail of a longer one on the
// screen): the analysis shows every value the totals take from line to
// line, also when it stops at an error.
TEST(AnalysisTest, TotalsAreShownAfterEveryLineThatChangesThem) {
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> games;  // axis, allies
    std::vector<std::string> shown;
    int code;  // the error the analysis stops with, or 0
  } cases[] = {
      {"10000 then 5",
       {{"3", "10000"}, {"3", "-9995"}},
       {"analysis", "totals 0 0 0 0", "totals 1 1 10000 3", "totals 1 2 5 6", "completed"},
       0},
      {"growing values",
       {{"1", "1"}, {"10", "10"}},
       {"analysis", "totals 0 0 0 0", "totals 1 1 1 1", "totals 1 2 11 11", "completed"},
       0},
      {"the totals as of the last line done when a game fails",
       {{"3", "10000"}, {"3", "-9995"}, {"1e999", "1"}},
       {"analysis", "totals 0 0 0 0", "totals 1 1 10000 3", "totals 1 2 5 6"},
       kOverflow},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.Put("GAME.DAT", " 0\r\n 0\r\n 0\r\n 0\r\n");
    std::string completed;
    for (const auto& [axis, allies] : c.games) completed += StoredGame(axis, allies);
    dir.Put(kCompletedGames, completed);
    zelstat_test::RecordingProgress progress;
    Folder folder(dir.path());
    int code = 0;
    try {
      AnalyseCompletedGames(folder, progress, zelstat_test::DefaultAnalysis());
    } catch (const RunError& error) {
      code = error.code();
    }
    EXPECT_EQ(code, c.code) << "case " << c.name;
    EXPECT_EQ(progress.shown(), c.shown) << "case " << c.name;
  }
}

}  // namespace
}  // namespace zelstat
