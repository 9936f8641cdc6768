// The analysis phase: reads GAME.DAT, analyses every completed game of
// zel.tmp into the player database in memory and shows the totals rows as it
// goes. It writes nothing: the run commits the database with the pages.
#ifndef ZELSTAT_STATS_ANALYSIS_H_
#define ZELSTAT_STATS_ANALYSIS_H_

#include <memory>

#include "base/folder.h"
#include "base/progress.h"
#include "stats/player_database.h"

namespace zelstat {

// The message with which the run stops when GAME.DAT's players count is not
// a whole number.
inline constexpr char kFractionalPlayersMessage[] =
    "GAME.DAT holds a players count that is not a whole number!";

// Runs the analysis and returns the updated database. Raises a Refusal when
// the players count is not a whole number, and error 75 when GAME.DAT may
// not be written (checked where the totals would be written).
std::unique_ptr<PlayerDatabase> AnalyseCompletedGames(Folder& folder, Progress& console);

}  // namespace zelstat

#endif  // ZELSTAT_STATS_ANALYSIS_H_
