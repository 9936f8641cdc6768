#include "stats/analysis.h"

#include <cmath>

#include "base/error.h"
#include "base/file_io.h"
#include "base/platform.h"
#include "extract/capture.h"
#include "stats/game_analysis.h"

namespace zelstat {

namespace {

// The totals rows, rewritten after every line of zel.tmp. A rewrite does not
// clear the rest of a row, so a value shorter than an earlier one leaves
// that one's tail standing (10000 then 5 reads "5 000"): the screen model
// takes every value the rows show. Writing the same values again changes
// nothing, so the model is written only when a total moved, at most once a
// line; the terminal is drawn from it now and then.
class TotalsRows {
 public:
  TotalsRows(Progress& console, const GameTotals& totals) : console_(console), shown_(totals) {
    console_.ShowTotalsRows(shown_);
  }

  void LineDone(const GameTotals& totals, std::uintmax_t consumed, std::uintmax_t size) {
    if (totals != shown_) {
      shown_ = totals;
      console_.ShowTotalsRows(shown_);
    }
    if (++lines_ % 4096 != 0) return;
    StopIfInterrupted();
    if (lines_ % 65536 != 0) return;
    console_.ShowFileProgress("Analysing zel.tmp", consumed, size);
    console_.MaybeDraw();
  }

 private:
  Progress& console_;
  GameTotals shown_;
  std::uint64_t lines_ = 0;
};

}  // namespace

std::unique_ptr<PlayerDatabase> AnalyseCompletedGames(Folder& folder, Progress& console) {
  console.ShowAnalysisHeading();
  const GameTotals totals = ReadGameTotals(folder);
  auto database = std::make_unique<PlayerDatabase>(folder, totals);
  {
    TotalsRows rows(console, totals);
    if (std::floor(totals.players) != totals.players)
      throw Refusal(kFractionalPlayersMessage,
                    "the players count of GAME.DAT is not a whole number; nothing was changed");
    GameAnalyzer analyzer(*database);
    StoredLineReader completed(folder, kCompletedGames);
    for (std::string_view line; completed.Next(line);) {
      analyzer.Line(line);
      rows.LineDone(database->totals(), completed.consumed(), completed.size());
    }
  }
  console.ClearFileProgress();
  CheckMayWrite(folder, kGameTotalsFile);
  console.ShowAnalysisCompleted();
  return database;
}

}  // namespace zelstat
