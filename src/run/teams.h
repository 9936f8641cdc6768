// zelstat teams: splits the players given (by default those of the last
// game the history holds) into the two teams whose chance to win by the
// skill ratings is closest to even (stats/rating.h, FairestSplit), and
// prints them. It only reads the history. A name the history rates no game
// of is taken at the start rating and named as such.
//
// Standard output, for a person or a server's admin command that says the
// first lines in the game's chat:
//
//   Team 1 (50.3% to win): Ann, Carl, Eve
//   Team 2 (49.7% to win): Bob, Dan, Fay
//   Not rated yet, taken at the start rating: Fay
//   Fairest of every split of 6 players; the ratings (score = skill - 3 x
//   uncertainty):
//     Ann: score 21.01, skill 27.31 +- 2.10, 45 rated games
//     ...
#ifndef ZELSTAT_RUN_TEAMS_H_
#define ZELSTAT_RUN_TEAMS_H_

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "stats/history.h"

namespace zelstat {

// The text of a split of `names` whose ratings are `skills` (one each;
// `rated[i]` false for a name taken at the start rating).
std::string TeamsText(const std::vector<std::string>& names, const std::vector<PlayerSkill>& skills,
                      const std::vector<bool>& rated);

// The command: exit status 0, or 1 with the reason on `errors` (no history,
// fewer than two players).
int SplitTeams(const std::filesystem::path& dir, const std::vector<std::string>& names,
               std::ostream& out, std::ostream& errors);

}  // namespace zelstat

#endif  // ZELSTAT_RUN_TEAMS_H_
