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
// The settings of the analysis (AnalysisSettings) are given once, to the
// early analysis or to the phase alone; the early analysis finishes with the
// database it analysed into, or with the phase's when it had to give up.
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
#include "base/work_queue.h"
#include "extract/extraction.h"
#include "server/progress.h"
#include "stats/game_analysis.h"
#include "stats/player_database.h"
#include "stats/record_index.h"
#include "stats/team_rule.h"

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

// How the games are analysed: the rule that gives the players' teams, the
// index of the stored records ZELPOS.DAT keeps (the empty index for none),
// and who is told of every game analysed (nullptr: nobody; restarted when
// zel.tmp is read after the early analysis gave up).
struct AnalysisSettings {
  TeamRule teams;
  RecordIndex index;
  AnalysedGameObserver* observer;
};

// What the analysis gives the run: the database updated in memory, the
// players count GAME.DAT held when it began, and what the notes say of the
// score lines it recorded.
struct AnalysisResult {
  std::unique_ptr<PlayerDatabase> database;
  float players_at_start = 0;
  ScoreLineNotes score_lines;
};

class EarlyAnalysis : public CompletedGameListener {
 public:
  // Reads GAME.DAT; the analysis is off when that fails or the players
  // count is refused.
  EarlyAnalysis(Folder& folder, AnalysisSettings settings);
  ~EarlyAnalysis() override;

  void GameCompleted(MarkedGame&& game) override;
  void AllHandedOver() override;

  // Whether every game handed over was analysed without an error.
  bool Succeeded();

  // The analysis phase, once every game was handed over: shows what the
  // early analysis did and gives its database when it succeeded; runs
  // AnalyseCompletedGames with the same settings otherwise. Raises what
  // AnalyseCompletedGames raises.
  AnalysisResult Finish(Progress& console);

 private:
  void Work();
  // Nothing more is analysed before the end: the observer is told once.
  void GiveUp();

  Folder& folder_;
  AnalysisSettings settings_;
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

// Runs the analysis phase over zel.tmp and returns the updated database.
// Raises a Refusal when GAME.DAT's players count cannot be taken as it
// stands: it is not a whole number, or its line holds no number at all
// while record 1 exists. Such a line (a UTF-8 byte-order mark in front, a
// blank first line, stray text) reads as 0, and a count of 0 would make new
// records over the stored ones; a line that reads 0 is an operator's fresh
// start and is taken. Raises error 75 when GAME.DAT may not be written
// (checked where the totals would be written).
AnalysisResult AnalyseCompletedGames(Folder& folder, Progress& console,
                                     const AnalysisSettings& settings);

}  // namespace zelstat

#endif  // ZELSTAT_STATS_ANALYSIS_H_
