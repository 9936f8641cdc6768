// The files of a server directory, by the names the program gives them.
// Names are matched without regard to letter case (see folder.h), so the
// spelling here is the one a new file gets.
//
//   ZEL.LOG                 the server's log, read only
//   ZELHEAD.DAT, ZELFOOT.DAT the operator's page templates, read only
//   GAME.DAT                the game totals: players, games, Allies and Axis
//                           score totals, one number text per line
//   1.DAT, 2.DAT, ...       the player records: name, score, wins, losses,
//                           games as Allies, games as Axis
//   zelstat.htm, zelstat2.htm the ranking pages
//   skill.htm               the page by skill, where the game history is kept
//   zelstat.js              the pages' script (sortable columns, a search)
//   ZELPOS.DAT              how far ZEL.LOG was counted (log_position.h)
//   games.htm, recent.htm, activity.htm, zelstat-players.js,
//   zelstat-history.css, players/
//                           the pages of the game history (a directory
//                           with history=on): the latest games, the last
//                           days' ranking, the server's activity, the
//                           index of the player pages (name -> page), the
//                           pages' style and the player pages, one a player
//   zelstat-status.json     how the last run of a set-up directory (one with
//                           ZELCONF.DAT) ended, for a monitor and the pages
//   zel.chk, data.tmp, zel.tmp the scratch files of a run
//   .zelstat-journal        the journal of a commit (commit.h)
//   .zelstat.lock           held while a run works in the directory
//   .zelstat-<name>.tmp     a file written whole before it is renamed over
//                           <name>
//
// Every line the program writes ends in CR LF.
#ifndef ZELSTAT_BASE_SERVER_FILES_H_
#define ZELSTAT_BASE_SERVER_FILES_H_

#include <string>
#include <string_view>

namespace zelstat {

inline constexpr char kServerLog[] = "ZEL.LOG";
inline constexpr char kHeaderTemplate[] = "ZELHEAD.DAT";
inline constexpr char kFooterTemplate[] = "ZELFOOT.DAT";
inline constexpr char kGameTotalsFile[] = "GAME.DAT";
// The first record of an empty database is made under this spelling.
inline constexpr char kFirstRecordName[] = "1.dat";
inline constexpr char kGamesPage[] = "zelstat.htm";
inline constexpr char kWinsPage[] = "zelstat2.htm";
inline constexpr char kSkillPage[] = "skill.htm";
inline constexpr char kPagesScript[] = "zelstat.js";
inline constexpr char kPositionFile[] = "ZELPOS.DAT";

// The pages made from the game history, beside the ranking pages; the
// player pages are in their own folder, each named by PlayerPageName
// (pages/history_pages.h): lower-case letters, digits and '-' before
// ".htm", so that no two differ only in letter case.
inline constexpr char kLatestGamesPage[] = "games.htm";
inline constexpr char kRecentPage[] = "recent.htm";
inline constexpr char kActivityPage[] = "activity.htm";
inline constexpr char kPlayersIndex[] = "zelstat-players.js";
inline constexpr char kHistoryStyle[] = "zelstat-history.css";
inline constexpr char kPlayersFolder[] = "players";

// The files a run needs, in the order the required-file check names the
// missing ones.
inline constexpr const char* kRequiredFiles[] = {kServerLog, kHeaderTemplate, kFooterTemplate,
                                                 kGameTotalsFile};

inline constexpr char kListing[] = "zel.chk";
inline constexpr char kGameScratch[] = "data.tmp";
inline constexpr char kCompletedGames[] = "zel.tmp";

// The prefix of the program's own hidden files. The directory listing
// leaves them out.
inline constexpr std::string_view kHiddenPrefix = ".zelstat";
inline constexpr char kJournalName[] = ".zelstat-journal";
inline constexpr char kLockName[] = ".zelstat.lock";

// The line end of every line written.
inline constexpr char kLineEnd[] = "\r\n";

// The name of the temporary file a replacement of `spelling` is written to
// (".zelstat-zelstat.htm.tmp"; for a player page "players/x.htm" it stands
// in the same folder: "players/.zelstat-x.htm.tmp"), and whether `name` (a
// plain name) is one: a run killed on the way leaves it, and the next run
// removes it.
std::string TemporaryName(std::string_view spelling);
bool IsTemporaryName(std::string_view name);

// Whether `name` (any letter case) is a player record's name: digits, the
// first not 0, then ".DAT".
bool IsRecordFileName(std::string_view name);

// Whether `name` is the name of a player page inside the directory:
// kPlayersFolder, '/', then lower-case letters, digits and '-' (the first
// a letter or digit) and ".htm".
bool IsPlayerPageName(std::string_view name);

// Whether a commit may write the file `name`: a record, GAME.DAT, a page or
// ZELPOS.DAT, as a plain name inside the directory (any letter case), or a
// player page (IsPlayerPageName).
bool IsCommitTarget(std::string_view name);

}  // namespace zelstat

#endif  // ZELSTAT_BASE_SERVER_FILES_H_
