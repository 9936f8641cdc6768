// The ranking pages: zelstat.htm lists the players by games played (wins
// plus losses), zelstat2.htm by wins. A player is listed when the page's key
// is at least 10; rows stand in descending key, equal keys in record order.
// Each page is the expanded header, one 20-line table row per listed player
// and the footer, written whole to a temporary file that the run's commit
// puts in place.
#ifndef ZELSTAT_PAGES_RANKING_H_
#define ZELSTAT_PAGES_RANKING_H_

#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/file_io.h"
#include "base/folder.h"
#include "server/progress.h"
#include "stats/player_database.h"
#include "stats/record_file.h"

namespace zelstat {

inline constexpr float kListingThreshold = 10;

// A listed player: his record number and key.
struct RankedPlayer {
  long record;
  float key;
};

// The players a page lists, in page order, from the page keys of records 1
// to N (index 0 is record 1): the keys reached by counting down one by one
// in single precision from the greatest key to 10, each with its records
// in record order.
std::vector<RankedPlayer> RankPlayers(const std::vector<float>& keys);

// Appends the 20 lines of one table row to `rows`; the name and the
// record's values with &, <, > and " written as character references.
void AppendRow(std::string& rows, const RecordLines& record, float games_played);

// Both pages, written beside their files; their writing to the disk is
// started, and the commit they are handed over to forces them.
struct RankingPages {
  std::unique_ptr<Replacement> games;
  std::unique_ptr<Replacement> wins;
};

// Writes both pages for the database as the analysis left it: GAME.DAT as
// `totals` will be written, the records it holds in memory as they will read
// back, the others from their files. Raises the error of a missing or short
// record, a template that cannot be read, a page that may not be written
// (error 75, before the page is begun) or a failed write; the pages are put
// in place only by the commit.
RankingPages WriteRankingPages(Folder& folder, Progress& console, const PlayerDatabase* database,
                               const GameTotals& totals, const Clock& clock);

}  // namespace zelstat

#endif  // ZELSTAT_PAGES_RANKING_H_
