/*
 * Turns the calls of a run into text on an in-memory screen and decides when that text reaches the
 * output stream. The Show methods change only the screen model or the progress line. On a
 * terminal, MaybeDraw passes on to Draw, which writes a whole frame, when enough time has gone by;
 * otherwise nothing is written until Finish. Finish therefore has to come last, after the final
 * change to the model.
 */
#include "run/console.h"

#include <algorithm>
#include <cstdio>

#include "server/number_text.h"

namespace zelstat {

namespace {

constexpr int kYellow = 14;
constexpr int kLightGreen = 10;
constexpr int kLightMagenta = 13;
constexpr int kBrightWhite = 15;
constexpr auto kDrawInterval = std::chrono::milliseconds(50);

// The labels of the totals rows, each 31 characters, so that the values'
// sign positions stand in column 32.
constexpr const char* kTotalsLabels[4] = {
    "Total Players in database      ",
    "Total number of Games Played   ",
    "Total Allies Score (all games) ",
    "Total Axis Score (all games)   ",
};

}  // namespace

bool ColourWanted(const char* no_color) { return no_color == nullptr || *no_color == '\0'; }

bool TerminalTakesEscapes(const char* term) {
  // The null test comes first because a string_view must not be built from a null pointer; the
  // view makes the comparison one of contents, not addresses.
  return term == nullptr || std::string_view(term) != "dumb";
}

Console::Console(std::ostream& out, bool terminal, bool colour)
    : out_(out), terminal_(terminal), colour_(colour) {}

void Console::ShowNumber(std::string_view number_text) {
  // The blank overwrites one character of a longer earlier value: " 5 " over " 10000" leaves " 5
  // 000".
  screen_.Show(std::string(number_text) + " ");
  screen_.EndLine();
}

void Console::ShowBanner() {
  screen_.SetColour(kYellow);
  screen_.Show("Z");
  screen_.SetColour(kLightGreen);
  screen_.Show("E");
  screen_.SetColour(kLightMagenta);
  screen_.Show("L");
  screen_.SetColour(kBrightWhite);
  screen_.PrintLine("STAT v1.02 - Allies and Axis server statistics");
}

void Console::ShowCheckingFiles() { screen_.PrintLine("Checking files..."); }

void Console::ShowParsingHeading() { screen_.PrintLine("Parsing logfile for completed games..."); }

void Console::ShowDone() { screen_.PrintLine("Done."); }

void Console::ShowAnalysisCompleted() { screen_.PrintLine("Process completed."); }

void Console::ShowPageHeading(RankingPage page) {
  screen_.PrintLine(page == RankingPage::kByGamesPlayed
                        ? "Generating Statistics web page, sorting on Total games played."
                        : "Generating Statistics web page, sorting on Winning Team.");
}

void Console::ShowGamesRow(float count) {
  screen_.Locate(3, 1);
  screen_.Show("Games Played:");
  ShowNumber(NumberText(count));
}

void Console::ShowAnalysisHeading() {
  screen_.Locate(4, 1);
  screen_.PrintLine("Analyzing games and updating/adding player statistics...");
}

void Console::ShowTotalsRows(const GameTotals& totals) {
  const std::string values[4] = {NumberText(totals.players), NumberText(totals.games),
                                 NumberText(totals.allies), NumberText(totals.axis)};
  for (int i = 0; i < 4; ++i) {
    screen_.Locate(5 + i, 1);
    screen_.Show(kTotalsLabels[i]);
    ShowNumber(values[i]);
  }
}

void Console::ShowError(int code) {
  screen_.Show("Error");
  ShowNumber(NumberText(static_cast<std::int32_t>(code)));
}

void Console::ShowFileProgress(std::string_view what, std::uintmax_t done, std::uintmax_t size) {
  // Avoids dividing by zero below; a progress line set earlier stays as it was.
  if (size == 0) return;
  char text[96];
  // The precision bounds the read, since a string_view need not end in a null character. The shift
  // by 20 gives whole units of 1048576 bytes, rounded down.
  std::snprintf(text, sizeof text, "%.*s  %3d%%  %llu MB", static_cast<int>(what.size()),
                what.data(), static_cast<int>(std::min<std::uintmax_t>(100, done * 100 / size)),
                static_cast<unsigned long long>(done >> 20));
  progress_ = text;
}

void Console::MaybeDraw() {
  if (!terminal_) return;
  const auto now = std::chrono::steady_clock::now();
  // The first call draws at once, whatever the clock says.
  if (drawn_ && now - last_draw_ < kDrawInterval) return;
  Draw();
}

void Console::Draw() {
  std::string frame;
  if (!drawn_) frame += "\x1b[H\x1b[2J";
  frame += screen_.Ansi(colour_);
  if (!progress_.empty()) {
    frame += "\x1b[" + std::to_string(Screen::kRows) + ";1H\x1b[2K";
    // Stops one column short of the screen's width, then the cursor goes back to where the model
    // has it.
    frame += progress_.substr(0, Screen::kColumns - 1);
    frame += "\x1b[" + std::to_string(screen_.row()) + ";" + std::to_string(screen_.column()) + "H";
  }
  out_ << frame << std::flush;
  drawn_ = true;
  // Taken after the write, so the time a slow terminal needs is not counted in the interval.
  last_draw_ = std::chrono::steady_clock::now();
}

void Console::Finish() {
  if (!terminal_) {
    out_ << screen_.PlainText() << std::flush;
    return;
  }
  // Dropped before the last frame, which calls Draw directly so that the interval cannot suppress
  // it.
  progress_.clear();
  Draw();
  // Leave the terminal's cursor below the last row used.
  int last = 1;
  for (int r = 1; r <= Screen::kRows; ++r)
    if (!screen_.RowText(r).empty()) last = r;
  out_ << "\x1b[" << last + 1 << ";1H" << std::flush;
}

}  // namespace zelstat
