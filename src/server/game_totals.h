// The four totals of the player database, as GAME.DAT holds them: the
// players count N and the games played (single precision), the Allies and
// the Axis score totals (32-bit integers).
#ifndef ZELSTAT_SERVER_GAME_TOTALS_H_
#define ZELSTAT_SERVER_GAME_TOTALS_H_

#include <cstdint>

namespace zelstat {

struct GameTotals {
  float players = 0;
  float games = 0;
  std::int32_t allies = 0;
  std::int32_t axis = 0;

  bool operator==(const GameTotals& other) const {
    return players == other.players && games == other.games && allies == other.allies &&
           axis == other.axis;
  }
  bool operator!=(const GameTotals& other) const { return !(*this == other); }
};

}  // namespace zelstat

#endif  // ZELSTAT_SERVER_GAME_TOTALS_H_
