#include "run/summary.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zelstat {
namespace {

// The summary names every reason a game was not counted, and says nothing
// when every game was.
TEST(SummaryTest, UncountedGamesAreSummedUpByReason) {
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

}  // namespace
}  // namespace zelstat
