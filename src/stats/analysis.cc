#include "stats/analysis.h"

#include <cmath>

#include "base/error.h"
#include "base/file_io.h"
#include "base/platform.h"
#include "extract/capture.h"
#include "stats/game_analysis.h"

namespace zelstat {

namespace {

TotalsShown Shown(const GameTotals& totals) {
  return {totals.players, totals.games, totals.allies, totals.axis};
}

// Keeps the totals rows showing the totals as of the last line handled, also
// when the analysis ends in an error (the rows are drawn on the way out).
class TotalsRows {
 public:
  TotalsRows(Console& console, const GameTotals& totals)
      : console_(console), shown_(Shown(totals)) {
    console_.ShowTotalsRows(shown_);
  }
  ~TotalsRows() { console_.ShowTotalsRows(shown_); }
  TotalsRows(const TotalsRows&) = delete;
  TotalsRows& operator=(const TotalsRows&) = delete;

  void LineDone(const GameTotals& totals, std::uintmax_t consumed, std::uintmax_t size) {
    shown_ = Shown(totals);
    if (++lines_ % 4096 != 0) return;
    StopIfInterrupted();
    if (lines_ % 65536 != 0) return;
    console_.ShowTotalsRows(shown_);
    console_.ShowFileProgress("Analysing zel.tmp", consumed, size);
    console_.MaybeDraw();
  }

 private:
  Console& console_;
  TotalsShown shown_;
  std::uint64_t lines_ = 0;
};

}  // namespace

std::unique_ptr<PlayerDatabase> AnalyseCompletedGames(Folder& folder, Console& console) {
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
  console.SetProgress("");
  CheckMayWrite(folder, kGameTotalsFile);
  console.PrintLine("Process completed.");
  return database;
}

}  // namespace zelstat
