// The summary: the notes after a run that wrote the pages (the templates'
// warnings, the players who got no team and why, the games counted and
// players added, the team rule, where the pages are) and the games the
// part of the log read held that were not counted.
#ifndef ZELSTAT_RUN_SUMMARY_H_
#define ZELSTAT_RUN_SUMMARY_H_

#include <ostream>

#include "base/folder.h"
#include "extract/game_rule.h"
#include "stats/analysis.h"
#include "stats/team_rule.h"

namespace zelstat {

// After a run that wrote the pages: the templates' warnings, the players
// who got no team and why, and a summary (games counted, players added, the
// team rule, where the pages are).
// `analysis` is what the analysis gave, the database still held.
void ReportFinishedRun(const Folder& folder, const AnalysisResult& analysis, float games,
                       std::ostream& notes, TeamRule team_rule);

// The team rule the run used, as a line of the summary: every run that
// reads the log names it, a run that counted no game too.
void ReportTeamRule(TeamRule team_rule, std::ostream& notes);

// The games the part of the log read held that were not counted, by
// reason; nothing when there are none.
void ReportUncountedGames(const UncountedGames& games, std::ostream& notes);

}  // namespace zelstat

#endif  // ZELSTAT_RUN_SUMMARY_H_
