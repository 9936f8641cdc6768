// The analysis phase: reads GAME.DAT, analyses every completed game of
// zel.tmp into the player database, shows the totals rows as it goes and,
// when the whole analysis succeeded, writes the database.
#ifndef ZELSTAT_STATS_ANALYSIS_H_
#define ZELSTAT_STATS_ANALYSIS_H_

#include <memory>

#include "base/folder.h"
#include "run/console.h"
#include "stats/player_database.h"

namespace zelstat {

// The message with which the run stops when GAME.DAT's players count is not
// a whole number.
inline constexpr char kFractionalPlayersMessage[] =
    "GAME.DAT holds a players count that is not a whole number!";

// Runs the analysis. Returns the database, committed, or nullptr when the
// players count is not a whole number (nothing was changed). Errors go to
// the caller as RunError.
std::unique_ptr<PlayerDatabase> AnalyseCompletedGames(Folder& folder, Console& console);

}  // namespace zelstat

#endif  // ZELSTAT_STATS_ANALYSIS_H_
