// The run's screen: the banner, the progress messages, the games row and the
// totals rows at their fixed places (rows 1 to 12), drawn on a terminal or,
// when standard output is not one, printed once as plain text at the end.
//
// Drawing is coalesced: the phases update the model as often as they like
// and call MaybeDraw(); the terminal is redrawn at most about 20 times a
// second, and Finish() always shows the final state.
#ifndef ZELSTAT_RUN_CONSOLE_H_
#define ZELSTAT_RUN_CONSOLE_H_

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "server/progress.h"
#include "server/screen.h"

namespace zelstat {

// Whether the terminal screen is drawn in colour, from the value of the
// environment's NO_COLOR (nullptr when it is not set): only a value that is
// not empty turns colour off.
bool ColourWanted(const char* no_color);

// Whether a terminal takes the screen's escape sequences, from the value of
// the environment's TERM (nullptr when it is not set): a "dumb" terminal
// does not, and gets the final screen as plain text, as a pipe does.
bool TerminalTakesEscapes(const char* term);

class Console : public Progress {
 public:
  // `terminal`: draw on `out` with escape sequences while the run goes on;
  // otherwise print the final screen as plain text. `colour`: use colour
  // sequences on the terminal.
  Console(std::ostream& out, bool terminal, bool colour);

  void Clear() { screen_.Clear(); }
  // A line of its own at the cursor: a missing file, a refusal.
  void PrintLine(std::string_view text) { screen_.PrintLine(text); }

  // The lines of the run sequence.
  void ShowCheckingFiles();
  // Row 1: the three coloured letters and the title line.
  void ShowBanner();
  void ShowParsingHeading();
  void ShowDone();
  // At the cursor: "Error" and the code.
  void ShowError(int code);

  // What the phases show (progress.h): row 3 "Games Played:" and the
  // count, row 4 the analysis heading, rows 5 to 8 the totals, then at the
  // cursor "Process completed." and a line for each page begun. A file's
  // progress is a transient line on row 25, on the terminal only.
  void ShowGamesRow(float count) override;
  void ShowAnalysisHeading() override;
  void ShowTotalsRows(const GameTotals& totals) override;
  void ShowAnalysisCompleted() override;
  void ShowPageHeading(RankingPage page) override;
  void ShowFileProgress(std::string_view what, std::uintmax_t done, std::uintmax_t size) override;
  void ClearFileProgress() override { progress_.clear(); }
  void MaybeDraw() override;

  // The final state: drawn on the terminal, with the cursor left on the row
  // below the last one written, or printed as plain text.
  void Finish();

 private:
  // The number text of `value` and one blank, then a line end.
  void ShowNumber(std::string_view number_text);
  void Draw();

  std::ostream& out_;
  bool terminal_;
  bool colour_;
  bool drawn_ = false;
  Screen screen_;
  std::string progress_;
  std::chrono::steady_clock::time_point last_draw_{};
};

}  // namespace zelstat

#endif  // ZELSTAT_RUN_CONSOLE_H_
