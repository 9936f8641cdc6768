// What the phases of a run show of their work. A phase says what happened
// (a game completed, the analysis began, a page is begun); the run's screen
// (run/console.h) implements this and owns every text, row and colour.
//
// Showing is cheap: the screen is a model, drawn on the terminal at most a
// few times a second from MaybeDraw().
#ifndef ZELSTAT_SERVER_PROGRESS_H_
#define ZELSTAT_SERVER_PROGRESS_H_

#include <cstdint>
#include <string_view>

#include "server/game_totals.h"

namespace zelstat {

enum class RankingPage { kByGamesPlayed, kByWins };

class Progress {
 public:
  virtual ~Progress() = default;

  // The completed-games count so far.
  virtual void ShowGamesRow(float count) = 0;
  // The analysis of the completed games begins.
  virtual void ShowAnalysisHeading() = 0;
  // The database totals as they stand.
  virtual void ShowTotalsRows(const GameTotals& totals) = 0;
  // The analysis has ended.
  virtual void ShowAnalysisCompleted() = 0;
  // The page `page` is begun.
  virtual void ShowPageHeading(RankingPage page) = 0;
  // A file being worked through: `done` of its `size` bytes; nothing for an
  // empty file. It is never part of the final screen.
  virtual void ShowFileProgress(std::string_view what, std::uintmax_t done,
                                std::uintmax_t size) = 0;
  virtual void ClearFileProgress() = 0;
  // Redraws the terminal if the last drawing is old enough.
  virtual void MaybeDraw() = 0;
};

}  // namespace zelstat

#endif  // ZELSTAT_SERVER_PROGRESS_H_
