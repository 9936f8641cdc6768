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
// GAME.DAT's players count cannot be taken as it stands: it is not a whole
// number, or its line holds no number at all while record 1 exists. Such a
// line (a UTF-8 byte-order mark in front, a blank first line, stray text)
// reads as 0, and a count of 0 would make new records over the stored ones;
// a line that reads 0 is an operator's fresh start and is taken. Raises
// error 75 when GAME.DAT may not be written (checked where the totals would
// be written).
std::unique_ptr<PlayerDatabase> AnalyseCompletedGames(Folder& folder, Progress& console);

}  // namespace zelstat

#endif  // ZELSTAT_STATS_ANALYSIS_H_
