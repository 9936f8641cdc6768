// The settings file ZELCONF.DAT of a statistics directory: one "key=value"
// line each ended by CR LF (blank lines and lines that begin with "#" are
// skipped). No file means the defaults. zelstat --init writes it; every run
// and the export read it, and a line it does not know, or a key given
// twice, stops them before they count or print anything.
//
//   teams=model|userinfo   where a player's team comes from (team_rule.h);
//                          model when not given
//   log=PATH               the server's log, read in place of ZEL.LOG: an
//                          absolute path, or one relative to the statistics
//                          directory; its rotated logs are looked for beside
//                          it. ZEL.LOG when not given
//   history=on|off         on: every counted game is kept in the history
//                          file ZELHIST.DB (stats/history.h); off when not
//                          given
//   recent_days=N          the days recent.htm ranks the players over (a
//                          page of the history): 1 to 3650, 14 when not
//                          given
#ifndef ZELSTAT_STATS_SETTINGS_H_
#define ZELSTAT_STATS_SETTINGS_H_

#include <string>

#include "base/folder.h"
#include "stats/team_rule.h"

namespace zelstat {

inline constexpr char kSettingsFile[] = "ZELCONF.DAT";

inline constexpr int kRecentDaysDefault = 14;
inline constexpr int kRecentDaysMost = 3650;

struct DirectorySettings {
  TeamRule teams = TeamRule::kModel;
  std::string log;       // log=: the log's path as written, or "" for ZEL.LOG
  bool history = false;  // history=on
  int recent_days = kRecentDaysDefault;
  bool stored = false;  // the directory has a settings file
};

// Reads the settings file of `folder` (the defaults when there is none).
// Raises a Refusal for a line it does not know and for a key given twice,
// so that a run never counts games by a rule that was not chosen.
DirectorySettings ReadSettings(const Folder& folder);

// The bytes of a settings file holding `settings`.
std::string SettingsBytes(const DirectorySettings& settings);

}  // namespace zelstat

#endif  // ZELSTAT_STATS_SETTINGS_H_
