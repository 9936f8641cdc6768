// zelstat --init: makes a directory ready for its first run. It writes an
// empty database GAME.DAT and the starter files (the example header and
// footer and the pages' script) where they are missing, and says what it
// wrote and what it left. It never writes over a file that is there, in
// whatever letter case its name is spelled, and it writes no GAME.DAT beside
// player records, which an empty database would start to overwrite.
#ifndef ZELSTAT_RUN_INIT_H_
#define ZELSTAT_RUN_INIT_H_

#include <filesystem>
#include <optional>
#include <ostream>
#include <vector>

#include "stats/settings.h"

namespace zelstat {

struct InitOptions {
  std::filesystem::path directory = ".";  // made when it does not exist
  std::ostream* out = nullptr;            // what was written and left
  std::ostream* errors = nullptr;         // why something could not be done
  // Where to look for the starter files (see StarterDirectories()).
  std::vector<std::filesystem::path> starter_directories;
  // --teams=: the team rule to record in ZELCONF.DAT (nothing: leave it).
  std::optional<TeamRule> teams;
  // --change-teams: record `teams` even where the directory holds records
  // counted by the other rule.
  bool change_teams = false;
  // --log=: the server's log to record in ZELCONF.DAT (an absolute path).
  std::optional<std::string> log;
  // --history=on|off: whether ZELCONF.DAT keeps the game history on. A
  // ZELCONF.DAT written new says history=on unless this says off.
  std::optional<bool> history;
};

// With a log, it records it in ZELCONF.DAT (log=), keeping the team rule
// there. With a team rule, it records it in ZELCONF.DAT; the rule of a directory
// that holds player records or counted games is changed only with
// change_teams (its totals would mix two rules), and the same rule is left
// as it is.
//
// Returns the exit status: 0 when the directory holds GAME.DAT, the starter
// files and the team rule asked for afterwards, 1 when one of them could not
// be written or was held back.
int InitDirectory(const InitOptions& options);

}  // namespace zelstat

#endif  // ZELSTAT_RUN_INIT_H_
