// A rated player as the game history holds him: what the history reads for
// the page by skill and the teams, and what its ratings give.
#ifndef ZELSTAT_STATS_PLAYER_SKILL_H_
#define ZELSTAT_STATS_PLAYER_SKILL_H_

#include <cstdint>
#include <string>

#include "stats/rating.h"

namespace zelstat {

// A rated player as the history holds him.
struct PlayerSkill {
  std::string name;       // the bytes the records store
  std::string name_text;  // as UTF-8 (Cp1252ToUtf8)
  Rating rating;
  std::int64_t games = 0;  // the rated games it rests on
};

}  // namespace zelstat

#endif  // ZELSTAT_STATS_PLAYER_SKILL_H_
