// The analysis phase: reads GAME.DAT, analyses every completed game of
// zel.tmp into the player database in memory and shows the totals rows as it
// goes. It writes nothing: the run commits the database with the pages.
//
// The games can also be analysed while the log is still being read
// (EarlyAnalysis, handed each game as the capture completes it): the phase
// then only shows what that analysis did. When the early analysis cannot
// give what the phase would (GAME.DAT unreadable or refused, an error in a
// game or a record), it is dropped and the phase reads zel.tmp as usual, so
// that an error is raised where and as it is raised there.
//
// Who owns what: the early analysis' worker thread owns the database in
// memory, the analyser and the totals trail from the first game handed over
// until AllHandedOver returns (it waits until the worker has left its
// batch); the games come to it through a work queue capped at
// kEarlyAnalysisQueueBytes (memory_bound.h), where the capture waits.
#ifndef ZELSTAT_STATS_ANALYSIS_H_
#define ZELSTAT_STATS_ANALYSIS_H_

#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "base/folder.h"
#include "base/memory_bound.h"
#include "base/progress.h"
#include "base/work_queue.h"
#include "extract/extraction.h"
#include "stats/game_analysis.h"
#include "stats/player_database.h"

namespace zelstat {

// The message with which the run stops when GAME.DAT's players count is not
// a whole number.
inline constexpr char kFractionalPlayersMessage[] =
    "GAME.DAT holds a players count that is not a whole number!";

// The totals rows as a run of values shown one after another leaves them: a
// rewrite does not clear the rest of a row, so a value shorter than an
// earlier one leaves that one's tail standing. Only the values whose text
// still shows somewhere are kept (a few per row), and showing them again in
// order gives the same rows.
class TotalsTrail {
 public:
  void Add(const GameTotals& totals);
  // Shows the rows as the values added left them.
  void Show(Progress& console) const;

 private:
  struct Shown {
    GameTotals totals;  // the value in its row's field
    size_t length;      // the length of its text
  };
  std::vector<Shown> rows_[4];
};

class EarlyAnalysis : public CompletedGameListener {
 public:
  // Reads GAME.DAT; the analysis is off when that fails or the players
  // count is refused.
  // `record_index` as for PlayerDatabase.
  // `observer`, when given, is told of every game analysed.
  explicit EarlyAnalysis(Folder& folder, TeamRule team_rule = TeamRule::kModel,
                         std::string_view record_index = {},
                         AnalysedGameObserver* observer = nullptr);
  ~EarlyAnalysis() override;

  void GameCompleted(MarkedGame&& game) override;
  void AllHandedOver() override;

  // Whether every game handed over was analysed without an error.
  bool Succeeded();

 private:
  friend std::unique_ptr<PlayerDatabase> AnalyseCompletedGames(Folder&, Progress&, EarlyAnalysis*,
                                                               TeamRule, std::string_view,
                                                               AnalysedGameObserver*);
  void Work();
  // Nothing more is analysed before the end: the observer is told once.
  void GiveUp();

  AnalysedGameObserver* observer_;
  std::once_flag told_deferred_;
  bool on_ = false;
  GameTotals totals_;
  std::unique_ptr<PlayerDatabase> database_;
  std::unique_ptr<GameAnalyser> analyzer_;
  TotalsTrail trail_;

  // The games handed over, from the capture (the main thread) to the
  // worker; failed once the analysis gave up.
  WorkQueue<MarkedGame> games_{kEarlyAnalysisQueueBytes};
  std::thread thread_;
};

// Runs the analysis and returns the updated database; with `early`, takes
// what that analysis did when it succeeded. Raises a Refusal when GAME.DAT's
// players count cannot be taken as it stands: it is not a whole number, or
// its line holds no number at all while record 1 exists. Such a line (a
// UTF-8 byte-order mark in front, a blank first line, stray text) reads as
// 0, and a count of 0 would make new records over the stored ones; a line
// that reads 0 is an operator's fresh start and is taken. Raises error 75
// when GAME.DAT may not be written (checked where the totals would be
// written). The players' teams come by `team_rule` (an early analysis must
// have been given the same), the records' index as for PlayerDatabase.
// `observer` (the early analysis' own, when it had one) is told of every
// game analysed; it is restarted when zel.tmp is read.
std::unique_ptr<PlayerDatabase> AnalyseCompletedGames(Folder& folder, Progress& console,
                                                      EarlyAnalysis* early = nullptr,
                                                      TeamRule team_rule = TeamRule::kModel,
                                                      std::string_view record_index = {},
                                                      AnalysedGameObserver* observer = nullptr);

}  // namespace zelstat

#endif  // ZELSTAT_STATS_ANALYSIS_H_
