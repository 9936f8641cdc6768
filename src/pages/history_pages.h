// The pages of the game history, written beside the ranking pages in a
// directory with history=on and put in place by the run's one commit:
//
//   players/<id>-<name>.htm  a page a player who has a game in the history:
//                            his record's six numbers, his win rate, kills
//                            and deaths, his last games, a chart of his
//                            form, his maps, who he plays with and against
//   games.htm                the latest kLatestGames games, newest first
//   recent.htm               the ranking rules of the two ranking pages
//                            over the games of the last recent_days days
//   activity.htm             games and players a day over kActivityDays
//                            days, games by the hour of the day
//   zelstat-players.js       the index of the player pages: each name the
//                            records hold, its page and its places on the
//                            two ranking pages; zelstat.js turns the names
//                            of the ranking tables into links with it and
//                            shows a player page's places from it, so that
//                            a place that moved rewrites no player page
//   zelstat-history.css      the style of these pages
//
// A player page's name is safe on any web server and on Windows whatever
// the player's name: the player's number in the history, then the letters
// and digits of his name in lower case ("players/12-bob.htm"), so that case
// twins, colour codes, '/', '\', '<', bytes 128-255 and the empty name all
// give distinct plain names. Every text from the log is escaped for HTML;
// names are shown as the ranking pages show them (colour codes and all).
//
// Only the pages whose bytes change are staged (a page made again as it
// stands is left alone), and the pages of players no longer in the history
// are removed, all in the run's commit; the pages are published (0644) as
// the ranking pages are.
#ifndef ZELSTAT_PAGES_HISTORY_PAGES_H_
#define ZELSTAT_PAGES_HISTORY_PAGES_H_

#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/commit.h"
#include "base/file_io.h"
#include "base/folder.h"
#include "stats/history_pages.h"
#include "stats/record_file.h"

namespace zelstat {

// The name of a player's page ("players/12-bob.htm").
std::string PlayerPageName(const PagePlayer& player);

// The player pages there are in the directory `dir` (their names as
// PlayerPageName gives them), read once before the history is read.
std::unordered_set<std::string> PlayerPagesInPlace(const std::filesystem::path& dir);

// The records as the run leaves them, for the player pages' six numbers
// and the places in the index: the count, and the lines of record n
// (false when it cannot be read).
struct PageRecords {
  long count = 0;
  std::function<bool(long n, RecordLines& lines)> lines;
};

// The records' names and their places on the ranking pages, as the player
// pages and the index show them: made from `records` once, on any thread
// (while the history is read).
class PageRecordsView {
 public:
  explicit PageRecordsView(const PageRecords& records);
  ~PageRecordsView();
  PageRecordsView(const PageRecordsView&) = delete;
  PageRecordsView& operator=(const PageRecordsView&) = delete;
  struct Held;
  const Held& held() const { return *held_; }

 private:
  std::unique_ptr<Held> held_;
};

// The pages staged for the commit.
class HistoryPages {
 public:
  HistoryPages() = default;
  ~HistoryPages();  // the files not handed over are removed
  HistoryPages(const HistoryPages&) = delete;
  HistoryPages& operator=(const HistoryPages&) = delete;
  HistoryPages(HistoryPages&&) = default;
  HistoryPages& operator=(HistoryPages&&) = default;

  // The staged files, for CommitFiles, once.
  std::vector<StagedFile> HandOver();
  // The player pages the commit removes.
  const std::vector<std::string>& removed() const { return removed_; }

 private:
  friend HistoryPages StageHistoryPages(Folder&, PagesHistory&, sqlite3*, const PageRecords&,
                                        const PageRecordsView&,
                                        const std::unordered_set<std::string>&, int);
  std::filesystem::path dir_;
  std::vector<std::unique_ptr<Replacement>> top_;  // the pages beside the ranking pages
  std::vector<StagedFile> players_;                // the player pages, closed unforced
  std::vector<std::string> removed_;
  bool handed_over_ = false;
};

// Makes the pages of `history`: the player pages of the players it wants
// (who played in the run) and of those whose pages are missing from
// `in_place` (its `wanted` is made that), from their games as PlayerGames
// reads them through `connection`, a bounded batch of players at a time;
// and stages those whose bytes differ from the pages in place. Raises the
// error of a file that cannot be written; nothing is put in place until
// the commit. `records_view` is made from `records`.
HistoryPages StageHistoryPages(Folder& folder, PagesHistory& history, sqlite3* connection,
                               const PageRecords& records, const PageRecordsView& records_view,
                               const std::unordered_set<std::string>& in_place, int recent_days);

}  // namespace zelstat

#endif  // ZELSTAT_PAGES_HISTORY_PAGES_H_
