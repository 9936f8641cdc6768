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

#include "base/screen.h"

namespace zelstat {

// The four database totals as the totals rows show them.
struct TotalsShown {
  float players = 0;
  float games = 0;
  std::int32_t allies = 0;
  std::int32_t axis = 0;
};

class Console {
 public:
  // `terminal`: draw on `out` with escape sequences while the run goes on;
  // otherwise print the final screen as plain text. `colour`: use colour
  // sequences on the terminal.
  Console(std::ostream& out, bool terminal, bool colour);

  Screen& screen() { return screen_; }

  void Clear() { screen_.Clear(); }
  void PrintLine(std::string_view text) { screen_.PrintLine(text); }
  // The number text of `value` and one blank, then a line end.
  void ShowNumber(std::string_view number_text);

  // Row 1: the three coloured letters and the title line.
  void ShowBanner();
  // Row 3: "Games Played:" and the count.
  void ShowGamesRow(float count);
  // Row 4: the analysis heading.
  void ShowAnalysisHeading();
  // Rows 5 to 8: the totals.
  void ShowTotalsRows(const TotalsShown& totals);
  // At the cursor: "Error" and the code.
  void ShowError(int code);

  // A transient line on row 25 (terminal only, never part of the final
  // screen); empty to remove it.
  void SetProgress(std::string text) { progress_ = std::move(text); }
  // The progress line of a file being worked through: "<what>  P%  M MB",
  // from `done` of `size` bytes; nothing for an empty file.
  void ShowFileProgress(std::string_view what, std::uintmax_t done, std::uintmax_t size);

  // Redraws the terminal if the last drawing is old enough.
  void MaybeDraw();
  // The final state: drawn on the terminal, or printed as plain text.
  void Finish();

 private:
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
